#include "projects/widgets/ProjectLibrary.h"

#include "foundation/Localization.h"
#include "media/widgets/AvatarViews.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "model/Team.h"
#include "projects/widgets/ProjectCard.h"
#include "store/Store.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Paint.h"
#include "ui/theme/PlainButton.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace ui;
using foundation::L;
using model::Project;
using model::Team;

namespace projects {

namespace {

constexpr int kInset = 40;
constexpr int kHeaderTop = kInset - 11; // the header block sits 11 higher
constexpr int kHeaderRowHeight = 46;
constexpr int kSubtitleHeight = 28;
constexpr int kGridTop = kHeaderTop + kHeaderRowHeight + 7 + kSubtitleHeight + 32;
constexpr int kBottomInset = 48;
constexpr int kMenuWidth = 300;
constexpr QPoint kMenuOrigin{40, 81};
constexpr int kMenuShadowMargin = 16;

QPixmap catIllustration()
{
    static const QPixmap pm(QStringLiteral(":/resources/images/cat-photo.png"));
    return pm;
}

// The workspace switcher: the avatar, the title and a chevron that turns
// while the menu is open.
class WorkspaceSwitcher : public QAbstractButton
{
public:
    WorkspaceSwitcher(ProjectLibraryController *controller, std::function<QImage()> avatar, QWidget *parent)
        : QAbstractButton(parent), m_controller(controller), m_avatar(std::move(avatar))
    {
        setObjectName(QStringLiteral("workspaceSwitcher"));
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        m_turn = new QVariantAnimation(this);
        m_turn->setDuration(180);
        m_turn->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_angle = v.toReal();
            update();
        });
        connect(this, &QAbstractButton::clicked, controller, &ProjectLibraryController::toggleWorkspaceMenu);
        reload();
    }

    void reload()
    {
        const Team *team = m_controller->activeTeam();
        delete m_monogram;
        m_monogram = nullptr;
        if (team) {
            m_monogram = new media::TeamMonogram(team->name(), 36, team->avatarPath(), this);
            m_monogram->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_monogram->setGeometry(5, 5, 36, 36);
            m_monogram->show();
        }
        updateGeometry();
        update();
    }

    void menuShown(bool open)
    {
        m_turn->stop();
        m_turn->setStartValue(m_angle);
        m_turn->setEndValue(open ? 180.0 : 0.0);
        m_turn->start();
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF fm(titleFont());
        return QSize(int(5 + 36 + 11 + fm.horizontalAdvance(m_controller->workspaceTitle()) + 5 + 13 + 12 + 1),
                     kHeaderRowHeight);
    }
    bool isHovered() const { return m_hover; }

protected:
    static QFont titleFont() { return Theme::font(20, QFont::DemiBold, -0.5); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_hover || m_controller->showWorkspaceMenu()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::fill());
            p.drawPath(Paint::roundedRect(QRectF(rect()), 16));
        }
        if (!m_monogram) {
            const QString name = m_controller->accountName().trimmed();
            const QString letter = name.isEmpty() ? QString() : name.left(1).toUpper();
            paintPersonalAvatar(p, QRectF(5, 5, 36, 36), m_avatar ? m_avatar() : QImage(), letter, 15);
        }
        const QFont font = titleFont();
        const QFontMetricsF fm(font);
        const QString title = m_controller->workspaceTitle();
        const qreal x = 5 + 36 + 11;
        p.setFont(font);
        p.setPen(Theme::ink());
        p.drawText(QRectF(x, 0, fm.horizontalAdvance(title) + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        const QRectF chevron(x + fm.horizontalAdvance(title) + 5, (height() - 13) / 2.0 + 1, 13, 13);
        p.save();
        p.translate(chevron.center());
        p.rotate(m_angle);
        Symbols::paint(&p, QRectF(-6.5, -6.5, 13, 13), QStringLiteral("chevron.down"), 13, Theme::muted());
        p.restore();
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

private:
    ProjectLibraryController *m_controller;
    std::function<QImage()> m_avatar;
    QWidget *m_monogram = nullptr;
    QVariantAnimation *m_turn;
    qreal m_angle = 0;
    bool m_hover = false;
};

// "新建项目": plus and title on the accent.
class NewProjectButton : public QAbstractButton
{
public:
    explicit NewProjectButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("newProject"));
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(Theme::font(13, QFont::Medium, -0.1));
        return QSize(int(18 + 13 + 6 + fm.horizontalAdvance(L("新建项目")) + 18 + 1), int(fm.height() + 18));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent());
        p.drawPath(Paint::roundedRect(QRectF(rect()), 8));
        const QFont font = Theme::font(13, QFont::Medium, -0.1);
        const QFontMetricsF fm(font);
        const QString title = L("新建项目");
        const qreal total = 13 + 6 + fm.horizontalAdvance(title);
        const qreal x = (width() - total) / 2;
        Symbols::paint(&p, QRectF(x, (height() - 13) / 2.0, 13, 13), QStringLiteral("plus"), 13, Theme::onAccent());
        p.setFont(font);
        p.setPen(Theme::onAccent());
        p.drawText(QRectF(x + 19, 0, total, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    }
};

