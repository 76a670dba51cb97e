/*
 * A date field and its calendar panel, which share one state kept in the field: the bound date,
 * the month being shown and whether months or days are offered. A click on the field sets that
 * state and toggles the panel. The panel stores no date itself; it reads the field while painting
 * and turns clicks into calls on it. Its rectangle functions serve both painting and hit testing,
 * so what is drawn and what reacts stay in step. Paging changes only the shown month, while
 * picking a day or today writes the bound date and closes the panel.
 */
#include "ui/controls/DateField.h"

#include "foundation/Localization.h"
#include "ui/controls/ControlPaint.h"
#include "ui/theme/Theme.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

using namespace foundation;

namespace ui {

namespace {

// The width leaves 252 - 2 * 14 = 224 for the body, which the day and month columns divide among
// themselves.
constexpr qreal kPanelWidth = 252;
constexpr qreal kPanelPadding = 14;
constexpr qreal kStackSpacing = 12;
constexpr qreal kHeaderHeight = 27;
constexpr qreal kCell = 28;
constexpr qreal kGridSpacing = 4;
constexpr qreal kFooterHeight = 24;

qreal weekdayHeaderHeight() { return controlpaint::lineHeight(controlpaint::font(12, QFont::Medium)); }
// Six rows and five gaps: 6 * 28 + 5 * 4 = 188. The row count is tied to the 42 days of
// gridDays().
qreal gridHeight() { return 6 * kCell + 5 * kGridSpacing; }
qreal bodyHeight() { return weekdayHeaderHeight() + kStackSpacing + gridHeight(); }

QString formatWith(const QDate &d, const char *patternKey)
{
    return localization::currentLocale().toString(d, L(patternKey));
}

} // namespace

// ---------------------------------------------------------------------------

DateField::DateField(Binding<QDateTime> date, QWidget *parent)
    : PopoverField(std::move(date), QMargins(11, 7, 11, 7), parent), m_month(QDate::currentDate())
{
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    // The height stays at sizeHint() while the width takes what the layout gives, so the text area
    // grows and the icon keeps to the right edge.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The icon changes the size hint as well as the look, so the layout has to be told before the
// repaint.
void DateField::setShowIcon(bool on) { m_showIcon = on; updateGeometry(); update(); }

DatePanel *DateField::panel() const
{
    // The unchecked cast relies on makePanel() creating nothing but a DatePanel. Without a panel
    // the result is null.
    return static_cast<DatePanel *>(panelWidget());
}

QWidget *DateField::makePanel()
{
    return new DatePanel(this);
}

void DateField::updatePanel()
{
    if (QWidget *p = panelWidget())
        p->update();
}

void DateField::setMonth(const QDate &month)
{
    // An invalid date keeps the month already shown. The day part is stored too, but titles, grid
    // and marks use only year and month.
    if (month.isValid())
        m_month = month;
    updatePanel();
    emit stateChanged();
}

QString DateField::displayText() const
{
    const QDateTime d = m_date.value();
    if (!d.isValid())
        return QString();
    // The date is taken after converting to local time: 18:00 UTC on 31 March is already 1 April
    // at UTC+8. isSelectedDay() converts in the same way, so the text and the marked day agree.
    return formatWith(d.toLocalTime().date(), "yyyy 年 M 月 d 日");
}

QString DateField::titleText() const
{
    return m_pickingMonth ? formatWith(m_month, "yyyy 年") : formatWith(m_month, "yyyy 年 M 月");
}

void DateField::togglePicker()
{
    // Runs before the panel is toggled, so it opens on the month of the bound date whatever was
    // paged to earlier. Without a valid date the last shown month stays.
    const QDateTime d = m_date.value();
    if (d.isValid())
        m_month = d.toLocalTime().date();
    m_pickingMonth = false;
    setPanelShown(!isPanelShown());
}

void DateField::shift(int by)
{
    // Qt shortens the day when the target month lacks it: 31 January plus one month is the last
    // day of February. No month is skipped, and the lost day does not matter here.
    const QDate next = m_pickingMonth ? m_month.addYears(by) : m_month.addMonths(by);
    if (next.isValid())
        m_month = next;
    updatePanel();
    emit stateChanged();
}

void DateField::togglePickingMonth()
{
    m_pickingMonth = !m_pickingMonth;
    updatePanel();
    emit stateChanged();
}

QList<QDate> DateField::gridDays(const QDate &month)
{
    QDate first = QDate(month.year(), month.month(), 1);
    if (!first.isValid())
        first = month;
    // QDate: 1 = Monday … 7 = Sunday; the panel counts 1 = Sunday … 7 = Saturday.
    const int w = first.dayOfWeek() % 7 + 1;
    const int firstWeekday = 1;
    // The number of days of the previous month in the first row, 0 to 6. For May 2024, the 1st is
    // a Wednesday, so w = 4, the offset is 3 and the grid runs from 28 April to 8 June. At most 6
    // + 31 = 37 cells are needed, so 42 hold any month.
    const int offset = (w - firstWeekday + 7) % 7;
    QDate start = first.addDays(-offset);
    // Guards the earliest end of the QDate range, where stepping back may leave it.
    if (!start.isValid())
        start = first;
    QList<QDate> days;
    days.reserve(42);
    for (int i = 0; i < 42; ++i)
        days.append(start.addDays(i));
    return days;
}

QStringList DateField::weekdaySymbols()
{
    const QLocale loc = localization::currentLocale();
    QStringList out;
    // Qt numbers Sunday as 7, so it is put first to match the columns of gridDays().
    for (int qtDay : {7, 1, 2, 3, 4, 5, 6})
        out << loc.standaloneDayName(qtDay, QLocale::NarrowFormat);
    return out;
}

QStringList DateField::monthSymbols()
{
    const QLocale loc = localization::currentLocale();
    QStringList out;
    for (int m = 1; m <= 12; ++m) {
        QString s = loc.standaloneMonthName(m, QLocale::ShortFormat);
        // A locale without a name gets the number, so the list has twelve usable entries and index
        // m - 1 stays right.
        out << (s.isEmpty() ? QString::number(m) : s);
    }
    return out;
}

// Replaces the time of day as well as the date. The shown month is left alone even when the day
// belongs to a neighbouring month, since togglePicker() sets it again at the next opening.
void DateField::pickDay(const QDate &day)
{
    // The day's first moment: where the clocks go forward at midnight, 00:00
    // does not exist and the day starts at 01:00.
    m_date.write(day.startOfDay());
    setPanelShown(false);
    update();
}

// Only moves the calendar to that month of the shown year and returns to the day grid; the bound
// date is not written until a day is picked. Day 1 is used because every month has it.
void DateField::pickMonth(int month)
{
    const QDate d(m_month.year(), month, 1);
    if (d.isValid())
        m_month = d;
    m_pickingMonth = false;
    updatePanel();
    emit stateChanged();
}

// Stores the present moment with its time, unlike pickDay(), which stores the start of the day.
void DateField::selectToday()
{
    const QDateTime now = QDateTime::currentDateTime();
    m_date.write(now);
    m_month = now.date();
    m_pickingMonth = false;
    setPanelShown(false);
    update();
}

void DateField::dismissPicker() { setPanelShown(false); }

bool DateField::isSelectedDay(const QDate &d) const
{
    const QDateTime v = m_date.value();
    return v.isValid() && v.toLocalTime().date() == d;
}

bool DateField::isInShownMonth(const QDate &d) const
{
    return d.year() == m_month.year() && d.month() == m_month.month();
}

bool DateField::isSelectedMonth(int m) const
{
    const QDateTime v = m_date.value();
    if (!v.isValid())
        return false;
    const QDate d = v.toLocalTime().date();
    // The year must match too: with a date in March 2024, paging the month picker to 2025 leaves
    // March unmarked.
    return d.year() == m_month.year() && d.month() == m;
}

bool DateField::isCurrentMonth(int m) const
{
    const QDate t = QDate::currentDate();
    return t.year() == m_month.year() && t.month() == m;
}

// --- the field -------------------------------------------------------------

qreal DateField::radius() const { return isPlain() ? 6 : 8; }

QRectF DateField::clickShape() const
{
    // The plain look is moved 6 pt towards the leading side: it is drawn from
    // x = 0 and the caller places the widget that much further left
    // (addWithLeadingOutset) so that its text lines up with the column.
    return QRectF(rect());
}

// Adds up the same parts that paintEvent() lays out: padding, text, a gap of 8 and the icon.
// Change both together, or the text is elided at its preferred size. Rounding up serves the same
// end.
QSize DateField::sizeHint() const
{
    const QMargins pad = padding();
    const QFont f = chosenValueFont();
    qreal w = controlpaint::textWidth(displayText(), f);
    qreal h = controlpaint::lineHeight(f);
    if (m_showIcon) {
        const qreal iconSize = isDense() ? 12 : 14;
        w += 8 + controlpaint::symbolWidth(QStringLiteral("calendar"), iconSize);
        h = qMax(h, controlpaint::lineHeight(controlpaint::font(iconSize)));
    }
    return QSize(int(std::ceil(w)) + pad.left() + pad.right(), int(std::ceil(h)) + pad.top() + pad.bottom());
}

QSize DateField::minimumSizeHint() const
{
    QSize s = sizeHint();
    // Leaves 20 for the content; a narrower text area is handled by eliding in
    // controlpaint::text().
    s.setWidth(padding().left() + padding().right() + 20);
    return s;
}

void DateField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r = QRectF(rect());
    if (isPlain()) {
        // The plain look has no frame, so the fill appears only under the pointer or while the
        // panel is open.
        if (isHovering() || isPanelShown())
            controlpaint::fillRounded(p, r, 6, Theme::fill());
    } else {
        controlpaint::fillRounded(p, r, 8, Theme::card());
        controlpaint::strokeInside(p, r, 8, Theme::border(), 1);
    }
    const QMargins pad = padding();
    QRectF content = r.adjusted(pad.left(), pad.top(), -pad.right(), -pad.bottom());
    if (m_showIcon) {
        const qreal iconSize = isDense() ? 12 : 14;
        const qreal iw = controlpaint::symbolWidth(QStringLiteral("calendar"), iconSize);
        QRectF iconRect(content.right() - iw, content.top(), iw, content.height());
        controlpaint::symbol(p, QStringLiteral("calendar"), iconRect, iconSize, Theme::muted());
        // The icon takes its place at the right first and the text gets what remains, less the
        // gap.
        content.setRight(iconRect.left() - 8);
    }
    controlpaint::text(p, content, displayText(), chosenValueFont(), Theme::ink());
}

void DateField::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange || e->type() == QEvent::LocaleChange) {
        // A new language can change the length of the date text, so the size hint is renewed along
        // with the picture.
        updateGeometry();
        update();
    }
    QWidget::changeEvent(e);
}

