#include "ui/controls/LengthLimit.h"

#include "foundation/Localization.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <optional>

using foundation::Lf;

namespace ui {

namespace {

constexpr int kNoticeMs = 4000;
constexpr int kNoticeGap = 4;
constexpr int kNoticeMinWidth = 220;
const char *const kNoticeName = "lengthLimitNotice";
const char *const kNoticeField = "lengthLimitField";
const char *const kNoticeInline = "lengthLimitInline";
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

// A widget's rectangle in its window.
QRect inWindow(const QWidget *w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// The box the field is drawn in: the field with the ancestors that wrap it
// closely (a field style's padding, an editor's scroll frame, the card of a
// grown cell editor), up to its window.
constexpr int kWrapMargin = 16;
QWidget *fieldBox(QWidget *field)
{
    QWidget *box = field;
    const QRect own = inWindow(field);
    for (QWidget *p = field->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        const QRect r = inWindow(p);
        if (!r.contains(own) || own.left() - r.left() > kWrapMargin || r.right() - own.right() > kWrapMargin
            || own.top() - r.top() > kWrapMargin || r.bottom() - own.bottom() > kWrapMargin)
            break;
        box = p;
    }
    return box;
}

// The top-to-bottom layout that holds `w` itself (not through one of its
// sublayouts' widgets), and where.
QBoxLayout *verticalHolder(QLayout *layout, QWidget *w, int *index)
{
    auto *box = qobject_cast<QBoxLayout *>(layout);
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == w) {
            if (box && (box->direction() == QBoxLayout::TopToBottom)) {
                *index = i;
                return box;
            }
            return nullptr;
        }
        if (QLayout *inner = item->layout())
            if (QBoxLayout *found = verticalHolder(inner, w, index))
                return found;
    }
    return nullptr;
}

// Where a field's note goes into the form that holds it: right below the
// field's box (or the row it sits in), in the layout of the form, which makes
// room for it. None for a field that is not laid out in a column of a form
// (an editor laid over a table cell, anything inside a scroll area's own
// viewport that is not a form of widgets).
struct InlinePlace
{
    QBoxLayout *layout = nullptr;
    int index = -1;
};
InlinePlace inlinePlaceFor(QWidget *field)
{
    for (QWidget *w = fieldBox(field); w && !w->isWindow(); w = w->parentWidget()) {
        QWidget *parent = w->parentWidget();
        if (!parent)
            break;
        InlinePlace place;
        if (QLayout *layout = parent->layout())
            place.layout = verticalHolder(layout, w, &place.index);
        if (place.layout)
            return place;
        // A scroll area's viewport holds what it scrolls by hand (a table's
        // rows and editors): no form around the field.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(parent->parentWidget()); area && area->viewport() == parent)
            break;
    }
    return {};
}

// Visible widgets of the window that show text the user may be reading: a
// label, a field, a button with a title (not the field, its box, what holds
// it or what it holds).
QList<QRect> textsAround(QWidget *box, const QWidget *note)
{
    QList<QRect> out;
    QWidget *window = box->window();
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w == note || !w->isVisible() || w == box || w->isAncestorOf(box) || box->isAncestorOf(w))
            continue;
        bool text = false;
        if (auto *label = qobject_cast<QLabel *>(w))
            text = !label->text().trimmed().isEmpty() || !label->pixmap().isNull();
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            text = !edit->text().isEmpty() || !edit->placeholderText().isEmpty();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            text = !button->text().trimmed().isEmpty();
        else
            text = qobject_cast<QTextEdit *>(w) || qobject_cast<QPlainTextEdit *>(w);
        if (!text)
            continue;
        const QRect seen = w->visibleRegion().boundingRect();
        if (!seen.isEmpty())
            out << QRect(w->mapTo(window, seen.topLeft()), seen.size());
    }
    return out;
}

// The widget around the field that says where its note may go, and the
// area and texts it gives, in the window's coordinates.
struct Room
{
    QRect area;
    QList<QRect> texts;
};
std::optional<Room> roomOf(QWidget *field)
{
    for (QWidget *w = field->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        auto *room = qobject_cast<NoteRoom *>(w);
        if (!room)
            continue;
        QWidget *window = field->window();
        const auto toWindow = [w, window](const QRect &r) { return QRect(w->mapTo(window, r.topLeft()), r.size()); };
        Room out{toWindow(room->noteRoomArea()), {}};
        for (const QRect &t : room->noteRoomTexts())
            out.texts << toWindow(t);
        return out;
    }
    return std::nullopt;
}