// The "+N" circle after the member stack.
class MoreMembers : public QWidget
{
public:
    MoreMembers(int count, QWidget *parent) : QWidget(parent), m_count(count) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::fillStrong());
        p.drawEllipse(QRectF(rect()));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Theme::background(), 2));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        p.setFont(Theme::font(11, QFont::Medium));
        p.setPen(Theme::muted());
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("+%1").arg(m_count));
    }

private:
    int m_count;
};

} // namespace

// ---------------------------------------------------------------- menu

class WorkspaceMenuPanel : public QWidget
{
public:
    WorkspaceMenuPanel(ProjectLibraryController *controller, std::function<QImage()> avatar, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("workspaceMenu"));
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(kMenuShadowMargin + 6, kMenuShadowMargin + 6, kMenuShadowMargin + 6,
                              kMenuShadowMargin + 6);
        v->setSpacing(0);
        m_rows = controller->workspaceRows();
        for (const ProjectLibraryController::WorkspaceRow &row : std::as_const(m_rows)) {
            const QString id = row.workspaceId;
            v->addWidget(new WorkspaceMenuRow(row, row.isPersonal && avatar ? avatar() : QImage(),
                                              [controller, id] { controller->chooseWorkspace(id); }, this));
        }
        v->addSpacing(11); // the divider, 5 above and below
        v->addWidget(new WorkspaceCreateRow([controller] { controller->chooseCreateTeam(); }, this));
        setFixedWidth(kMenuWidth + 2 * kMenuShadowMargin);
        setFixedHeight(v->sizeHint().height());
    }
    QRect cardRect() const { return rect().adjusted(kMenuShadowMargin, kMenuShadowMargin, -kMenuShadowMargin,
                                                    -kMenuShadowMargin); }
    // The rows as the panel shows them.
    const QList<ProjectLibraryController::WorkspaceRow> &rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF card(cardRect());
        Paint::softShadow(&p, card, 12, QColor(0, 0, 0, int(255 * 0.10)), 12, QPointF(0, 8));
        Paint::softShadow(&p, card, 12, QColor(0, 0, 0, int(255 * 0.05)), 1.5, QPointF(0, 1));
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::card());
        p.drawPath(Paint::roundedRect(card, 12));
        // The divider above the create row.
        const QWidget *create = findChild<WorkspaceCreateRow *>();
        if (create) {
            const qreal y = create->geometry().top() - 5.5;
            p.fillRect(QRectF(card.left() + 6 + 4, y - 0.5, card.width() - 12 - 8, 1), Theme::border());
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Theme::border(), 0.5));
        p.drawPath(Paint::roundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), 11.75));
    }

private:
    QList<ProjectLibraryController::WorkspaceRow> m_rows;
};

// The layer between the page and the open menu: every click on it only
// closes the menu.
class MenuLayer : public QWidget
{
public:
    MenuLayer(ProjectLibraryController *controller, QWidget *parent) : QWidget(parent), m_controller(controller)
    {
        setObjectName(QStringLiteral("workspaceMenuLayer"));
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        e->accept();
        m_controller->closeWorkspaceMenu();
    }
    void mouseReleaseEvent(QMouseEvent *e) override { e->accept(); }

private:
    ProjectLibraryController *m_controller;
};

// ---------------------------------------------------------------- page

