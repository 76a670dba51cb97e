#include "ui/controls/LengthLimit.h"

#include "foundation/Localization.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

using foundation::Lf;

namespace ui {

namespace {

constexpr int kNoticeMs = 4000;
constexpr int kNoticeGap = 4;
constexpr int kNoticeMinWidth = 220;
const char *const kNoticeName = "lengthLimitNotice";
const char *const kNoticeField = "lengthLimitField";
const char *const kLimitProperty = "lengthLimit";

QLabel *noticeOf(const QWidget *field)
{
    QWidget *window = field ? field->window() : nullptr;
    if (!window)
        return nullptr;
    const auto notes = window->findChildren<QLabel *>(QLatin1String(kNoticeName));
    for (QLabel *note : notes)
        if (note->property(kNoticeField).value<QObject *>() == field)
            return note;
    return nullptr;
}

void placeNotice(QLabel *note, QWidget *field)
{
    QWidget *window = field->window();
    const int width = qMin(qMax(field->width(), kNoticeMinWidth), qMax(1, window->width() - 2 * kNoticeGap));
    note->setFixedWidth(width);
    note->adjustSize();
    const QPoint top = field->mapTo(window, QPoint(0, 0));
    int y = top.y() + field->height() + kNoticeGap;
    if (y + note->height() > window->height())
        y = qMax(0, top.y() - kNoticeGap - note->height());
    const int x = qBound(kNoticeGap, top.x(), qMax(kNoticeGap, window->width() - width - kNoticeGap));
    note->move(x, y);
}

} // namespace

QString lengthLimitNotice(qsizetype limit)
{
    return Lf("最多 %lld 个字，多出的部分没有加入。", qint64(limit));
}

void showLengthLimitNotice(QWidget *field, qsizetype limit)
{
    if (!field || field == field->window())
        return;
    QLabel *note = noticeOf(field);
    if (!note) {
        note = new QLabel(field->window());
        note->setObjectName(QLatin1String(kNoticeName));
        note->setProperty(kNoticeField, QVariant::fromValue<QObject *>(field));
        note->setWordWrap(true);
        note->setTextFormat(Qt::PlainText);
        note->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        note->setFont(Theme::font(12));
        QObject::connect(field, &QObject::destroyed, note, &QObject::deleteLater);
        auto *timer = new QTimer(note);
        timer->setObjectName(QLatin1String("lengthLimitNoticeTimer"));
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, note, &QWidget::hide);
    }
    const QColor back = Palette::ink.color();
    const QColor text = Palette::card.color();
    note->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; padding: 5px 9px; }")
                            .arg(back.name(), text.name()));
    note->setText(lengthLimitNotice(limit));
    placeNotice(note, field);
    note->show();
    note->raise();
    if (auto *timer = note->findChild<QTimer *>(QLatin1String("lengthLimitNoticeTimer")))
        timer->start(kNoticeMs);
}

QLabel *shownLengthLimitNotice(const QWidget *field)
{
    QLabel *note = noticeOf(field);
    return note && note->isVisible() ? note : nullptr;
}

void limitLength(QLineEdit *field, int limit)
{
    if (!field)
        return;
    const bool connected = field->property(kLimitProperty).isValid();
    field->setProperty(kLimitProperty, qMax(0, limit));
    keepLengthLimit(field, field->text());
    if (limit <= 0 || connected)
        return;
    // Also told for a key a validator refuses: only a text at its limit
    // means that something did not fit.
    QObject::connect(field, &QLineEdit::inputRejected, field, [field] {
        const int most = field->property(kLimitProperty).toInt();
        if (most > 0 && field->text().size() >= field->maxLength())
            showLengthLimitNotice(field, most);
    });
}

void keepLengthLimit(QLineEdit *field, const QString &text)
{
    const int limit = field ? field->property(kLimitProperty).toInt() : 0;
    if (!field || (limit <= 0 && !field->property(kLimitProperty).isValid()))
        return;
    field->setMaxLength(limit > 0 ? int(qMin<qsizetype>(qMax<qsizetype>(limit, text.size()), 32767)) : 32767);
}

} // namespace ui
