// The info grid of the call sheet: date and weekday, call and on-set times,
// the weather note with its refresh, sunrise and sunset. The five cells
// share one row while each reads whole there; a narrower page (the smallest
// window, longer English titles) sets them in two or more rows, never
// cutting a title or a value.

#include "shootdays/callsheet/widgets/CallSheetParts.h"

#include "foundation/Localization.h"
#include "model/ShootDay.h"
#include "model/TextLimits.h"
#include "shootdays/callsheet/CallSheetText.h"
#include "shootdays/callsheet/SunTimes.h"
#include "shootdays/callsheet/widgets/CallSheetPartKit.h"
#include "ui/theme/DialogChrome.h"
#include "ui/controls/DateField.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TimeField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

using foundation::L;
using model::ShootDay;

namespace shootdays::callsheet::parts {

namespace {

// A vertical rule between the cells of the info grid.
class CellRule : public QWidget
{
public:
    explicit CellRule(QWidget *parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRectF(0, 16, 1, height() - 32), ui::Theme::border(0.6));
    }
};

// A horizontal rule between two rows of cells, as far in as the cells' texts.
class RowRule : public QWidget
{
public:
    explicit RowRule(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRectF(20, 0, width() - 40, 1), ui::Theme::border(0.6));
    }
};

// The cells of one row: all of them, else as many as fit.
constexpr int kCells = 5;

} // namespace

InfoGrid::InfoGrid(CallSheetController *controller, QWidget *parent) : Card(parent), m_c(controller)
{
    setObjectName(QStringLiteral("infoGrid"));
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    const QFont valueFont = ui::Theme::font(16, QFont::DemiBold);
    const auto cell = [&](QWidget *content, int spacing) {
        auto *w = new QWidget(this);
        auto *col = new QVBoxLayout(w);
        col->setContentsMargins(20, 18, 20, 18);
        col->setSpacing(spacing);
        col->addWidget(content);
        m_cells.append(w);
        return col;
    };
    for (int i = 0; i < kCells - 1; ++i) {
        m_rules.append(new CellRule(this));
        m_rowRules.append(new RowRule(this));
    }
    const auto caption = [this](const QString &text) { return captionLabel(this, text); };
    // A caption worded anew in every interface language.
    const auto wordedCaption = [this](std::function<QString()> wording) {
        QLabel *label = captionLabel(this, QString());
        followWording(label, std::move(wording));
        return label;
    };
    QPointer<CallSheetController> c(controller);

    auto *dateCaption = wordedCaption([] { return L("日期"); });
    QVBoxLayout *dateCol = cell(dateCaption, 7);
    m_date = new ui::DateField({[c] { return c && c->activeDay() ? c->activeDay()->dayStart() : QDateTime(); },
                                [c](const QDateTime &v) {
                                    if (c)
                                        c->setDate(c->activeDay(), v);
                                }},
                               this);
    m_date->setObjectName(QStringLiteral("dateField"));
    m_date->setShowIcon(false);
    m_date->setValueFont(valueFont);
    m_date->setPlain(true);
    m_date->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ui::addWithLeadingOutset(dateCol, m_date);
    m_weekday = caption(QString());
    dateCol->addWidget(m_weekday);

    const auto timeCell = [&](std::function<QString()> title, std::function<QString()> note,
                              CallSheetController::TimeKind kind, const char *name) {
        QVBoxLayout *col = cell(wordedCaption(std::move(title)), 7);
        auto *field = new ui::TimeField({[c, kind] { return c ? c->timeValue(c->activeDay(), kind) : QDateTime(); },
                                         [c, kind](const QDateTime &v) {
                                             if (c)
                                                 c->setTime(c->activeDay(), kind, v);
                                         }},
                                        this);
        field->setObjectName(QString::fromLatin1(name));
        field->setValueFont(valueFont);
        field->setPlain(true);
        ui::addWithLeadingOutset(col, field);
        col->addWidget(wordedCaption(std::move(note)));
        return field;
    };
    m_call = timeCell([] { return L("集合时间"); }, [] { return L("全员到场"); }, CallSheetController::CallTime,
                      "callTimeField");
    m_onSet = timeCell([] { return L("现场开机"); }, [] { return L("正式拍摄"); }, CallSheetController::OnSetTime,
                       "onSetTimeField");

    auto *weatherHead = new QWidget(this);
    auto *headRow = new QHBoxLayout(weatherHead);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(5);
    headRow->addWidget(wordedCaption([] { return L("天气"); }));
    m_refresh = new ui::GhostButton(weatherHead);
    m_refresh->setObjectName(QStringLiteral("weatherRefresh"));
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"), 9, ui::Palette::muted);
    m_refresh->setFixedSize(16, 16);
    ui::followLanguage(m_refresh, [button = m_refresh] { button->setToolTip(L("按场地 + 日期刷新天气（和风天气，7 天内）")); });
    connect(m_refresh, &QAbstractButton::clicked, this, [c] {
        if (c)
            c->refreshWeather(c->activeDay(), false);
    });
    headRow->addWidget(m_refresh);
    headRow->addStretch(1);
    QVBoxLayout *weatherCol = cell(weatherHead, 6);
    m_weather = new ui::TextField(this);
    m_weather->setObjectName(QStringLiteral("weatherField"));
    m_weather->setFontSpec(16, QFont::DemiBold);
    m_weather->setFixedHeight(22);
    m_weather->setTextBinding(activeDayText(c, CallSheetController::WeatherNote));
    m_weather->setLengthLimit(model::textlimits::line);
    weatherCol->addWidget(m_weather);
    weatherCol->addWidget(caption(QStringLiteral(" ")));
    // A note typed longer than its cell gets the room it needs (in a row of
    // fewer cells if need be).
    connect(m_weather, &QLineEdit::textChanged, this, [this] { measureWeather(); });

    QVBoxLayout *sunCol = cell(wordedCaption([] { return L("日出 · 日落"); }), 6);
    m_sunrise = makeLabel(this, 16, QFont::DemiBold, -0.3);
    m_sunrise->setObjectName(QStringLiteral("sunrise"));
    m_sunset = caption(QString());
    sunCol->addWidget(m_sunrise);
    sunCol->addWidget(m_sunset);
    arrange(kCells);
    // Titles worded anew have other widths.
    ui::followLanguage(this, [this] { scheduleShare(); });
}

