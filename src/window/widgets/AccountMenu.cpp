/*
 * Builds and paints the account popup as one overlay widget that holds a main card and an
 * appearance submenu, both filled with hand-painted rows. Clicks and hover signals are passed on
 * to the controller, and refresh() reads the controller's state back into texts, check marks and
 * visibility. It ends in place(), which sizes the card by its rows and sets the submenu beside it.
 * The insets and gaps of a row are written out in paintEvent(), parts() and naturalWidth(), so
 * these three have to change together.
 */
#include "window/widgets/AccountMenu.h"

#include "foundation/Localization.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"
#include "window/RootController.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;

namespace window {

// Qt maps Qt::CTRL to the Command key on macOS, and the settings row prints this sequence as
// native text, so the hint follows the platform.
QKeySequence settingsShortcut()
{
    return QKeySequence(Qt::CTRL | Qt::Key_Comma);
}

namespace {
const QColor kDestructive(217, 84, 78);
// The property holding a row's untranslated title.
const char *const kTitleKey = "accountMenuTitleKey";

// A rounded card with the menu's shadow and border.
class MenuCard : public QWidget
{
public:
    MenuCard(qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side, so that a 1-pixel line centred on the edge falls on whole
        // pixels and is not cut off by the widget's bounds.
        Paint::card(&p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, Theme::card(), Theme::border(), 1);
    }

private:
    qreal m_radius;
};

// The line between the rows and "退出登录": inset 14, 6 above and below.
class MenuDivider : public QWidget
{
public:
    // 13 is 6 above, the 1-pixel line and 6 below; paintEvent() relies on that sum when it draws
    // the line at y = 6.
    explicit MenuDivider(QWidget *parent) : QWidget(parent) { setFixedHeight(13); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRectF(14, 6, width() - 28, 1), Theme::divider());
    }
};
} // namespace

// ---------------------------------------------------------------- row

AccountMenuRow::AccountMenuRow(const QString &title, const QString &icon, const QString &trailing, bool showChevron,
                               bool destructive, bool disabled, std::function<void()> action, QWidget *parent)
    : QWidget(parent), m_title(title), m_icon(icon), m_trailing(trailing), m_chevron(showChevron),
      m_destructive(destructive), m_disabled(disabled), m_action(std::move(action))
{
    setFixedHeight(32);
    setAttribute(Qt::WA_Hover);
    if (!disabled)
        setCursor(Qt::PointingHandCursor);
}

// Only repaints: the size hint is a constant, so a longer title does not widen the card until the
// overlay's place() asks for naturalWidth() again.
void AccountMenuRow::setTitle(const QString &text)
{
    m_title = text;
    update();
}

void AccountMenuRow::setTrailing(const QString &text)
{
    m_trailing = text;
    update();
}

void AccountMenuRow::setIcon(const QString &icon)
{
    m_icon = icon;
    update();
}

// Fully transparent stands for "no fill"; paintEvent() tests the alpha and skips the background
// then.
QColor AccountMenuRow::currentFill() const
{
    return (m_hover && !m_disabled) ? Theme::fillStrong() : QColor(Qt::transparent);
}

void AccountMenuRow::click()
{
    // An empty std::function throws when called, so a row made without an action has to be caught
    // here.
    if (!m_disabled && m_action)
        m_action();
}

void AccountMenuRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so that icon, value, title and chevron all fade alike.
    if (m_disabled)
        p.setOpacity(0.4);
    const QColor fill = currentFill();
    if (fill.alpha() > 0)
        p.fillPath(Paint::roundedRect(QRectF(rect()), 8), fill);
    const qreal h = height();
    // inset 10 / 4.5; icon 15 pt in 20; 11 between parts
    Symbols::paint(&p, QRectF(10, 0, 20, h), m_icon, 15, m_destructive ? kDestructive : Theme::secondary());
    if (m_chevron)
        Symbols::paint(&p, QRectF(width() - 10 - 12, 0, 12, h), QStringLiteral("chevron.right"), 12, Theme::muted());
    const Parts at = parts();
    p.setFont(Theme::font(14));
    if (!at.trailingText.isEmpty()) {
        p.setPen(Theme::muted());
        p.drawText(at.trailing, Qt::AlignVCenter | Qt::AlignRight, at.trailingText);
    }
    p.setPen(m_destructive ? kDestructive : Theme::ink());
    p.drawText(at.title, Qt::AlignVCenter | Qt::AlignLeft, m_title);
}