class LibraryPage : public QWidget
{
public:
    LibraryPage(ProjectLibraryController *controller, std::function<QImage()> avatar, QWidget *parent)
        : QWidget(parent), m_controller(controller), m_avatar(std::move(avatar))
    {
        setObjectName(QStringLiteral("libraryPage"));
        m_switcher = new WorkspaceSwitcher(controller, m_avatar, this);
        m_gear = new GhostButton(this);
        m_gear->setObjectName(QStringLiteral("teamSettingsButton"));
        m_gear->setSymbol(QStringLiteral("gearshape"), 15, Palette::secondary);
        m_gear->setFixedSize(32, 32);
        connect(m_gear, &QAbstractButton::clicked, controller, &ProjectLibraryController::teamSettings);
        m_link = new GhostButton(this);
        m_link->setObjectName(QStringLiteral("joinProjectButton"));
        m_link->setSymbol(QStringLiteral("link"), 15, Palette::secondary);
        m_link->setFixedSize(32, 32);
        connect(m_link, &QAbstractButton::clicked, controller, &ProjectLibraryController::joinProject);
        m_new = new NewProjectButton(this);
        connect(m_new, &QAbstractButton::clicked, controller, &ProjectLibraryController::newProject);
        m_manage = new PlainButton([] { return L("管理成员"); }, Theme::font(13, QFont::Medium), Palette::muted, this);
        m_manage->setObjectName(QStringLiteral("manageMembersButton"));
        m_manage->setPadding(QMargins(4, 0, 0, 0));
        m_manage->setCursor(Qt::PointingHandCursor);
        connect(m_manage, &QAbstractButton::clicked, controller, &ProjectLibraryController::manageMembers);
        m_tile = new NewProjectTile(this);
        connect(m_tile, &QAbstractButton::clicked, controller, &ProjectLibraryController::newProject);
        retranslate();
        reload();
    }

    WorkspaceSwitcher *switcher() const { return m_switcher; }
    NewProjectTile *tile() const { return m_tile; }
    const QHash<int, ProjectCard *> &cards() const { return m_cards; }
    int columns() const { return m_columns; }
    int cellWidth() const { return m_cellWidth; }
    bool emptyShown() const { return m_projects.isEmpty(); }

    void retranslate()
    {
        m_gear->setToolTip(L("团队设置"));
        m_link->setToolTip(L("加入项目"));
        update();
    }

    void reload()
    {
        m_projects.clear();
        for (Project *p : m_controller->projects())
            m_projects.append(p);
        m_switcher->reload();
        // The member stack follows the team.
        qDeleteAll(m_stack);
        m_stack.clear();
        const bool team = m_controller->activeTeam();
        if (team) {
            for (const QString &name : m_controller->memberStackNames())
                m_stack << new media::MemberAvatar(name, 22, this);
            if (const int rest = m_controller->memberStackRest())
                m_stack << new MoreMembers(rest, this);
            for (QWidget *w : std::as_const(m_stack)) {
                w->setAttribute(Qt::WA_TransparentForMouseEvents);
                w->show();
            }
        }
        m_gear->setVisible(team);
        m_manage->setVisible(team);
        dropCards();
        relayout(width());
    }

    void relayout(int w)
    {
        if (w <= 0)
            return;
        const int contentW = w - 2 * kInset;
        // Header row: switcher, spacer, gear, link, new.
        const QSize sw = m_switcher->sizeHint();
        const int rowMid = kHeaderTop + kHeaderRowHeight / 2;
        const QSize nw = m_new->sizeHint();
        int right = kInset + contentW;
        m_new->setGeometry(right - nw.width(), rowMid - nw.height() / 2, nw.width(), nw.height());
        right -= nw.width() + 12;
        m_link->move(right - 32, rowMid - 16);
        right -= 32 + 12;
        // (isHidden, not isVisible: a page laid out while it is not shown
        // must still place what it will show.)
        if (!m_gear->isHidden()) {
            m_gear->move(right - 32, rowMid - 16);
            right -= 32 + 12;
        }
        m_switcher->setGeometry(kInset, kHeaderTop, qMin(sw.width(), qMax(0, right - 16 - kInset)), kHeaderRowHeight);
        // Subtitle row: text, member stack, "管理成员".
        const int subTop = kHeaderTop + kHeaderRowHeight + 7;
        int x = kInset + 4 + int(QFontMetricsF(Theme::font(13)).horizontalAdvance(m_controller->subtitle())) + 1;
        if (!m_stack.isEmpty()) {
            x += 8 + 2;
            for (QWidget *a : std::as_const(m_stack)) {
                a->setGeometry(x, subTop + (kSubtitleHeight - 22) / 2, 22, 22);
                a->raise();
                x += 22 - 7;
            }
            x += 7;
        }
        if (!m_manage->isHidden()) {
            const QSize ms = m_manage->sizeHint();
            m_manage->setGeometry(x + 8, subTop + (kSubtitleHeight - ms.height()) / 2, ms.width(), ms.height());
        }
        // Grid.
        const auto [cols, cell] = ProjectLibrary::gridColumns(contentW);
        m_columns = cols;
        m_cellWidth = cell;
        m_cellHeight = ProjectCard::heightForWidth_(cell);
        int height = kGridTop;
        if (m_projects.isEmpty()) {
            m_tile->hide();
            height = kGridTop + 120 + 88 + 18 + 60 + 40;
        } else {
            const int cells = int(m_projects.size()) + 1;
            const int rows = (cells + cols - 1) / cols;
            height = kGridTop + rows * m_cellHeight + (rows - 1) * ProjectLibrary::spacing + kBottomInset;
            m_tile->setGeometry(cellRect(int(m_projects.size())));
            m_tile->show();
        }
        setFixedHeight(height);
        dropCards();
        updateVisible();
        update();
    }