void InfoGrid::arrange(int perRow)
{
    if (perRow == m_perRow)
        return;
    m_perRow = perRow;
    // Every part out of the old rows (the widgets stay, children of the card).
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QLayout *row = item->layout())
            while (QLayoutItem *part = row->takeAt(0))
                delete part;
        delete item;
    }
    int rule = 0;
    int rowRule = 0;
    for (int first = 0; first < m_cells.size(); first += perRow) {
        if (first > 0) {
            QWidget *between = m_rowRules.at(rowRule++);
            m_rows->addWidget(between);
            between->show();
        }
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        m_rows->addLayout(row);
        for (int i = first; i < qMin(first + perRow, int(m_cells.size())); ++i) {
            if (i > first) {
                QWidget *between = m_rules.at(rule++);
                row->addWidget(between);
                between->show();
            }
            row->addWidget(m_cells.at(i), 1);
        }
    }
    for (; rule < m_rules.size(); ++rule)
        m_rules.at(rule)->hide();
    for (; rowRule < m_rowRules.size(); ++rowRule)
        m_rowRules.at(rowRule)->hide();
}

int InfoGrid::wholeWidth(int cell) const
{
    // The widest line of the cell at its natural width: titles and captions
    // whole, the fields at their size, the weather note or its placeholder
    // whole.
    QLayout *column = m_cells.at(cell)->layout();
    int widest = 0;
    for (int i = 0; i < column->count(); ++i) {
        QLayoutItem *item = column->itemAt(i);
        if (item->isEmpty())
            continue;
        widest = qMax(widest, item->widget() == m_weather ? m_weatherRoom : item->sizeHint().width());
    }
    const QMargins m = column->contentsMargins();
    return widest + m.left() + m.right();
}