// Splits the row from the right: first the chevron, then the value, and the title gets what
// remains. With a width of 188, a chevron and a title 28 wide, right goes from 178 to 155 and the
// value may take 155 - 41 - 28 - 6 = 80. A value 60 wide then sits at 95 to 155, and the title
// area runs from 41 to 89.
AccountMenuRow::Parts AccountMenuRow::parts() const
{
    const qreal h = height();
    const QFontMetricsF fm(Theme::font(14));
    // 10 inset, 20 for the icon and 11 of gap, as paintEvent() places the icon.
    const qreal left = 41;
    qreal right = width() - 10;
    if (m_chevron)
        right -= 12 + 11;
    Parts out;
    const qreal titleWidth = std::ceil(fm.horizontalAdvance(m_title));
    if (!m_trailing.isEmpty()) {
        // The value gives way to the title in a narrow row.
        const qreal room = std::max<qreal>(0, right - left - titleWidth - 6);
        out.trailingText = fm.elidedText(m_trailing, Qt::ElideRight, room);
        const qreal w = std::ceil(fm.horizontalAdvance(out.trailingText));
        out.trailing = QRectF(right - w, 0, w, h);
        // When nothing of the value fits, its 6 of gap is not taken off either and the title
        // reaches to the right limit.
        if (!out.trailingText.isEmpty())
            right -= w + 6;
    }
    out.title = QRectF(left, 0, std::max<qreal>(0, right - left), h);
    return out;
}

// The reverse of parts(): at this width the value's room equals its own width, so nothing is
// elided. A title of 28, a value of 56 and a chevron give 41 + 28 + 10 + 6 + 56 + 23 = 164;
// parts() then finds 164 - 10 - 23 - 41 - 28 - 6 = 56 for the value.
int AccountMenuRow::naturalWidth() const
{
    const QFontMetricsF fm(Theme::font(14));
    qreal w = 41 + std::ceil(fm.horizontalAdvance(m_title)) + 10;
    if (!m_trailing.isEmpty())
        w += 6 + std::ceil(fm.horizontalAdvance(m_trailing));
    if (m_chevron)
        w += 12 + 11;
    return int(std::ceil(w));
}

QRectF AccountMenuRow::titleRect() const
{
    return parts().title;
}

QString AccountMenuRow::shownTrailing() const
{
    return parts().trailingText;
}

// A disabled row neither lights up nor emits hoverEntered(), so passing over it cannot open or
// close the submenu.
void AccountMenuRow::enterEvent(QEnterEvent *)
{
    if (m_disabled)
        return;
    m_hover = true;
    update();
    Q_EMIT hoverEntered();
}

void AccountMenuRow::leaveEvent(QEvent *)
{
    if (m_disabled)
        return;
    m_hover = false;
    update();
}

void AccountMenuRow::mouseReleaseEvent(QMouseEvent *e)
{
    // Acting on release inside the row lets the user press, drag off and let go without triggering
    // it.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        click();
}

// ---------------------------------------------------------------- overlay

QString AccountMenuOverlay::appearanceName(const QString &raw)
{
    if (raw == QLatin1String("light"))
        return L("浅色");
    if (raw == QLatin1String("dark"))
        return L("深色");
    // Any value other than the two above, an empty one included, reads as following the system;
    // appearanceIcon() falls back in the same way.
    return L("跟随系统");
}

QString AccountMenuOverlay::appearanceIcon(const QString &raw)
{
    if (raw == QLatin1String("light"))
        return QStringLiteral("sun.max");
    if (raw == QLatin1String("dark"))
        return QStringLiteral("moon");
    return QStringLiteral("circle.lefthalf.filled");
}