    QRect cellRect(int index) const
    {
        const int row = index / qMax(1, m_columns), col = index % qMax(1, m_columns);
        return QRect(kInset + col * (m_cellWidth + ProjectLibrary::spacing),
                     kGridTop + row * (m_cellHeight + ProjectLibrary::spacing), m_cellWidth, m_cellHeight);
    }

    // Makes the cards of the rows in view (and one row around them) and
    // drops the others.
    void updateVisible()
    {
        if (m_projects.isEmpty() || m_columns <= 0)
            return;
        // Before the first scroll report: the first screen.
        const QRect view = m_viewport.isValid() ? m_viewport : QRect(0, 0, width(), 900);
        const QRect want = view.adjusted(0, -m_cellHeight, 0, m_cellHeight);
        const int rowStep = m_cellHeight + ProjectLibrary::spacing;
        const int firstRow = qMax(0, (want.top() - kGridTop) / rowStep);
        const int lastRow = qMax(firstRow, (want.bottom() - kGridTop) / rowStep);
        const int first = firstRow * m_columns;
        const int last = qMin(int(m_projects.size()) - 1, (lastRow + 1) * m_columns - 1);
        for (auto it = m_cards.begin(); it != m_cards.end();) {
            if (it.key() < first || it.key() > last || !it.value()->project()) {
                retire(it.value());
                it = m_cards.erase(it);
            } else {
                ++it;
            }
        }
        for (int i = first; i <= last; ++i) {
            if (m_cards.contains(i) || !m_projects.at(i))
                continue;
            ProjectCard *card;
            if (!m_spare.isEmpty()) {
                // A card that scrolled out of view shows the new project.
                card = m_spare.takeLast();
                card->setCoverPlaying(cellRect(i).intersects(view));
                card->setProject(m_projects.at(i));
            } else {
                card = new ProjectCard(m_projects.at(i), m_controller, this);
                connect(card, &ProjectCard::hoverChanged, this,
                        [this, card] { update(card->geometry().adjusted(-16, -16, 16, 20)); });
            }
            card->setGeometry(cellRect(i));
            card->show();
            m_cards.insert(i, card);
            // Cards made for the rows next to the view draw their image
            // while the page is idle, before they scroll in.
            if (!card->geometry().intersects(view))
                QTimer::singleShot(0, card, [card] { card->prepareFace(); });
        }
        // GIF covers play only on the cards in view.
        for (ProjectCard *card : std::as_const(m_cards))
            card->setCoverPlaying(card->geometry().intersects(view));
    }

    void setViewport(const QRect &r)
    {
        m_viewport = r;
        updateVisible();
    }

    ProjectCard *cardFor(const Project *p) const
    {
        for (ProjectCard *c : m_cards)
            if (c->project() == p)
                return c;
        return nullptr;
    }

protected:
    void changeEvent(QEvent *e) override
    {
        QWidget::changeEvent(e);
        if (e->type() == QEvent::LanguageChange)
            retranslate();
    }
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        p.fillRect(e->rect(), Theme::background());
        p.setRenderHint(QPainter::Antialiasing);
        // Subtitle text.
        const int subTop = kHeaderTop + kHeaderRowHeight + 7;
        p.setFont(Theme::font(13));
        p.setPen(Theme::muted());
        p.drawText(QRect(kInset + 4, subTop, width() - 2 * kInset, kSubtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   m_controller->subtitle());
        // Hover shadows of the cards.
        for (ProjectCard *c : m_cards) {
            if (c->hoverLevel() <= 0)
                continue;
            Paint::softShadow(&p, QRectF(c->geometry()), 12, QColor(0, 0, 0, int(255 * 0.08 * c->hoverLevel())), 10,
                              QPointF(0, 4));
        }
        if (m_projects.isEmpty())
            paintEmptyState(p);
    }