// ---------------------------------------------------------------------------
// Panel

DatePanel::DatePanel(DateField *field, QWidget *parent)
    : QWidget(parent), m_field(field)
{
    // The panel paints no background of its own, so whatever lies behind shows between its parts.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

QSize DatePanel::sizeHint() const
{
    // The height is the same in both modes. Four month rows take 4 * 44 + 3 * 6 = 194, which fits
    // in the day body of 188 + 12 plus the weekday line, so switching needs no resize.
    const qreal h = kPanelPadding + kHeaderHeight + kStackSpacing + bodyHeight() + kStackSpacing
        + kFooterHeight + kPanelPadding;
    return QSize(int(kPanelWidth), int(std::ceil(h)));
}

QRectF DatePanel::titleButtonRect() const
{
    const QFont tf = controlpaint::font(15, QFont::DemiBold);
    const qreal w = 6 + controlpaint::textWidth(m_field ? m_field->titleText() : QString(), tf) + 4
        + controlpaint::symbolWidth(QStringLiteral("chevron.down"), 10) + 6;
    // Starts 6 left of the padding so that the title text, inset by 6, lines up with the body. The
    // width follows the title, so the clickable area changes with the month.
    return QRectF(kPanelPadding - 6, kPanelPadding, std::ceil(w), kHeaderHeight);
}

QRectF DatePanel::nextRect() const
{
    return QRectF(kPanelWidth - kPanelPadding - 24, kPanelPadding + (kHeaderHeight - 24) / 2, 24, 24);
}

QRectF DatePanel::previousRect() const
{
    return nextRect().translated(-24 - 8, 0);
}

QRectF DatePanel::bodyRect() const
{
    return QRectF(kPanelPadding, kPanelPadding + kHeaderHeight + kStackSpacing, kPanelWidth - 2 * kPanelPadding,
                  bodyHeight());
}

QRectF DatePanel::dayCellRect(int index) const
{
    const QRectF body = bodyRect();
    const qreal top = body.top() + weekdayHeaderHeight() + kStackSpacing;
    // Seven columns share what six gaps leave: (224 - 24) / 7 is about 28.6. Index 10 falls in row
    // 1, column 3.
    const qreal colW = (body.width() - 6 * kGridSpacing) / 7;
    const int row = index / 7, col = index % 7;
    return QRectF(body.left() + col * (colW + kGridSpacing), top + row * (kCell + kGridSpacing), colW, kCell);
}

QRectF DatePanel::monthCellRect(int month) const
{
    const QRectF body = bodyRect();
    // Months start at 1 and cells at 0: May gives i = 4, hence row 1, column 1.
    const int i = month - 1, row = i / 3, col = i % 3;
    const qreal colW = (body.width() - 2 * 6) / 3;
    return QRectF(body.left() + col * (colW + 6), body.top() + row * (44 + 6), colW, 44);
}

QRectF DatePanel::todayRect() const
{
    const QFont f = controlpaint::font(12, QFont::Medium);
    const qreal w = std::ceil(controlpaint::textWidth(L("今天"), f)) + 20;
    const qreal top = bodyRect().bottom() + kStackSpacing;
    return QRectF((kPanelWidth - w) / 2, top, w, kFooterHeight);
}

void DatePanel::paintEvent(QPaintEvent *)
{
    // The field is held by a guarded pointer, which turns null if the field is destroyed before
    // the panel.
    if (!m_field)
        return;
    DateField *f = m_field;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Header: title button, chevrons.
    const QRectF title = titleButtonRect();
    if (f->pickingMonth())
        controlpaint::fillRounded(p, title, 6, Theme::fill());
    const QFont tf = controlpaint::font(15, QFont::DemiBold);
    const QRectF titleText = title.adjusted(6, 0, 0, 0);
    controlpaint::text(p, titleText, f->titleText(), tf, Theme::ink());
    const qreal chevronW = controlpaint::symbolWidth(QStringLiteral("chevron.down"), 10);
    const QRectF chevron(title.right() - 6 - chevronW, title.top(), chevronW, title.height());
    // The chevron is turned to point up while the month picker is open.
    controlpaint::symbol(p, QStringLiteral("chevron.down"), chevron, 10, Theme::muted(), QFont::DemiBold,
                         f->pickingMonth() ? 180 : 0);
    for (const auto &[r, name] : {std::pair{previousRect(), QStringLiteral("chevron.left")},
                                  std::pair{nextRect(), QStringLiteral("chevron.right")}}) {
        controlpaint::fillCircle(p, r.center(), 24, Theme::fillStrong());
        controlpaint::symbol(p, name, r, 12, Theme::secondary(), QFont::Medium);
    }

    const QRectF body = bodyRect();
    if (!f->pickingMonth()) {
        // Weekday header, equal shares of the width.
        const QStringList wd = DateField::weekdaySymbols();
        const qreal share = body.width() / 7;
        const QFont wf = controlpaint::font(12, QFont::Medium);
        for (int i = 0; i < 7; ++i)
            controlpaint::text(p, QRectF(body.left() + i * share, body.top(), share, weekdayHeaderHeight()),
                               wd.value(i), wf, Theme::muted(), Qt::AlignHCenter);
        // Day grid.
        const QList<QDate> days = f->gridDays();
        // Read once, so all cells of one pass compare with the same day even around midnight.
        const QDate today = QDate::currentDate();
        for (int i = 0; i < days.size(); ++i) {
            const QDate d = days.at(i);
            const QRectF cell = dayCellRect(i);
            const bool selected = f->isSelectedDay(d);
            const bool inMonth = f->isInShownMonth(d);
            const bool isToday = d == today;
            // Selection outranks the rest, then membership of the shown month. Today seen from a
            // neighbouring month keeps its ring but has a faded number.
            QColor c;
            if (selected)
                c = Theme::onAccent();
            else if (inMonth)
                c = isToday ? Theme::accent() : Theme::ink();
            else {
                c = Theme::muted();
                c.setAlphaF(0.5);
            }
            if (selected)
                controlpaint::fillCircle(p, cell.center(), kCell, Theme::accent());
            else if (isToday)
                controlpaint::strokeCircleInside(p, cell.center(), kCell, Theme::accent(0.4), 1);
            controlpaint::text(p, cell, QString::number(d.day()),
                               controlpaint::font(13, selected ? QFont::Bold : QFont::Normal), c, Qt::AlignHCenter);
        }
    } else {
        const QStringList names = DateField::monthSymbols();
        for (int m = 1; m <= 12; ++m) {
            const QRectF cell = monthCellRect(m);
            const bool selected = f->isSelectedMonth(m);
            const bool current = f->isCurrentMonth(m);
            // A selected month that is also the current one gets the fill without the ring.
            if (selected)
                controlpaint::fillRounded(p, cell, 8, Theme::accent());
            else if (current)
                controlpaint::strokeInside(p, cell, 8, Theme::accent(0.4), 1);
            const QColor c = selected ? Theme::onAccent() : current ? Theme::accent() : Theme::ink();
            controlpaint::text(p, cell, names.value(m - 1),
                               controlpaint::font(13, selected ? QFont::DemiBold : QFont::Normal), c, Qt::AlignHCenter);
        }
    }

    // Footer.
    const QRectF today = todayRect();
    controlpaint::fillRounded(p, today, today.height() / 2, Theme::fillStrong());
    controlpaint::text(p, today, L("今天"), controlpaint::font(12, QFont::Medium), Theme::secondary(),
                       Qt::AlignHCenter);
}

// Tests the buttons first, then the cells of the visible mode; a release in a gap between cells
// does nothing. Each branch returns right after its call because pickDay() and selectToday() close
// the panel, so nothing here should use it afterwards.
void DatePanel::mouseReleaseEvent(QMouseEvent *e)
{
    if (!m_field || e->button() != Qt::LeftButton)
        return;
    DateField *f = m_field;
    const QPointF pt = e->position();
    if (titleButtonRect().contains(pt))
        return f->togglePickingMonth();
    if (previousRect().contains(pt))
        return f->shift(-1);
    if (nextRect().contains(pt))
        return f->shift(1);
    if (todayRect().contains(pt))
        return f->selectToday();
    if (f->pickingMonth()) {
        for (int m = 1; m <= 12; ++m)
            if (monthCellRect(m).contains(pt))
                return f->pickMonth(m);
        // Month and day cells cover the same area, so the day test must not run in this mode.
        return;
    }
    const QList<QDate> days = f->gridDays();
    for (int i = 0; i < days.size(); ++i)
        if (dayCellRect(i).contains(pt))
            return f->pickDay(days.at(i));
}

bool DatePanel::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *he = static_cast<QHelpEvent *>(e);
        if (titleButtonRect().contains(he->pos()))
            QToolTip::showText(he->globalPos(), L("选择年份与月份"), this);
        else
            QToolTip::hideText();
        // The event counts as handled even away from the title, where any tip still showing is
        // hidden.
        return true;
    }
    return QWidget::event(e);
}

} // namespace ui

#include "moc_DateField.cpp"
