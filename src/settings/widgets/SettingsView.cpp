/*
 * Builds the settings panel and keeps it in step with its SettingsController, which holds the
 * query, the section and the toast. Search typing and row clicks go only to the controller; its
 * signals come back here to rebuild the sidebar, replace the page or show the notice. Pages are
 * short-lived, while the profile controller belongs to the view and outlasts them. Requests
 * started by a page report through toastAction(), which finds the right place for the outcome even
 * after the view has gone. The view paints the backgrounds itself, beneath child widgets that are
 * left transparent.
 */
#include "settings/widgets/SettingsView.h"

#include "backend/AuthService.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "review/widgets/FeedbackComposerView.h"
#include "settings/widgets/AboutPage.h"
#include "settings/widgets/AccountCardViews.h"
#include "settings/widgets/LanguageSettingsRow.h"
#include "settings/widgets/ProfilePage.h"
#include "shots/editing/widgets/TagLibrarySection.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ToastText.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;

namespace settings {

namespace {

// One page in the sidebar: symbol and title; selected and hovered fills.
class SettingsSidebarRow : public QWidget
{
public:
    SettingsSidebarRow(SettingsSection section, SettingsController *controller, QWidget *parent)
        : QWidget(parent), m_section(section), m_controller(controller)
    {
        setObjectName(QStringLiteral("settingsRow:") + settingsSection::rawValue(section));
        setFixedHeight(33);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The selection is read from the controller at paint time and not stored in the row, so a
        // section change shows only after update(); the view calls that on its rows when
        // sectionChanged arrives.
        const bool selected = m_controller->section() == m_section;
        if (selected || m_hover) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 8, 8);
            p.fillPath(path, selected ? Theme::fillStrong() : Palette::fillStrong.color(0.45));
        }
        const QColor colour = selected ? Theme::ink() : Palette::sidebarIdleColor.color();
        paintSymbol(&p, QRectF(10, 0, 20, height()), settingsSection::symbol(m_section), 15, colour);
        QFont f = Theme::font(14, QFont::Normal, -0.1);
        p.setFont(f);
        p.setPen(colour);
        // The 50 is the 40 before the text plus 10 free on the right. In the 236-wide sidebar with
        // 12 at each side a row is 212 wide, so a title longer than 162 is elided.
        p.drawText(QRectF(40, 0, width() - 50, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(f).elidedText(settingsSection::title(m_section), Qt::ElideRight, width() - 50));
    }
    void enterEvent(QEnterEvent *) override
    {
        m_hover = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        m_hover = false;
        update();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Releasing outside the row does nothing, so a press can still be called off by sliding
        // away. The row doesn't mark itself selected; the controller's signal leads to the
        // repaint.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_controller->setSection(m_section);
    }

private:
    SettingsSection m_section;
    SettingsController *m_controller;
    bool m_hover = false;
};

// The search box: symbol and field in a rounded, edged box.
class SettingsSearchBox : public QWidget
{
public:
    explicit SettingsSearchBox(QWidget *parent) : QWidget(parent) { setFixedHeight(34); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
        p.fillPath(path, Theme::card());
        p.setPen(QPen(Theme::border(), 1));
        p.drawPath(path);
        // The symbol ends at x = 26, clear of the text, because the view's constructor gives the
        // layout in this box a left margin of 34.
        paintSymbol(&p, QRectF(10, 0, 16, height()), QStringLiteral("magnifyingglass"), 14, Theme::muted());
    }
};

// The passing notice: a capsule in the accent colour.
class SettingsToastLabel : public QLabel
{
public:
    explicit SettingsToastLabel(QWidget *parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("settingsToast"));
        // Messages are taken literally: markup characters in a text are shown and not interpreted.
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setContentsMargins(16, 9, 16, 9);
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0, 0, 0, 51));
        shadow->setBlurRadius(20);
        shadow->setOffset(0, 4);
        setGraphicsEffect(shadow);
    }

    // The size for a text of lines at most maxWidth wide (the capsule
    // included): a longer text wraps and the capsule grows downwards.
    QSize sizeFor(qreal maxWidth) const
    {
        // The 32 and 18 are the margins of 16 and 9 on both sides, the same that paintEvent()
        // takes off again. Sizes round up so that the text is never drawn in less room than it was
        // measured for: a text of 100.2 by 16.5 gives 133 by 35.
        const QSizeF t = toasttext::size(text(), font(), maxWidth - 32);
        return QSize(int(std::ceil(t.width())) + 32, int(std::ceil(t.height())) + 18);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // One line gives a true capsule, as a height of 35 has radius 17.5. From a height of 36 on
        // the radius stays at 18, so a wrapped text gets rounded corners and not huge half
        // circles.
        const qreal radius = std::min(height() / 2.0, 18.0);
        path.addRoundedRect(QRectF(rect()), radius, radius);
        p.fillPath(path, Theme::accent());
        // The text colour comes from the palette, which the view's toastChanged handler sets
        // before each notice.
        p.setPen(palette().color(QPalette::WindowText));
        toasttext::draw(&p, QRectF(rect()).adjusted(16, 9, -16, -9), text(), font(), Qt::AlignHCenter);
    }
};

