// The location card of the call sheet: the map tile that opens the picker,
// the place's name and address, and the pick button.

#include "shootdays/callsheet/widgets/CallSheetParts.h"

#include "foundation/Localization.h"
#include "model/ShootDay.h"
#include "model/TextLimits.h"
#include "shootdays/callsheet/widgets/CallSheetPartKit.h"
#include "ui/theme/DialogChrome.h"
#include "shootdays/callsheet/widgets/MapLayer.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using foundation::L;
using model::ShootDay;

namespace shootdays::callsheet::parts {

namespace {

// The accent badge with a pin (the location tile).
class PinBadge : public QWidget
{
public:
    explicit PinBadge(QWidget *parent) : QWidget(parent)
    {
        // The badge covers the middle of the tile, so clicks have to fall through it to the tile.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(6, 4, 28, 28);
        // A soft shadow from three stacked discs, the largest first. For i = 3 the disc grows by 3
        // on each side, moves down by 4 and has alpha 36; for i = 1 it grows by 1, moves down by 2
        // and has alpha 12. The largest reaches down to 32 + 4 + 3 = 39, still inside the 40 of
        // the widget. The pen stays off for the accent disc after the loop.
        for (int i = 3; i >= 1; --i)
            p.setBrush(QColor(0, 0, 0, 12 * i)), p.setPen(Qt::NoPen), p.drawEllipse(disc.translated(0, 1 + i).adjusted(-i, -i, i, i));
        p.setBrush(ui::Theme::accent());
        p.drawEllipse(disc);
        ui::paintSymbol(&p, disc, QStringLiteral("mappin"), 14, ui::Theme::onAccent());
    }
};

// The placeholder of a day without coordinates: a grid of 18-pt squares.
class GridPlaceholder : public QWidget
{
public:
    explicit GridPlaceholder(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ui::Theme::surface());
        p.setPen(QPen(ui::Theme::border(), 1));
        // The half pixel centres the one-pixel pen on a pixel column, which keeps the lines crisp.
        // A tile 120 wide gets lines at 0, 18 and so on up to 108.
        for (int x = 0; x <= width(); x += 18)
            p.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, height()));
        for (int y = 0; y <= height(); y += 18)
            p.drawLine(QPointF(0, y + 0.5), QPointF(width(), y + 0.5));
    }
};

} // namespace

