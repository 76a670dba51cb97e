/*
 * Draws the left column by hand and keeps it in step with a RootController. The Sidebar
 * constructor builds the widgets once and ends in refresh(), which pulls selection, landing,
 * counts and account from the controller and pushes them into the children; their setters store
 * the values and ask for a repaint, and the paint handlers then read what is stored. Clicks travel
 * the other way, into the controller. A click does not highlight its row by itself: the highlight
 * follows at the next refresh(). SidebarToggle stands apart from the column, moves itself within
 * its parent and reports clicks through toggled().
 */
#include "window/widgets/Sidebar.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"
#include "window/RootController.h"

#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;
using foundation::Lf;
using foundation::Ln;

namespace window {

// ---------------------------------------------------------------- row

SidebarRow::SidebarRow(const QString &symbol, const char *titleKey, QWidget *parent)
    : ui::ClickArea(parent), m_symbol(symbol), m_titleKey(titleKey)
{
    setFixedHeight(35);
    setCursor(Qt::PointingHandCursor);
    // WA_Hover has Qt repaint the row when the pointer enters or leaves, so the hover fill chosen
    // in currentFill() appears and goes in time.
    setAttribute(Qt::WA_Hover);
}

// Looked up at each call, not stored, so after a language change a repaint is enough. The key is
// kept as a bare pointer and must outlive the row, as the string literals passed by Sidebar do.
QString SidebarRow::title() const
{
    return L(m_titleKey);
}

// Sidebar::refresh() calls this for its rows whatever changed, so an equal value returns before it
// costs a repaint.
void SidebarRow::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    update();
}

// The value is stored as given; the cap at 99 is applied in badgeText(). Going from 120 to 130
// unread therefore still counts as a change, though both read "99".
void SidebarRow::setBadge(Badge kind, int value)
{
    if (m_badge == kind && m_value == value)
        return;
    m_badge = kind;
    m_value = value;
    update();
}

// A Count of 0 is shown as "0", while Unread hides at 0 and below.
bool SidebarRow::badgeVisible() const
{
    return m_badge == Badge::Count || (m_badge == Badge::Unread && m_value >= 1);
}

// With a value of 120, Unread gives "99" (no plus sign) and Count gives "120".
QString SidebarRow::badgeText() const
{
    if (!badgeVisible())
        return {};
    return QString::number(m_badge == Badge::Unread ? qMin(m_value, 99) : m_value);
}

QColor SidebarRow::currentFill() const
{
    // Active is tested first, so an active row looks the same under the pointer. The hover fill is
    // the same colour with its alpha replaced by 0.45.
    if (m_active)
        return Theme::fillStrong();
    if (isHovered()) {
        QColor c = Theme::fillStrong();
        c.setAlphaF(0.45f);
        return c;
    }
    return Qt::transparent;
}

void SidebarRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const QColor fill = currentFill();
    if (fill.alpha() > 0)
        p.fillPath(Paint::roundedRect(r, 8), fill);
    const QColor fg = m_active ? Theme::ink() : Palette::sidebarIdleColor.color();
    // symbol (15 pt, 20 wide), 10 between parts, inset 10 / 7.5
    Symbols::paint(&p, QRectF(10, 0, 20, r.height()), m_symbol, 15, fg);
    p.setPen(fg);
    p.setFont(Theme::font(14, QFont::Normal, -0.2));
    // Right limit of the title, moved left when there is a badge. In a row 244 wide it starts at
    // 234; an unread badge of the smallest width, 18, begins at 216, so the limit becomes 206 and
    // the title gets 166 from x = 40.
    qreal right = r.width() - 10;
    if (badgeVisible()) {
        const QString text = badgeText();
        const QFont font = Theme::font(12, QFont::Medium);
        const QFontMetricsF fm(font);
        QRectF badge;
        if (m_badge == Badge::Count) {
            // The count's pill follows the font: 7 free on either side of the text, 1.5 above and
            // below, and a radius of half the height for round ends.
            const qreal w = fm.horizontalAdvance(text) + 14;
            badge = QRectF(right - w, (r.height() - (fm.height() + 3)) / 2, w, fm.height() + 3);
            p.fillPath(Paint::roundedRect(badge, badge.height() / 2), Theme::card());
            p.setPen(Theme::muted());
        } else {
            // The minimum width equals the height of 18, so with radius 9 a short number sits in a
            // full circle and a longer one stretches it into a pill.
            const qreal w = qMax<qreal>(18, fm.horizontalAdvance(text) + 10);
            badge = QRectF(right - w, (r.height() - 18) / 2, w, 18);
            p.fillPath(Paint::roundedRect(badge, 9), Theme::accent());
            p.setPen(Theme::onAccent());
        }
        p.setFont(font);
        p.drawText(badge, Qt::AlignCenter, text);
        right = badge.left() - 10;
        // The badge has changed pen and font; the title drawn next needs the row's own again.
        p.setPen(fg);
        p.setFont(Theme::font(14, QFont::Normal, -0.2));
    }
    p.drawText(QRectF(40, 0, right - 40, r.height()), Qt::AlignVCenter | Qt::AlignLeft, title());
}