QLabel *pageText(const QString &text, qreal size, const ColorPair &colour, QWidget *parent)
{
    auto *l = plainTextLabel(text, Theme::font(size), colour, parent);
    l->setWordWrap(true);
    return l;
}

} // namespace

// Builds the widgets first, then connects the controller, then fills sidebar and page by hand.
// That order matters: rebuildSidebar() and showPage() use the list, title and page holder without
// checking them. Both callbacks may be empty as far as this class calls them; onProfileChanged is
// only passed on to the profile controller.
SettingsView::SettingsView(const QString &initialName, const QImage &initialAvatar, SettingsSection initialSection,
                           std::function<void()> onClose, std::function<void()> onProfileChanged, QWidget *parent)
    : QWidget(parent), m_controller(new SettingsController(initialSection, this)), m_name(initialName),
      m_avatar(initialAvatar), m_onClose(std::move(onClose)), m_onProfileChanged(std::move(onProfileChanged))
{
    setObjectName(QStringLiteral("settingsView"));
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    // ---- sidebar
    auto *side = new QWidget(this);
    side->setFixedWidth(sidebarWidth);
    side->setObjectName(QStringLiteral("settingsSidebar"));
    auto *sv = new QVBoxLayout(side);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(0);
    auto *searchBox = new SettingsSearchBox(side);
    auto *sh = new QHBoxLayout(searchBox);
    sh->setContentsMargins(34, 0, 10, 0);
    m_search = new TextField(searchBox);
    m_search->setObjectName(QStringLiteral("settingsSearch"));
    m_search->setPlaceholder(L("搜索"));
    m_search->setFontSpec(14);
    // The controller owns the query and the field merely reads and writes it. A change comes back
    // as queryChanged, which rebuilds the sidebar with the groups that still match.
    m_search->setTextBinding(Binding<QString>{[this] { return m_controller->query(); },
                                              [this](const QString &q) { m_controller->setQuery(q); }});
    m_search->setOnReturn([this] { m_controller->selectFirstMatch(); });
    sh->addWidget(m_search);
    auto *searchWrap = new QVBoxLayout;
    searchWrap->setContentsMargins(12, 14, 12, 10);
    searchWrap->addWidget(searchBox);
    sv->addLayout(searchWrap);

    auto *listScroll = new QScrollArea(side);
    listScroll->setFrameShape(QFrame::NoFrame);
    // The scroll areas are no Tab stops of their own (they show no focus);
    // Tab goes from the search straight to the page's controls.
    listScroll->setFocusPolicy(Qt::NoFocus);
    listScroll->setWidgetResizable(true);
    listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the list box must not fill their background, or they would hide the sidebar
    // colour that the view's paintEvent() puts beneath them.
    listScroll->viewport()->setAutoFillBackground(false);
    m_listBox = new QWidget(listScroll);
    m_listBox->setAutoFillBackground(false);
    m_list = new QVBoxLayout(m_listBox);
    m_list->setContentsMargins(12, 0, 12, 16);
    m_list->setSpacing(2);
    listScroll->setWidget(m_listBox);
    m_listBox->setAutoFillBackground(false); // setWidget() switched it on
    sv->addWidget(listScroll, 1);
    h->addWidget(side);

    // ---- divider
    auto *divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("settingsDivider"));
    divider->setFixedWidth(1);
    h->addWidget(divider);

    // ---- detail area
    auto *detail = new QScrollArea(this);
    detail->setObjectName(QStringLiteral("settingsDetail"));
    detail->setFrameShape(QFrame::NoFrame);
    detail->setFocusPolicy(Qt::NoFocus);
    // A page taller than the panel scrolls with the application's thin
    // overlay bars, not the toolkit's grey bar beside it.
    OverlayScrollers::apply(detail);
    detail->setWidgetResizable(true);
    detail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detail->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(detail);
    content->setAutoFillBackground(false);
    auto *cv = new QVBoxLayout(content);
    cv->setContentsMargins(32, 56, 36, 48);
    cv->setSpacing(0);
    m_title = new QLabel(content);
    m_title->setObjectName(QStringLiteral("settingsTitle"));
    styleLabel(m_title, Theme::font(18, QFont::DemiBold, -0.4), Palette::ink);
    cv->addWidget(m_title);
    cv->addSpacing(30);
    // An own layout for the page lets showPage() swap it without touching the title above or the
    // stretch below, which keeps a short page at the top.
    m_pageHolder = new QVBoxLayout;
    m_pageHolder->setContentsMargins(0, 0, 0, 0);
    cv->addLayout(m_pageHolder);
    cv->addStretch();
    detail->setWidget(content);
    content->setAutoFillBackground(false);
    h->addWidget(detail, 1);

    // The close button and the toast are in no layout, since they float over the detail area.
    // resizeEvent() and placeToast() give them their positions.
    auto *close = new GhostButton(this);
    close->setObjectName(QStringLiteral("settingsClose"));
    close->setSymbol(QStringLiteral("xmark"), 13, Palette::muted);
    close->setFixedSize(28, 28);
    close->setToolTip(L("关闭"));
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    m_close = close;

    m_toast = new SettingsToastLabel(this);
    m_toast->setFont(Theme::font(13, QFont::Medium));
    m_toast->hide();

    connect(m_controller, &SettingsController::queryChanged, this, &SettingsView::rebuildSidebar);
    // The page is replaced first, then the rows repaint, because the old and the new selected row
    // both have to change their fill.
    connect(m_controller, &SettingsController::sectionChanged, this, [this] {
        showPage();
        for (const auto &r : std::as_const(m_rows))
            if (r.second)
                r.second->update();
    });
    // An empty toast hides the label but leaves its last text in it. For a new one the text must
    // be set before placeToast(), which measures it, and raise() brings the label above the page
    // and the close button. The colour is read anew each time, so it fits the current theme.
    connect(m_controller, &SettingsController::toastChanged, this, [this] {
        const auto &t = m_controller->toast();
        m_toast->setVisible(bool(t));
        if (t) {
            QPalette pal = m_toast->palette();
            pal.setColor(QPalette::WindowText, Theme::onAccent());
            m_toast->setPalette(pal);
            m_toast->setText(*t);
            placeToast();
            m_toast->raise();
        }
    });
    connect(Theme::instance(), &Theme::appearanceChanged, this, [this] { update(); });
    rebuildSidebar();
    showPage();
}