bool coversNone(const QRect &r, const QList<QRect> &texts)
{
    return std::none_of(texts.cbegin(), texts.cend(), [&r](const QRect &t) { return t.intersects(r); });
}

// How far a rectangle lies from the box (0 when they touch).
int distanceTo(const QRect &r, const QRect &b)
{
    const int dx = std::max({0, b.left() - r.right() - 1, r.left() - b.right() - 1});
    const int dy = std::max({0, b.top() - r.bottom() - 1, r.top() - b.bottom() - 1});
    return dx * dx + dy * dy;
}

// The place inside `inside`, clear of the box, nearest to it that covers
// none of the texts; of places as near, the one nearest the box's lower
// edge (where a paste ends), then a note of the first size. Else the place
// that covers the least of the texts. The places tried have their edges
// against the area's, the box's or a text's.
QRect nearestFreePlace(const QRect &inside, const QRect &b, const QList<QRect> &texts, const QList<QSize> &sizes)
{
    struct Place
    {
        QRect rect;
        int distance;
        int fromEnd;
        int order;
    };
    QList<Place> places;
    for (int s = 0; s < sizes.size(); ++s) {
        const int w = sizes.at(s).width();
        const int h = sizes.at(s).height();
        QList<int> xs{inside.left(), inside.right() + 1 - w, b.left(), b.right() + 1 + kNoticeGap,
                      b.left() - kNoticeGap - w};
        QList<int> ys{inside.top(), inside.bottom() + 1 - h, b.top(), b.bottom() + 1 - h, b.bottom() + 1 + kNoticeGap,
                      b.top() - kNoticeGap - h};
        for (const QRect &t : texts) {
            xs << t.right() + 1 + kNoticeGap << t.left() - kNoticeGap - w;
            ys << t.bottom() + 1 + kNoticeGap << t.top() - kNoticeGap - h;
        }
        for (QList<int> *list : {&xs, &ys}) {
            std::sort(list->begin(), list->end());
            list->erase(std::unique(list->begin(), list->end()), list->end());
        }
        for (int x : std::as_const(xs))
            for (int y : std::as_const(ys)) {
                const QRect r(x, y, w, h);
                if (inside.contains(r) && !r.intersects(b))
                    places.append({r, distanceTo(r, b), std::abs(r.center().y() - b.bottom()), s});
            }
    }
    std::stable_sort(places.begin(), places.end(), [](const Place &a, const Place &c) {
        if (a.distance != c.distance)
            return a.distance < c.distance;
        return a.fromEnd != c.fromEnd ? a.fromEnd < c.fromEnd : a.order < c.order;
    });
    for (const Place &p : std::as_const(places))
        if (coversNone(p.rect, texts))
            return p.rect;
    // Nowhere free: the place that covers the least.
    std::optional<Place> least;
    qint64 leastArea = 0;
    for (const Place &p : std::as_const(places)) {
        qint64 area = 0;
        for (const QRect &t : texts) {
            const QRect o = t & p.rect;
            area += qint64(o.width()) * o.height();
        }
        if (!least || area < leastArea) {
            least = p;
            leastArea = area;
        }
    }
    return least ? least->rect : QRect(inside.topLeft(), sizes.value(0));
}

