/*
 * Assembles the home page once and then keeps it in step with a HomeController. build() creates
 * both the empty state and the full content, and refreshFigures() shows one or the other depending
 * on whether there are projects. The controller's three change signals each lead to a refresh
 * method that reads the new values back from the controller and passes them to the cards and
 * lists. Heights take a second path: sizeCards() derives the card heights from the view's width,
 * and fitPage() later gives the scrolled content its new minimum height. Clicks leave through the
 * callbacks.
 */
#include "home/widgets/HomeView.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "home/HomeFigures.h"
#include "home/widgets/ContainedScrollView.h"
#include "home/widgets/HomeSections.h"
#include "model/Project.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/PrimaryPill.h"
#include "ui/theme/Theme.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using foundation::L;
using foundation::Lf;
using foundation::Ln;
using ui::Theme;

namespace home {

namespace {

// The page's column: fills itself with the page colour.
class HomeColumn : public QWidget
{
public:
    explicit HomeColumn(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::background());
    }
};

// The "cat-photo" picture fitted into 96 x 96; no space when the asset is
// missing. Decoded at its first paint: a page with projects never shows it,
// and decoding it is the first image read of a fresh process (the image
// plugins load then).
class HomePicture : public QWidget
{
public:
    // Only the file's existence is checked here, which fixes the size without decoding anything. A
    // missing asset gives a 0 x 0 widget.
    explicit HomePicture(QWidget *parent) : QWidget(parent), m_exists(QFile::exists(path()))
    {
        if (m_exists)
            setFixedSize(96, 96);
        else
            setFixedSize(0, 0);
    }
    bool hasImage() const { return m_exists; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The decoded image is kept, so later paints reuse it. If the file yields no image, the
        // paint ends without drawing.
        if (m_image.isNull() && m_exists)
            m_image = QImage(path());
        if (m_image.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The picture keeps its proportions and is centred: 200 x 100 pixels become 96 x 48, drawn
        // 24 below the top edge.
        const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(96, 96), Qt::KeepAspectRatio);
        p.drawImage(QRectF(QPointF((96 - fitted.width()) / 2, (96 - fitted.height()) / 2), fitted), m_image);
    }

private:
    static QString path() { return QStringLiteral(":/resources/images/cat-photo.png"); }
    bool m_exists;
    QImage m_image;
};

// Plain text format keeps Qt from detecting markup in a text, so characters such as < appear as
// written.
QLabel *plainLabel(QWidget *parent, const QFont &font, const ui::ColorPair &color)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    ui::styleLabel(l, font, color);
    return l;
}

} // namespace

// The controller is a child of the view and goes with it. It gets the projects before build(),
// whose refresh calls then read them; the signals are not connected until then.
HomeView::HomeView(store::Store *store, QList<model::Project *> projects, const QString &displayName,
                   const QImage &avatar, Callbacks callbacks, QWidget *parent, HomeController::Services services)
    : QWidget(parent), m_controller(new HomeController(store, std::move(services), nullptr, this)),
      m_name(displayName), m_avatar(avatar), m_callbacks(std::move(callbacks))
{
    m_controller->setProjects(projects);
    build();
}

HomeView::HomeView(HomeController *controller, const QString &displayName, const QImage &avatar, Callbacks callbacks,
                   QWidget *parent)
    : QWidget(parent), m_controller(controller), m_name(displayName), m_avatar(avatar),
      m_callbacks(std::move(callbacks))
{
    // The view becomes the owner through the parent link, so the caller must not delete the
    // controller, and it must not be null. recompute() runs before build() so that the first
    // refresh reads current figures.
    controller->setParent(this);
    m_controller->recompute();
    build();
}