// The current page is built again because pages receive the service when they are made. With null
// the page is still rebuilt, but no session is refreshed.
void SettingsView::setAuthService(backend::AuthService *auth)
{
    m_auth = auth;
    showPage();
    // The pointer is passed as a parameter and not captured: a coroutine keeps its parameters in
    // its own frame, whereas captures would die with this temporary lambda while the refresh is
    // still waiting.
    if (auth)
        [](QPointer<backend::AuthService> a) -> QCoro::Task<> {
            if (a)
                co_await a->refreshSession();
        }(auth);
}

// The values are stored even when no profile controller exists yet, since makePage() creates it
// from them when the profile page first shows. An existing controller is told directly.
void SettingsView::setAccountProfile(const QString &name, const QImage &avatar)
{
    m_name = name;
    m_avatar = avatar;
    if (m_profile)
        m_profile->accountChanged(name, avatar);
}

void SettingsView::setSection(SettingsSection section)
{
    m_controller->setSection(section);
}

QString SettingsView::pageTitle() const
{
    return m_title->text();
}

QStringList SettingsView::sidebarTexts() const
{
    return m_sidebarTexts;
}

// Null for a section that the current search has filtered out, as only visible rows are listed.
QWidget *SettingsView::sidebarRow(SettingsSection section) const
{
    for (const auto &r : m_rows)
        if (r.first == section)
            return r.second;
    return nullptr;
}