void InfoGrid::measureWeather()
{
    // Room for the whole note or placeholder (the line edit keeps 2 on each
    // side of its text).
    const QFontMetricsF metrics(m_weather->font());
    const qreal text = qMax(metrics.horizontalAdvance(m_weather->placeholderText()),
                            metrics.horizontalAdvance(m_weather->text()));
    const int room = int(std::ceil(text)) + 6;
    if (room != m_weatherRoom) {
        m_weatherRoom = room;
        shareWidth();
    }
}

void InfoGrid::scheduleShare()
{
    if (m_shareScheduled)
        return;
    m_shareScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_shareScheduled = false;
        shareWidth();
    });
}

void InfoGrid::shareWidth()
{
    // The cells share the width of the page's column (measured from the
    // visible page, so the grid never pushes itself wider than the column):
    // all five in one row where each reads whole there, else in as few rows
    // as hold them whole, evened out, each cell at least as wide as its
    // widest line. Only a column narrower than one cell's widest line cuts it.
    int column = width();
    if (QScrollArea *area = enclosingScrollArea(this))
        column = qMin(kColumnMaxWidth, area->viewport()->width() - 2 * kPageInset);
    QList<int> whole;
    for (int i = 0; i < m_cells.size(); ++i)
        whole.append(wholeWidth(i));
    const auto fits = [&](int perRow) {
        for (int first = 0; first < whole.size(); first += perRow) {
            int sum = 0;
            for (int i = first; i < qMin(first + perRow, int(whole.size())); ++i)
                sum += whole.at(i) + (i > first ? 1 : 0);
            if (sum > column)
                return false;
        }
        return true;
    };
    int perRow = kCells;
    while (perRow > 1 && !fits(perRow))
        --perRow;
    // As many rows, evened out (three and two rather than four and one).
    const int rows = (kCells + perRow - 1) / perRow;
    const int even = (kCells + rows - 1) / rows;
    if (even < perRow && fits(even))
        perRow = even;
    arrange(perRow);
    for (int i = 0; i < m_cells.size(); ++i) {
        QWidget *cell = m_cells.at(i);
        const int least = qMax(cell->layout()->minimumSize().width(), qMin(whole.at(i), column));
        if (cell->minimumWidth() != least)
            cell->setMinimumWidth(least);
    }
}

bool InfoGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == m_viewport)
        shareWidth();
    return Card::eventFilter(watched, event);
}

void InfoGrid::showEvent(QShowEvent *e)
{
    Card::showEvent(e);
    if (!m_viewport)
        if (QScrollArea *area = enclosingScrollArea(this)) {
            m_viewport = area->viewport();
            m_viewport->installEventFilter(this);
        }
    shareWidth();
}

void InfoGrid::closePanels()
{
    m_date->dismissPicker();
    m_call->dismiss();
    m_onSet->dismiss();
}

void InfoGrid::refresh()
{
    ShootDay *day = m_c ? m_c->activeDay() : nullptr;
    if (!day)
        return;
    m_date->update();
    m_call->update();
    m_onSet->update();
    m_weekday->setText(text::formatDate(day->dayStart(), QStringLiteral("EEE")));
    const QString placeholder = day->hasCoordinate() ? L("点刷新 / 手填") : L("手填（选场地后可自动）");
    m_weather->setPlaceholder(placeholder);
    m_weather->refresh();
    measureWeather();
    m_refresh->setVisible(day->hasCoordinate());
    m_refresh->setEnabled(!m_c->isWeatherLoading());
    m_refresh->setSymbol(m_c->isWeatherLoading() ? QStringLiteral("hourglass") : QStringLiteral("arrow.clockwise"), 9,
                         ui::Palette::muted);
    std::optional<SunTimes> sun;
    if (day->hasCoordinate())
        sun = sunriseSunset(day->date(), *day->latitude(), *day->longitude());
    m_sunrise->setText(text::timeText(sun ? std::optional<QDateTime>(sun->sunrise) : std::nullopt));
    tint(m_sunrise, ui::Palette::ink);
    m_sunset->setText(text::timeText(sun ? std::optional<QDateTime>(sun->sunset) : std::nullopt));
    // The weekday, the refresh button and the times may have changed width.
    scheduleShare();
}

} // namespace shootdays::callsheet::parts