// ---------------------------------------------------------------- account button

AccountButton::AccountButton(QWidget *parent) : ui::ClickArea(parent)
{
    setObjectName(QStringLiteral("accountButton"));
    setFixedHeight(50);
    setCursor(Qt::PointingHandCursor);
}

// A character outside the basic plane takes two UTF-16 units. Both are taken then, since the first
// alone would be half a surrogate pair and not a drawable character.
QString AccountButton::monogram(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("?") : name.left(name.at(0).isHighSurrogate() ? 2 : 1).toUpper();
}

void AccountButton::setAccount(const QString &name, const QImage &avatar)
{
    m_name = name;
    m_avatar = avatar;
    update();
}

void AccountButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // inset 12 / 10; avatar 30, 9 between parts
    const QRectF avatar(12, (height() - 30) / 2.0, 30, 30);
    QPainterPath circle;
    circle.addEllipse(avatar);
    // The circular clip must end with the restore() below, or the ring, chevron and name drawn
    // afterwards would be cut to the avatar's circle.
    p.save();
    p.setClipPath(circle);
    if (!m_avatar.isNull()) {
        // Fills a 60 × 60 square, twice the drawn side, without distortion: the shorter side
        // becomes 60 and the longer one overhangs. A 200 × 100 picture scales to 120 × 60, and the
        // source rectangle starts at x = 30 to take the middle.
        const QImage scaled = m_avatar.scaled(QSize(60, 60), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QRect src((scaled.width() - 60) / 2, (scaled.height() - 60) / 2, 60, 60);
        p.drawImage(avatar, scaled, src);
    } else {
        p.fillRect(avatar, Theme::monogramBackground());
        p.setPen(Theme::monogramInk());
        p.setFont(Theme::font(14, QFont::Medium));
        p.drawText(avatar, Qt::AlignCenter, monogram(m_name));
    }
    p.restore();
    p.setPen(QPen(Theme::border(), 1.5));
    p.setBrush(Qt::NoBrush);
    // Inset by half the pen width, which keeps the 1.5 wide ring inside the avatar's edge.
    p.drawEllipse(avatar.adjusted(0.75, 0.75, -0.75, -0.75));
    const qreal chevronRight = width() - 12;
    Symbols::paint(&p, QRectF(chevronRight - 12, 0, 12, height()), QStringLiteral("chevron.down"), 12, Theme::muted());
    p.setPen(Theme::ink());
    p.setFont(Theme::font(14, QFont::Medium));
    // The name takes what lies between avatar and chevron, less 9 on both sides. At a width of 264
    // the chevron starts at 240 and the name at 51, which leaves 180; a longer name is elided.
    const QRectF nameRect(avatar.right() + 9, 0, chevronRight - 12 - 9 - (avatar.right() + 9), height());
    p.drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(p.font()).elidedText(m_name, Qt::ElideRight, int(nameRect.width())));
}

// ---------------------------------------------------------------- toggle

SidebarToggle::SidebarToggle(QWidget *parent) : ui::ClickArea(parent)
{
    setObjectName(QStringLiteral("sidebarToggle"));
    connect(this, &ClickArea::clicked, this, &SidebarToggle::toggled);
    setFixedSize(28, 24);
    setCursor(Qt::PointingHandCursor);
    // m_visible is true from the start; the call is made for the first tooltip.
    setSidebarVisible(true);
}

void SidebarToggle::setSidebarVisible(bool visible)
{
    m_visible = visible;
    updateToolTip();
}

void SidebarToggle::updateToolTip()
{
    setToolTip(m_visible ? L("隐藏侧边栏") : L("显示侧边栏"));
}

// The tooltip is stored text, unlike a row's title that is looked up while painting, so it has to
// be set again when the language changes.
void SidebarToggle::changeEvent(QEvent *e)
{
    ui::ClickArea::changeEvent(e);
    if (e->type() == QEvent::LanguageChange)
        updateToolTip();
}

void SidebarToggle::setAnchor(std::optional<QPointF> anchor)
{
    m_anchor = anchor;
    place();
}

