/*
 * Holds the content of a feedback form and submits it, with a request id that tells a retry from a
 * new submission. The setters store the input and signal a change; a submission compares the
 * trimmed content with the last attempt, settles the id, sends the request and records the outcome
 * as done or as a kind of failure. The busy flag keeps a second submission out while one is under
 * way. Labels and messages are made when read, so a view should read them again after each change
 * signal.
 */
#include "review/FeedbackComposerController.h"

#include "backend/client/BackendClient.h"
#include "backend/client/RestClient.h"
#include "cloudsync/SyncErrors.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"

#include <QJsonObject>
#include <QPointer>

using backend::client::BackendClient;
using foundation::L;
using foundation::Lf;
namespace text = foundation::text;

namespace review {

QString FeedbackComposerController::Category::label() const
{
    // The raw value doubles as the translation key, so rewording it changes both the label lookup
    // and the category sent.
    return L(rawValue);
}

QString FeedbackComposerController::Category::hint() const
{
    return QString::fromUtf8(rawValue) == QStringLiteral("问题反馈")
               ? L("在哪个页面、进行了什么操作？预期结果和实际情况分别是什么？")
               : L("你希望如何改进？它会帮助你完成什么？");
}

const QList<FeedbackComposerController::Category> &FeedbackComposerController::categories()
{
    // The order matters: the constructor preselects the first entry, and hint() falls back to the
    // last.
    static const QList<Category> all{{"问题反馈"}, {"功能建议"}, {"体验改进"}};
    return all;
}

FeedbackComposerController::FeedbackComposerController(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)),
      m_category(QString::fromUtf8(categories().first().rawValue)), m_requestID(QUuid::createUuid())
{
}

void FeedbackComposerController::setCategory(const QString &rawValue)
{
    // Setting the same value signals nothing, so a view that writes back on changed() does not
    // loop. The value is not checked against categories().
    if (m_category == rawValue)
        return;
    m_category = rawValue;
    Q_EMIT changed();
}

void FeedbackComposerController::setTitle(const QString &title)
{
    // Cuts between whole characters: 161 of them keep the first 160, and exactly 160 stay as they
    // are.
    const QString cut = text::graphemeCount(title) > maxTitleLength ? text::graphemePrefix(title, maxTitleLength) : title;
    if (m_title == cut)
        return;
    m_title = cut;
    Q_EMIT changed();
}

void FeedbackComposerController::setDetails(const QString &details)
{
    const QString cut =
        text::graphemeCount(details) > maxDetailsLength ? text::graphemePrefix(details, maxDetailsLength) : details;
    if (m_details == cut)
        return;
    m_details = cut;
    Q_EMIT changed();
}

bool FeedbackComposerController::canSubmit() const
{
    // submit() itself checks only the busy flag, so its caller must ask here first to keep blank
    // content from being sent.
    return !m_busy && !text::isBlank(m_title) && !text::isBlank(m_details);
}

QString FeedbackComposerController::hint() const
{
    for (const Category &c : categories())
        if (m_category == QString::fromUtf8(c.rawValue))
            return c.hint();
    return categories().last().hint();
}

QString FeedbackComposerController::versionText() const
{
    const foundation::AppInfo &info = m_services.info;
    // "1.4" and "27" give "1.4 (27)"; with both keys missing the text is " ()".
    return info.string(QLatin1String(foundation::AppInfo::shortVersionKey)).value_or(QString()) + QStringLiteral(" (")
           + info.string(QLatin1String(foundation::AppInfo::buildKey)).value_or(QString()) + QStringLiteral(")");
}

QString FeedbackComposerController::privacyNote() const
{
    return Lf("请勿填写密码或敏感项目资料。反馈将关联当前Quenlo账号，并附带 %@ %@ 版本信息，仅供管理员跟进。",
              QString::fromLatin1(platform), versionText());
}

std::optional<QString> FeedbackComposerController::errorMessage() const
{
    switch (m_error) {
    case Failure::none:
        return std::nullopt;
    case Failure::tooFrequent:
        return L("提交较频繁，请一小时后再试。");
    case Failure::unconfirmed:
        return L("暂时未能确认提交，请重试。你的内容仍保留在这里。");
    }
    return std::nullopt;
}

QString FeedbackComposerController::submitLabel() const
{
    return m_busy ? L("正在提交…") : L("提交反馈");
}

QStringList FeedbackComposerController::payload() const
{
    // params() reads these by position, so the order must stay category, title, details.
    return {m_category, text::trimWhitespaceAndNewlines(m_title), text::trimWhitespaceAndNewlines(m_details)};
}

QJsonObject FeedbackComposerController::params() const
{
    const QStringList p = payload();
    return {{QStringLiteral("p_id"), text::uuidText(m_requestID)},
            {QStringLiteral("p_category"), p.at(0)},
            {QStringLiteral("p_title"), p.at(1)},
            {QStringLiteral("p_details"), p.at(2)},
            {QStringLiteral("p_platform"), QLatin1String(platform)},
            {QStringLiteral("p_version"), versionText()}};
}

QCoro::Task<> FeedbackComposerController::submit()
{
    if (m_busy)
        co_return;
    const QStringList current = payload();
    // Another content than the previous attempt is another submission.
    bool same = m_lastPayload.size() == current.size();
    // Compared in Unicode normal form NFC, so "é" typed as one code point or as "e" with a
    // combining accent counts as unchanged.
    for (qsizetype i = 0; same && i < current.size(); ++i)
        same = text::nfc(m_lastPayload.at(i)) == text::nfc(current.at(i));
    // The first attempt has no previous payload and keeps the id it already has.
    if (!m_lastPayload.isEmpty() && !same)
        m_requestID = QUuid::createUuid();
    // Stored before the outcome is known, so that a retry after a failure is compared with the
    // failed attempt.
    m_lastPayload = current;
    // Set before the signal, so a handler that calls submit() again returns at once.
    m_busy = true;
    m_error = Failure::none;
    Q_EMIT changed();

    QPointer<FeedbackComposerController> self(this);
    BackendClient *client = m_services.client ? m_services.client : BackendClient::instance();
    std::exception_ptr failure;
    try {
        co_await client->rest()->rpc(QStringLiteral("submit_feedback"), params());
    } catch (...) {
        failure = std::current_exception();
    }
    // The form may be destroyed during the wait, so no member is touched before this check, after
    // success or failure.
    if (!self)
        co_return;
    if (!failure) {
        m_done = true;
    } else {
        const QString description = cloudsync::errorTexts(failure).searchText();
        // Only this phrase in the backend's text marks the rate limit; a lost connection, for
        // example, becomes unconfirmed.
        m_error = description.contains(QStringLiteral("较频繁")) ? Failure::tooFrequent : Failure::unconfirmed;
    }
    m_busy = false;
    Q_EMIT changed();
}

void FeedbackComposerController::writeAnother()
{
    m_title.clear();
    m_details.clear();
    m_done = false;
    m_requestID = QUuid::createUuid();
    // With no previous payload, the next submit() counts as a first attempt and uses the id made
    // just above. The category stays selected.
    m_lastPayload.clear();
    Q_EMIT changed();
}

} // namespace review

#include "moc_FeedbackComposerController.cpp"
