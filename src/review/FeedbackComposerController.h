#pragma once

// The product feedback form: category, title and description, and the
// submission through "submit_feedback" with an id made here. The id stays
// the same for a retry of unchanged content (what vanishes in trimming does
// not count), and is renewed when the content of an attempt differs from
// the previous attempt, and by "再写一条". A failure keeps everything typed.
// Nothing is stored locally.
//
// Title and description are cut to 160 and 4000 user-perceived characters
// on every change. The version sent and shown comes from the application's
// information record ("CFBundleShortVersionString (CFBundleVersion)"; a
// missing key gives an empty text).

#include "foundation/AppInfo.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUuid>
#include <functional>

#include <qcoro/qcorotask.h>

namespace backend::client { class BackendClient; }

namespace review {

struct FeedbackComposerServices
{
    backend::client::BackendClient *client = nullptr; // null: the shared one
    foundation::AppInfo info = foundation::AppInfo::main();
};

class FeedbackComposerController : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxTitleLength = 160;
    static constexpr int maxDetailsLength = 4000;
    // The platform sent with every submission and named in the privacy note.
    static constexpr const char *platform = "Mac";

    struct Category
    {
        const char *rawValue; // sent as it is, whatever the interface language
        QString label() const;
        QString hint() const;
    };
    static const QList<Category> &categories();

    using Services = FeedbackComposerServices;

    explicit FeedbackComposerController(Services services = Services(), QObject *parent = nullptr);

    // ---- state
    const QString &category() const { return m_category; }
    void setCategory(const QString &rawValue);
    const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    const QString &details() const { return m_details; }
    void setDetails(const QString &details);
    bool isBusy() const { return m_busy; }
    bool isDone() const { return m_done; }
    // The failure text, in the interface language of the moment.
    std::optional<QString> errorMessage() const;
    QUuid requestID() const { return m_requestID; }
    const QStringList &lastPayload() const { return m_lastPayload; }

    // ---- derived
    bool canSubmit() const;
    QString hint() const;
    // "<short version> (<build>)".
    QString versionText() const;
    QString privacyNote() const;
    QString submitLabel() const;
    // The parameters "submit_feedback" gets for the current content.
    QJsonObject params() const;

    // ---- actions
    QCoro::Task<> submit();
    void writeAnother();

Q_SIGNALS:
    void changed();

private:
    QStringList payload() const;

    Services m_services;
    QString m_category;
    QString m_title;
    QString m_details;
    bool m_busy = false;
    bool m_done = false;
    // The last failure: too frequent, or any other (told by errorMessage()).
    enum class Failure { none, tooFrequent, unconfirmed };
    Failure m_error = Failure::none;
    QUuid m_requestID;
    QStringList m_lastPayload;
};

} // namespace review
