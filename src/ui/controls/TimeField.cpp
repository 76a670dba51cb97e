/*
 * Shows and edits the time of day of a bound date, through a one-line field and a panel with an
 * hour and a minute column. The binding holds the only copy of the time: the field's text, the
 * highlighted rows and the scroll position are read from it through hourMinute(). A pick in a
 * column goes through setHourMinute(), which joins the new part with the current other one, has
 * withTime() turn them into an instant in the field's zone, writes it back and repaints field and
 * panel.
 */
#include "ui/controls/TimeField.h"

#include "foundation/Localization.h"
#include "ui/controls/ControlPaint.h"
#include "ui/controls/ClearScrollArea.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace foundation;

namespace ui {

// ---------------------------------------------------------------------------
// Time arithmetic

QDateTime TimeField::withTime(const QDateTime &date, int hour, int minute, const QTimeZone &zone)
{
    // Bad input hands the date back untouched, so a pick in a field without a valid date writes
    // the same value again.
    if (!date.isValid() || !zone.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return date;
    // The day is read in `zone`, not in the date's own: 23:30 UTC on the 1st is already the 2nd at
    // two hours ahead, and the result must stay on the 2nd.
    const QDate day = date.toTimeZone(zone).date();
    // The wanted wall-clock time, counted as if it were UTC.
    const qint64 wall = QDateTime(day, QTime(hour, minute, 0), Qt::UTC).toSecsSinceEpoch();
    auto offsetAt = [&](qint64 utc) { return zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utc, Qt::UTC)); };

    // Every offset in force within two days of the wall time; an instant is a
    // match when the zone's offset at it is the offset that produced it.
    QList<int> offsets;
    // The instant sought lies less than a day from `wall`, namely by the zone's offset, so two
    // days to either side cover it and a change of offset close to it.
    for (qint64 d = -2; d <= 2; ++d) {
        const int o = offsetAt(wall + d * 86400);
        if (!offsets.contains(o))
            offsets.append(o);
    }
    std::optional<qint64> best;
    // With clocks going back from +2 h to +1 h at 03:00, the time 02:30 gives 00:30 UTC and 01:30
    // UTC. Each has the offset that produced it, and the smaller one wins.
    for (int o : offsets) {
        const qint64 utc = wall - o;
        if (offsetAt(utc) == o && (!best || utc < *best))
            best = utc; // the earliest: first occurrence of a repeated time
    }
    if (best)
        return QDateTime::fromSecsSinceEpoch(*best, zone);

    // The time falls into a gap: the next existing time is the first instant
    // after the transition that skipped it.
    const QDateTime from = QDateTime::fromSecsSinceEpoch(wall - 2 * 86400, Qt::UTC);
    const QTimeZone::OffsetDataList transitions =
        zone.transitions(from, QDateTime::fromSecsSinceEpoch(wall + 2 * 86400, Qt::UTC));
    for (const QTimeZone::OffsetData &t : transitions) {
        const qint64 at = t.atUtc.toSecsSinceEpoch();
        const int before = offsetAt(at - 1);
        const int after = t.offsetFromUtc;
        // The skipped times run from the transition read with the old offset up to, but not
        // including, the transition read with the new one. Going from +1 h to +2 h at 01:00 UTC
        // skips 02:00 to 03:00, so 02:30 gives 01:00 UTC, shown as 03:00: the minute changes along
        // with the hour.
        if (after > before && wall >= at + before && wall < at + after)
            return QDateTime::fromSecsSinceEpoch(at, zone);
    }
    return date;
}

// ---------------------------------------------------------------------------
// Field

