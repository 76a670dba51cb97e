// The info grid of the call sheet: date and weekday, call and on-set times,
// the weather note with its refresh, sunrise and sunset.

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

} // namespace

InfoGrid::InfoGrid(CallSheetController *controller, QWidget *parent) : Card(parent), m_c(controller)
{
    setObjectName(QStringLiteral("infoGrid"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QFont valueFont = ui::Theme::font(16, QFont::DemiBold);
    const auto cell = [&](QWidget *content, int spacing) {
        auto *w = new QWidget(this);
        auto *col = new QVBoxLayout(w);
        col->setContentsMargins(20, 18, 20, 18);
        col->setSpacing(spacing);
        col->addWidget(content);
        row->addWidget(w, 1);
        return col;
    };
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
    row->addWidget(new CellRule(this));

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
        row->addWidget(new CellRule(this));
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
    row->addWidget(new CellRule(this));

    QVBoxLayout *sunCol = cell(wordedCaption([] { return L("日出 · 日落"); }), 6);
    m_sunrise = makeLabel(this, 16, QFont::DemiBold, -0.3);
    m_sunrise->setObjectName(QStringLiteral("sunrise"));
    m_sunset = caption(QString());
    sunCol->addWidget(m_sunrise);
    sunCol->addWidget(m_sunset);
}

void InfoGrid::shareWidth()
{
    // The five cells share the width, but the weather cell is never
    // narrower than its whole placeholder as long as the page's column has
    // room for it beside the other cells' whole captions (measured from the
    // visible page, so the grid never pushes itself wider than the column;
    // where the room lacks, the captions give way evenly).
    auto *row = static_cast<QHBoxLayout *>(layout());
    QWidget *weatherCell = m_weather->parentWidget();
    int column = width();
    if (QScrollArea *area = enclosingScrollArea(this))
        column = qMin(kColumnMaxWidth, area->viewport()->width() - 2 * kPageInset);
    int others = 0;
    for (int i = 0; i < row->count(); ++i)
        if (row->itemAt(i)->widget() != weatherCell)
            others += row->itemAt(i)->sizeHint().width();
    const QMargins m = weatherCell->layout()->contentsMargins();
    const int least = qMax(weatherCell->layout()->minimumSize().width(),
                           qMin(m_weatherRoom + m.left() + m.right(), column - others));
    if (weatherCell->minimumWidth() != least)
        weatherCell->setMinimumWidth(least);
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
    // Room for the whole placeholder (the line edit keeps 2 on each side of its text).
    const int room = int(std::ceil(QFontMetricsF(m_weather->font()).horizontalAdvance(placeholder))) + 6;
    if (room != m_weatherRoom) {
        m_weatherRoom = room;
        shareWidth();
    }
    m_weather->refresh();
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
}

} // namespace shootdays::callsheet::parts