// Runs once, from either constructor, with m_controller already set. The order matters at the end:
// the refresh methods use the widgets without null checks, so everything must exist before the
// signals are connected.
void HomeView::build()
{
    setObjectName(QStringLiteral("homeView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new QScrollArea(this);
    m_page->setObjectName(QStringLiteral("homePage"));
    m_page->setFrameShape(QFrame::NoFrame);
    m_page->setWidgetResizable(true);
    m_page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_page);

    auto *content = new HomeColumn(m_page);
    auto *row = new QHBoxLayout(content);
    // The left and right margins, 40 + 40, are the 80 that sizeCards() takes off the view's width;
    // change them together.
    row->setContentsMargins(40, 40, 40, 56);
    // The page grows with its content (the cards' heights follow their widths).
    row->setSizeConstraint(QLayout::SetMinimumSize);
    row->setSpacing(0);
    auto *column = new QWidget(content);
    // The same 1100 limit is used in sizeCards(). Beyond it, the stretches on both sides share the
    // spare width and centre the column.
    column->setMaximumWidth(1100);
    row->addStretch(0);
    row->addWidget(column, 1);
    row->addStretch(0);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Greeting header.
    // The greeting ends in an emoji: naming the emoji font spares the
    // search through every installed font for its glyph (tens of
    // milliseconds in a fresh process).
    QFont greetingFont = Theme::font(20, QFont::DemiBold, -0.5);
    greetingFont.setFamilies(greetingFont.families() << QStringLiteral("Noto Color Emoji"));
    m_greeting = plainLabel(column, greetingFont, ui::Palette::ink);
    m_greeting->setObjectName(QStringLiteral("greeting"));
    m_dateLine = plainLabel(column, Theme::font(13), ui::Palette::muted);
    m_dateLine->setObjectName(QStringLiteral("dateLine"));
    v->addWidget(m_greeting);
    v->addSpacing(6);
    v->addWidget(m_dateLine);
    v->addSpacing(32);

    // Empty state.
    m_empty = new QWidget(column);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto *ev = new QVBoxLayout(m_empty);
    ev->setContentsMargins(0, 72, 0, 32);
    ev->setSpacing(16);
    m_picture = new HomePicture(m_empty);
    // Without the asset the picture stays out of the layout, so no 16-pt gap is spent on it. It
    // still exists as a hidden child, so emptyPicture() is not null.
    if (static_cast<HomePicture *>(m_picture)->hasImage())
        ev->addWidget(m_picture, 0, Qt::AlignHCenter);
    else
        m_picture->hide();
    auto *texts = new QVBoxLayout;
    texts->setSpacing(10);
    m_emptyTitle = plainLabel(m_empty, Theme::font(15), ui::Palette::muted);
    m_emptyHint = plainLabel(m_empty, Theme::font(13), ui::Palette::muted);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    texts->addWidget(m_emptyTitle);
    texts->addWidget(m_emptyHint);
    ev->addLayout(texts);
    auto *pill = new ui::PrimaryPillButton(QStringLiteral("前往项目库"), 22, m_empty);
    pill->setObjectName(QStringLiteral("libraryButton"));
    pill->setCursor(Qt::PointingHandCursor);
    m_libraryButton = pill;
    connect(pill, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a callback the owner left unset makes the
        // click do nothing.
        if (m_callbacks.onViewAll)
            m_callbacks.onViewAll();
    });
    ev->addSpacing(4);
    ev->addWidget(pill, 0, Qt::AlignHCenter);
    v->addWidget(m_empty);

    // Full content.
    m_full = new QWidget(column);
    m_full->setObjectName(QStringLiteral("homeContent"));
    auto *fv = new QVBoxLayout(m_full);
    fv->setContentsMargins(0, 0, 0, 0);
    fv->setSpacing(0);
    m_continueTitle = plainLabel(m_full, Theme::font(14, QFont::Medium, -0.2), ui::Palette::ink);
    fv->addWidget(m_continueTitle);
    fv->addSpacing(14);
    m_continue = new ContinueCard(
        [this](model::Project *p) {
            if (m_callbacks.onOpen)
                m_callbacks.onOpen(p);
        },
        m_full);
    fv->addWidget(m_continue);
    fv->addSpacing(22);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(16);
    auto openProject = [this](model::Project *p) {
        if (m_callbacks.onOpen)
            m_callbacks.onOpen(p);
    };
    // The card holds its title key as a bare const char *, so the text must outlive the card, as a
    // string literal does. The same goes for the keys given to setEmptyText().
    m_upcomingCard = new HomeCard("即将拍摄", m_full);
    m_upcomingCard->setObjectName(QStringLiteral("upcomingCard"));
    m_dayScroll = new ContainedScrollView(m_upcomingCard);
    m_dayScroll->setObjectName(QStringLiteral("shootDayScroll"));
    // The fixed height keeps a long list of days from stretching the page; the rows scroll inside
    // it.
    m_dayScroll->setFixedHeight(shootDayListHeight);
    m_days = new ShootDayList(openProject, m_dayScroll);
    m_dayScroll->setWidget(m_days);
    m_days->setAutoFillBackground(false); // the card shows through
    m_mentionsCard = new HomeCard("待处理 · 有人 @ 你", m_full);
    m_mentionsCard->setObjectName(QStringLiteral("mentionsCard"));
    m_mentions = new MentionList(m_controller, [this](const MentionRow &r) { openMention(r); }, m_mentionsCard);
    middle->addWidget(m_upcomingCard, 1);
    middle->addWidget(m_mentionsCard, 1);
    fv->addLayout(middle);
    fv->addSpacing(28);

    auto *recentHeader = new QHBoxLayout;
    m_recentTitle = plainLabel(m_full, Theme::font(14, QFont::Medium, -0.2), ui::Palette::ink);
    recentHeader->addWidget(m_recentTitle);
    recentHeader->addStretch(1);
    auto *viewAll = new ui::GhostButton(m_full);
    viewAll->setObjectName(QStringLiteral("viewAll"));
    viewAll->setPadding(QMargins(9, 4, 9, 4));
    m_viewAll = viewAll;
    connect(viewAll, &QAbstractButton::clicked, this, [this] {
        if (m_callbacks.onViewAll)
            m_callbacks.onViewAll();
    });
    recentHeader->addWidget(viewAll);
    fv->addLayout(recentHeader);
    fv->addSpacing(14);
    m_grid = new QGridLayout;
    m_grid->setHorizontalSpacing(18);
    m_grid->setVerticalSpacing(18);
    // All three columns get equal stretch even when fewer cards exist, so a single card keeps a
    // third of the width. sizeCards() relies on this when it divides by three.
    for (int c = 0; c < 3; ++c) {
        m_grid->setColumnStretch(c, 1);
        m_grid->setColumnMinimumWidth(c, 10);
    }
    fv->addLayout(m_grid);
    v->addWidget(m_full);
    v->addStretch(1);
    // QScrollArea needs the widget's layout to be in place before setWidget(), which also makes
    // the page its owner.
    m_page->setWidget(content);
    ui::OverlayScrollers::apply(m_page);

    connect(m_controller, &HomeController::figuresChanged, this, &HomeView::refreshFigures);
    connect(m_controller, &HomeController::shootDaysChanged, this, &HomeView::refreshDays);
    connect(m_controller, &HomeController::mentionsChanged, this, &HomeView::refreshMentions);
    // Changes the controller made before the connections above went unheard, so the first state is
    // read directly.
    refreshHeader();
    refreshFigures();
    refreshDays();
    refreshMentions();
}