AccountMenuOverlay::AccountMenuOverlay(RootController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("accountMenu"));
    m_card = new MenuCard(12, this);
    m_card->setObjectName(QStringLiteral("accountMenuCard"));
    auto *v = new QVBoxLayout(m_card);
    v->setContentsMargins(0, 0, 0, 5);
    v->setSpacing(0);
    m_email = new QLabel(m_card);
    m_email->setObjectName(QStringLiteral("accountEmail"));
    m_email->setContentsMargins(16, 12, 16, 5);
    styleLabel(m_email, Theme::font(13), Palette::muted);
    v->addWidget(m_email);
    auto *rows = new QVBoxLayout;
    rows->setContentsMargins(6, 6, 6, 0);
    rows->setSpacing(2);
    // Icon and value stay empty here because refresh() fills both from the stored appearance at
    // the end of the constructor.
    m_appearance = new AccountMenuRow(L("外观"), QString(), QString(), true, false, false,
                                      [this] { m_controller->setAccountShowAppearance(true); }, m_card);
    // Hovering is enough to open the submenu; the click action sets the same flag, so clicking
    // after hovering does not toggle it shut.
    connect(m_appearance, &AccountMenuRow::hoverEntered, this, [this] { m_controller->setAccountShowAppearance(true); });
    m_feedback = new AccountMenuRow(L("用户反馈"), QStringLiteral("bubble.left"), QString(), false, false, false,
                                    [this] { m_controller->openSettings(settings::SettingsSection::Feedback); }, m_card);
    m_settings = new AccountMenuRow(L("设置"), QStringLiteral("gearshape"), settingsShortcut().toString(QKeySequence::NativeText), false, false, false,
                                    [this] { m_controller->openSettings(settings::SettingsSection::Profile); }, m_card);
    connect(m_settings, &AccountMenuRow::hoverEntered, this, [this] { m_controller->setAccountShowAppearance(false); });
    m_about = new AccountMenuRow(L("关于"), QStringLiteral("info.circle"), QString(), true, false, false,
                                 [this] { m_controller->openSettings(settings::SettingsSection::About); }, m_card);
    connect(m_about, &AccountMenuRow::hoverEntered, this, [this] { m_controller->setAccountShowAppearance(false); });
    for (AccountMenuRow *r : {m_appearance, m_feedback, m_settings, m_about})
        rows->addWidget(r);
    v->addLayout(rows);
    auto *divider = new MenuDivider(m_card);
    divider->setObjectName(QStringLiteral("accountMenuDivider"));
    v->addWidget(divider);
    auto *out = new QVBoxLayout;
    out->setContentsMargins(6, 0, 6, 0);
    m_signOut = new AccountMenuRow(L("退出登录"), QStringLiteral("rectangle.portrait.and.arrow.right"), QString(),
                                   false, false, false, [this] { m_controller->signOut(); }, m_card);
    connect(m_signOut, &AccountMenuRow::hoverEntered, this, [this] { m_controller->setAccountShowAppearance(false); });
    out->addWidget(m_signOut);
    v->addLayout(out);

    m_submenu = new MenuCard(10, this);
    m_submenu->setObjectName(QStringLiteral("appearanceSubmenu"));
    m_submenu->setFixedWidth(180);
    auto *sv = new QVBoxLayout(m_submenu);
    sv->setContentsMargins(5, 5, 5, 5);
    sv->setSpacing(2);
    // The first of each pair is the untranslated title, needed again on a language change; the
    // second is the stored value that is handed to the controller and compared in refresh().
    const QList<QPair<const char *, QString>> choices{{"跟随系统", QStringLiteral("system")},
                                                      {"浅色", QStringLiteral("light")},
                                                      {"深色", QStringLiteral("dark")}};
    for (const auto &c : choices) {
        const QString value = c.second;
        auto *row = new AccountMenuRow(L(c.first), appearanceIcon(value), QString(), false, false, false,
                                       [this, value] { m_controller->chooseAppearance(value); }, m_submenu);
        row->setProperty("appearance", value);
        row->setProperty(kTitleKey, QByteArray(c.first));
        sv->addWidget(row);
        m_choices.append(row);
    }
    m_submenu->adjustSize();
    // The choice rows got their keys in the loop above; without a key a row would keep its old
    // title in changeEvent().
    const QList<QPair<AccountMenuRow *, const char *>> titled{
        {m_appearance, "外观"}, {m_feedback, "用户反馈"}, {m_settings, "设置"}, {m_about, "关于"}, {m_signOut, "退出登录"}};
    for (const auto &[row, key] : titled)
        row->setProperty(kTitleKey, QByteArray(key));
    // Has to come last, since it uses the card, the submenu and all the rows.
    refresh();
}

void AccountMenuOverlay::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // The rows speak the language chosen since they were made.
    if (e->type() == QEvent::LanguageChange) {
        // The search is recursive, so it reaches the rows of the card and of the submenu alike.
        for (AccountMenuRow *row : findChildren<AccountMenuRow *>()) {
            const QByteArray key = row->property(kTitleKey).toByteArray();
            if (!key.isEmpty())
                row->setTitle(L(key.constData()));
        }
        // The appearance name shown as a value is translated too, and the new titles may need
        // another card width, which place() works out from here.
        refresh();
    }
}

