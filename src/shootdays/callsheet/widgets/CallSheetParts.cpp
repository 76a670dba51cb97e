/*
 * Lays out the sections of the call-sheet page and connects them to the controller, which holds
 * the state they show. Constructors build the fixed parts and connect controls; the refresh()
 * methods then bring texts, rows and pickers in line with the active day. Edits go the other way,
 * through field bindings and click handlers that ask the controller for the active day, or the row
 * for its person, at that moment. Day chips and scene blocks are rebuilt only when a signature of
 * their content changes, while crew rows are reused by position. Whether a menu or picker is open
 * is a controller flag that refresh() carries out.
 */
#include "shootdays/callsheet/widgets/CallSheetParts.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "media/widgets/ImageViews.h"
#include "model/Project.h"
#include "model/RoleTag.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "model/Shot.h"
#include "shootdays/callsheet/CallSheetController.h"
#include "shootdays/callsheet/CallSheetText.h"
#include "shootdays/callsheet/SunTimes.h"
#include "shootdays/callsheet/widgets/MapLayer.h"
#include "ui/controls/ComboField.h"
#include "ui/controls/DateField.h"
#include "ui/controls/StatusChip.h"
#include "ui/controls/TextEditor.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TimeField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/Popover.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using foundation::L;
using foundation::Lf;
using foundation::Ln;
using namespace model;
using ui::Palette::accent;

namespace shootdays::callsheet {

// Must run before these symbols are drawn by name. The static's initialiser runs once however
// often the function is called.
void ensureCallSheetSymbols()
{
    static const bool done = [] {
        const std::pair<const char *, char32_t> extra[] = {
            {"calendar.badge.plus", 0xF0F3}, // calendar-plus
            {"arrow.down.doc", 0xF1DA},      // download
            {"location", 0xF1A3},            // crosshairs
            {"location.fill", 0xF1A4},       // crosshairs-gps
            {"hourglass", 0xF51F},           // timer-sand
            {"text.alignleft", 0xF262},      // format-align-left
        };
        // Only fills gaps: a name the symbol table already knows keeps its glyph.
        for (const auto &[name, code] : extra)
            if (!ui::Symbols::glyph(QString::fromLatin1(name)))
                ui::Symbols::add(QString::fromLatin1(name), code);
        return true;
    }();
    (void)done;
}

namespace parts {

namespace {

QLabel *makeLabel(QWidget *parent, qreal size, QFont::Weight weight, qreal tracking = 0)
{
    auto *l = new QLabel(parent);
    l->setFont(ui::Theme::font(size, weight, tracking));
    return l;
}

// The pair is resolved to one colour at the call. A widget that has to follow the appearance needs
// another call, which is why several refresh() methods tint labels again.
void tint(QWidget *w, const ui::ColorPair &pair, qreal opacity = 1)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, pair.color(opacity));
    p.setColor(QPalette::Text, pair.color(opacity));
    w->setPalette(p);
}

// A button label: a symbol beside a text, in one colour. The text label is
// handed back for later changes.
QWidget *iconTextLabel(const QString &symbol, qreal symbolSize, qreal textSize, QFont::Weight weight,
                       const ui::ColorPair &colour, const QMargins &margins, int spacing, QLabel **textOut = nullptr)
{
    // Created without a parent: the button that takes it through setLabelWidget() is its host. The
    // text label stays empty until the caller fills it through `textOut`.
    auto *label = new QWidget;
    auto *row = new QHBoxLayout(label);
    row->setContentsMargins(margins);
    row->setSpacing(spacing);
    auto *icon = new QLabel(label);
    icon->setPixmap(ui::symbolPixmap(symbol, symbolSize, colour.color(), label->devicePixelRatioF()));
    row->addWidget(icon);
    auto *text = makeLabel(label, textSize, weight);
    tint(text, colour);
    row->addWidget(text);
    if (textOut)
        *textOut = text;
    return label;
}

// A symbol and a title side by side (the section titles of the cards).
QWidget *sectionTitle(QWidget *parent, const QString &symbol, const QString &title, QLabel **titleLabel = nullptr)
{
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *icon = new QLabel(w);
    // The symbol is painted in the muted colour of this moment; unlike a palette colour, it cannot
    // be changed afterwards without a new pixmap.
    icon->setPixmap(ui::symbolPixmap(symbol, 12, ui::Theme::muted(), w->devicePixelRatioF()));
    row->addWidget(icon);
    auto *text = makeLabel(w, 13, QFont::Medium);
    text->setText(title);
    tint(text, ui::Palette::muted);
    row->addWidget(text);
    if (titleLabel)
        *titleLabel = text;
    return w;
}

// A full-width hairline under a header row.
class HeaderRow : public QWidget
{
public:
    explicit HeaderRow(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Covers just the bottom pixel row, across the full width, whatever padding the header's
        // layout has.
        p.fillRect(QRectF(0, height() - 1, width(), 1), ui::Theme::border(0.6));
    }
};

// A vertical rule between the cells of the info grid.
class Rule : public QWidget
{
public:
    explicit Rule(QWidget *parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The rule stops 16 px short of both ends: in a grid 100 high it runs from y = 16 to y =
        // 84.
        p.fillRect(QRectF(0, 16, 1, height() - 32), ui::Theme::border(0.6));
    }
};

// One chip of the day strip.
class DayChip : public QAbstractButton
{
public:
    DayChip(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("dayChip"));
    }
    // The hint depends on both texts, so the layout is told to ask again; a change of selection
    // alone needs only the repaint.
    void set(const QString &number, const QString &date, bool selected)
    {
        m_number = number;
        m_date = date;
        m_selected = selected;
        updateGeometry();
        update();
    }
    bool isSelected() const { return m_selected; }
    // Adds up what paintEvent() draws: 12 px at each side, the number, a gap of 6 and the date.
    // With a number 48.2 wide and a date 24.5 wide that is 102.7, rounded up to 103 so that the
    // last character is not cut. Fonts and gaps must stay equal to those in paintEvent().
    QSize sizeHint() const override
    {
        const qreal w = QFontMetricsF(ui::Theme::font(13, QFont::Medium)).horizontalAdvance(m_number)
            + 6 + QFontMetricsF(ui::Theme::font(12, QFont::Medium)).horizontalAdvance(m_date) + 24;
        return QSize(int(std::ceil(w)), 26);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_selected) {
            QPainterPath path;
            // The plate ends one pixel above the bottom edge, which leaves room for the faint copy
            // drawn half a pixel lower as its shadow.
            path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -1), 7, 7);
            p.fillPath(path.translated(0, 0.5), QColor(0, 0, 0, 20));
            p.fillPath(path, ui::Theme::card());
        }
        const QFont nf = ui::Theme::font(13, QFont::Medium);
        const QFont df = ui::Theme::font(12, QFont::Medium);
        const qreal nw = QFontMetricsF(nf).horizontalAdvance(m_number);
        p.setFont(nf);
        p.setPen(m_selected ? ui::Theme::ink() : ui::Theme::secondary());
        // The extra pixel keeps the fractional text width from clipping the last digit.
        p.drawText(QRectF(12, 0, nw + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_number);
        p.setFont(df);
        p.setPen(ui::Theme::muted());
        // Starts where the number ends plus the gap. The rectangle reaches past the right edge,
        // which does no harm because the text is left-aligned and sizeHint() has made room for it.
        p.drawText(QRectF(12 + nw + 6, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, m_date);
    }

private:
    QString m_number;
    QString m_date;
    bool m_selected = false;
};

// The rounded group behind the chips.
class ChipGroup : public QWidget
{
public:
    explicit ChipGroup(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Inset by half a pixel so that the 1 px outline falls on whole pixels and is not cut at
        // the widget's edge.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
        p.fillPath(path, ui::Theme::surface());
        p.setPen(QPen(ui::Theme::border(0.6), 1));
        p.drawPath(path);
    }
};

// An edge fade of the chip strip.
class Fade : public QWidget
{
public:
    Fade(QWidget *parent, bool leading) : QWidget(parent), m_leading(leading)
    {
        // The fade lies over the ends of the strip, so presses have to pass through it to the
        // chips below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedWidth(32);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), 0);
        QColor solid = ui::Theme::background();
        // The same colour at alpha 0, so chips dissolve into the page background that shows around
        // the strip.
        QColor clear = solid;
        clear.setAlpha(0);
        // The solid end is at the outer edge: left for the leading fade, right for the trailing
        // one.
        g.setColorAt(0, m_leading ? solid : clear);
        g.setColorAt(1, m_leading ? clear : solid);
        p.fillRect(rect(), g);
    }

private:
    bool m_leading;
};

