#pragma once

// The sections of the call-sheet page (used by CallSheetView). Each is a
// thin widget over CallSheetController: it reads what it shows in
// refresh() and sends every action to the controller. Controls keep their
// object names ("createDayButton", "dayChip", "weatherField", ...) so that
// tests and tools find them.
//
// One source per section: CallSheetDays.cpp (empty state, day strip, day
// header), CallSheetInfoGrid.cpp, CallSheetLocation.cpp, CallSheetScenes.cpp,
// CallSheetCrew.cpp, CallSheetNotes.cpp; the page background, the card, the
// shield and what the sections build with are in CallSheetPartKit.

#include "shootdays/callsheet/CallSheetController.h"
#include "ui/theme/Theme.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace model { class ShootDay; class ShootDayMember; }
namespace ui {
class ComboField;
class DateField;
class GhostButton;
class Popover;
class TextEditor;
class TextField;
class TimeField;
}

namespace shootdays::callsheet {

class MapLayer;

// The symbols the call sheet uses beyond the kit's own table.
void ensureCallSheetSymbols();

namespace parts {

// The page's column: at most this wide, this far in from the page's sides.
inline constexpr int kColumnMaxWidth = 840;
inline constexpr int kPageInset = 36;

// The scroll area the page of `w` lies in, if any.
QScrollArea *enclosingScrollArea(const QWidget *w);

// The page's background colour.
class PageBackground : public QWidget
{
public:
    explicit PageBackground(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override;
};

// A card of the page: radius 12, card fill, 1-pt stroke (border at 0.75);
// the page's other rounded panels give their own radius, fill and stroke.
class Card : public QWidget
{
public:
    explicit Card(QWidget *parent, qreal radius = 12, const ui::ColorPair &fill = ui::Palette::card,
                  qreal borderOpacity = 0.75)
        : QWidget(parent), m_radius(radius), m_fill(fill), m_borderOpacity(borderOpacity)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qreal m_radius;
    ui::ColorPair m_fill;
    qreal m_borderOpacity;
};

// A transparent layer over a section while the user may not edit: it takes
// every click and runs `deny`.
class Shield : public QWidget
{
public:
    Shield(QWidget *section, std::function<void()> deny);
    void setShielded(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override {}

private:
    std::function<void()> m_deny;
};

class EmptyState : public QWidget
{
public:
    EmptyState(CallSheetController *controller, QWidget *parent);
};

class DayStrip : public QWidget
{
    Q_OBJECT
public:
    DayStrip(CallSheetController *controller, QWidget *parent);
    void refresh();
    QScrollArea *scroller() const { return m_scroller; }

Q_SIGNALS:
    void exportRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateFades();
    QPointer<CallSheetController> m_c;
    QScrollArea *m_scroller;
    QWidget *m_chips;
    QHBoxLayout *m_chipRow;
    QWidget *m_leadingFade;
    QWidget *m_trailingFade;
    ui::GhostButton *m_more;
    ui::Popover *m_menu;
    QString m_signature;
};

class DayHeader : public QWidget
{
public:
    DayHeader(CallSheetController *controller, QWidget *parent);
    void refresh();

private:
    QPointer<CallSheetController> m_c;
    QLabel *m_title;
    QLabel *m_project;
    QLabel *m_date;
    QLabel *m_badge;
};

class InfoGrid : public Card
{
public:
    InfoGrid(CallSheetController *controller, QWidget *parent);
    void refresh();
    // Closes the date and time panels (another day is shown).
    void closePanels();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *) override;

private:
    // Sets the cells in rows of `perRow` (the last row takes what is left).
    void arrange(int perRow);
    // The width at which every line of the cell reads whole.
    int wholeWidth(int cell) const;
    void measureWeather();
    void shareWidth();
    void scheduleShare();
    QPointer<CallSheetController> m_c;
    QVBoxLayout *m_rows;
    QList<QWidget *> m_cells;
    QList<QWidget *> m_rules;    // between two cells of a row
    QList<QWidget *> m_rowRules; // between two rows
    int m_perRow = 0;
    bool m_shareScheduled = false;
    ui::DateField *m_date;
    QLabel *m_weekday;
    ui::TimeField *m_call;
    ui::TimeField *m_onSet;
    ui::GhostButton *m_refresh;
    ui::TextField *m_weather;
    int m_weatherRoom = 0;
    QPointer<QWidget> m_viewport;
    QLabel *m_sunrise;
    QLabel *m_sunset;
};

class LocationSection : public Card
{
public:
    LocationSection(CallSheetController *controller, QWidget *parent);
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<CallSheetController> m_c;
    QWidget *m_tile;
    MapLayer *m_map;
    ui::TextField *m_name;
    ui::TextField *m_address;
    ui::GhostButton *m_pick;
    QLabel *m_pickText;
};

class ScenesSection : public Card
{
public:
    ScenesSection(CallSheetController *controller, QWidget *parent);
    void refresh();

private:
    QWidget *buildPicker();
    QPointer<CallSheetController> m_c;
    QLabel *m_title;
    ui::GhostButton *m_choose;
    ui::Popover *m_picker;
    QVBoxLayout *m_blocks;
    QString m_signature;
    int m_pickerScroll = 0; // where the open picker's list is scrolled to
};

class CrewCard : public Card
{
public:
    CrewCard(CallSheetController *controller, QWidget *parent);
    void refresh();
    // Closes the people's time panels (another day is shown).
    void closePanels();

protected:
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Row;
    void placePanel();
    void discardPanel();
    QWidget *buildPanel();
    void revealPanel();
    QPointer<CallSheetController> m_c;
    QVBoxLayout *m_rows;
    QLabel *m_none;
    QList<Row *> m_rowList;
    QWidget *m_panel = nullptr;
    QWidget *m_add = nullptr;
    bool m_watching = false;
    QString m_panelSignature;
    bool m_revealPending = false;
    bool m_watchingRange = false;
};

class NotesCard : public Card
{
public:
    NotesCard(CallSheetController *controller, QWidget *parent);
    void refresh();

private:
    QPointer<CallSheetController> m_c;
    ui::TextEditor *m_editor;
};

} // namespace parts

} // namespace shootdays::callsheet