// Gives the text as shown, so a long address comes back elided. isVisible() also depends on the
// parents, so the result is empty while the menu is closed, even for a signed-in user.
QString AccountMenuOverlay::emailText() const
{
    return m_email->isVisible() ? m_email->text() : QString();
}

void AccountMenuOverlay::refresh()
{
    RootController *c = m_controller;
    const QString email = c->userEmail();
    m_email->setVisible(!email.isEmpty());
    // Eliding in the middle keeps both the start of the address and the end of its domain
    // readable.
    m_email->setText(QFontMetrics(m_email->font()).elidedText(email, Qt::ElideMiddle, 200));
    const QString raw = c->appearance();
    m_appearance->setTrailing(appearanceName(raw));
    m_appearance->setIcon(appearanceIcon(raw));
    // The comparison is exact, so at most the one row holding the stored value gets the check
    // mark.
    for (AccountMenuRow *row : std::as_const(m_choices))
        row->setTrailing(row->property("appearance").toString() == raw ? QStringLiteral("\u2713") : QString());
    m_submenu->setVisible(c->accountShowAppearance());
    setVisible(c->showAccountMenu());
    // Brings the overlay above its sibling widgets, which would otherwise cover it and take its
    // clicks.
    if (isVisible())
        raise();
    // Comes after the texts and the e-mail line are set, because they decide the card's width and
    // height.
    place();
    update();
}

void AccountMenuOverlay::place()
{
    // As wide as the sidebar allows, wider where a row's title and value
    // (e.g. the appearance chosen, in a longer language) need it.
    int width = qMax(200, int(m_controller->sidebarWidth()) - 16);
    // The 12 is the rows' layout margin of 6 on both sides. With a sidebar of 264 the card starts
    // at 248; a row that needs 260 raises it to 272.
    for (const AccountMenuRow *row : {m_appearance, m_feedback, m_settings, m_about, m_signOut})
        width = qMax(width, row->naturalWidth() + 12);
    // Leaves 8 free on both sides of the overlay, but never goes below 200: an overlay 250 wide
    // cuts 272 down to 234.
    width = qMin(width, qMax(200, this->width() - 16));
    m_card->setFixedWidth(width);
    m_card->adjustSize();
    const int h = m_card->sizeHint().height();
    // The card is anchored to the bottom, its lower edge 58 above the overlay's. At a height of
    // 800 a card 300 high starts at 442.
    m_card->setGeometry(8, height() - 58 - h, width, h);
    // The submenu opens beside the card: its top-right corner on the
    // appearance row's, moved 186 right and 6 up.
    const QPoint rowTopRight = m_appearance->mapTo(this, QPoint(m_appearance->width(), 0));
    const QSize sub = m_submenu->sizeHint();
    // The row ends 6 before the card's edge, so adding 6 puts the submenu flush against the card.
    // A card 200 wide at x = 8 has its row end at 202 and the submenu start at 208.
    m_submenu->setGeometry(rowTopRight.x() + 186 - 180, rowTopRight.y() - 6, 180, sub.height());
}

void AccountMenuOverlay::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    place();
}

void AccountMenuOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The invisible catcher, and the cards' shadows.
    p.fillRect(rect(), QColor(0, 0, 0, 1));
    // Drawn by the overlay because a card cannot paint outside its own bounds. The radii 12 and 10
    // repeat those given to the two cards in the constructor.
    Paint::softShadow(&p, QRectF(m_card->geometry()), 12, QColor(0, 0, 0, 41), 14, QPointF(0, 5));
    if (m_submenu->isVisible())
        Paint::softShadow(&p, QRectF(m_submenu->geometry()), 10, QColor(0, 0, 0, 41), 14, QPointF(0, 5));
}

// Rows and cards do not handle a press, so Qt passes it up to here in overlay coordinates; without
// the geometry tests, pressing a row would close the menu before its release.
void AccountMenuOverlay::mousePressEvent(QMouseEvent *e)
{
    // A click outside the cards closes the menu (and its submenu).
    if (!m_card->geometry().contains(e->pos())
        && !(m_submenu->isVisible() && m_submenu->geometry().contains(e->pos())))
        m_controller->closeAccountMenu();
}

} // namespace window

#include "moc_AccountMenu.cpp"