// The accent badge with a pin (the location tile).
class PinBadge : public QWidget
{
public:
    explicit PinBadge(QWidget *parent) : QWidget(parent)
    {
        // The tile underneath handles the click, so the badge must let the mouse through.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The disc is smaller than the 40 px badge to leave room for its shadow. The widest ring,
        // i = 3, is moved down by 4 and grown by 3, so it spans 3 to 37 across and 5 to 39 down,
        // still inside.
        const QRectF disc(6, 4, 28, 28);
        // Runs from the widest ring to the narrowest, so the smaller ones are laid over the larger
        // and the shadow builds up towards the disc.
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
        // The half pixel centres each 1 px line on a pixel column. A tile 120 wide gets seven
        // vertical lines, from 0.5 to 108.5.
        for (int x = 0; x <= width(); x += 18)
            p.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, height()));
        for (int y = 0; y <= height(); y += 18)
            p.drawLine(QPointF(0, y + 0.5), QPointF(width(), y + 0.5));
    }
};

// A round initials disc (until the shared avatar view takes pictures).
class InitialsDisc : public QWidget
{
public:
    InitialsDisc(QWidget *parent, int size) : QWidget(parent), m_size(size) { setFixedSize(size, size); }
    void set(const QString &initial, ui::AvatarColors colours)
    {
        m_initial = initial;
        m_colours = colours;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_colours.background.color());
        p.drawEllipse(rect());
        // The letter scales with the disc: a 28 px disc uses size 9.8, a 22 px disc 7.7.
        p.setFont(ui::Theme::font(0.35 * m_size * 1.0, QFont::Bold));
        p.setPen(m_colours.foreground.color());
        p.drawText(rect(), Qt::AlignCenter, m_initial);
    }

private:
    int m_size;
    QString m_initial;
    ui::AvatarColors m_colours = ui::avatarColorsAt(0);
};

// Takes two UTF-16 units when the name starts with a high surrogate, so a character outside the
// basic plane is not split in half. A name of a single unit is returned as it is, an empty one
// gives an empty string.
QString firstCharacter(const QString &name)
{
    if (name.isEmpty())
        return QString();
    const int n = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(n);
}

} // namespace

// ---- plumbing ----------------------------------------------------------------------------

void PageBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ui::Theme::background());
}

void Card::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel in on each side, so the border's pen stays inside the widget and on whole
    // pixels.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, ui::Theme::card());
    p.setPen(QPen(ui::Theme::border(0.75), 1));
    p.drawPath(path);
}

Shield::Shield(QWidget *section, std::function<void()> deny) : QWidget(section), m_deny(std::move(deny))
{
    // The shield is a child of the section it covers and also its event filter, so the section
    // must exist. It starts hidden and takes no presses until it is switched on.
    setObjectName(QStringLiteral("shield"));
    section->installEventFilter(this);
    setGeometry(section->rect());
    hide();
}

// While hidden it may have fallen behind newer siblings, so each switch-on fits it to the section
// again and raises it.
void Shield::setShielded(bool on)
{
    setVisible(on);
    if (on) {
        setGeometry(parentWidget()->rect());
        raise();
    }
}

bool Shield::eventFilter(QObject *watched, QEvent *event)
{
    // The section's layout does not manage the shield, so its size has to be copied on each
    // resize. Children added later are stacked above it, so a visible shield raises itself again.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        setGeometry(parentWidget()->rect());
        if (isVisible())
            raise();
    }
    // The section still gets the event; the shield only watches.
    return QWidget::eventFilter(watched, event);
}

void Shield::mousePressEvent(QMouseEvent *e)
{
    // An ignored press would travel on to the parent, which is the section being shielded.
    e->accept();
    if (m_deny)
        m_deny();
}

// ---- empty state ---------------------------------------------------------------------------