TimeField::TimeField(Binding<QDateTime> date, QWidget *parent)
    : PopoverField(std::move(date), QMargins(11, 6, 11, 6), parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TimeField::setTimeZone(const QTimeZone &zone) { m_zone = zone; update(); }

// An invalid date reads as 00:00, so the text and the columns still have numbers to show.
QPair<int, int> TimeField::hourMinute() const
{
    const QDateTime d = m_date.value();
    if (!d.isValid())
        return {0, 0};
    const QTime t = d.toTimeZone(m_zone).time();
    return {t.hour(), t.minute()};
}

QString TimeField::displayText() const
{
    const auto [h, m] = hourMinute();
    return QStringLiteral("%1:%2").arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0'));
}

void TimeField::toggle() { setPanelShown(!isPanelShown()); }
void TimeField::dismiss() { setPanelShown(false); }

void TimeField::setHour(int h)
{
    setHourMinute(h, hourMinute().second);
}

void TimeField::setMinute(int m)
{
    setHourMinute(hourMinute().first, m);
}

void TimeField::setHourMinute(int hour, int minute)
{
    m_date.write(withTime(m_date.value(), hour, minute, m_zone));
    update();
    // The columns ask for the selected row while they paint, so a repaint is enough to move the
    // highlight. Without a panel there is nothing to repaint.
    if (QWidget *panel = panelWidget())
        for (QWidget *w : panel->findChildren<QWidget *>())
            w->update();
    emit stateChanged();
}

TimePanel *TimeField::panel() const
{
    return static_cast<TimePanel *>(panelWidget());
}

QWidget *TimeField::makePanel()
{
    return new TimePanel(this);
}

QFont TimeField::valueFont() const
{
    return controlpaint::monospacedDigits(chosenValueFont());
}

// Measured with the same font and padding that paintEvent() uses, so the two have to change
// together.
QSize TimeField::sizeHint() const
{
    const QMargins pad = padding();
    const QFont f = valueFont();
    return QSize(int(std::ceil(controlpaint::textWidth(displayText(), f))) + pad.left() + pad.right(),
                 int(controlpaint::lineHeight(f)) + pad.top() + pad.bottom());
}

void TimeField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF r = QRectF(rect());
    if (isPlain()) {
        if (isHovering() || isPanelShown())
            controlpaint::fillRounded(p, r, 6, Theme::fill());
    } else {
        const qreal radius = isDense() ? 9 : 10;
        controlpaint::fillRounded(p, r, radius, Theme::fieldBackground());
        controlpaint::strokeInside(p, r, radius, Theme::fieldBorder(), 1.5);
    }
    const QMargins pad = padding();
    controlpaint::text(p, r.adjusted(pad.left(), pad.top(), -pad.right(), -pad.bottom()), displayText(), valueFont(),
                       Theme::ink());
}

// ---------------------------------------------------------------------------
// Panel

namespace {

// Part of the row pitch in rowRect(), in the column's height and in centreSelection(), which must
// agree.
constexpr qreal kRowSpacing = 1;

QFont rowFont(bool selected) { return controlpaint::monospacedDigits(controlpaint::font(14, selected ? QFont::Bold : QFont::Medium)); }

// One column of rows, drawn in one widget inside a scroll area.
class TimeColumn : public QWidget
{
public:
    TimeColumn(int count, std::function<int()> selected, std::function<void(int)> action, QWidget *parent)
        : QWidget(parent), m_count(count), m_selected(std::move(selected)), m_action(std::move(action))
    {
        setMouseTracking(true);
        // There is one gap fewer than there are rows: with rows 29 high, 24 of them need 24 * 29 +
        // 23 = 719.
        setFixedHeight(int(std::ceil(count * TimePanel::rowHeight() + (count - 1) * kRowSpacing)));
    }
    QRectF rowRect(int v) const
    {
        return QRectF(0, v * (TimePanel::rowHeight() + kRowSpacing), width(), TimePanel::rowHeight());
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        const int sel = m_selected();
        for (int v = 0; v < m_count; ++v) {
            const QRectF r = rowRect(v);
            if (!r.intersects(QRectF(e->rect())))
                continue;
            const bool selected = v == sel;
            if (selected)
                controlpaint::fillRounded(p, r, 8, Theme::accent());
            else if (v == m_hover)
                controlpaint::fillRounded(p, r, 8, Theme::fillStrong());
            controlpaint::text(p, r, QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')), rowFont(selected),
                               selected ? Theme::onAccent() : Theme::ink(), Qt::AlignHCenter);
        }
    }
    void mouseMoveEvent(QMouseEvent *e) override { setHover(rowAt(e->position().y())); }
    void leaveEvent(QEvent *) override { setHover(-1); }
    // The row under the pointer at release counts, not the one that was pressed; a release in a
    // gap or beyond the rows picks nothing.
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        const int v = rowAt(e->position().y());
        if (e->button() == Qt::LeftButton && v >= 0)
            m_action(v);
    }

private:
    // Only the height decides, hence the fixed x of 1. The strip between two rows belongs to
    // neither and gives -1, which also clears the hover.
    int rowAt(qreal y) const
    {
        for (int v = 0; v < m_count; ++v)
            if (rowRect(v).contains(QPointF(1, y)))
                return v;
        return -1;
    }
    void setHover(int v)
    {
        if (v != m_hover) {
            m_hover = v;
            update();
        }
    }
    int m_count;
    std::function<int()> m_selected;
    std::function<void(int)> m_action;
    int m_hover = -1;
};