    void paintEmptyState(QPainter &p)
    {
        qreal y = kGridTop + 120;
        const QPixmap cat = catIllustration();
        if (!cat.isNull()) {
            const QSize s = cat.size().scaled(88, 88, Qt::KeepAspectRatio);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawPixmap(QRectF((width() - s.width()) / 2.0, y, s.width(), s.height()), cat, QRectF(cat.rect()));
            y += s.height() + 18;
        }
        const QFont title = Theme::font(15);
        p.setFont(title);
        p.setPen(Theme::muted());
        const qreal th = QFontMetricsF(title).height();
        p.drawText(QRectF(0, y, width(), th), Qt::AlignCenter, m_controller->emptyTitle());
        if (const auto hint = m_controller->emptyHint()) {
            y += th + 10;
            const QFont small = Theme::font(13);
            p.setFont(small);
            p.drawText(QRectF(0, y, width(), QFontMetricsF(small).height()), Qt::AlignCenter, *hint);
        }
    }

    void resizeEvent(QResizeEvent *e) override
    {
        if (e->oldSize().width() != width())
            relayout(width());
    }

private:
    void dropCards()
    {
        for (ProjectCard *card : std::as_const(m_cards))
            retire(card);
        m_cards.clear();
    }

    // Cards out of view are kept for reuse, hidden and without a project.
    void retire(ProjectCard *card)
    {
        card->hide();
        card->setProject(nullptr);
        card->releaseFace();
        m_spare.append(card);
    }

    ProjectLibraryController *m_controller;
    std::function<QImage()> m_avatar;
    WorkspaceSwitcher *m_switcher;
    GhostButton *m_gear;
    GhostButton *m_link;
    NewProjectButton *m_new;
    PlainButton *m_manage;
    NewProjectTile *m_tile;
    QList<QWidget *> m_stack;
    QList<QPointer<Project>> m_projects;
    QHash<int, ProjectCard *> m_cards;
    QList<ProjectCard *> m_spare;
    QRect m_viewport;
    int m_columns = 1;
    int m_cellWidth = ProjectLibrary::minCellWidth;
    int m_cellHeight = 0;
};

// ---------------------------------------------------------------- library

ProjectLibrary::ProjectLibrary(Inputs inputs, Callbacks callbacks, std::function<QImage()> accountAvatar,
                               QWidget *parent)
    : QWidget(parent), m_avatar(std::move(accountAvatar))
{
    setObjectName(QStringLiteral("projectLibrary"));
    m_controller = new ProjectLibraryController(std::move(inputs), std::move(callbacks), this);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_page = new LibraryPage(m_controller, m_avatar, m_scroll);
    m_scroll->setWidget(m_page);
    m_scroll->viewport()->setAutoFillBackground(false);
    OverlayScrollers::apply(m_scroll);
    // The viewport gets its final size only once the scroll area is laid
    // out (after the library's own first resize when it is shown): the
    // grid follows the viewport, not the library.
    m_scroll->viewport()->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        m_page->setViewport(QRect(0, value, m_scroll->viewport()->width(), m_scroll->viewport()->height()));
    });
    m_layer = new MenuLayer(m_controller, this);
    m_layer->hide();
    connect(m_controller, &ProjectLibraryController::changed, this, &ProjectLibrary::syncMenu);
    reload();
}

ProjectLibrary::~ProjectLibrary() = default;

std::pair<int, int> ProjectLibrary::gridColumns(int width)
{
    const int cols = qMax(1, (width + spacing) / (minCellWidth + spacing));
    const int cell = qBound(minCellWidth, (width - spacing * (cols - 1)) / cols, maxCellWidth);
    return {cols, cell};
}

int ProjectLibrary::columns() const
{
    return m_page->columns();
}

int ProjectLibrary::cellWidth() const
{
    return m_page->cellWidth();
}

QList<ProjectCard *> ProjectLibrary::cards() const
{
    QList<int> keys = m_page->cards().keys();
    std::sort(keys.begin(), keys.end());
    QList<ProjectCard *> out;
    for (int k : keys)
        out << m_page->cards().value(k);
    return out;
}

ProjectCard *ProjectLibrary::cardFor(const Project *project) const
{
    return m_page->cardFor(project);
}