// The fallback is returned as it stands, already in the parent's coordinates. An anchor is shifted
// 26 to the right and then converted: an anchor at (70, 26) gives (96, 26) in the window, and in a
// parent whose origin is at (10, 0) that is (86, 26).
QPointF SidebarToggle::centre() const
{
    // Without window buttons to follow, the button sits in the corner of the
    // content it is laid over: below the menu bar that a window here has.
    if (!m_anchor)
        return fallbackCentre;
    // The window buttons' end is in window coordinates: converted into the parent's.
    const QPointF inWindow(m_anchor->x() + 26, m_anchor->y());
    if (!parentWidget())
        return inWindow;
    const QPoint origin = parentWidget()->mapTo(window(), QPoint(0, 0));
    return inWindow - QPointF(origin);
}

void SidebarToggle::place()
{
    const QPointF c = centre();
    // move() wants the top-left corner, so half the size is taken off. The fallback centre (26,
    // 26) with a size of 28 × 24 puts the corner at (12, 14).
    move(qRound(c.x() - width() / 2.0), qRound(c.y() - height() / 2.0));
}

void SidebarToggle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isHovered())
        p.fillPath(Paint::roundedRect(QRectF(rect()), 6), Theme::fill());
    Symbols::paint(&p, QRectF(rect()), QStringLiteral("sidebar.left"), 15,
                   isHovered() ? Theme::secondary() : Theme::muted());
}

// ---------------------------------------------------------------- search field

namespace {

// Looks like a text field but takes no input: it is a button that runs the given callback when
// clicked. An empty callback is allowed and makes the click do nothing.
class SearchField : public ui::ClickArea
{
public:
    explicit SearchField(std::function<void()> onClick, QWidget *parent) : ui::ClickArea(parent)
    {
        setObjectName(QStringLiteral("sidebarSearch"));
        setFixedHeight(34);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        connect(this, &ClickArea::clicked, this, [onClick = std::move(onClick)] {
            if (onClick)
                onClick();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor stroke = isHovered() ? Theme::muted() : Theme::border();
        QColor s = stroke;
        if (isHovered())
            s.setAlphaF(0.45f);
        // The half-pixel inset puts the centre of the 1 px outline on pixel centres, so it stays
        // sharp and inside the widget.
        Paint::card(&p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, Theme::card(), s, 1);
        Symbols::paint(&p, QRectF(10, 0, 16, height()), QStringLiteral("magnifyingglass"), 14, Theme::muted());
        p.setPen(Theme::muted());
        p.setFont(Theme::font(14));
        p.drawText(QRectF(34, 0, width() - 44, height()), Qt::AlignVCenter | Qt::AlignLeft, L("搜索"));
    }
};

// The open project: a film tile, its name and shot count.
class ProjectCardView : public QWidget
{
public:
    explicit ProjectCardView(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("currentProjectCard"));
        setAttribute(Qt::WA_Hover);
        setFixedHeight(48);
    }
    // Plain fields with no setter: whoever writes them must call update() afterwards, as
    // Sidebar::refresh() does.
    QString name;
    QString count;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            QColor c = Theme::fillStrong();
            c.setAlphaF(0.45f);
            p.fillPath(Paint::roundedRect(QRectF(rect()), 8), c);
        }
        const QRectF tile(10, (height() - 28) / 2.0, 28, 28);
        p.fillPath(Paint::roundedRect(tile, 6), Theme::fillStrong());
        Symbols::paint(&p, tile, QStringLiteral("film"), 13, Theme::muted());
        const qreal x = tile.right() + 9;
        p.setPen(Theme::ink());
        p.setFont(Theme::font(14, QFont::Medium));
        const QFontMetrics fm(p.font());
        p.drawText(QRectF(x, 6, width() - x - 10, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(name, Qt::ElideRight, width() - int(x) - 10));
        p.setPen(Theme::muted());
        p.setFont(Theme::font(13));
        p.drawText(QRectF(x, 25, width() - x - 10, 18), Qt::AlignLeft | Qt::AlignVCenter, count);
    }
    // The hover fill depends on underMouse() at paint time, so crossing the edge has to cause a
    // repaint.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }
};

} // namespace

// ---------------------------------------------------------------- sidebar