// The scroll bars are hidden but still work: centreSelection() moves the vertical one. The content
// is stretched to the viewport's width and keeps its fixed height.
QScrollArea *makeColumn(QWidget *content)
{
    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setWidget(content);
    clearScrollBackground(area);
    return area;
}

} // namespace

// Taken from the font of unselected rows, so a row keeps its height when it is selected and turns
// bold.
qreal TimePanel::rowHeight()
{
    return controlpaint::lineHeight(rowFont(false)) + 12;
}

TimePanel::TimePanel(TimeField *field, QWidget *parent)
    : QWidget(parent), m_field(field)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(168, 236);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    // The columns' callbacks outlive this constructor. With the field gone, they report -1, which
    // highlights no row, and ignore clicks.
    QPointer<TimeField> f(field);
    auto column = [&](const char *titleKey, int count, bool hours) {
        auto *col = new QVBoxLayout;
        col->setSpacing(5);
        auto *title = new QLabel;
        followLanguage(title, [title, titleKey] { title->setText(L(titleKey)); });
        styleLabel(title, Theme::font(11, QFont::Medium, 0.6), Palette::muted);
        title->setAlignment(Qt::AlignHCenter);
        col->addWidget(title);
        auto *content = new TimeColumn(
            count, [f, hours] { return f ? (hours ? f->hourMinute().first : f->hourMinute().second) : -1; },
            [f, hours](int v) {
                if (f)
                    hours ? f->setHour(v) : f->setMinute(v);
            },
            nullptr);
        QScrollArea *area = makeColumn(content);
        col->addWidget(area, 1);
        row->addLayout(col, 1);
        return area;
    };
    m_hours = column("时", 24, true);
    m_minutes = column("分", 60, false);
}

void TimePanel::centreSelection()
{
    if (!m_field)
        return;
    const auto [h, m] = m_field->hourMinute();
    for (auto [area, v] : {std::pair{m_hours, h}, std::pair{m_minutes, m}}) {
        // A scroll bar clamps its value to its range, and the range follows from the content's
        // size, so the content is sized before the value is set.
        area->widget()->resize(area->viewport()->width(), area->widget()->height());
        // With rows 29 high and a viewport of 200, hour 14 has its centre at 14 * 30 + 14.5 =
        // 434.5 and scrolls to 335. Hour 0 would give -86 and is clamped to 0, so rows near the
        // ends are not quite centred.
        const qreal centre = v * (rowHeight() + kRowSpacing) + rowHeight() / 2;
        area->verticalScrollBar()->setValue(int(std::lround(centre - area->viewport()->height() / 2.0)));
    }
}

void TimePanel::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Only the first show centres; later ones leave the columns where the user scrolled them. The
    // layout is activated first because centring needs the viewport's real height.
    if (!m_centred) {
        m_centred = true;
        if (layout())
            layout()->activate();
        centreSelection();
    }
}

void TimePanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

} // namespace ui

#include "moc_TimeField.cpp"