QWidget *SettingsView::currentPage() const
{
    return m_page;
}

// The visibility check is needed because a hidden label still holds the previous message.
QString SettingsView::toastText() const
{
    return m_toast->isVisible() ? m_toast->text() : QString();
}

// Empties the list and fills it from the controller's visible groups. m_rows and m_sidebarTexts
// are refilled in the same pass, so they match what is shown.
void SettingsView::rebuildSidebar()
{
    // takeAt() hands over the layout item but not its widget, so both are disposed of separately;
    // spacings and the stretch have no widget. deleteLater() keeps a row valid until an event it
    // is still handling has ended.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_rows.clear();
    m_sidebarTexts.clear();
    const auto groups = m_controller->visibleGroups();
    // Without a match the list holds just this sentence, and m_rows stays empty.
    if (groups.isEmpty()) {
        m_list->addSpacing(12);
        auto *none = pageText(L("没有匹配的设置"), 13, Palette::muted, m_listBox);
        none->setContentsMargins(8, 0, 8, 0);
        m_list->addWidget(none);
        m_sidebarTexts.append(none->text());
    }
    for (const auto &[title, sections] : groups) {
        m_list->addSpacing(14);
        auto *heading = plainTextLabel(title, Theme::font(12), Palette::muted, m_listBox);
        heading->setContentsMargins(10, 0, 10, 0);
        m_list->addWidget(heading);
        m_list->addSpacing(5);
        m_sidebarTexts.append(title);
        for (SettingsSection s : sections) {
            auto *row = new SettingsSidebarRow(s, m_controller, m_listBox);
            m_list->addWidget(row);
            m_rows.append({s, row});
            m_sidebarTexts.append(settingsSection::title(s));
        }
    }
    m_list->addStretch();
}

// Replaces the page for the controller's section, also when the section is the same, which is how
// callers refresh a page. The old page goes by deleteLater(), since the call may have started in
// one of its own controls.
void SettingsView::showPage()
{
    const SettingsSection s = m_controller->section();
    m_title->setText(settingsSection::title(s));
    // Each page is built when it shows: the feedback form starts anew, the
    // tag section loads its hidden tags again.
    if (m_page)
        m_page->deleteLater();
    m_page = makePage(s);
    m_pageHolder->addWidget(m_page);
}

// Makes the page with its contents as children, so they go when the page goes. What must last
// longer is kept elsewhere: the theme choice in Theme, the nickname being edited in m_profile.
QWidget *SettingsView::makePage(SettingsSection section)
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("settingsPage:") + settingsSection::rawValue(section));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(34);
    switch (section) {
    case SettingsSection::General: {
        auto *group = new SettingsGroup(L("语言"), page);
        group->addRow(new LanguageSettingsRow(true, foundation::LanguagePreferences::instance(), group));
        v->addWidget(group);
        break;
    }
    case SettingsSection::Appearance: {
        auto *group = new SettingsGroup(std::nullopt, page);
        const QList<SettingsOption> options{{QStringLiteral("system"), L("跟随系统")},
                                            {QStringLiteral("light"), L("浅色")},
                                            {QStringLiteral("dark"), L("深色")}};
        auto *segmented = new SettingsSegmented(
            options, Binding<QVariant>{[] { return QVariant(Theme::appearanceSetting()); },
                                       [](const QVariant &v) { Theme::setAppearanceSetting(v.toString()); }},
            group);
        segmented->setObjectName(QStringLiteral("appearanceChoice"));
        group->addRow(new SettingsRow(L("主题"), segmented,
                                      {L("浅色 / 深色立即生效；跟随系统会随系统外观自动切换。")}, true, group));
        // With the control as context the connection ends when its page is deleted, so the
        // captured pointer is never used after that.
        connect(Theme::instance(), &Theme::appearanceChanged, segmented, [segmented] { segmented->update(); });
        v->addWidget(group);
        break;
    }
    case SettingsSection::Tags:
        v->addWidget(new shots::editing::TagLibrarySection(toastAction(), nullptr, page));
        break;
    case SettingsSection::Feedback:
        v->addWidget(new review::FeedbackComposerView(review::FeedbackComposerController::Services(), page));
        break;
    case SettingsSection::Security: {
        // The cards' requests may end after their page, or the whole view,
        // has gone.
        QPointer<SettingsView> view(this);
        const auto toast = toastAction();
        v->addWidget(new ChangePasswordCard(m_auth, toast, page));
        v->addWidget(new DeleteAccountCard(
            m_auth,
            [view] {
                if (view && view->m_onClose)
                    view->m_onClose();
            },
            toast, page));
        break;
    }
    case SettingsSection::About:
        v->addWidget(new AboutPage(toastAction(), page));
        break;
    case SettingsSection::Profile:
        // Made on the first visit and owned by the view. Later visits put a new page over the same
        // controller, so an unfinished edit or a running upload survives a look at another page.
        if (!m_profile)
            m_profile = new ProfileController(m_name, m_avatar, m_onProfileChanged,
                                              toastAction(), ProfileServices(), this);
        v->addWidget(new ProfilePage(m_profile, toastAction(), m_auth, page));
        break;
    default:
        v->addWidget(pageText(L("这一页的设置稍后提供。"), 13, Palette::muted, page));
        break;
    }
    return page;
}