QWidget *ProjectLibrary::newProjectTile() const
{
    return m_page->tile()->isVisible() ? m_page->tile() : nullptr;
}

QWidget *ProjectLibrary::switcher() const
{
    return m_page->switcher();
}

QWidget *ProjectLibrary::workspaceMenu() const
{
    return m_panel;
}

bool ProjectLibrary::isShowingEmptyState() const
{
    return m_page->emptyShown();
}

QImage ProjectLibrary::accountAvatar() const
{
    return m_avatar ? m_avatar() : QImage();
}

void ProjectLibrary::reload()
{
    const QList<Project *> projects = m_controller->projects();
    if (!projects.isEmpty() && projects.first())
        watchStore(projects.first()->store());
    m_page->reload();
    // An open menu shows the workspaces as they are now (the teams of the
    // first pull, a team joined or gone, new counts); it stays open.
    if (m_panel && m_panel->rows() != m_controller->workspaceRows()) {
        QWidget *old = m_panel;
        m_panel = new WorkspaceMenuPanel(m_controller, m_avatar, this);
        old->hide();
        old->deleteLater();
        m_panel->show();
        m_panel->raise();
    }
    layoutOverlays();
}

void ProjectLibrary::watchStore(store::Store *store)
{
    if (m_watched == store || !store)
        return;
    if (m_watched)
        disconnect(m_watched, nullptr, this, nullptr);
    m_watched = store;
    // A shot's status, images or order change its project's card (progress,
    // cover); the page's list itself is rebuilt by reload().
    connect(store, &store::Store::rowChanged, this, [this](store::PersistentModel *o, int) {
        if (&o->entity() == &model::Shot::staticEntity())
            shotRowsChanged({o});
    });
    auto rows = [this](const store::StoreEntity *e, const QList<store::PersistentModel *> &objects) {
        if (e == &model::Shot::staticEntity())
            shotRowsChanged(objects);
    };
    connect(store, &store::Store::rowsInserted, this, rows);
    connect(store, &store::Store::rowsRemoved, this, rows);
}

void ProjectLibrary::shotRowsChanged(const QList<store::PersistentModel *> &shots)
{
    QSet<ProjectCard *> touched;
    for (store::PersistentModel *o : shots) {
        const auto *shot = static_cast<model::Shot *>(o);
        if (ProjectCard *c = shot->project() ? m_page->cardFor(shot->project()) : nullptr)
            touched.insert(c);
    }
    for (ProjectCard *c : std::as_const(touched))
        c->refresh();
}

void ProjectLibrary::syncMenu()
{
    const bool open = m_controller->showWorkspaceMenu();
    m_page->switcher()->update();
    if (open == bool(m_panel))
        return;
    m_page->switcher()->menuShown(open);
    if (open) {
        m_panel = new WorkspaceMenuPanel(m_controller, m_avatar, this);
        auto *fade = new QGraphicsOpacityEffect(m_panel);
        m_panel->setGraphicsEffect(fade);
        auto *anim = new QPropertyAnimation(fade, "opacity", m_panel);
        anim->setDuration(140);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        connect(anim, &QPropertyAnimation::finished, m_panel, [panel = m_panel] { panel->setGraphicsEffect(nullptr); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
        m_layer->show();
        m_layer->raise();
        m_panel->show();
        m_panel->raise();
    } else {
        m_layer->hide();
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    layoutOverlays();
}

void ProjectLibrary::layoutOverlays()
{
    m_scroll->setGeometry(rect());
    m_page->setFixedWidth(m_scroll->viewport()->width());
    m_page->setViewport(QRect(0, m_scroll->verticalScrollBar()->value(), m_scroll->viewport()->width(),
                              m_scroll->viewport()->height()));
    m_layer->setGeometry(rect());
    if (m_panel)
        m_panel->move(kMenuOrigin.x() - kMenuShadowMargin, kMenuOrigin.y() - kMenuShadowMargin);
}

void ProjectLibrary::resizeEvent(QResizeEvent *)
{
    layoutOverlays();
}

bool ProjectLibrary::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        m_page->setFixedWidth(m_scroll->viewport()->width());
        m_page->setViewport(QRect(0, m_scroll->verticalScrollBar()->value(), m_scroll->viewport()->width(),
                                  m_scroll->viewport()->height()));
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectLibrary::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange)
        reload();
}

} // namespace projects

#include "moc_ProjectLibrary.cpp"
