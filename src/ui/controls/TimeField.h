#pragma once

// One-line time-of-day control: shows the hour and minute of the bound date
// as "HH:mm" and, on a click, opens a panel with an hour and a minute column.
// Picking a row changes only the hour or the minute; the day is kept and the
// seconds become 0. The panel stays open after a pick.
//
//   auto *t = new TimeField(Binding<QDateTime>::to(&callTime), parent);
//   t->setPlain(true);

#include "ui/controls/PopoverField.h"

#include <QTimeZone>

class QScrollArea;

namespace ui {

class TimePanel;

class TimeField : public PopoverField
{
    Q_OBJECT
public:
    explicit TimeField(Binding<QDateTime> date, QWidget *parent = nullptr);

    // The time zone of the field's calendar (the system's by default).
    void setTimeZone(const QTimeZone &zone);
    QTimeZone timeZone() const { return m_zone; }

    bool isShown() const { return isPanelShown(); }

    // Hour and minute of the bound date in the field's time zone.
    QPair<int, int> hourMinute() const;
    // "%02d:%02d".
    QString displayText() const;
    void toggle();
    void dismiss();
    void setHour(int h);
    void setMinute(int m);

    // The instant on the same day as `date` (in `zone`) at hour:minute:00.
    // A wall time that the day skips (clocks going forward) gives the first
    // existing instant after the gap; a wall time that occurs twice (clocks
    // going back) gives its first occurrence. Invalid input gives `date`.
    static QDateTime withTime(const QDateTime &date, int hour, int minute, const QTimeZone &zone);

    TimePanel *panel() const;

    QSize sizeHint() const override;

protected:
    void clicked() override { toggle(); }
    QWidget *makePanel() override;
    void paintEvent(QPaintEvent *) override;

private:
    void setHourMinute(int hour, int minute);
    QFont valueFont() const;

    QTimeZone m_zone = QTimeZone::systemTimeZone();
};

// The panel: two columns ("时", "分") of rows 00–23 and 00–59; 168 × 236.
class TimePanel : public QWidget
{
    Q_OBJECT
public:
    explicit TimePanel(TimeField *field, QWidget *parent = nullptr);
    QScrollArea *hourColumn() const { return m_hours; }
    QScrollArea *minuteColumn() const { return m_minutes; }
    // Row rectangle inside a column's content (for tests).
    static qreal rowHeight();
    // Scrolls both columns so that the selected rows are centred.
    void centreSelection();

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    QPointer<TimeField> m_field;
    QScrollArea *m_hours = nullptr;
    QScrollArea *m_minutes = nullptr;
    bool m_centred = false;
};

} // namespace ui