// The returned action chooses its target when it is called, not when it is made: the panel's toast
// while the view exists and isn't closing, otherwise the function from setOutcomeAfterClose(). If
// that one is empty, the outcome is dropped. The shared pointer is copied into the action, so it
// stays valid without the view.
std::function<void(std::function<QString()>)> SettingsView::toastAction()
{
    // Pages hand this to requests that may end after the panel has closed:
    // their outcome is then told where the panel was closed to.
    QPointer<SettingsView> view(this);
    return [view, afterClose = m_outcomeAfterClose](std::function<QString()> wording) {
        if (view && !view->m_closing)
            view->showToast(std::move(wording));
        else if (*afterClose)
            (*afterClose)(std::move(wording));
    };
}

// Assigns through the shared pointer and doesn't replace it, so actions handed out earlier use the
// new target too.
void SettingsView::setOutcomeAfterClose(std::function<void(std::function<QString()>)> toast)
{
    *m_outcomeAfterClose = std::move(toast);
}

// The cast holds because the constructor makes m_toast a SettingsToastLabel. The toast is at most
// 480 wide and leaves 16 free at each side: a view 1040 wide allows 480, one 400 wide allows 368.
void SettingsView::placeToast()
{
    auto *toast = static_cast<SettingsToastLabel *>(m_toast);
    toast->resize(toast->sizeFor(std::min(480.0, width() - 32.0)));
    toast->move((width() - toast->width()) / 2, 16);
}

void SettingsView::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // In a view 1040 wide the 28-wide button lands at x = 998, 14 from the right edge. raise()
    // keeps it above the detail area it overlaps. A hidden toast is skipped, as it is placed when
    // it next shows.
    m_close->move(width() - 14 - m_close->width(), 14);
    m_close->raise();
    if (m_toast->isVisible())
        placeToast();
}

// Texts from L() are fixed when they are set, so they are fetched again here. Pages other than the
// general one are not rebuilt, which would throw away what is typed in them.
void SettingsView::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        m_search->setPlaceholder(L("搜索"));
        m_close->setToolTip(L("关闭"));
        rebuildSidebar();
        m_title->setText(settingsSection::title(m_controller->section()));
        // The page where the language is chosen holds nothing typed: made
        // anew, its headings speak the new language.
        if (m_controller->section() == SettingsSection::General)
            showPage();
    }
}

void SettingsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
    // The later fills cover parts of the first. Both use sidebarWidth, the width the constructor
    // gives the sidebar, so the colours end where the widgets do; the divider line is x = 236.
    p.fillRect(QRect(0, 0, sidebarWidth, height()), Theme::surface());
    p.fillRect(QRect(sidebarWidth, 0, 1, height()), Theme::divider());
}

} // namespace settings

#include "moc_SettingsView.cpp"