// Only the controller is told; the widgets follow through its change signals.
void HomeView::setProjects(const QList<model::Project *> &projects)
{
    m_controller->setProjects(projects);
}

// The cards in grid order, most recent project first. The pointers hold only until
// refreshFigures() next drops surplus cards.
QList<QWidget *> HomeView::projectButtons() const
{
    QList<QWidget *> out;
    for (ProjectCard *c : m_cards)
        out.append(c);
    return out;
}

void HomeView::refreshHeader()
{
    const QDateTime now = m_controller->now();
    m_greeting->setText(greetingText(now) + QStringLiteral(" 👋"));
    const qint64 count = m_controller->projectCount();
    // The last count fills %lld and the date fills %@; the count ahead of them is not one of the
    // printed values.
    m_dateLine->setText(Ln("%@ · %lld 个进行中的项目", count, todayText(now), count));
    m_emptyTitle->setText(L("还没有项目"));
    m_emptyHint->setText(L("前往项目库，新建你的第一个项目。"));
    m_continueTitle->setText(L("继续上次"));
    m_recentTitle->setText(L("最近项目"));
    static_cast<ui::GhostButton *>(m_viewAll)->setLabel(L("查看全部"), Theme::font(13, QFont::Medium),
                                                        ui::Palette::secondary);
}

void HomeView::refreshFigures()
{
    const QList<model::Project *> &sorted = m_controller->sortedProjects();
    const bool empty = sorted.isEmpty();
    m_empty->setVisible(empty);
    m_full->setVisible(!empty);
    const qint64 count = m_controller->projectCount();
    // The header's greeting and date are of the same moment.
    const QDateTime now = m_controller->now();
    m_greeting->setText(greetingText(now) + QStringLiteral(" 👋"));
    m_dateLine->setText(Ln("%@ · %lld 个进行中的项目", count, todayText(now), count));
    // first() must not be called on an empty list, so the continue card is given null instead.
    m_continue->setProject(empty ? nullptr : sorted.first(), now);
    const QList<model::Project *> recent = sorted.mid(0, recentCount);
    // The cards are kept and pointed at the projects in their new order;
    // only a change of their number changes the grid.
    const qsizetype before = m_cards.size();
    // Going from six projects to four deletes the last two cards, which also takes them out of the
    // grid; the first four are then pointed at the new projects.
    while (m_cards.size() > recent.size())
        delete m_cards.takeLast();
    for (qsizetype i = 0; i < recent.size(); ++i) {
        if (i < m_cards.size()) {
            m_cards.at(i)->setProject(recent.at(i));
            continue;
        }
        auto *card = new ProjectCard(recent.at(i), [this](model::Project *p) {
            if (m_callbacks.onOpen)
                m_callbacks.onOpen(p);
        }, m_full);
        // Three to a row: index 4 lands in row 1, column 1. Cards are added and removed only at
        // the end, so the kept ones stay in the right cells.
        m_grid->addWidget(card, int(i / 3), int(i % 3));
        m_cards.append(card);
    }
    sizeCards();
    // Removing a card changes no other card's height, so sizeCards() alone would not ask for a new
    // fit.
    if (m_cards.size() != before)
        fitPage();
    // The fit asked for above is still queued at this point, so the page's minimum height may
    // change after this signal.
    Q_EMIT refreshed();
}