EmptyState::EmptyState(CallSheetController *controller, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyState"));
    auto *column = new QVBoxLayout(this);
    // The content hangs 180 px below the top and is not centred vertically; the column's alignment
    // keeps it at the top centre.
    column->setContentsMargins(0, 180, 0, 0);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto *icon = new QLabel(this);
    icon->setPixmap(ui::symbolPixmap(QStringLiteral("calendar.badge.plus"), 34, ui::Theme::muted(), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = makeLabel(this, 15, QFont::DemiBold);
    title->setText(L("还没有拍摄日"));
    tint(title, ui::Palette::ink);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto *line = makeLabel(this, 13, QFont::Normal);
    line->setText(L("新建一个拍摄日，安排当天的场次、人员到场与备注。"));
    tint(line, ui::Palette::muted);
    column->addWidget(line, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto *create = new ui::DialogPrimaryButton(L("新建拍摄日"), this);
    create->setObjectName(QStringLiteral("createDayButton"));
    // A weak pointer, checked at the click, because the button may outlive the controller.
    QPointer<CallSheetController> c(controller);
    connect(create, &QAbstractButton::clicked, this, [c] {
        if (c)
            c->createShootDay();
    });
    column->addWidget(create, 0, Qt::AlignHCenter);
}

// ---- day strip ----------------------------------------------------------------------------

DayStrip::DayStrip(CallSheetController *controller, QWidget *parent) : QWidget(parent), m_c(controller)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_scroller = new QScrollArea(this);
    m_scroller->setFrameShape(QFrame::NoFrame);
    // Both bars are hidden but still exist: the horizontal one's value and range drive the fades
    // in updateFades().
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content fills the strip while the chips are few. Once they need more, the minimum size
    // set by its layout makes it wider than the viewport, and it scrolls.
    m_scroller->setWidgetResizable(true);
    m_scroller->setFixedHeight(38);
    m_scroller->viewport()->setAutoFillBackground(false);
    // The selector names QScrollArea, so the transparent background does not spread to the chips
    // and buttons inside.
    m_scroller->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *contentRow = new QHBoxLayout(content);
    // As wide as the chips need (the scroller scrolls past the rest).
    contentRow->setSizeConstraint(QLayout::SetMinimumSize);
    contentRow->setContentsMargins(0, 2, 0, 2);
    contentRow->setSpacing(6);
    m_chips = new ChipGroup(content);
    m_chipRow = new QHBoxLayout(m_chips);
    m_chipRow->setSizeConstraint(QLayout::SetMinimumSize);
    m_chipRow->setContentsMargins(3, 3, 3, 3);
    m_chipRow->setSpacing(2);
    // The group is as wide as its chips, the plus right after it; the rest
    // of the strip stays empty.
    m_chips->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    contentRow->addWidget(m_chips);
    auto *plus = new ui::GhostButton(content);
    plus->setObjectName(QStringLiteral("addDayButton"));
    plus->setSymbol(QStringLiteral("plus"), 13, ui::Palette::secondary);
    plus->setFixedSize(28, 28);
    plus->setToolTip(L("新建拍摄日"));
    connect(plus, &QAbstractButton::clicked, this, [this] {
        if (m_c)
            m_c->createShootDay();
    });
    contentRow->addWidget(plus);
    contentRow->addStretch(1);
    m_scroller->setWidget(content);
    row->addWidget(m_scroller, 1);
    // The fades are children of the scroller and not of the scrolled content, so they stay at the
    // edges while the chips move below them.
    m_leadingFade = new Fade(m_scroller, true);
    m_trailingFade = new Fade(m_scroller, false);
    m_scroller->installEventFilter(this);
    connect(m_scroller->horizontalScrollBar(), &QScrollBar::valueChanged, this, &DayStrip::updateFades);
    // Adding or removing chips can change how much overflows without moving the bar, so the range
    // is watched as well as the value.
    connect(m_scroller->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &DayStrip::updateFades);

    auto *exportButton = new ui::GhostButton(this);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    QLabel *exportText = nullptr;
    QWidget *exportLabel = iconTextLabel(QStringLiteral("arrow.down.doc"), 12, 13, QFont::Medium, ui::Palette::secondary,
                                         QMargins(13, 6, 13, 6), 5, &exportText);
    exportText->setText(L("导出 PDF"));
    exportButton->setLabelWidget(exportLabel);
    connect(exportButton, &QAbstractButton::clicked, this, &DayStrip::exportRequested);
    row->addWidget(exportButton);

    m_more = new ui::GhostButton(this);
    m_more->setObjectName(QStringLiteral("moreButton"));
    m_more->setSymbol(QStringLiteral("ellipsis"), 14, ui::Palette::secondary);
    m_more->setFixedSize(28, 26);
    m_more->setToolTip(L("更多"));
    // The popover is given a function that builds the menu, with wording and colours taken at the
    // moment it runs.
    m_menu = new ui::Popover(m_more, ui::Popover::Edge::Bottom, ui::Popover::Alignment::Trailing, [this]() -> QWidget * {
        auto *menu = new QWidget;
        auto *col = new QVBoxLayout(menu);
        col->setContentsMargins(5, 5, 5, 5);
        auto *del = new ui::GhostButton(menu);
        del->setObjectName(QStringLiteral("deleteDayButton"));
        QLabel *text = nullptr;
        QWidget *label = iconTextLabel(QStringLiteral("trash"), 13, 14, QFont::Normal, ui::Palette::danger,
                                       QMargins(10, 7, 10, 7), 8, &text);
        text->setText(L("删除当天"));
        static_cast<QHBoxLayout *>(label->layout())->addStretch(1);
        label->setFixedWidth(150);
        del->setLabelWidget(label);
        connect(del, &QAbstractButton::clicked, this, [this] {
            // The active day is looked up at the click, not when the menu was built, so the
            // request names the day then on show.
            if (m_c)
                m_c->requestDeleteDay(m_c->activeDay());
        });
        col->addWidget(del);
        return menu;
    });
    // The click changes only the controller's flag. refresh() compares that flag with the popover
    // and opens or closes it.
    connect(m_more, &QAbstractButton::clicked, this, [this] {
        if (m_c)
            m_c->toggleDayMenu();
    });
    // Only closing is reported. When the popover closes by itself the flag would otherwise stay
    // set, and the next refresh() would open the menu again.
    connect(m_menu, &ui::Popover::presentedChanged, this, [this](bool on) {
        if (!on && m_c)
            m_c->setDayMenuShown(false);
    });
    row->addWidget(m_more);
}

bool DayStrip::eventFilter(QObject *watched, QEvent *event)
{
    // The trailing fade is placed by the scroller's width, so it has to move with each resize. The
    // event is passed on, not consumed.
    if (watched == m_scroller && event->type() == QEvent::Resize)
        updateFades();
    return QWidget::eventFilter(watched, event);
}

void DayStrip::updateFades()
{
    // A fade shows only while more than one pixel is hidden on its side. With a maximum of 200,
    // value 0 shows the trailing fade alone, 100 shows both, and 199 already hides the trailing
    // one.
    const QScrollBar *bar = m_scroller->horizontalScrollBar();
    m_leadingFade->setGeometry(0, 0, 32, m_scroller->height());
    m_trailingFade->setGeometry(m_scroller->width() - 32, 0, 32, m_scroller->height());
    m_leadingFade->setVisible(bar->value() > 1);
    m_trailingFade->setVisible(bar->maximum() - bar->value() > 1);
    // Raised so that neither fade ends up behind the scroller's viewport.
    m_leadingFade->raise();
    m_trailingFade->raise();
}

// Runs in two steps: chips are rebuilt only if the days changed, then each chip gets its text and
// selection. With no active day the strip is still refreshed and no chip is selected.
void DayStrip::refresh()
{
    if (!m_c)
        return;
    const QList<ShootDay *> days = m_c->days();
    const ShootDay *active = m_c->activeDay();
    QStringList parts;
    for (const ShootDay *d : days)
        parts << d->id().toString() + text::formatDate(d->date(), QStringLiteral("M/d"));
    // Covers the ids, dates and order of the days, plus the translated pattern so that a change of
    // language counts too. The selection is left out on purpose: selecting another day keeps the
    // existing chips, including the one whose click is being handled.
    const QString signature = parts.join(u'|') + L("第 %lld 天");
    if (signature != m_signature) {
        m_signature = signature;
        // takeAt() hands the item over without deleting anything, so the chip and its layout item
        // are deleted separately.
        while (QLayoutItem *item = m_chipRow->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (ShootDay *d : days) {
            auto *chip = new DayChip(m_chips);
            // The click handler keeps the id and not the pointer, and searches the controller's
            // current days, so a day object that has been replaced or removed since is not
            // touched.
            const QUuid id = d->id();
            connect(chip, &QAbstractButton::clicked, this, [this, id] {
                if (!m_c)
                    return;
                for (ShootDay *day : m_c->days())
                    if (day->id() == id)
                        m_c->selectDay(day);
            });
            m_chipRow->addWidget(chip);
        }
    }
    // The chip at position i belongs to day i, because the chips were created in the same order.
    // Numbers start at 1, so the first day reads as day 1.
    for (int i = 0; i < m_chipRow->count() && i < days.size(); ++i) {
        auto *chip = static_cast<DayChip *>(m_chipRow->itemAt(i)->widget());
        chip->set(Lf("第 %lld 天", qint64(i + 1)), text::formatDate(days.at(i)->date(), QStringLiteral("M/d")),
                  active && days.at(i)->id() == active->id());
    }
    // The new texts may have changed the chips' widths. The row drops its cached sizes and the
    // content passes the change on to the scroller.
    m_chipRow->invalidate();
    m_scroller->widget()->updateGeometry();
    m_more->setActive(m_c->isDayMenuShown());
    // Set only when the two differ, so a refresh leaves a menu that is already in the right state
    // alone.
    if (m_menu->isPresented() != m_c->isDayMenuShown())
        m_menu->setPresented(m_c->isDayMenuShown());
    updateFades();
}

// ---- header ----------------------------------------------------------------------------

DayHeader::DayHeader(CallSheetController *controller, QWidget *parent) : QWidget(parent), m_c(controller)
{
    // Builds empty labels only; the texts and colours come with the first refresh() that finds an
    // active day.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    m_title = makeLabel(this, 20, QFont::DemiBold, -0.6);
    m_project = makeLabel(this, 14, QFont::Medium);
    // The title is set at 20 and the project name at 14, so they are lined up by baseline;
    // centring would put the smaller text at a different height.
    titleRow->addWidget(m_title, 0, Qt::AlignBaseline);
    titleRow->addWidget(m_project, 0, Qt::AlignBaseline);
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    auto *dateRow = new QHBoxLayout;
    dateRow->setSpacing(8);
    m_date = makeLabel(this, 14, QFont::Medium);
    m_badge = makeLabel(this, 12, QFont::Medium);
    m_badge->setFixedHeight(20);
    m_badge->setContentsMargins(7, 0, 7, 0);
    dateRow->addWidget(m_date);
    dateRow->addWidget(m_badge);
    dateRow->addStretch(1);
    column->addLayout(dateRow);
}

void DayHeader::refresh()
{
    // Without an active day the labels keep what they showed last.
    const ShootDay *day = m_c ? m_c->activeDay() : nullptr;
    if (!day)
        return;
    m_title->setText(L("通告单"));
    // Tinted at each refresh and not in the constructor, because tint() fixes the colour for the
    // appearance of the moment.
    tint(m_title, ui::Palette::ink);
    // A controller without a project leaves the name empty.
    m_project->setText(m_c->project() ? m_c->project()->name() : QString());
    tint(m_project, ui::Palette::muted);
    m_date->setText(Lf("%@（%@）", text::headerDateText(day->date()), text::formatDate(day->date(), QStringLiteral("EEE"))));
    tint(m_date, ui::Palette::secondary);
    m_badge->setText(Lf("第 %lld 拍摄日", qint64(m_c->dayNumber(day))));
    // The sheet holds fixed colour values, so it is written again at each refresh to pick up the
    // current appearance. HexArgb keeps the alpha of background and border.
    m_badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 5px; }")
                               .arg(ui::Theme::secondary().name(), ui::Theme::surface().name(QColor::HexArgb),
                                    ui::Theme::border(0.8).name(QColor::HexArgb)));
}

// ---- info grid --------------------------------------------------------------------------

InfoGrid::InfoGrid(CallSheetController *controller, QWidget *parent) : Card(parent), m_c(controller)
{
    setObjectName(QStringLiteral("infoGrid"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QFont valueFont = ui::Theme::font(16, QFont::DemiBold);
    // Each cell gets the same stretch, so the grid's width is shared equally among the cells. The
    // cell's column is returned for the lines that go below its heading.
    const auto cell = [&](QWidget *content, int spacing) {
        auto *w = new QWidget(this);
        auto *col = new QVBoxLayout(w);
        col->setContentsMargins(20, 18, 20, 18);
        col->setSpacing(spacing);
        col->addWidget(content);
        row->addWidget(w, 1);
        return col;
    };
    // The label starts as a child of the card; the layout it is added to moves it into its cell.
    const auto caption = [&](const QString &text) {
        auto *l = makeLabel(this, 12, QFont::Medium);
        l->setText(text);
        tint(l, ui::Palette::muted);
        return l;
    };
    // Copied into the field bindings below, which outlive the constructor; each checks it before
    // use.
    QPointer<CallSheetController> c(controller);

    auto *dateCaption = caption(L("日期"));
    QVBoxLayout *dateCol = cell(dateCaption, 7);
    // Reads and writes go to whichever day is active at that moment, so the field does not have to
    // be bound again when the day changes. Without a controller or a day it reads an invalid
    // QDateTime.
    m_date = new ui::DateField({[c] { return c && c->activeDay() ? c->activeDay()->date() : QDateTime(); },
                                [c](const QDateTime &v) {
                                    if (c)
                                        c->setDate(c->activeDay(), v);
                                }},
                               this);
    m_date->setObjectName(QStringLiteral("dateField"));
    m_date->setShowIcon(false);
    m_date->setValueFont(valueFont);
    m_date->setPlain(true);
    // Keeps the field at its own size, so it does not stretch across the cell.
    m_date->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    dateCol->addWidget(m_date, 0, Qt::AlignLeft);
    m_weekday = caption(QString());
    dateCol->addWidget(m_weekday);
    row->addWidget(new Rule(this));

    // This helper captures by reference and is called only inside the constructor. The binding
    // functions it creates live as long as the field, which is why they copy `c` and `kind`.
    const auto timeCell = [&](const QString &title, const QString &note, CallSheetController::TimeKind kind,
                              const char *name) {
        QVBoxLayout *col = cell(caption(title), 7);
        auto *field = new ui::TimeField({[c, kind] { return c ? c->timeValue(c->activeDay(), kind) : QDateTime(); },
                                         [c, kind](const QDateTime &v) {
                                             if (c)
                                                 c->setTime(c->activeDay(), kind, v);
                                         }},
                                        this);
        field->setObjectName(QString::fromLatin1(name));
        field->setValueFont(valueFont);
        field->setPlain(true);
        col->addWidget(field, 0, Qt::AlignLeft);
        col->addWidget(caption(note));
        // Each time cell brings the rule that follows it. The sun cell is the last and has none
        // after it.
        row->addWidget(new Rule(this));
        return field;
    };
    m_call = timeCell(L("集合时间"), L("全员到场"), CallSheetController::CallTime, "callTimeField");
    m_onSet = timeCell(L("现场开机"), L("正式拍摄"), CallSheetController::OnSetTime, "onSetTimeField");

    auto *weatherHead = new QWidget(this);
    auto *headRow = new QHBoxLayout(weatherHead);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->setSpacing(5);
    headRow->addWidget(caption(L("天气")));
    m_refresh = new ui::GhostButton(weatherHead);
    m_refresh->setObjectName(QStringLiteral("weatherRefresh"));
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"), 9, ui::Palette::muted);
    m_refresh->setFixedSize(16, 16);
    m_refresh->setToolTip(L("按场地 + 日期刷新天气（和风天气，7 天内）"));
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
    m_weather->setTextBinding({[c] { return c ? c->text(c->activeDay(), CallSheetController::WeatherNote) : QString(); },
                               [c](const QString &v) {
                                   if (c)
                                       c->setText(c->activeDay(), CallSheetController::WeatherNote, v);
                               }});
    weatherCol->addWidget(m_weather);
    // A blank third line, so the weather cell has the same number of rows as its neighbours, which
    // end in a weekday, a note or the sunset.
    weatherCol->addWidget(caption(QStringLiteral(" ")));
    row->addWidget(new Rule(this));

    QVBoxLayout *sunCol = cell(caption(L("日出 · 日落")), 6);
    m_sunrise = makeLabel(this, 16, QFont::DemiBold, -0.3);
    m_sunset = caption(QString());
    sunCol->addWidget(m_sunrise);
    sunCol->addWidget(m_sunset);
}

void InfoGrid::refresh()
{
    // Without an active day the grid stays as it was; everything below may rely on `day` and on
    // the controller.
    ShootDay *day = m_c ? m_c->activeDay() : nullptr;
    if (!day)
        return;
    m_date->update();
    m_call->update();
    m_onSet->update();
    m_weekday->setText(text::formatDate(day->date(), QStringLiteral("EEE")));
    // The hint mentions refreshing only when the day has coordinates, since the refresh button is
    // hidden without them.
    m_weather->setPlaceholder(day->hasCoordinate() ? L("点刷新 / 手填") : L("手填（选场地后可自动）"));
    // Loads the text of the day now active into the field through its binding.
    m_weather->refresh();
    m_refresh->setVisible(day->hasCoordinate());
    // Disabled while a request runs, so the button cannot start a second one; the hourglass shows
    // that it is waiting.
    m_refresh->setEnabled(!m_c->isWeatherLoading());
    m_refresh->setSymbol(m_c->isWeatherLoading() ? QStringLiteral("hourglass") : QStringLiteral("arrow.clockwise"), 9,
                         ui::Palette::muted);
    std::optional<SunTimes> sun;
    // Latitude and longitude are optionals, and dereferencing an empty one is undefined, so the
    // coordinate check has to come first. Without coordinates `sun` stays empty.
    if (day->hasCoordinate())
        sun = sunriseSunset(day->date(), *day->latitude(), *day->longitude());
    // Sunrise and sunset both go through timeText(), which gets an empty optional when there is no
    // result, so times left from another day are overwritten.
    m_sunrise->setText(text::timeText(sun ? std::optional<QDateTime>(sun->sunrise) : std::nullopt));
    tint(m_sunrise, ui::Palette::ink);
    m_sunset->setText(text::timeText(sun ? std::optional<QDateTime>(sun->sunset) : std::nullopt));
}

// ---- location ----------------------------------------------------------------------------

LocationSection::LocationSection(CallSheetController *controller, QWidget *parent) : Card(parent), m_c(controller)
{
    setObjectName(QStringLiteral("locationSection"));
    // The card is 92 high with margins of 1 at top and bottom, which leaves exactly the 90 px of
    // the tile and keeps the card's border visible around it.
    setFixedHeight(92);
    QPointer<CallSheetController> c(controller);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 14, 1);
    row->setSpacing(0);

    // A plain widget that acts as a button: eventFilter() turns a mouse release on it into a
    // click.
    auto *tileButton = new QWidget(this);
    m_tile = tileButton;
    tileButton->setObjectName(QStringLiteral("locationTile"));
    tileButton->setFixedSize(120, 90);
    tileButton->setCursor(Qt::PointingHandCursor);
    tileButton->setToolTip(L("点击选择 / 修改场地位置"));
    // The tile's children are placed by hand and stacked in order of creation: grid, map, pin,
    // edge. Hiding the map therefore uncovers the grid, and the pin stays on top of either.
    auto *placeholder = new GridPlaceholder(tileButton);
    placeholder->setGeometry(0, 0, 120, 90);
    m_map = new MapLayer(tileButton);
    m_map->setInteractive(false);
    // The map would otherwise take the mouse, and the release would not reach the tile.
    m_map->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_map->setGeometry(0, 0, 120, 90);
    auto *badge = new PinBadge(tileButton);
    // Centres the 40 px badge in the tile: (120 - 40) / 2 = 40 and (90 - 40) / 2 = 25.
    badge->move(40, 25);
    auto *edge = new QWidget(tileButton);
    // The last pixel column of the tile, drawn as the divider towards the texts.
    edge->setGeometry(119, 0, 1, 90);
    edge->setAutoFillBackground(true);
    QPalette ep = edge->palette();
    ep.setColor(QPalette::Window, ui::Theme::border(0.6));
    edge->setPalette(ep);
    tileButton->installEventFilter(this);
    row->addWidget(tileButton);

    auto *texts = new QWidget(this);
    auto *col = new QVBoxLayout(texts);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(5);
    auto *cap = makeLabel(texts, 12, QFont::Medium);
    cap->setText(L("拍摄场地"));
    tint(cap, ui::Palette::muted);
    col->addWidget(cap);
    m_name = new ui::TextField(texts);
    m_name->setObjectName(QStringLiteral("locationName"));
    m_name->setPlaceholder(L("场地名（如 Quenlo影棚 A）"));
    m_name->setFontSpec(16, QFont::DemiBold);
    m_name->setFixedHeight(22);
    // The name and address bindings ask for the active day at each read and write. refresh() has
    // to follow a change of day so that the fields show the new day's text.
    m_name->setTextBinding({[c] { return c ? c->text(c->activeDay(), CallSheetController::LocationName) : QString(); },
                            [c](const QString &v) {
                                if (c)
                                    c->setText(c->activeDay(), CallSheetController::LocationName, v);
                            }});
    col->addWidget(m_name);
    m_address = new ui::TextField(texts);
    m_address->setObjectName(QStringLiteral("locationAddress"));
    m_address->setPlaceholder(L("详细地址（选位置后自动反查）"));
    m_address->setFontSpec(13, QFont::Medium);
    m_address->setTextColor(ui::Palette::muted);
    m_address->setFixedHeight(18);
    m_address->setTextBinding({[c] { return c ? c->text(c->activeDay(), CallSheetController::LocationAddress) : QString(); },
                               [c](const QString &v) {
                                   if (c)
                                       c->setText(c->activeDay(), CallSheetController::LocationAddress, v);
                               }});
    col->addWidget(m_address);
    row->addWidget(texts, 1);

    m_pick = new ui::GhostButton(this);
    m_pick->setObjectName(QStringLiteral("pickLocationButton"));
    // The text label is kept in m_pickText because its wording depends on whether the day already
    // has a location.
    QWidget *pickLabel = iconTextLabel(QStringLiteral("mappin.and.ellipse"), 12, 13, QFont::Medium, ui::Palette::secondary,
                                       QMargins(11, 5, 11, 5), 5, &m_pickText);
    m_pick->setLabelWidget(pickLabel);
    connect(m_pick, &QAbstractButton::clicked, this, [c] {
        if (c)
            c->openLocationPicker();
    });
    row->addWidget(m_pick, 0, Qt::AlignVCenter);
}

// Without an active day the section keeps its last content; otherwise fields, map and button
// wording are brought in line with the day.
void LocationSection::refresh()
{
    ShootDay *day = m_c ? m_c->activeDay() : nullptr;
    if (!day)
        return;
    m_name->refresh();
    m_address->refresh();
    const bool has = day->hasCoordinate();
    m_map->setVisible(has);
    // The coordinates are dereferenced only when the day has them. The map is merely hidden
    // otherwise, keeping its old region until the next day with a location.
    if (has)
        m_map->setRegion({*day->latitude(), *day->longitude()}, 0.01);
    m_pickText->setText(has ? L("修改位置") : L("选择位置"));
    tint(m_pickText, ui::Palette::secondary);
    // The two wordings differ in width, so the layout has to ask the button for its size again.
    m_pick->updateGeometry();
}

// The tile is a button: a click opens the picker.
bool LocationSection::eventFilter(QObject *watched, QEvent *event)
{
    // Acts on the release, as a button does, and returns true so that the tile does not handle the
    // event as well.
    if (watched == m_tile && event->type() == QEvent::MouseButtonRelease) {
        if (m_c)
            m_c->openLocationPicker();
        return true;
    }
    return Card::eventFilter(watched, event);
}

// ---- today's scenes ------------------------------------------------------------------------

namespace {

// The thumbnail's stand-in: the photo symbol on the strong fill, painted
// (not an auto-filled background, which a cancelled row's opacity effect
// draws over black).
class ThumbPlaceholder : public QWidget
{
public:
    ThumbPlaceholder() { setObjectName(QStringLiteral("thumbPlaceholder")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ui::Theme::fillStrong());
        const QPixmap symbol = ui::symbolPixmap(QStringLiteral("photo"), 11, ui::Theme::muted(), devicePixelRatioF());
        // Measured in logical pixels, so the symbol is centred at any display scale. A 22-pixel
        // pixmap at ratio 2 counts as 11, and in a height of 30 it starts at (30 - 11) / 2 = 9.5.
        const QSizeF s = symbol.deviceIndependentSize();
        p.drawPixmap(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), symbol);
    }
};

// A shot row of a scene block.
QWidget *sceneShotRow(QWidget *parent, const Shot *shot, qreal thumbWidth)
{
    auto *w = new QWidget(parent);
    // A cancelled shot stays in the list: its number and text are struck out, the text is muted
    // and the whole row is faded.
    const bool cancelled = shot->status().value() == ShotStatus::cancelled;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(0);
    auto *number = makeLabel(w, 14, QFont::Medium);
    QFont nf = number->font();
    // The font is changed on a copy and set back, because a widget's font cannot be edited in
    // place.
    nf.setStrikeOut(cancelled);
    number->setFont(nf);
    number->setText(shot->shotNumber());
    number->setFixedWidth(36);
    tint(number, ui::Palette::secondary);
    row->addWidget(number);
    auto *thumb = new media::RefImageView(w);
    // Height is fixed at 30 while the width comes from the caller, rounded to whole pixels, so the
    // thumbnails of one list line up.
    thumb->setFixedSize(int(std::round(thumbWidth)), 30);
    thumb->setContentMode(media::ContentMode::Fill);
    thumb->setMaxPixel(160);
    // Shown where there is no picture, so that the row keeps its columns.
    thumb->setPlaceholder(new ThumbPlaceholder);
    thumb->setPath(shot->coverImagePath());
    thumb->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(thumb);
    row->addSpacing(12);
    auto *content = makeLabel(w, 14, QFont::Normal);
    const bool empty = shot->content().isEmpty();
    QFont cf = content->font();
    cf.setStrikeOut(cancelled);
    content->setFont(cf);
    content->setText(empty ? L("（未填写画面内容）") : shot->content());
    // Ignored means that the length of the text has no say in the row's width. The label takes
    // what is left through its stretch, and a long description cannot push the page wider.
    content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The condition reads as (cancelled or empty): either one makes the text muted, and only a
    // live shot with content is drawn in ink.
    tint(content, cancelled || empty ? ui::Palette::muted : ui::Palette::ink);
    row->addWidget(content, 1);
    row->addSpacing(8);
    row->addWidget(new ui::StatusChip(shot->status(), ui::StatusChip::Size::sm, w));
    if (cancelled) {
        // The effect works on the row as a whole, including the thumbnail and the status chip. The
        // widget takes ownership of it.
        auto *fade = new QGraphicsOpacityEffect(w);
        fade->setOpacity(0.45);
        w->setGraphicsEffect(fade);
    }
    return w;
}

class ThinRule : public QWidget
{
public:
    // Fixed to one pixel of height, so a column layout can stretch the rule only sideways.
    ThinRule(QWidget *parent, qreal opacity) : QWidget(parent), m_opacity(opacity) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ui::Theme::border(m_opacity));
    }

private:
    qreal m_opacity;
};

} // namespace