Sidebar::Sidebar(RootController *controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(columnWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Search field, rows and project card scroll, with both bars hidden, when the window is too
    // low for them. The account button is added to the outer layout and so stays at the bottom.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(10, 2, 10, 10);
    v->setSpacing(2);
    m_search = new SearchField([this] { m_controller->setShowSearch(true); }, content);
    v->addWidget(m_search);
    v->addSpacing(10);
    m_home = new SidebarRow(QStringLiteral("house"), "首页", content);
    m_home->setObjectName(QStringLiteral("homeRow"));
    m_library = new SidebarRow(QStringLiteral("square.grid.2x2"), "项目库", content);
    m_library->setObjectName(QStringLiteral("libraryRow"));
    m_inbox = new SidebarRow(QStringLiteral("tray"), "灵感箱", content);
    m_inbox->setObjectName(QStringLiteral("inboxRow"));
    m_notifications = new SidebarRow(QStringLiteral("bell"), "通知", content);
    m_notifications->setObjectName(QStringLiteral("notificationsRow"));
    for (SidebarRow *row : {m_home, m_library, m_inbox, m_notifications})
        v->addWidget(row);
    connect(m_home, &SidebarRow::clicked, controller, &RootController::showHome);
    connect(m_library, &SidebarRow::clicked, controller, &RootController::showLibrary);
    connect(m_inbox, &SidebarRow::clicked, controller, &RootController::showInbox);
    // This row toggles a panel state and does not change the landing, so it can be active together
    // with one of the three rows above it.
    connect(m_notifications, &SidebarRow::clicked, controller, &RootController::toggleNotifications);
    m_section = new QLabel(L("当前项目"), content);
    m_section->setObjectName(QStringLiteral("currentProjectTitle"));
    m_section->setContentsMargins(10, 18, 10, 5);
    styleLabel(m_section, Theme::font(13, QFont::Medium), Palette::muted);
    v->addWidget(m_section);
    m_card = new ProjectCardView(content);
    v->addWidget(m_card);
    v->addStretch();
    scroll->setWidget(content);
    // Has to come after setWidget(). With the fill left on, the content would cover the surface
    // that paintEvent() lays under the whole column.
    content->setAutoFillBackground(false); // the scroll area turns it on
    outer->addWidget(scroll, 1);
    // Reserves one pixel of height above the account button and draws nothing; the line itself is
    // painted by paintEvent().
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setObjectName(QStringLiteral("accountDivider"));
    outer->addWidget(divider);
    m_account = new AccountButton(this);
    connect(m_account, &AccountButton::clicked, controller, &RootController::openAccountMenu);
    outer->addWidget(m_account);
    // Comes last because refresh() uses the rows, heading, card and account button without null
    // checks.
    refresh();
}

void Sidebar::refresh()
{
    RootController *c = m_controller;
    // An open project outranks the landing: while one is selected, none of home, library and inbox
    // is active, whatever landing() says.
    model::Project *open = c->selectedProject();
    m_home->setActive(!open && c->landing() == Landing::Home);
    m_library->setActive(!open && c->landing() == Landing::Library);
    m_inbox->setActive(!open && c->landing() == Landing::Inbox);
    m_notifications->setActive(c->showNotifications());
    m_library->setBadge(SidebarRow::Badge::Count, int(c->workspaceProjects().size()));
    m_notifications->setBadge(SidebarRow::Badge::Unread, c->unreadNotificationCount());
    m_section->setVisible(open);
    m_card->setVisible(open);
    if (open) {
        // The card's class is local to this file, so the header holds it as a QWidget. The cast is
        // valid because m_card is set in the constructor alone, to a ProjectCardView.
        auto *card = static_cast<ProjectCardView *>(m_card);
        card->name = foundation::text::oneLine(open->name());
        // Null entries are left out: a list of five with one null counts as 4.
        int shots = 0;
        for (model::Shot *s : open->shots())
            if (s)
                ++shots;
        card->count = Ln("%lld 个镜头", qint64(shots));
        card->setAccessibleName(card->name);
        card->setAccessibleDescription(card->count);
        card->update();
    }
    m_account->setAccount(c->accountName(), c->accountAvatar());
    update();
}

void Sidebar::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // The heading and the open project's shot count are text of the language shown.
    if (e->type() == QEvent::LanguageChange) {
        // Rows and search field look their text up while painting. The heading and the card's
        // count are stored, so the heading is set here and the count is rebuilt by refresh().
        m_section->setText(L("当前项目"));
        refresh();
    }
}

void Sidebar::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    m_controller->setSidebarWidth(width());
}

void Sidebar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The child widgets over it leave their background unfilled, so this one fill is what shows
    // between the rows.
    p.fillRect(rect(), Theme::surface());
    // The divider above the account area, and the column's edge.
    p.fillRect(QRectF(0, m_account->y() - 1, width(), 1), Theme::divider());
    // The edge line takes the last pixel column inside the widget and adds nothing to its width.
    p.fillRect(QRectF(width() - 1, 0, 1, height()), Theme::divider());
}

} // namespace window

#include "moc_Sidebar.cpp"