void HomeView::fitPage()
{
    // Child layouts that changed after the page's layout last ran do not
    // always reach it: the page's content is given its new minimum here.
    if (m_fitPending)
        return;
    // Requests made before the timer fires share one pass. The timer is bound to this view, so it
    // is dropped if the view is destroyed first.
    m_fitPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the layout work, so a request arriving during it queues another pass
        // instead of being lost.
        m_fitPending = false;
        QWidget *content = m_page->widget();
        // invalidate() discards the cached sizes and activate() lays the content out again; only
        // then is the minimum current. Setting it afresh lets the page shrink as well as grow.
        content->layout()->invalidate();
        content->layout()->activate();
        content->setMinimumHeight(content->layout()->minimumSize().height());
    });
}

void HomeView::sizeCards()
{
    // A card's height follows its column's width (a 16:9 cover over the
    // texts); the columns share the main column, at most 1,100 pt wide.
    const int column = std::min(1100, std::max(0, width() - 80));
    // The two 18s are the grid's gaps. A view 1180 wide gives a column of 1100 and cards of (1100
    // - 36) / 3 = 354. A very narrow view would give a negative width, hence the floor of 10.
    const int cardWidth = std::max(10, (column - 2 * 18) / 3);
    bool changed = false;
    for (ProjectCard *c : std::as_const(m_cards)) {
        const int h = c->heightForWidth(cardWidth);
        // Both limits are compared because a new card has no fixed height yet. Cards already at
        // the right height are left alone, so a resize that changes nothing queues no fit.
        if (c->minimumHeight() != h || c->maximumHeight() != h) {
            c->setFixedHeight(h);
            changed = true;
        }
    }
    if (changed)
        fitPage();
}

void HomeView::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    sizeCards();
}

void HomeView::refreshDays()
{
    const QList<model::ShootDay *> &days = m_controller->upcomingDays();
    if (days.isEmpty()) {
        // The list keeps its former rows here; the card merely shows the text in their place.
        m_upcomingCard->setEmptyText("暂无即将拍摄的安排");
    } else {
        m_days->setDays(days);
        m_upcomingCard->setBody(m_dayScroll);
    }
    fitPage();
    Q_EMIT refreshed();
}

void HomeView::refreshMentions()
{
    const QList<MentionRow> visible = m_controller->visibleMentions();
    if (visible.isEmpty()) {
        m_mentionsCard->setEmptyText("暂时没有人 @ 你");
    } else {
        m_mentions->setRows(visible);
        m_mentionsCard->setBody(m_mentions);
    }
    // Unlike the other two refreshes, this one does not emit refreshed().
    fitPage();
}

void HomeView::openMention(const MentionRow &row)
{
    const MentionRow copy = row; // the rows are replaced below
    // Marking comes before the callback, which may lead away from the page, and happens even when
    // no callback is set.
    m_controller->markMentionHandled(copy);
    if (m_callbacks.onOpenMention)
        m_callbacks.onOpenMention(copy.project_id, copy.shot_id);
}

void HomeView::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Time may have passed while the page was hidden, so the greeting and date are worked out
    // again at each show.
    refreshHeader();
    // The window restored after being minimized, or mapped after its first
    // show: the page is still the one shown, with the mentions it has.
    if (!e->spontaneous())
        m_controller->startShowing();
}

void HomeView::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    // Minimized, the page stays the one shown (its load goes on).
    if (!e->spontaneous())
        m_controller->stopShowing();
}

void HomeView::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange) {
        // The labels hold finished texts, so a new language reaches them only by setting them
        // again. The fits requested by these calls collapse into one.
        refreshHeader();
        refreshFigures();
        refreshDays();
        refreshMentions();
    }
    QWidget::changeEvent(e);
}

void HomeView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::background());
}

} // namespace home

#include "moc_HomeView.cpp"