ScenesSection::ScenesSection(CallSheetController *controller, QWidget *parent) : Card(parent), m_c(controller)
{
    setObjectName(QStringLiteral("scenesSection"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *header = new HeaderRow(this);
    auto *hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(20, 16, 20, 16);
    // The title starts empty and its label is kept, since it includes the number of shots, which
    // refresh() counts.
    hrow->addWidget(sectionTitle(header, QStringLiteral("film"), QString(), &m_title));
    hrow->addStretch(1);
    m_choose = new ui::GhostButton(header);
    m_choose->setObjectName(QStringLiteral("chooseScenesButton"));
    m_choose->setCapsule(true);
    QLabel *chooseText = nullptr;
    QWidget *label = iconTextLabel(QStringLiteral("slider.horizontal.3"), 11, 12, QFont::Medium, ui::Palette::secondary,
                                   QMargins(11, 5, 11, 5), 5, &chooseText);
    chooseText->setText(L("选择场次"));
    m_choose->setLabelWidget(label);
    hrow->addWidget(m_choose);
    col->addWidget(header);
    // Each time the popover needs content it calls buildPicker(), which reads the scenes and the
    // day's choice afresh.
    m_picker = new ui::Popover(m_choose, ui::Popover::Edge::Bottom, ui::Popover::Alignment::Trailing,
                               [this] { return buildPicker(); });
    connect(m_choose, &QAbstractButton::clicked, this, [this] {
        if (m_c)
            m_c->setScenePickerShown(true);
    });
    // Carries a closing that came from the popover back to the controller; without it the flag
    // would stay set and refresh() would reopen the picker.
    connect(m_picker, &ui::Popover::presentedChanged, this, [this](bool on) {
        if (!on && m_c)
            m_c->setScenePickerShown(false);
    });
    // The blocks sit in a widget of their own, so a rebuild empties this column without touching
    // the header or its popover anchor.
    auto *blocks = new QWidget(this);
    m_blocks = new QVBoxLayout(blocks);
    m_blocks->setContentsMargins(0, 0, 0, 0);
    m_blocks->setSpacing(0);
    col->addWidget(blocks);
}

// Makes a new panel at each call and keeps no reference to it; the popover that asked for it
// receives it.
QWidget *ScenesSection::buildPicker()
{
    auto *panel = new QWidget;
    panel->setFixedWidth(200);
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(6, 6, 6, 6);
    col->setSpacing(1);
    auto *caption = makeLabel(panel, 11, QFont::Medium, 0.6);
    caption->setText(L("今日场次"));
    caption->setContentsMargins(9, 6, 9, 4);
    tint(caption, ui::Palette::muted);
    col->addWidget(caption);
    const QStringList names = m_c ? m_c->pickableScenes() : QStringList();
    ShootDay *day = m_c ? m_c->activeDay() : nullptr;
    // With no scenes to offer, the panel explains why and the loop below adds no rows.
    if (names.isEmpty()) {
        auto *none = makeLabel(panel, 13, QFont::Normal);
        none->setText(L("项目里还没有「拍摄场景」字段"));
        none->setContentsMargins(10, 10, 10, 10);
        tint(none, ui::Palette::muted);
        col->addWidget(none);
    }
    for (const QString &name : names) {
        auto *button = new ui::GhostButton(panel);
        button->setObjectName(QStringLiteral("sceneRow"));
        button->setProperty("scene", name);
        // The check mark shows the state at the time of building, which is why the click handler
        // refreshes the picker after toggling.
        const bool on = day && day->sceneNames().contains(name);
        auto *label = new QWidget;
        auto *row = new QHBoxLayout(label);
        row->setContentsMargins(9, 6, 9, 6);
        row->setSpacing(9);
        auto *check = new QLabel(label);
        check->setPixmap(ui::symbolPixmap(on ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"), 14,
                                          on ? ui::Theme::accent() : ui::Theme::muted(), panel->devicePixelRatioF()));
        row->addWidget(check);
        auto *text = makeLabel(label, 13, QFont::Medium);
        text->setText(name);
        tint(text, ui::Palette::ink);
        row->addWidget(text);
        row->addStretch(1);
        button->setLabelWidget(label);
        // The name is copied into the handler, since the list it came from ends with this
        // function. The day is looked up at the click, and the picker is rebuilt so that its check
        // mark changes while it stays open.
        connect(button, &QAbstractButton::clicked, this, [this, name] {
            if (!m_c)
                return;
            m_c->toggleScene(name, m_c->activeDay());
            m_picker->refresh();
        });
        col->addWidget(button);
    }
    return panel;
}

void ScenesSection::refresh()
{
    ShootDay *day = m_c ? m_c->activeDay() : nullptr;
    if (!day)
        return;
    // Fetched once and used for the count, the signature and the blocks, so all three describe the
    // same state.
    const QList<TodayScene> scenes = m_c->todayScenes(day);
    qint64 total = 0;
    // Each level has its own control character as separator: fields, shots, parts of a scene,
    // scenes. Without them number "1" with content "2A" and number "12" with content "A" would
    // give the same string, and the change would be missed.
    QStringList sig;
    for (const TodayScene &s : scenes) {
        total += s.shots.size();
        QStringList shotSig;
        for (const Shot *shot : s.shots)
            shotSig << shot->shotNumber() + u'\x1f' + shot->content() + u'\x1f' + shot->status().rawValue()
                    + u'\x1f' + shot->coverImagePath().value_or(QString());
        sig << s.name + u'\x1e' + s.times + u'\x1e' + shotSig.join(u'\x1d');
    }
    // Set at every refresh, outside the signature check, so the title does not depend on a
    // rebuild.
    m_title->setText(Ln("今日场次 / %lld 个镜头", total));
    // Also covers what the rows fix when they are built: the orientation behind the thumbnail
    // width, the translated wording, and the light or dark appearance their colours were resolved
    // for.
    const QString signature = sig.join(u'\x1c') + (m_c->project() ? m_c->project()->orientationRawValue() : QString())
        + L("%lld 镜") + (ui::Theme::isDark() ? u'd' : u'l');
    if (signature != m_signature) {
        m_signature = signature;
        // The blocks own their titles, rules and shot rows, so deleting the direct children of
        // this column clears everything.
        while (QLayoutItem *item = m_blocks->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        QWidget *host = m_blocks->parentWidget();
        if (scenes.isEmpty()) {
            auto *none = makeLabel(host, 13, QFont::Normal);
            none->setObjectName(QStringLiteral("noScenes"));
            none->setText(L("当天还没选场次 —— 点右上「选择场次」"));
            none->setAlignment(Qt::AlignCenter);
            none->setContentsMargins(0, 28, 0, 28);
            // The band keeps its height whatever sizes the label from its text.
            none->setMinimumHeight(QFontMetrics(none->font()).height() + 2 * 28);
            tint(none, ui::Palette::muted);
            m_blocks->addWidget(none);
        }
        // One width for all rows, taken from the project's orientation; without a project an empty
        // value is passed.
        const qreal thumbWidth = CallSheetController::thumbnailWidth(
            m_c->project() ? m_c->project()->orientationRawValue() : QString());
        for (int i = 0; i < scenes.size(); ++i) {
            const TodayScene &scene = scenes.at(i);
            // Rules go between blocks and not above the first: three scenes get two.
            if (i > 0)
                m_blocks->addWidget(new ThinRule(host, 0.6));
            auto *block = new QWidget(host);
            block->setObjectName(QStringLiteral("sceneBlock"));
            auto *col = new QVBoxLayout(block);
            col->setContentsMargins(20, 14, 20, 14);
            col->setSpacing(4);
            auto *titleRow = new QHBoxLayout;
            titleRow->setSpacing(8);
            auto *name = makeLabel(block, 14, QFont::Medium, -0.3);
            name->setText(scene.name);
            tint(name, ui::Palette::ink);
            titleRow->addWidget(name);
            // A scene without times gets no chip at all, so no empty frame appears beside its
            // name.
            if (!scene.times.isEmpty()) {
                auto *chip = makeLabel(block, 12, QFont::Medium);
                chip->setText(scene.times);
                chip->setFixedHeight(20);
                chip->setContentsMargins(7, 0, 7, 0);
                chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 5px; }")
                                        .arg(ui::Theme::secondary().name(), ui::Theme::surface().name(),
                                             ui::Theme::border(0.8).name(QColor::HexArgb)));
                titleRow->addWidget(chip);
            }
            // Pushes the count to the trailing edge, whether or not there is a chip.
            titleRow->addStretch(1);
            auto *count = makeLabel(block, 12, QFont::Medium);
            count->setText(Ln("%lld 镜", qint64(scene.shots.size())));
            tint(count, ui::Palette::muted);
            titleRow->addWidget(count);
            col->addLayout(titleRow);
            col->addSpacing(4);
            // As with the blocks, a rule goes in front of each shot except the first; it is
            // fainter than the one between scenes.
            for (int s = 0; s < scene.shots.size(); ++s) {
                if (s > 0)
                    col->addWidget(new ThinRule(block, 0.45));
                col->addWidget(sceneShotRow(block, scene.shots.at(s), thumbWidth));
            }
            m_blocks->addWidget(block);
        }
    }
    // First brings the popover in line with the flag. If both already say open, the content is
    // rebuilt instead, so that check marks follow changes made elsewhere.
    if (m_picker->isPresented() != m_c->isScenePickerShown())
        m_picker->setPresented(m_c->isScenePickerShown());
    else if (m_picker->isPresented())
        m_picker->refresh();
}

// ---- crew ----------------------------------------------------------------------------------

struct CrewCard::Row
{
    // Parent of the row's controls; deleting it deletes them too.
    QWidget *widget = nullptr;
    // Lies above the row as a separate child of the list, so it has to be deleted separately.
    ThinRule *rule = nullptr;
    InitialsDisc *avatar = nullptr;
    ui::TextField *name = nullptr;
    ui::ComboField *role = nullptr;
    ui::TimeField *time = nullptr;
    ui::GhostButton *remove = nullptr;
    // The person now shown in this row. It is set again at each refresh, and being a weak pointer
    // it turns null if the person is deleted in between; the callbacks check it before use.
    QPointer<ShootDayMember> member;
};

CrewCard::CrewCard(CallSheetController *controller, QWidget *parent) : Card(parent), m_c(controller)
{
    setObjectName(QStringLiteral("crewCard"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *header = new HeaderRow(this);
    auto *hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(18, 14, 18, 14);
    hrow->addWidget(sectionTitle(header, QStringLiteral("person.2"), L("人员到场")));
    hrow->addStretch(1);
    auto *add = new ui::GhostButton(header);
    add->setObjectName(QStringLiteral("addPersonButton"));
    add->setSymbol(QStringLiteral("plus"), 13, ui::Palette::secondary);
    add->setFixedSize(26, 24);
    add->setToolTip(L("添加人员"));
    connect(add, &QAbstractButton::clicked, this, [this] {
        if (m_c)
            m_c->addPerson(m_c->activeDay());
    });
    hrow->addWidget(add);
    col->addWidget(header);
    // Kept for the life of the card and only shown or hidden by refresh(), unlike the note of the
    // scenes section, which is rebuilt.
    m_none = makeLabel(this, 13, QFont::Normal);
    m_none->setText(L("还没有人员"));
    m_none->setAlignment(Qt::AlignCenter);
    m_none->setObjectName(QStringLiteral("noCrew"));
    m_none->setContentsMargins(0, 22, 0, 22);
    m_none->setMinimumHeight(QFontMetrics(m_none->font()).height() + 2 * 22);
    col->addWidget(m_none);
    auto *rows = new QWidget(this);
    // Holds a rule and a row widget for each person, in that order.
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    col->addWidget(rows);
}

void CrewCard::refresh()
{
    ShootDay *day = m_c ? m_c->activeDay() : nullptr;
    if (!day)
        return;
    // Repeated here because the colour is resolved at the call and the label is never rebuilt.
    tint(m_none, ui::Palette::muted);
    QList<ShootDayMember *> members;
    // Members that are no longer live are skipped, so the row positions count only the people on
    // show.
    for (ShootDayMember *m : day->sortedMembers())
        if (m->isLive())
            members.append(m);
    m_none->setVisible(members.isEmpty());
    // Rows are kept by position and pointed at the person now there, so a
    // field being typed in survives a pull that renews the people.
    QWidget *host = m_rows->parentWidget();
    while (m_rowList.size() < members.size()) {
        // A plain struct without a Qt parent: the card has to delete it, while its widgets belong
        // to the list's host.
        auto *row = new Row;
        const int index = int(m_rowList.size());
        row->rule = new ThinRule(host, 0.5);
        row->rule->setContentsMargins(18, 0, 18, 0);
        row->widget = new QWidget(host);
        row->widget->setObjectName(QStringLiteral("crewRow"));
        auto *r = new QHBoxLayout(row->widget);
        r->setContentsMargins(18, 9, 18, 9);
        r->setSpacing(9);
        row->avatar = new InitialsDisc(row->widget, 28);
        r->addWidget(row->avatar);
        QPointer<CallSheetController> c = m_c;
        // The callbacks below hold the row and not the person. Pointing row->member at someone
        // else therefore redirects reading, writing and removing without new connections. In
        // return, the Row must outlive its widgets.
        Row *self = row;
        row->name = new ui::TextField(row->widget);
        row->name->setObjectName(QStringLiteral("crewName"));
        row->name->setPlaceholder(L("姓名"));
        row->name->setFontSpec(14, QFont::Medium);
        row->name->setTextBinding({[self] { return self->member ? self->member->name() : QString(); },
                                   [c, self](const QString &v) {
                                       // The day is taken from the member and not from the active
                                       // day, so an edit goes to the day the person belongs to
                                       // even if another has since been selected.
                                       if (c && self->member)
                                           c->setMemberName(self->member, self->member->day(), v);
                                   }});
        r->addWidget(row->name, 1);
        row->role = new ui::ComboField(row->widget);
        row->role->setObjectName(QStringLiteral("crewRole"));
        row->role->setPlaceholder(L("角色"));
        row->role->setPresets(RoleTag::presetLabels());
        row->role->setFont(ui::Theme::font(12, QFont::Medium));
        row->role->setTextColor(ui::Palette::secondary);
        row->role->setHugContent(true);
        row->role->setFixedWidth(76);
        row->role->setTextBinding({[self] { return self->member ? self->member->role() : QString(); },
                                   [c, self](const QString &v) {
                                       if (c && self->member)
                                           c->setMemberRole(self->member, self->member->day(), v);
                                   }});
        r->addWidget(row->role);
        // The time field follows the same pattern as name and role; without a controller or a
        // person it reads an invalid QDateTime.
        row->time = new ui::TimeField({[c, self] {
                                           return c && self->member ? c->memberCallTimeValue(self->member, self->member->day())
                                                                    : QDateTime();
                                       },
                                       [c, self](const QDateTime &v) {
                                           if (c && self->member)
                                               c->setMemberCallTime(self->member, self->member->day(), v);
                                       }},
                                      row->widget);
        row->time->setObjectName(QStringLiteral("crewTime"));
        row->time->setValueFont(ui::Theme::font(14, QFont::Medium));
        row->time->setPlain(true);
        r->addWidget(row->time);
        row->remove = new ui::GhostButton(row->widget);
        row->remove->setObjectName(QStringLiteral("removePersonButton"));
        row->remove->setSymbol(QStringLiteral("minus.circle"), 14, ui::Palette::muted);
        row->remove->setFixedSize(22, 22);
        // Removes whoever the row points at when clicked, not the person it was first made for.
        connect(row->remove, &QAbstractButton::clicked, this, [c, self] {
            if (c && self->member)
                c->removePerson(self->member, self->member->day());
        });
        r->addWidget(row->remove);
        m_rows->addWidget(row->rule);
        m_rows->addWidget(row->widget);
        m_rowList.append(row);
        (void)index;
    }
    // Surplus rows are cut from the end, whoever left. If the first of three people goes, the
    // third row is deleted and the remaining two are pointed at the other people by the loop
    // below.
    while (m_rowList.size() > members.size()) {
        Row *row = m_rowList.takeLast();
        // The widgets go before the Row, because their bindings and handlers hold a pointer to it.
        delete row->rule;
        delete row->widget;
        delete row;
    }
    for (int i = 0; i < members.size(); ++i) {
        Row *row = m_rowList.at(i);
        // Has to come before the field refreshes below, since the bindings read through
        // row->member.
        row->member = members.at(i);
        // The first row has no rule above it, as the header's hairline is already there.
        row->rule->setVisible(i > 0);
        // The colour goes by position, not by person, so it can change when someone higher in the
        // list is removed.
        row->avatar->set(firstCharacter(members.at(i)->name()), ui::avatarColorsAt(i));
        row->name->refresh();
        row->role->field()->refresh();
        row->time->update();
    }
    if (m_c->isMemberPickerShown()) {
        QStringList sig;
        // Records for each candidate the id, whether the person is already on the day, the name
        // and the role: the things buildPanel() draws or acts on.
        for (const CallSheetPickPerson &p : m_c->candidates())
            sig << p.id + (p.isOnDay(*day) ? u'1' : u'0') + p.name + p.roleLabel;
        const QString signature = sig.join(u'|') + (ui::Theme::isDark() ? u'd' : u'l');
        // The panel is rebuilt only when one of these or the appearance has changed, so other
        // refreshes leave an open panel and its hover state alone.
        if (!m_panel || signature != m_panelSignature) {
            delete m_panel;
            m_panel = buildPanel();
            m_panelSignature = signature;
        }
        // A child created after its parent became visible stays hidden until it is shown
        // explicitly.
        m_panel->show();
        placePanel();
    } else if (m_panel) {
        // Deferred because closing can start from a click inside the panel: the manual row clears
        // the flag in its own handler, and deleting at once could destroy that button while it is
        // still in use. The pointer is cleared right away, so nothing uses the panel afterwards.
        m_panel->deleteLater();
        m_panel = nullptr;
    }
}

QWidget *CrewCard::buildPanel()
{
    // The panel is a sibling of the card and not its child, so it can hang below the card's edge
    // without being clipped. The card therefore needs a parent.
    QWidget *host = parentWidget();
    auto *panel = new Card(host);
    panel->setObjectName(QStringLiteral("memberPicker"));
    // An effect belongs to the widget it is set on, so it goes with the panel.
    auto *shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setColor(QColor(0, 0, 0, 31));
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 6);
    panel->setGraphicsEffect(shadow);
    panel->setFixedWidth(252);
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(6, 6, 6, 6);
    col->setSpacing(1);
    auto *caption = makeLabel(panel, 11, QFont::Medium, 0.6);
    caption->setText(L("项目成员"));
    caption->setContentsMargins(9, 6, 9, 4);
    tint(caption, ui::Palette::muted);
    col->addWidget(caption);
    ShootDay *day = m_c ? m_c->activeDay() : nullptr;
    const QList<CallSheetPickPerson> people = m_c ? m_c->candidates() : QList<CallSheetPickPerson>();
    for (int i = 0; i < people.size(); ++i) {
        // A copy, because the click handler keeps the person after this list is gone.
        const CallSheetPickPerson person = people.at(i);
        const bool onDay = day && person.isOnDay(*day);
        auto *button = new ui::GhostButton(panel);
        button->setObjectName(QStringLiteral("candidateRow"));
        button->setProperty("candidate", person.id);
        auto *label = new QWidget;
        auto *row = new QHBoxLayout(label);
        row->setContentsMargins(9, 7, 9, 7);
        row->setSpacing(9);
        auto *avatar = new InitialsDisc(label, 22);
        // Neutral colours here; the coloured discs are used for people in the card's own rows.
        avatar->set(firstCharacter(person.name), ui::AvatarColors{ui::Palette::fillStrong, ui::Palette::secondary});
        row->addWidget(avatar);
        auto *name = makeLabel(label, 13, QFont::Medium);
        // A nameless candidate gets a general word, so the row is not blank; the disc stays empty.
        name->setText(person.name.isEmpty() ? L("成员") : person.name);
        tint(name, ui::Palette::ink);
        row->addWidget(name);
        if (!person.roleLabel.isEmpty()) {
            auto *role = makeLabel(label, 11, QFont::Normal);
            role->setText(person.roleLabel);
            tint(role, ui::Palette::muted);
            row->addWidget(role);
        }
        row->addStretch(1);
        if (onDay) {
            auto *check = new QLabel(label);
            check->setPixmap(ui::symbolPixmap(QStringLiteral("checkmark"), 11, ui::Theme::muted(), panel->devicePixelRatioF()));
            row->addWidget(check);
        }
        button->setLabelWidget(label);
        // Someone already on the day remains visible with a check mark but cannot be clicked, so
        // this row does not add the person twice.
        button->setEnabled(!onDay);
        if (onDay) {
            auto *fade = new QGraphicsOpacityEffect(button);
            fade->setOpacity(0.55);
            button->setGraphicsEffect(fade);
        }
        // Adds to the day that is active at the click. The panel is not closed here, so several
        // people can be picked one after another.
        connect(button, &QAbstractButton::clicked, this, [this, person] {
            if (m_c)
                m_c->addPickedPerson(person, m_c->activeDay());
        });
        col->addWidget(button);
    }
    auto *rule = new ThinRule(panel, 1);
    col->addSpacing(3);
    col->addWidget(rule);
    col->addSpacing(3);
    auto *manual = new ui::GhostButton(panel);
    manual->setObjectName(QStringLiteral("manualEntryRow"));
    // Full width, the text at the leading edge (cut at the end, never on
    // both sides, when a language's text is longer than the panel).
    auto *manualLabel = new QWidget;
    auto *manualRow = new QHBoxLayout(manualLabel);
    manualRow->setContentsMargins(9, 7, 9, 7);
    manualRow->setSpacing(0);
    auto *manualText = makeLabel(manualLabel, 13, QFont::Medium);
    manualText->setObjectName(QStringLiteral("manualEntryText"));
    manualText->setText(L("手动添加（不在成员里的人）"));
    tint(manualText, ui::Palette::ink);
    manualRow->addWidget(manualText, 1);
    manual->setLabelWidget(manualLabel);
    connect(manual, &QAbstractButton::clicked, this, [this] {
        if (!m_c)
            return;
        // The picker is closed first and the blank person added after it, so a refresh caused by
        // the new row already finds the picker switched off.
        m_c->setMemberPickerShown(false);
        m_c->addBlankPerson(m_c->activeDay());
    });
    col->addWidget(manual);
    // Gives the panel the height of its rows before it is placed; the width is fixed above.
    panel->adjustSize();
    return panel;
}

// Puts the panel below the card's header, 14 px in from the right edge, in the parent's
// coordinates. For a card 400 wide at (600, 300) the top right corner is (999, 300), so a 252 px
// panel goes to x = 999 - 14 - 252 = 733 and y = 346.
void CrewCard::placePanel()
{
    // resizeEvent() calls this whether or not the picker is open.
    if (!m_panel)
        return;
    m_panel->adjustSize();
    const QPoint topRight = mapTo(parentWidget(), rect().topRight());
    m_panel->move(topRight.x() - 14 - m_panel->width(), topRight.y() + 46);
    // Siblings of the card created after it would otherwise cover the panel.
    m_panel->raise();
}

// The panel is not in a layout, so it has to be moved by hand when the card's right edge moves.
void CrewCard::resizeEvent(QResizeEvent *e)
{
    Card::resizeEvent(e);
    placePanel();
}

// ---- notes -----------------------------------------------------------------------------------

NotesCard::NotesCard(CallSheetController *controller, QWidget *parent) : Card(parent), m_c(controller)
{
    setObjectName(QStringLiteral("notesCard"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *header = new HeaderRow(this);
    auto *hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(18, 14, 18, 14);
    hrow->addWidget(sectionTitle(header, QStringLiteral("text.alignleft"), L("拍摄备注")));
    hrow->addStretch(1);
    col->addWidget(header);
    // The body carries the editor's margins, so the header's hairline above can still run the full
    // width of the card.
    auto *body = new QWidget(this);
    auto *brow = new QVBoxLayout(body);
    brow->setContentsMargins(18, 16, 18, 16);
    m_editor = new ui::TextEditor(body);
    m_editor->setObjectName(QStringLiteral("notesEditor"));
    m_editor->setPlaceholder(L("当天的拍摄重点、注意事项、到场安排…"));
    m_editor->setFontSpec(14, QFont::Medium);
    m_editor->setTextColor(ui::Palette::secondary);
    m_editor->setLineSpacing(4, false);
    // An empty note still offers an area of this height to click and type in.
    m_editor->setMinHeight(120);
    QPointer<CallSheetController> c(controller);
    // Both directions look up the active day when they run, so the text belongs to whichever day
    // is active then; without a controller the read gives an empty string.
    m_editor->setTextBinding({[c] { return c ? c->text(c->activeDay(), CallSheetController::Note) : QString(); },
                              [c](const QString &v) {
                                  if (c)
                                      c->setText(c->activeDay(), CallSheetController::Note, v);
                              }});
    brow->addWidget(m_editor);
    col->addWidget(body);
}

// Reloads the editor through its binding. The active day is not checked here; the binding passes
// whatever the controller returns.
void NotesCard::refresh()
{
    m_editor->refresh();
}

} // namespace parts
} // namespace shootdays::callsheet