// A note over the window beside the field's box: below it, above it, after
// it or before it, the first place inside the window that covers no text
// around; else the first that fits the window; else below the box. Inside a
// NoteRoom it stays within the room's area and clear of its texts too, and
// when none of those four places is free it takes the nearest free place in
// the area.
void placeOver(QLabel *note, QWidget *field)
{
    QWidget *window = field->window();
    QWidget *box = fieldBox(field);
    const QRect b = inWindow(box);
    const std::optional<Room> room = roomOf(field);
    QRect inside = window->rect().adjusted(kNoticeGap, kNoticeGap, -kNoticeGap, -kNoticeGap);
    if (room) {
        const QRect area = room->area.adjusted(kNoticeGap, kNoticeGap, -kNoticeGap, -kNoticeGap) & inside;
        if (!area.isEmpty())
            inside = area;
    }
    const int span = qMax(1, inside.width());
    const int wide = qMin(qMax(b.width(), kNoticeMinWidth), span);
    const int narrow = qMin(kNoticeMinWidth, span);
    const auto sized = [note](int width) {
        note->setMinimumSize(0, 0);
        note->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        note->setFixedWidth(width);
        note->adjustSize();
        return note->size();
    };
    const QSize below = sized(wide);
    const QSize beside = sized(narrow);
    const int leading = qBound(inside.left(), b.left(), qMax(inside.left(), inside.right() + 1 - wide));
    const QList<QRect> candidates = {
        QRect(QPoint(leading, b.bottom() + 1 + kNoticeGap), below),
        QRect(QPoint(leading, b.top() - kNoticeGap - below.height()), below),
        QRect(QPoint(b.right() + 1 + kNoticeGap, b.bottom() + 1 - beside.height()), beside),
        QRect(QPoint(b.left() - kNoticeGap - beside.width(), b.bottom() + 1 - beside.height()), beside),
    };
    QList<QRect> texts = textsAround(box, note);
    if (room)
        texts << room->texts;
    std::optional<QRect> chosen;
    std::optional<QRect> fitting;
    for (const QRect &r : candidates) {
        if (!inside.contains(r) || r.intersects(b))
            continue;
        if (!fitting)
            fitting = r;
        if (coversNone(r, texts)) {
            chosen = r;
            break;
        }
    }
    if (!chosen && room)
        chosen = nearestFreePlace(inside, b, texts, {below, beside});
    const QRect r = chosen ? *chosen : fitting ? *fitting : candidates.first();
    sized(r.width());
    note->move(r.topLeft());
    note->raise();
}

// Keeps an overlaid note beside its field while the field's box moves or
// changes its size (a cell editor that grows with what was pasted).
class NoticeFollower : public QObject
{
public:
    NoticeFollower(QLabel *note, QWidget *field) : QObject(note), m_note(note), m_field(field)
    {
        for (QWidget *w = field; w && !w->isWindow(); w = w->parentWidget())
            w->installEventFilter(this);
        field->window()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && m_note && m_field
            && m_note->isVisible() && !m_queued) {
            m_queued = true;
            QMetaObject::invokeMethod(
                this, [this] {
                    m_queued = false;
                    if (m_note && m_field && m_note->isVisible())
                        placeOver(m_note, m_field);
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QLabel> m_note;
    QPointer<QWidget> m_field;
    bool m_queued = false;
};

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
        // In the form around the field, right below it, where the form
        // makes room for it; else over the window beside the field.
        const InlinePlace place = inlinePlaceFor(field);
        note = new QLabel(place.layout ? place.layout->parentWidget() : field->window());
        note->setObjectName(QLatin1String(kNoticeName));
        note->setProperty(kNoticeField, QVariant::fromValue<QObject *>(field));
        note->setWordWrap(true);
        note->setTextFormat(Qt::PlainText);
        note->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        note->setFont(Theme::font(12));
        note->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        note->hide();
        if (place.layout) {
            note->setProperty(kNoticeInline, true);
            place.layout->insertWidget(place.index + 1, note, 0, Qt::AlignLeft);
        } else {
            new NoticeFollower(note, field);
        }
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
    if (note->property(kNoticeInline).toBool()) {
        // As wide as its text on one line, at most as wide as the field's box.
        note->ensurePolished();
        const int padding = 2 * 9 + 4;
        const int one = QFontMetrics(note->font()).horizontalAdvance(note->text()) + padding;
        note->setMinimumSize(0, 0);
        note->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        const int width = qMax(1, qMin(one, fieldBox(field)->width()));
        const QRect lines = QFontMetrics(note->font()).boundingRect(QRect(0, 0, qMax(1, width - padding), 10000),
                                                                      Qt::TextWordWrap, note->text());
        note->setFixedSize(width, lines.height() + 2 * 5 + 2);
        note->show();
    } else {
        note->show();
        placeOver(note, field);
    }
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
