#pragma once

// One-line date control: shows the bound date as localised text and, on a
// click, opens a calendar panel below itself (day grid of 6 × 7 days, a
// month-and-year picker, paging, "today").
//
//   auto *f = new DateField(Binding<QDateTime>::to(&shootDate), parent);
//   f->setShowIcon(true);            // bordered look with the calendar symbol
//   f->setPlain(true);               // inline look of the call sheet
//
// All calendar work uses the Gregorian calendar with Sunday as first weekday
// and the system time zone; texts use the interface language's locale.

#include "ui/controls/PopoverField.h"

#include <QDate>

namespace ui {

class DatePanel;

class DateField : public PopoverField
{
    Q_OBJECT
public:
    explicit DateField(Binding<QDateTime> date, QWidget *parent = nullptr);

    void setShowIcon(bool on);

    // --- view state ---------------------------------------------------------
    bool showPicker() const { return isPanelShown(); }
    QDate month() const { return m_month; }
    void setMonth(const QDate &month);
    bool pickingMonth() const { return m_pickingMonth; }

    // --- operations ---------------------------------------------------------
    // "yyyy 年 M 月 d 日" in the interface language.
    QString displayText() const;
    // Panel title: "yyyy 年 M 月", or "yyyy 年" while the month picker shows.
    QString titleText() const;
    // Click on the field: month := date, month picker off, panel toggled.
    void togglePicker();
    // Pages by whole months, or by whole years while the month picker shows.
    void shift(int by);
    void togglePickingMonth();
    QList<QDate> gridDays() const { return gridDays(m_month); }
    void pickDay(const QDate &day);
    void pickMonth(int month);
    void selectToday();
    // The panel was dismissed from outside (click elsewhere, Escape).
    void dismissPicker();

    // Marks of the panel.
    bool isSelectedDay(const QDate &d) const;
    bool isInShownMonth(const QDate &d) const;
    bool isSelectedMonth(int m) const;
    bool isCurrentMonth(int m) const;

    // The 42 days of the grid of the month that contains `month`: starting on
    // the Sunday on or before the first of that month.
    static QList<QDate> gridDays(const QDate &month);
    // Very short stand-alone weekday names, Sunday first.
    static QStringList weekdaySymbols();
    // Short stand-alone month names, January first.
    static QStringList monthSymbols();

    // The open panel, if any (for tests and for the popover host).
    DatePanel *panel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void clicked() override { togglePicker(); }
    QWidget *makePanel() override;
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    // Repaints the open panel.
    void updatePanel();
    QRectF clickShape() const;
    qreal radius() const;

    bool m_showIcon = false;
    QDate m_month;
    bool m_pickingMonth = false;
};

// The calendar panel: header (title button, chevrons), body (weekday header
// and day grid, or the month picker), footer ("今天"). 252 points wide.
class DatePanel : public QWidget
{
    Q_OBJECT
public:
    explicit DatePanel(DateField *field, QWidget *parent = nullptr);

    QSize sizeHint() const override;

    // Geometry, in panel coordinates.
    QRectF titleButtonRect() const;
    QRectF previousRect() const;
    QRectF nextRect() const;
    QRectF dayCellRect(int index) const;    // 0..41
    QRectF monthCellRect(int month) const;  // 1..12
    QRectF todayRect() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    bool event(QEvent *) override;

private:
    QRectF bodyRect() const;
    QPointer<DateField> m_field;
};

} // namespace ui