LocationSection::LocationSection(CallSheetController *controller, QWidget *parent) : Card(parent), m_c(controller)
{
    setObjectName(QStringLiteral("locationSection"));
    setFixedHeight(92);
    QPointer<CallSheetController> c(controller);
    auto *row = new QHBoxLayout(this);
    // The margin of 1 leaves the card's border free around the tile: 90 high plus 1 above and
    // below makes the fixed height of 92.
    row->setContentsMargins(1, 1, 14, 1);
    row->setSpacing(0);

    auto *tileButton = new QWidget(this);
    m_tile = tileButton;
    tileButton->setObjectName(QStringLiteral("locationTile"));
    tileButton->setFixedSize(120, 90);
    tileButton->setCursor(Qt::PointingHandCursor);
    ui::followLanguage(tileButton, [tileButton] { tileButton->setToolTip(L("点击选择 / 修改场地位置")); });
    // The tile's children overlap by order of creation: grid, map, badge, edge line. The grid
    // needs no switching, as it shows whenever refresh hides the map above it.
    auto *placeholder = new GridPlaceholder(tileButton);
    placeholder->setGeometry(0, 0, 120, 90);
    m_map = new MapLayer(tileButton);
    m_map->setInteractive(false);
    // The map is a picture here; mouse events pass through it so that the tile's event filter gets
    // the click.
    m_map->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_map->setGeometry(0, 0, 120, 90);
    auto *badge = new PinBadge(tileButton);
    // Puts the centre of the disc at 40 + 6 + 14 = 60, half the tile's width.
    badge->move(40, 25);
    auto *edge = new QWidget(tileButton);
    edge->setObjectName(QStringLiteral("locationTileEdge"));
    edge->setGeometry(119, 0, 1, 90);
    edge->setAutoFillBackground(true);
    // The palette stores a fixed colour, so it is set once now and again whenever the theme's
    // appearance changes. The edge is the connection's context, which ends the connection along
    // with the widget.
    const auto paintEdge = [edge] {
        QPalette ep = edge->palette();
        ep.setColor(QPalette::Window, ui::Theme::border(0.6));
        edge->setPalette(ep);
    };
    paintEdge();
    connect(ui::Theme::instance(), &ui::Theme::appearanceChanged, edge, paintEdge);
    // The tile sits in the card's rounded corners on its left: it is cut to
    // the card's inner shape there (the border lies 1 pt outside it), so no
    // square corner of the map shows over the card's rounded edge.
    {
        QPainterPath inner;
        // The rounded shape is 142 wide, 22 more than the tile, so its right corners lie beyond
        // 120. Cutting it to the tile's rectangle then leaves the left corners round and the right
        // side straight.
        inner.addRoundedRect(QRectF(0, 0, 120 + 2 * 11, 90), 11, 11);
        tileButton->setMask(QRegion(inner.toFillPolygon().toPolygon()) & QRegion(0, 0, 120, 90));
    }
    // A plain QWidget has no clicked signal, so the filter below turns the mouse release into one.
    tileButton->installEventFilter(this);
    row->addWidget(tileButton);

    auto *texts = new QWidget(this);
    auto *col = new QVBoxLayout(texts);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(5);
    QLabel *caption = captionLabel(texts, QString());
    followWording(caption, [] { return L("拍摄场地"); });
    col->addWidget(caption);
    m_name = new ui::TextField(texts);
    m_name->setObjectName(QStringLiteral("locationName"));
    ui::followLanguage(m_name, [field = m_name] { field->setPlaceholder(L("场地名（如 Quenlo影棚 A）")); });
    m_name->setFontSpec(16, QFont::DemiBold);
    m_name->setFixedHeight(22);
    m_name->setTextBinding(activeDayText(c, CallSheetController::LocationName));
    m_name->setLengthLimit(model::textlimits::line);
    col->addWidget(m_name);
    m_address = new ui::TextField(texts);
    m_address->setObjectName(QStringLiteral("locationAddress"));
    ui::followLanguage(m_address, [field = m_address] { field->setPlaceholder(L("详细地址（选位置后自动反查）")); });
    m_address->setFontSpec(13, QFont::Medium);
    m_address->setTextColor(ui::Palette::muted);
    m_address->setFixedHeight(18);
    m_address->setTextBinding(activeDayText(c, CallSheetController::LocationAddress));
    m_address->setLengthLimit(model::textlimits::line);
    col->addWidget(m_address);
    row->addWidget(texts, 1);

    m_pick = new ui::GhostButton(this);
    m_pick->setObjectName(QStringLiteral("pickLocationButton"));
    // The text label comes back in m_pickText and is worded in refresh, since its words depend on
    // whether the day has coordinates.
    QWidget *pickLabel = iconTextLabel(QStringLiteral("mappin.and.ellipse"), 12, 13, QFont::Medium, ui::Palette::secondary,
                                       QMargins(11, 5, 11, 5), 5, &m_pickText);
    m_pick->setLabelWidget(pickLabel);
    connect(m_pick, &QAbstractButton::clicked, this, [c] {
        if (c)
            c->openLocationPicker();
    });
    row->addWidget(m_pick, 0, Qt::AlignVCenter);
}

void LocationSection::refresh()
{
    // Without an active day the card keeps what it last showed.
    ShootDay *day = m_c ? m_c->activeDay() : nullptr;
    if (!day)
        return;
    m_name->refresh();
    m_address->refresh();
    const bool has = day->hasCoordinate();
    m_map->setVisible(has);
    // The coordinates are optional values, so they are read only once hasCoordinate has confirmed
    // them.
    if (has)
        m_map->setRegion({*day->latitude(), *day->longitude()}, 0.01);
    m_pickText->setText(has ? L("修改位置") : L("选择位置"));
    tint(m_pickText, ui::Palette::secondary);
    // The two wordings can differ in width, so the row has to ask the button for its size again.
    m_pick->updateGeometry();
}

// The tile is a button: a click opens the picker.
bool LocationSection::eventFilter(QObject *watched, QEvent *event)
{
    // The release is consumed even without a controller; all other events, and those of other
    // widgets, go on to the card's own filter.
    if (watched == m_tile && event->type() == QEvent::MouseButtonRelease) {
        if (m_c)
            m_c->openLocationPicker();
        return true;
    }
    return Card::eventFilter(watched, event);
}

} // namespace shootdays::callsheet::parts
