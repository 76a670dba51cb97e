/*
 * Shows the workspace of one project: a header with mode tabs and add-shot button, a toolbar laid
 * over the header's end, and one view for the current mode. Input goes to the ShotAreaController,
 * and the widgets follow its signals: rebuildModeView() swaps the view, the sync functions bring
 * buttons, popovers and batch bar in line. Popovers, sheets and alerts are tied both ways, so
 * closing one on screen also resets the controller's state. Header and toolbar share one row, so
 * syncHeader() fits them together, again after resizes and changes of language.
 */
#include "workspace/widgets/ShotArea.h"
#include "ui/controls/FileDialogFolder.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "media/widgets/ImageLightbox.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/Shot.h"
#include "shootdays/callsheet/CallSheetController.h"
#include "shootdays/callsheet/widgets/CallSheetView.h"
#include "shootdays/schedule/widgets/ScheduleView.h"
#include "shots/board/CardTexts.h"
#include "shots/board/ShotCardExport.h"
#include "shots/board/widgets/BoardKit.h"
#include "shots/board/widgets/ShotBoard.h"
#include "shots/columns/ShotBatchController.h"
#include "shots/columns/ShotFilterController.h"
#include "shots/columns/widgets/BatchBar.h"
#include "shots/columns/widgets/ColumnsPicker.h"
#include "shots/columns/widgets/FilterPanel.h"
#include "shots/editing/ShotFieldBinding.h"
#include "shots/widgets/SelectOptionsEditor.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Popover.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>
#include <QVariantAnimation>
#include <QVBoxLayout>

using foundation::L;
using foundation::Lf;
using model::Shot;
using Mode = workspace::AuthoringMode;
using shots::board::boardFont;
using shots::board::CustomColumnsController;
using shots::board::ensureBoardSymbols;
using shots::board::ShotBoard;
using shots::board::ShotCardExporter;
using shots::board::toMenuEntries;
using shots::editing::ShotFieldBinding;
using shots::editing::TextField;
namespace columns = shots::columns;

namespace workspace {

namespace {

// The factory lives in a function-local static, so it exists from its first use. Until
// setTableFactory() stores one, it is empty and rebuildModeView() takes TableStandIn.
ShotArea::TableFactory &tableFactory()
{
    static ShotArea::TableFactory f;
    return f;
}

ShotArea::IdeaBoardFactory &ideaBoardFactory()
{
    static ShotArea::IdeaBoardFactory f;
    return f;
}

// Idea-board mode without a board view (no web pages in this build): the
// page's colour only.
class IdeaBoardStandIn : public QWidget
{
public:
    explicit IdeaBoardStandIn(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), ui::Theme::background());
    }
};

// A toolbar or header label: symbol (12 pt medium) and title (13 pt medium)
// 5 pt apart.
class ToolbarLabel : public QWidget
{
public:
    ToolbarLabel(const QString &symbol, const QString &title, QWidget *parent)
        : QWidget(parent), m_symbol(symbol), m_title(title)
    {
        // The label covers part of its button; with this attribute, clicks on it go to the button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setActive(bool active)
    {
        m_active = active;
        update();
    }
    void setColors(std::function<QColor(bool)> color) { m_color = std::move(color); }
    // Symbol only (the header is short of room); the title stays the tooltip.
    void setCompact(bool compact)
    {
        // fitHeader() may call this several times in one fit. An unchanged value ends here, so it
        // causes no further layout request.
        if (compact == m_compact)
            return;
        m_compact = compact;
        updateGeometry();
        update();
    }
    bool isCompact() const { return m_compact; }
    // m_title holds the untranslated key and is looked up at each use, so the label needs no new
    // text when the language changes.
    QString title() const { return L(m_title); }
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(boardFont(13, QFont::Medium));
        // The width is the symbol's box plus, unless compact, the 5 pt gap and the title. With a
        // box of 15 and a title 26.4 wide this is 15 + 5 + 26.4 = 46.4, rounded up to 47 so that
        // the last glyph is not cut.
        const double text = m_compact ? 0 : 5 + fm.horizontalAdvance(L(m_title));
        return QSize(int(std::ceil(ui::Symbols::boxSide(12) + text)), int(std::ceil(fm.height())));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor c = m_color ? m_color(m_active) : (m_active ? ui::Theme::ink() : ui::Theme::secondary());
        const double s = ui::Symbols::boxSide(12);
        ui::Symbols::paint(&p, QRectF(0, 0, s, height()), m_symbol, 12, c);
        if (m_compact)
            return;
        p.setFont(boardFont(13, QFont::Medium));
        p.setPen(c);
        // The rectangle keeps the full widget width though it starts after the symbol, so it runs
        // past the right edge; with left alignment this does not move the text.
        p.drawText(QRectF(s + 5, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, L(m_title));
    }
    void changeEvent(QEvent *e) override
    {
        // The translated title has another width, so the layout has to ask for sizeHint() again.
        if (e->type() == QEvent::LanguageChange)
            updateGeometry();
        QWidget::changeEvent(e);
    }

private:
    QString m_symbol;
    QString m_title;
    bool m_compact = false;
    bool m_active = false;
    std::function<QColor(bool)> m_color;
};

// "加镜头": the header's primary button.
class AddShotButton : public QAbstractButton
{
public:
    explicit AddShotButton(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // This is the text of the moment; ShotArea::changeEvent() sets it again for a new
        // language.
        setToolTip(L("加镜头"));
    }
    // The "+" alone (the header is short of room); the title stays the tooltip.
    void setCompact(bool compact)
    {
        if (compact == m_compact)
            return;
        m_compact = compact;
        updateGeometry();
        update();
    }
    bool isCompact() const { return m_compact; }
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(boardFont(13, QFont::Medium));
        const double text = m_compact ? 0 : 5 + fm.horizontalAdvance(L("加镜头"));
        // 22 is the padding of 11 on both sides, the same 11 at which paintEvent() puts the
        // symbol; the 10 added to the font height gives 5 above and 5 below.
        return QSize(int(std::ceil(22 + ui::Symbols::boxSide(12) + text)), int(std::ceil(fm.height() + 10)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::Theme::accent());
        p.drawPath(ui::Paint::roundedRect(QRectF(rect()), 8));
        const double s = ui::Symbols::boxSide(12);
        ui::Symbols::paint(&p, QRectF(11, 0, s, height()), QStringLiteral("plus"), 12, ui::Theme::onAccent());
        if (m_compact)
            return;
        p.setFont(boardFont(13, QFont::Medium));
        p.setPen(ui::Theme::onAccent());
        p.drawText(QRectF(11 + s + 5, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, L("加镜头"));
    }
    void changeEvent(QEvent *e) override
    {
        if (e->type() == QEvent::LanguageChange)
            updateGeometry();
        QAbstractButton::changeEvent(e);
    }

private:
    bool m_compact = false;
};

// The table card: rounded 12, an inner border of Theme.border at 0.78.
class TableFrame : public QWidget
{
public:
    explicit TableFrame(QWidget *parent) : QWidget(parent) {}
    // The table inside the card, set by rebuildModeView(). It may be null until then, which
    // resizeEvent() allows for.
    QWidget *inner = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The card keeps 16 free on both sides, 8 above and 16 below. resizeEvent() must use the
        // same insets: a frame of 800 × 600 gives card and table 768 × 576 at (16, 8).
        const QRectF r = QRectF(rect()).adjusted(16, 8, -16, -16);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::Theme::card());
        p.drawPath(ui::Paint::roundedRect(r, 12));
    }
    void resizeEvent(QResizeEvent *) override
    {
        if (inner)
            inner->setGeometry(rect().adjusted(16, 8, -16, -16));
    }
};

// Draws the card's outline as a child of the table, because a border painted by TableFrame itself
// would lie under the table. Mouse events pass through it.
class FrameBorder : public QWidget
{
public:
    explicit FrameBorder(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ui::Theme::border(0.78), 1));
        p.setBrush(Qt::NoBrush);
        // Moving in by half a pixel puts the 1 px line on whole pixels. The radius shrinks from 12
        // to 11.5 with it, so the curve stays parallel to the card's edge.
        p.drawPath(ui::Paint::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5));
    }
};

// Until the native table is wired: the filtered shots as rows of number,
// picture content and duration, edited through the field bindings, with the
// shot menu on a right click.
class TableStandIn : public QTableWidget
{
public:
    TableStandIn(ShotAreaController *area, QWidget *parent) : QTableWidget(parent), m_area(area)
    {
        setColumnCount(3);
        setHeaderLabels();
        horizontalHeader()->setStretchLastSection(false);
        horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        verticalHeader()->hide();
        setFrameShape(QFrame::NoFrame);
        setContextMenuPolicy(Qt::CustomContextMenu);
        m_menu = new ui::ContextMenuController(this);
        connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
            // rowAt() gives -1 below the last row, and the pointer is null if the shot was deleted
            // since the last reload().
            const int row = rowAt(pos.y());
            if (row < 0 || row >= m_shots.size() || !m_shots.at(row))
                return;
            m_menu->show(toMenuEntries(m_area->shotMenu(m_shots.at(row).data())), QCursor::pos());
        });
        connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
            // itemChanged also fires while reload() fills the cells. Without this guard, filling
            // the table would write the texts back to the shots and into the undo history.
            if (m_filling)
                return;
            const int row = item->row();
            if (row < 0 || row >= m_shots.size() || !m_shots.at(row))
                return;
            Shot *shot = m_shots.at(row).data();
            // By now the cell already holds the new text, so a refused edit needs reload() to
            // bring back what the shot really contains.
            if (!m_area->canEdit()) {
                m_area->deny();
                reload();
                return;
            }
            // Column 1 is the picture content, 2 the duration and 0 the shot number. These numbers
            // must match the order in setHeaderLabels() and reload().
            if (item->column() == 1)
                ShotFieldBinding::setText(item->text(), shot, m_area->context(), {}, TextField::Content,
                                          &m_area->undo());
            else if (item->column() == 2)
                ShotFieldBinding::setDurationText(item->text(), shot, m_area->context(), {}, &m_area->undo());
            else
                ShotFieldBinding::setText(item->text(), shot, m_area->context(), {}, TextField::ShotNumber,
                                          &m_area->undo());
        });
        connect(this, &QTableWidget::currentCellChanged, this, [this](int row) {
            // Changing the row count can move the current cell, so selection changes during a
            // refill are ignored and the window's selected shot stays as it is.
            if (!m_filling && row >= 0 && row < m_shots.size())
                m_area->setSelectedShot(m_shots.at(row).data());
        });
        connect(area, &ShotAreaController::shotsChanged, this, [this] { reload(); });
        connect(area, &ShotAreaController::shotAdded, this, [this](Shot *shot) {
            // The reload comes first because the new shot needs a row before its content cell can
            // be edited. If the controller's list leaves the shot out, the loop finds no match and
            // no editor opens.
            reload();
            for (int r = 0; r < m_shots.size(); ++r) {
                if (m_shots.at(r) == shot) {
                    setCurrentCell(r, 1);
                    editItem(item(r, 1));
                }
            }
        });
        reload();
    }

    // Rebuilds the rows from the controller's list. m_shots is filled in the same order as the
    // table, so a row number is an index into both; m_filling silences the edit and selection
    // handlers meanwhile.
    void reload()
    {
        m_filling = true;
        const QList<Shot *> shots = m_area->shots();
        m_shots.clear();
        setRowCount(int(shots.size()));
        for (int r = 0; r < shots.size(); ++r) {
            Shot *s = shots.at(r);
            m_shots.append(s);
            // The table takes ownership of the item and deletes the one it replaces, so repeated
            // reloads do not pile items up.
            setItem(r, 0, new QTableWidgetItem(s->shotNumber()));
            setItem(r, 1, new QTableWidgetItem(s->content()));
            setItem(r, 2, new QTableWidgetItem(ShotFieldBinding::getDurationText(s)));
        }
        m_filling = false;
    }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange) {
            setHeaderLabels();
            reload();
        }
        QTableWidget::changeEvent(event);
    }

private:
    void setHeaderLabels() { setHorizontalHeaderLabels({L("镜号"), L("画面内容"), L("时长")}); }

    ShotAreaController *m_area;
    // The shot behind each row. The menu and edit handlers test the pointer for null, since a shot
    // may be deleted before the next reload().
    QList<QPointer<Shot>> m_shots;
    ui::ContextMenuController *m_menu;
    bool m_filling = false;
};

} // namespace

// The factory counts from the next time a table view is built; a table already on screen stays.
void ShotArea::setTableFactory(TableFactory factory)
{
    tableFactory() = std::move(factory);
}

void ShotArea::setIdeaBoardFactory(IdeaBoardFactory factory)
{
    ideaBoardFactory() = std::move(factory);
}

// ---- tab bar

ModeTabBar::ModeTabBar(ShotAreaController *area, QWidget *parent) : QWidget(parent), m_area(area)
{
    setCursor(Qt::PointingHandCursor);
    m_anim = new QVariantAnimation(this);
    m_anim->setDuration(320);
    // OutBack runs a little past the target and settles back, so the pill's rectangle is for a
    // moment outside its final tab.
    m_anim->setEasingCurve(QEasingCurve::OutBack);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // The animated value is the whole rectangle, so the pill's position and width change
        // together between tabs of different widths.
        m_pill = v.toRectF();
        update();
    });
    connect(area, &ShotAreaController::modeChanged, this, [this] { follow(true); });
    follow(false);
}

int ModeTabBar::indexOf(Mode mode) const
{
    return int(authoringMode::allCases().indexOf(mode));
}

// Lays the tabs out from x = 3, each as wide as its title plus 24, with 2 between them. With
// titles 26 and 39 wide, tab 0 runs from 3 to 53, and tab 1 starts at 55 and is 63 wide. Painting,
// hit testing, the pill and sizeHint() share this function, so they cannot drift apart.
QRectF ModeTabBar::tabRect(int index) const
{
    const QFontMetricsF fm(boardFont(13, QFont::Medium, -0.1));
    double x = 3;
    const auto &modes = authoringMode::allCases();
    for (int i = 0; i < modes.size(); ++i) {
        const double w = fm.horizontalAdvance(authoringMode::title(modes.at(i))) + 24;
        if (i == index)
            return QRectF(x, 3, w, fm.height() + 10);
        x += w + 2;
    }
    // An index outside the list, such as the -1 of a failed indexOf(), ends here with a null
    // rectangle.
    return {};
}

QSize ModeTabBar::sizeHint() const
{
    // The far edges of the last tab plus 3 repeat the padding that tabRect() leaves at the left
    // and top. For a QRectF, right() and bottom() are the true edges, without the one-pixel offset
    // of QRect.
    const QRectF last = tabRect(int(authoringMode::allCases().size()) - 1);
    return QSize(int(std::ceil(last.right() + 3)), int(std::ceil(last.bottom() + 3)));
}

// Brings the pill to the tab of the controller's mode. A running animation is stopped first and
// the new one starts from where the pill stands, so quick switching does not make it jump. A null
// pill has not been placed yet and is set directly.
void ModeTabBar::follow(bool animated)
{
    const QRectF target = tabRect(indexOf(m_area->mode()));
    m_anim->stop();
    if (!animated || m_pill.isNull()) {
        m_pill = target;
        update();
        return;
    }
    m_anim->setStartValue(m_pill);
    m_anim->setEndValue(target);
    m_anim->start();
}

void ModeTabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::Theme::fillStrong());
    p.drawPath(ui::Paint::roundedRect(QRectF(rect()), 9));
    // The order makes the layers: bar, shadow, pill, then the titles on top.
    ui::Paint::softShadow(&p, m_pill, 7, QColor(0, 0, 0, 26), 1.5, QPointF(0, 0.5));
    p.setBrush(ui::Theme::card());
    p.drawPath(ui::Paint::roundedRect(m_pill, 7));
    p.setFont(boardFont(13, QFont::Medium, -0.1));
    const auto &modes = authoringMode::allCases();
    for (int i = 0; i < modes.size(); ++i) {
        // The colour follows the controller's mode and not the pill, so the new title darkens at
        // once while the pill is still on its way.
        p.setPen(modes.at(i) == m_area->mode() ? ui::Theme::ink() : ui::Theme::secondary());
        p.drawText(tabRect(i), Qt::AlignCenter, authoringMode::title(modes.at(i)));
    }
}

// Hit-tests the same rectangles that are painted; a press in the padding or in the gap between two
// tabs changes nothing. It calls selectMode() and not setMode(), so that the schedule tab can lead
// back from a shot opened there.
void ModeTabBar::mousePressEvent(QMouseEvent *event)
{
    const auto &modes = authoringMode::allCases();
    for (int i = 0; i < modes.size(); ++i) {
        if (tabRect(i).contains(event->position())) {
            m_area->selectMode(modes.at(i));
            return;
        }
    }
}

void ModeTabBar::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        updateGeometry();
        // The new titles move the tabs, so the pill is put in place without sliding from a
        // rectangle of the old language.
        follow(false);
    }
    QWidget::changeEvent(event);
}

// ---- area

ShotArea::ShotArea(ShotAreaController::Params params, ShotAreaController::Services services, QWidget *parent)
    : QWidget(parent), m_controller(std::make_unique<ShotAreaController>(std::move(params), std::move(services)))
{
    ensureBoardSymbols();
    installCardExportDialog();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader();
    column->addWidget(m_header);
    m_content = new QWidget(this);
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_content, 1);
    // Unlike the header, the toolbar joins no layout of the area: it is a plain child that
    // placeOverlays() lays over the header's right end.
    buildToolbar();
    buildAlerts();

    ShotAreaController *c = m_controller.get();
    connect(c, &ShotAreaController::modeChanged, this, [this] {
        rebuildModeView();
        // syncHeader() asks the controller whether the toolbar belongs to the mode, not the widget
        // whether it is visible, so it can run before syncToolbar() shows or hides it.
        syncHeader();
        syncToolbar();
    });
    connect(c, &ShotAreaController::sidebarVisibleChanged, this, &ShotArea::syncHeader);
    // The window becoming active again: the column layout is refreshed from
    // the backend (or a change the backend missed is pushed).
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible())
            m_controller->sceneBecameActive();
    });
    connect(c, &ShotAreaController::manageModeChanged, this, [this] {
        syncToolbar();
        syncBatchBar();
    });
    connect(c, &ShotAreaController::popoversChanged, this, &ShotArea::syncToolbar);
    connect(c, &ShotAreaController::shotsChanged, this, &ShotArea::syncToolbar);
    connect(c->filter(), &columns::ShotFilterController::stateChanged, this, &ShotArea::syncToolbar);
    connect(c->batch(), &columns::ShotBatchController::selectionChanged, this, &ShotArea::syncBatchBar);
    connect(c, &ShotAreaController::layoutInPlaceChanged, this, [this] {
        // An opacity of 0 hides the table until its columns are in place, while its layout and
        // geometry carry on, which hide() would not give. In other modes m_tableFrame is null and
        // nothing happens.
        if (m_tableFrame)
            if (auto *e = qobject_cast<QGraphicsOpacityEffect *>(m_tableFrame->graphicsEffect()))
                e->setOpacity(m_controller->isColumnLayoutInPlace() ? 1.0 : 0.0);
    });
    // The connections above carry later changes; the state at construction has to be applied once
    // by hand.
    rebuildModeView();
    syncHeader();
    syncToolbar();
}

ShotArea::~ShotArea()
{
    // stop() runs while the controller and the widgets both still exist. After this body the
    // controller is destroyed as a member, before QWidget's destructor deletes the children, which
    // is why the functions given to popovers and sheets hold a QPointer to it.
    m_controller->stop();
}

ShotBoard *ShotArea::board() const
{
    // Null in the modes whose view is not a ShotBoard.
    return qobject_cast<ShotBoard *>(m_modeView.data());
}

void ShotArea::buildHeader()
{
    m_header = new QWidget(this);
    // eventFilter() uses this for two things: presses on the header's free area, and layout
    // requests that may call for a new fit.
    m_header->installEventFilter(this);
    auto *row = new QHBoxLayout(m_header);
    row->setSpacing(8);
    m_tabs = new ModeTabBar(m_controller.get(), m_header);
    row->addWidget(m_tabs, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto *add = new AddShotButton(m_header);
    connect(add, &QAbstractButton::clicked, m_controller.get(), &ShotAreaController::addShot);
    // AddShotButton is local to this file, so the member has a base type and fitHeader() casts it
    // back unchecked. Nothing but an AddShotButton may be stored here.
    m_addShot = add;
    row->addWidget(add, 0, Qt::AlignVCenter);
}

// Tries up to three arrangements from widest to tightest and keeps the first that fits. The trial
// is made on the real widgets: need() sets the compact flags and measures, so the flags of its
// last call stay in force.
void ShotArea::fitHeader()
{
    if (!m_toolbar || !m_addShot || !m_tabs)
        return;
    // The tabs always show whole. When the row is short of room (a narrow
    // window, longer English titles) the toolbar's buttons, then the
    // add-shot button, show their symbols only.
    QList<ToolbarLabel *> labels;
    for (QAbstractButton *b : {static_cast<QAbstractButton *>(m_filterButton), static_cast<QAbstractButton *>(m_selectButton),
                               static_cast<QAbstractButton *>(m_columnsButton)})
        if (auto *l = b->findChild<ToolbarLabel *>())
            labels << l;
    auto *add = static_cast<AddShotButton *>(m_addShot);
    auto need = [&](bool compactTools, bool compactAdd) {
        for (ToolbarLabel *l : labels)
            l->setCompact(compactTools);
        add->setCompact(compactAdd);
        for (QAbstractButton *b : m_toolbar->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly))
            if (b->layout()) {
                // Layouts cache their size hints, so the button's layout is invalidated first and
                // the toolbar's after the loop. Otherwise the sum below would still use the widths
                // from before the compact flags changed.
                b->layout()->invalidate();
                // The toolbar's row keeps each button's size until told.
                b->updateGeometry();
            }
        m_toolbar->layout()->invalidate();
        // Adds up the row: 16 at the left, the tabs, 8 and the add-shot button, then 8, the
        // toolbar and 16 at the right. With tabs of 330, a button of 80 and a toolbar of 200,
        // table mode needs 16 + 330 + 88 + 224 = 658. The numbers have to agree with the margins
        // in syncHeader() and the toolbar's place in placeOverlays().
        int w = 16 + m_tabs->sizeHint().width();
        if (m_controller->showsAddShotButton())
            w += 8 + add->sizeHint().width();
        if (m_controller->showsToolbar())
            w += 8 + m_toolbar->sizeHint().width() + 16;
        else
            w += m_controller->sidebarVisible() ? 21 : 16;
        return w;
    };
    const int available = width();
    if (need(false, false) <= available)
        return;
    if (need(true, false) <= available)
        return;
    // The result is not compared, as there is nothing further to shorten; the call is made for the
    // flags it sets.
    need(true, true);
}

void ShotArea::syncHeader()
{
    // The fit comes first, because the toolbar's width read below depends on the compact flags it
    // chooses.
    fitHeader();
    auto *row = static_cast<QHBoxLayout *>(m_header->layout());
    // Applies as it stands when no toolbar shows. A toolbar 200 wide asks for 16 + 200 + 8 = 224
    // instead, and the larger value wins.
    int trailing = m_controller->sidebarVisible() ? 21 : 16;
    // The toolbar lies over the trailing end of the row: the add-shot button
    // stands just before it instead of under it.
    if (m_toolbar && m_controller->showsToolbar())
        trailing = std::max(trailing, 16 + m_toolbar->sizeHint().width() + 8);
    // The extra 1 at the bottom leaves room for the separator that paintEvent() draws on the
    // header's last pixel row.
    row->setContentsMargins(16, 2, trailing, 8 + 1);
    m_addShot->setVisible(m_controller->showsAddShotButton());
    // Records the widths this fit was based on. eventFilter() compares against them and queues a
    // new fit on a difference, so the refitting stops as soon as the widths settle.
    m_fittedWidths = QSize(m_tabs->sizeHint().width(), m_toolbar ? m_toolbar->sizeHint().width() : 0);
    m_header->update();
}

void ShotArea::buildToolbar()
{
    m_toolbar = new QWidget(this);
    // Lets eventFilter() see the toolbar's layout requests, since a changed toolbar width also
    // moves the add-shot button.
    m_toolbar->installEventFilter(this);
    auto *row = new QHBoxLayout(m_toolbar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto make = [this, row](const char *symbol, const char *title) {
        auto *b = new ui::GhostButton(m_toolbar);
        // The label gets the untranslated title and words itself when drawn. It has to be a child
        // of its button, because fitHeader() and syncToolbar() find it with findChild().
        auto *label = new ToolbarLabel(QString::fromLatin1(symbol), QString::fromUtf8(title), b);
        b->setLabelWidget(label);
        // Unlike the label, this is a finished string, so changeEvent() has to set it again for a
        // new language.
        b->setAccessibleName(L(title));
        b->setPadding(QMargins(11, 5, 11, 5));
        row->addWidget(b);
        return b;
    };
    m_filterButton = make("line.3.horizontal.decrease", "筛选");
    m_selectButton = make("checklist", "选择");
    m_columnsButton = make("slider.horizontal.3", "列");
    m_filterButton->setToolTip(L("筛选 / 排序镜头"));
    m_columnsButton->setToolTip(L("选择显示的列 / 字段"));
    ShotAreaController *c = m_controller.get();
    // The click changes the controller's flag alone; syncToolbar() reads the flag and opens or
    // closes the popover.
    connect(m_filterButton, &QAbstractButton::clicked, this, [c] { c->setShowFilter(!c->showFilter()); });
    connect(m_selectButton, &QAbstractButton::clicked, c, &ShotAreaController::toggleSelectMode);
    connect(m_columnsButton, &QAbstractButton::clicked, this,
            [c] { c->setShowColumnsPicker(!c->showColumnsPicker()); });

    QPointer<ShotAreaController> area(c);
    m_filterPopover = new ui::Popover(m_filterButton, ui::Popover::Edge::Bottom, ui::Popover::Alignment::Trailing,
                                      [area]() -> QWidget * {
                                          // The function returns no content once the controller is
                                          // gone, and the export callback below makes the same
                                          // test, as it can be called much later than the panel is
                                          // made.
                                          if (!area)
                                              return nullptr;
                                          return new columns::ShotFilterPanel(area->filter(), [area] {
                                              if (area)
                                                  area->exportFiltered();
                                          });
                                      });
    // Brings a popover closed on screen back to the controller. Without it the flag would stay
    // true, and the next click on the button would turn it off instead of opening the popover.
    connect(m_filterPopover, &ui::Popover::presentedChanged, this, [c](bool on) {
        if (!on)
            c->setShowFilter(false);
    });
    m_columnsPopover = new ui::Popover(m_columnsButton, ui::Popover::Edge::Bottom, ui::Popover::Alignment::Trailing,
                                       [area]() -> QWidget * {
                                           if (!area)
                                               return nullptr;
                                           return new columns::ShotColumnsPicker(area->picker());
                                       });
    // The same way back as for the filter popover, here for the columns flag.
    connect(m_columnsPopover, &ui::Popover::presentedChanged, this, [c](bool on) {
        if (!on)
            c->setShowColumnsPicker(false);
    });
}

// Brings the toolbar in line with the controller. Several signals lead here, often for the same
// change, so it sets states outright instead of toggling and can be repeated without effect.
void ShotArea::syncToolbar()
{
    ShotAreaController *c = m_controller.get();
    m_toolbar->setVisible(c->showsToolbar());
    auto activate = [](ui::GhostButton *b, bool on) {
        b->setActive(on);
        // The cast is unchecked: the first child widget found must be the ToolbarLabel that
        // buildToolbar() put in.
        if (auto *l = b->findChild<QWidget *>())
            static_cast<ToolbarLabel *>(l)->setActive(on);
    };
    activate(m_filterButton, c->filter()->isActive());
    activate(m_selectButton, c->isManageMode());
    activate(m_columnsButton, c->showColumnsPicker());
    m_selectButton->setToolTip(c->isManageMode() ? L("完成选择")
                                                 : L("选择：勾选镜头后改状态、加标签、移动、复制或删除"));
    // Acts on a difference alone. A popover that closes itself reports to the controller, which
    // may lead back here, and the round ends because both sides then agree.
    if (m_filterPopover->isPresented() != c->showFilter())
        m_filterPopover->setPresented(c->showFilter());
    if (m_columnsPopover->isPresented() != c->showColumnsPicker())
        m_columnsPopover->setPresented(c->showColumnsPicker());
    // No layout places the toolbar, so one that has just become visible gets its geometry here.
    placeOverlays();
}

void ShotArea::buildAlerts()
{
    QPointer<ShotAreaController> c(m_controller.get());
    m_noPermission = ui::showAlert(
        this, std::function<QString()>([] { return ShotAreaController::noPermissionTitle(); }),
        [c]() -> std::optional<QVariant> {
            // No value means there is nothing to present. The value itself carries no data; that
            // it exists is what counts.
            if (!c || !c->isNoPermissionShown())
                return std::nullopt;
            return QVariant(true);
        },
        [c](const QVariant &) -> std::optional<QString> { return c ? c->noPermissionMessage() : QString(); },
        [](const QVariant &) { return QList<ui::AlertAction>{{L("知道了"), ui::AlertAction::Role::normal, {}}}; });
    // This connection and the next tie flag and alert in both directions: the flag opens the
    // alert, and dismissing the alert clears the flag, so that a later denial can raise it again.
    connect(c, &ShotAreaController::noPermissionShownChanged, this,
            [this] { m_noPermission->setPresented(m_controller->isNoPermissionShown()); });
    connect(m_noPermission, &ui::Sheet::presentedChanged, this, [this](bool on) {
        if (!on)
            m_controller->setNoPermissionShown(false);
    });

    m_lightbox = new ui::Sheet(
        this,
        [c]() -> QWidget * {
            if (!c || !c->isLightboxOpen())
                return nullptr;
            // The viewer does not close the sheet itself. It asks the controller, and the sheet
            // follows through lightboxChanged.
            const auto onClose = [c] {
                if (c)
                    c->closeLightbox();
            };
            // A lightbox opened on a shot gets the shot's own viewer; one without a shot shows the
            // controller's paths and title.
            if (model::Shot *shot = c->lightboxShot())
                return shots::board::shotLightbox(shot, onClose, c->lightboxStart());
            return new media::ImageLightbox(c->lightboxPaths(), c->lightboxTitle(), onClose, c->lightboxStart());
        },
        false, true);
    connect(c, &ShotAreaController::lightboxChanged, this,
            [this] { m_lightbox->setPresented(m_controller->isLightboxOpen()); });
    connect(m_lightbox, &ui::Sheet::presentedChanged, this, [this](bool on) {
        if (!on)
            m_controller->closeLightbox();
    });
}

// Builds the view for the controller's mode and retires the one before. The table's alerts,
// sheets, border and batch bar are made under its frame, so they go when the frame is deleted.
void ShotArea::rebuildModeView()
{
    const Mode mode = m_controller->mode();
    // A repeated call for the same mode keeps the view, and with it the scroll position and
    // whatever the user has open there.
    if (m_builtMode == mode && m_modeView)
        return;
    m_builtMode = mode;
    if (m_modeView) {
        m_modeView->hide();
        // The switch can come from a handler inside the old view, as when the schedule opens a
        // shot. Deleting the view at once would destroy an object whose code is still running, so
        // it is hidden now and deleted from the event loop.
        m_modeView->deleteLater();
    }
    m_modeView = nullptr;
    // The old frame and its bar exist until that deletion. Clearing the pointers keeps
    // syncBatchBar(), placeOverlays() and the opacity handler from working on them in the
    // meantime.
    m_tableFrame = nullptr;
    m_batchBar = nullptr;
    ShotAreaController *c = m_controller.get();
    QWidget *view = nullptr;
    switch (mode) {
    case Mode::Table: {
        auto *frame = new TableFrame(m_content);
        QWidget *table = tableFactory() ? tableFactory()(c, frame) : new TableStandIn(c, frame);
        // Puts the table into the frame whatever parent a factory gave it, since the frame's
        // resizeEvent() places it in the frame's coordinates.
        table->setParent(frame);
        frame->inner = table;
        auto *border = new FrameBorder(table);
        border->setGeometry(table->rect());
        // Resizes of the table reach eventFilter(), which finds the border under the object name
        // set below and fits it again.
        table->installEventFilter(this);
        border->setObjectName(QStringLiteral("tableBorder"));
        auto *opacity = new QGraphicsOpacityEffect(frame);
        // The starting value for a table built before or after the column layout is ready;
        // layoutInPlaceChanged adjusts it later.
        opacity->setOpacity(c->isColumnLayoutInPlace() ? 1.0 : 0.0);
        frame->setGraphicsEffect(opacity);
        auto *bar = new columns::ShotBatchBar(c->batch(), {}, frame);
        // Stays hidden until syncBatchBar() finds select mode on and at least one shot checked.
        bar->hide();
        // The bar takes another size with a notice: placed (centred) again.
        bar->installEventFilter(this);
        m_batchBar = bar;
        m_tableFrame = frame;
        // The table's own alerts and sheets.
        // Its title names how the images came (pasted, or from files), in
        // the language of the moment.
        auto pasteTitle = [this] { return m_pasteErrorFromFiles ? L("无法添加参考图") : L("无法粘贴参考图"); };
        m_pasteErrorFromFiles = false;
        m_pasteError = ui::showMessageAlert(frame, pasteTitle, [] { return L("知道了"); });
        auto showPasteError = [this, pasteTitle] {
            // An alert on screen keeps the title that goes with its message.
            if (!m_pasteError->message()) {
                m_pasteErrorFromFiles =
                    m_controller->pasteErrorSource() == ShotAreaController::ImageSource::files;
                m_pasteError->setTitle(pasteTitle());
                // The wording function is kept beside the message, so that changeEvent() can tell
                // the same error again in another language.
                m_pasteErrorWording = m_controller->pasteErrorWording();
            }
            m_pasteError->setMessage(m_controller->pasteError());
        };
        // The alert is the context object, not the area, so the connection ends when the frame and
        // its alert are deleted. With the area as context, one more handler would stay behind
        // after each visit to the table.
        connect(c, &ShotAreaController::pasteErrorChanged, m_pasteError, showPasteError);
        // An empty message means the alert was dismissed. The controller's error has to go too, or
        // showPasteError() would bring it back with the next table.
        connect(m_pasteError, &ui::MessageAlert::messageChanged, this, [this] {
            if (!m_pasteError->message())
                m_controller->setPasteError(std::nullopt);
        });
        m_columnError = ui::showMessageAlert(frame, [] { return L("自定义列没有保存"); }, [] { return L("知道了"); });
        CustomColumnsController *cols = c->customColumns();
        // The same pairing as for the paste error: the controller's error sets the message, and
        // dismissing the message clears the error.
        connect(cols, &CustomColumnsController::errorChanged, m_columnError,
                [this, cols] { m_columnError->setMessage(cols->error()); });
        connect(m_columnError, &ui::MessageAlert::messageChanged, this, [this, cols] {
            if (!m_columnError->message())
                cols->setError(std::nullopt);
        });
        // The table made again (another interface language) shows again
        // what its alerts showed, in that language.
        showPasteError();
        m_columnError->setMessage(cols->error());
        QPointer<CustomColumnsController> colsPtr(cols);
        m_deleteColumn = ui::showAlert(
            frame, [] { return L("删除这一列？"); },
            [colsPtr]() -> std::optional<QVariant> {
                if (!colsPtr || !colsPtr->deleting())
                    return std::nullopt;
                // The column's id travels as the alert's value. The delete action captures it, so
                // it removes the column that was asked about even if deleting() has been reset by
                // the time it runs.
                return QVariant(colsPtr->deleting()->id);
            },
            [colsPtr](const QVariant &) -> std::optional<QString> {
                // The name is read when the text is needed, and the question may have been
                // withdrawn by then, so both the controller and the column are tested.
                const QString name = colsPtr && colsPtr->deleting() ? colsPtr->deleting()->name : QString();
                return Lf("「%@」会从全队的表格里移除。已填写的内容会保留，之后重新添加同名列不会恢复它们。", name);
            },
            [colsPtr](const QVariant &id) {
                return QList<ui::AlertAction>{{L("取消"), ui::AlertAction::Role::cancel, {}},
                                              {L("删除"), ui::AlertAction::Role::destructive, [colsPtr, id] {
                                                   if (colsPtr)
                                                       colsPtr->deleteColumn(id.toString());
                                               }}};
            });
        connect(cols, &CustomColumnsController::deletingChanged, m_deleteColumn,
                [this, cols] { m_deleteColumn->setPresented(cols->deleting().has_value()); });
        // However the question is closed, the pending column is reset here. If it stayed set,
        // asking again about the same column would be no change and the alert would not open.
        connect(m_deleteColumn, &ui::Sheet::presentedChanged, this, [colsPtr](bool on) {
            if (!on && colsPtr)
                colsPtr->setDeleting(std::nullopt);
        });
        m_optionsEditor = new ui::Sheet(frame, [colsPtr]() -> QWidget * {
            if (!colsPtr || !colsPtr->editingOptions())
                return nullptr;
            // This copy keeps the column as it was when the editor opened. On saving, its options
            // go along as the starting point next to the edited ones, whatever happened to the
            // controller's column in between.
            const model::ProjectCustomColumn column = *colsPtr->editingOptions();
            auto *editor = new shots::SelectOptionsEditor(column);
            editor->setOnSave([colsPtr, column](const QList<model::ProjectCustomColumn::Option> &options) {
                if (!colsPtr)
                    return;
                // Saving comes before the reset, because the reset takes down the sheet whose
                // editor is running this callback. A column without options counts as one with an
                // empty list.
                colsPtr->saveOptions(column.id, column.options.value_or(QList<model::ProjectCustomColumn::Option>()),
                                     options);
                colsPtr->setEditingOptions(std::nullopt);
            });
            editor->setOnCancel([colsPtr] {
                if (colsPtr)
                    colsPtr->setEditingOptions(std::nullopt);
            });
            return editor;
        });
        connect(cols, &CustomColumnsController::editingOptionsChanged, m_optionsEditor,
                [this, cols] { m_optionsEditor->setPresented(cols->editingOptions().has_value()); });
        // Covers a sheet closed by other means than the editor's save or cancel.
        connect(m_optionsEditor, &ui::Sheet::presentedChanged, this, [colsPtr](bool on) {
            if (!on && colsPtr)
                colsPtr->setEditingOptions(std::nullopt);
        });
        view = frame;
        break;
    }
    case Mode::Board:
        view = new ShotBoard(c, m_content);
        break;
    case Mode::Schedule: {
        QPointer<ShotAreaController> area(c);
        // The folded scenes live in the controller, because the schedule view is made anew on each
        // switch to it and could not keep them itself.
        ui::Binding<QSet<QString>> collapsed{[area] { return area ? area->scheduleCollapsed() : QSet<QString>(); },
                                             [area](const QSet<QString> &v) {
                                                 if (area)
                                                     area->setScheduleCollapsed(v);
                                             }};
        // The restore id is handed over here, at construction, so returnToSchedule() has to set it
        // before it changes the mode. The second callback reports that the scrolling is done and
        // clears the id, so a later schedule does not scroll again.
        view = new shootdays::schedule::ScheduleView(
            c->project(), collapsed, c->scheduleScrollRestoreShotId(),
            [area](Shot *s) {
                if (area)
                    area->openShotFromSchedule(s);
            },
            [area] {
                if (area)
                    area->scheduleDidRestoreScroll();
            },
            m_content);
        break;
    }
    case Mode::CallSheet: {
        QPointer<ShotAreaController> area(c);
        shootdays::callsheet::CallSheetServices services;
        // The session is asked for at each call and not copied, so the call sheet sees a user who
        // signs in or out while it is open.
        services.userId = [area]() -> std::optional<QString> {
            const auto s = area ? area->session() : std::nullopt;
            if (!s)
                return std::nullopt;
            return foundation::text::uuidText(s->userId);
        };
        // The rights the shot list goes by: a team member whose team lets
        // its members edit edits the call sheet too, as the backend allows.
        services.permission = [area] {
            // Once the controller is gone the answer is viewOnly.
            return area ? area->effectivePermission() : model::PermissionLevel(model::PermissionLevel::viewOnly);
        };
        auto *controller = new shootdays::callsheet::CallSheetController(c->project(), cloudsync::SyncContext(c->context()),
                                                                         std::move(services));
        auto *sheet = new shootdays::callsheet::CallSheetView(controller, m_content);
        // The view needs its controller as an argument, so the controller is made first without a
        // parent and then given to the view, which deletes it along with itself.
        controller->setParent(sheet);
        // The permission function above gives an answer but no notice of a change, so new rights
        // have to trigger the refresh from here.
        connect(c, &shots::board::ShotListController::permissionChanged, sheet,
                &shootdays::callsheet::CallSheetView::refresh);
        view = sheet;
        break;
    }
    case Mode::IdeaBoard: {
        const auto s = c->session();
        const QString projectId = c->project() ? foundation::text::uuidLower(c->project()->remoteId()) : QString();
        if (ideaBoardFactory())
            view = ideaBoardFactory()(projectId, s ? s->accessToken : QString(), s ? s->refreshToken : QString(),
                                      m_content);
        // Covers a factory that was not set as well as one that returned null.
        if (!view)
            view = new IdeaBoardStandIn(m_content);
        break;
    }
    }
    m_modeView = view;
    // The old view may still be in this layout until it is deleted; being hidden, it takes no room
    // beside the new one.
    m_content->layout()->addWidget(view);
    // Shown before the overlays are placed, because placeOverlays() tests isVisible(), which is
    // false for a bar inside a hidden frame.
    view->show();
    syncBatchBar();
    placeOverlays();
}

void ShotArea::syncBatchBar()
{
    if (!m_batchBar)
        return;
    // Select mode alone is not enough: with nothing checked the bar stays away.
    const bool shown = m_controller->isManageMode() && !m_controller->batch()->selection().isEmpty();
    m_batchBar->setVisible(shown);
    placeOverlays();
}

// Toolbar and batch bar lie over other widgets and are placed by hand. Code that changes their
// size, their visibility or the area's width has to call this afterwards.
void ShotArea::placeOverlays()
{
    if (m_toolbar->isVisible()) {
        const QSize s = m_toolbar->sizeHint();
        // The right edge stays 16 from the area's: in an area 1000 wide, a toolbar of 200 starts
        // at 1000 - 16 - 200 = 784. It overlaps the header, so it is raised above it.
        m_toolbar->setGeometry(width() - 16 - s.width(), 7, s.width(), s.height());
        m_toolbar->raise();
    }
    if (m_batchBar && m_tableFrame && m_batchBar->isVisible()) {
        const QSize s = m_batchBar->sizeHint();
        const QMargins shadow = columns::ShotBatchBar::shadowMargins();
        // Centred in the frame. The bar's size is taken to contain its shadow, which is added back
        // so that the gap counts from the visible edge. With a frame of 600, a gap of 20, a bar of
        // 60 and a shadow of 12, y is 600 - 20 - 60 + 12 = 532, and the visible bar ends at 580.
        m_batchBar->setGeometry((m_tableFrame->width() - s.width()) / 2,
                                m_tableFrame->height() - batchBarBottomGap - s.height() + shadow.bottom(), s.width(),
                                s.height());
        m_batchBar->raise();
    }
}

void ShotArea::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ui::Theme::background());
    // QRect::bottom() is the last pixel row inside the header, so a header 44 high at the top gets
    // its separator on row 43.
    p.fillRect(QRectF(0, m_header->geometry().bottom(), width(), 1), ui::Theme::border());
}

void ShotArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Another width may call for other compact flags, which can change the toolbar's size, so the
    // header is fitted before the overlays are placed.
    syncHeader();
    placeOverlays();
}

void ShotArea::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The sheets need a presenter on the window, and one is made if none is found. This waits for
    // the first show because window() names the real top level once the area has been put into it.
    if (!ui::SheetPresenter::forWidget(this))
        new ui::SheetPresenter(window());
    // Runs on each show, while stop() is called in the destructor, so start() can come several
    // times without a stop() in between.
    m_controller->start();
    placeOverlays();
}

void ShotArea::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
}

void ShotArea::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        // These are finished strings that do not translate themselves. The select button's tool
        // tip is not among them, because syncToolbar() below chooses it by mode.
        m_filterButton->setToolTip(L("筛选 / 排序镜头"));
        m_columnsButton->setToolTip(L("选择显示的列 / 字段"));
        m_addShot->setToolTip(L("加镜头"));
        m_filterButton->setAccessibleName(L("筛选"));
        m_selectButton->setAccessibleName(L("选择"));
        m_columnsButton->setAccessibleName(L("列"));
        // Every view words itself anew and keeps what the user has on it:
        // the board and the table their checked cards or rows, the scroll
        // position, an open card or lightbox; the schedule its scroll
        // position and folded scenes; the call sheet its day, scroll
        // position, open pickers, fields being typed in and questions; the
        // idea board's page takes the new language as an event, without
        // loading again.
        // The kept table's column alert tells its error in the new words.
        if (m_builtMode == Mode::Table && m_columnError && m_columnError->message())
            if (const auto error = m_controller->customColumns()->error())
                m_columnError->rewordMessage(*error);
        // Likewise its image alert, the message it shows.
        if (m_builtMode == Mode::Table && m_pasteError && m_pasteError->message() && m_pasteErrorWording)
            m_pasteError->rewordMessage(m_pasteErrorWording());
        syncToolbar();
        syncHeader();
        // The buttons' texts changed their widths: every size is measured
        // again once the children have seen the change too.
        QPointer<ShotArea> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self)
                    return;
                // The size hints are marked stale on the row and on its descendants, then the
                // row's layout is run at once, so that syncHeader() measures the new texts and not
                // cached widths.
                for (QWidget *w : {self->m_toolbar, self->m_header}) {
                    QList<QWidget *> all = w->findChildren<QWidget *>();
                    all.prepend(w);
                    for (QWidget *child : all) {
                        child->updateGeometry();
                        if (child->layout())
                            child->layout()->invalidate();
                    }
                    if (w->layout())
                        w->layout()->activate();
                }
                self->syncHeader();
                self->placeOverlays();
            },
            Qt::QueuedConnection);
    }
    QWidget::changeEvent(event);
}

bool ShotArea::eventFilter(QObject *watched, QEvent *event)
{
    // The tabs or the toolbar took another width after the header was
    // fitted (their texts or fonts settle in an order the window system
    // decides): fitted again, so that neither is laid over the other.
    if ((watched == m_header || watched == m_toolbar) && event->type() == QEvent::LayoutRequest && m_tabs
        && m_toolbar && QSize(m_tabs->sizeHint().width(), m_toolbar->sizeHint().width()) != m_fittedWidths
        && !m_refitQueued) {
        // After the layouts in hand have run: a fit now would toggle the
        // buttons while their own layouts still hold the sizes before.
        m_refitQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the fit, so that a width changed by the fit itself can queue
                // another one.
                m_refitQueued = false;
                syncHeader();
                placeOverlays();
            },
            Qt::QueuedConnection);
    }
    if (watched == m_header && event->type() == QEvent::MouseButtonPress) {
        // Focus goes first, so that a field being typed in can finish its edit before the
        // selection is cleared.
        if (QWidget *f = QApplication::focusWidget())
            f->clearFocus();
        m_controller->clearSelection();
    }
    if (event->type() == QEvent::Resize && m_tableFrame && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        // Resizes arrive here from the table, the batch bar, the header and the toolbar. The
        // border is a direct child of the table; for the other three the lookup gives null and
        // just the overlays are placed.
        if (QWidget *border = w->findChild<QWidget *>(QStringLiteral("tableBorder"), Qt::FindDirectChildrenOnly)) {
            border->setGeometry(w->rect());
            // Child widgets that the table gained since the last resize would otherwise lie above
            // the outline.
            border->raise();
        }
        placeOverlays();
    }
    return QWidget::eventFilter(watched, event);
}

// Sets up the shared card exporter once per process, however many areas are made: the function
// that asks for a file name, and the alert for a failed export. Both look up the active window
// when they run, so neither is bound to a particular area.
void installCardExportDialog()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // A coroutine because the exporter expects a task, though nothing in it awaits: exec() blocks
    // in its own event loop until the dialog closes. The suggested name is taken by value, so it
    // lives as long as the coroutine.
    ShotCardExporter::instance().setChooser([](QString suggested) -> QCoro::Task<std::optional<QString>> {
        QFileDialog dialog(QApplication::activeWindow());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("PNG (*.png)"));
        dialog.setDefaultSuffix(QStringLiteral("png"));
        // The folder is set before the file name, so that the suggested name is selected within
        // that folder.
        ui::openInRememberedFolder(&dialog);
        dialog.selectFile(suggested);
        // A cancelled dialog gives no path, and so does one accepted without a file.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            co_return std::nullopt;
        co_return dialog.selectedFiles().first();
    });
    QObject::connect(&ShotCardExporter::instance(), &ShotCardExporter::failed, qApp, [](const QString &message) {
        QWidget *window = QApplication::activeWindow();
        if (!window)
            return;
        // One alert per window, its texts following the language (also
        // while it shows).
        auto *alert = window->findChild<ui::MessageAlert *>(QStringLiteral("shotCardExportFailure"),
                                                             Qt::FindDirectChildrenOnly);
        if (!alert) {
            alert = ui::showMessageAlert(window, [] { return L("镜头卡片没有导出"); }, [] { return L("知道了"); });
            // The name under which the next failure in the same window finds this alert again, so
            // neither a second alert nor a second language connection is made.
            alert->setObjectName(QStringLiteral("shotCardExportFailure"));
            QObject::connect(&foundation::LanguagePreferences::instance(),
                             &foundation::LanguagePreferences::languageChanged, alert, [alert] {
                                 // The exporter words its failure anew in the current language.
                                 // The alert changes if it is showing a message and there is a
                                 // text to replace it with.
                                 const QString reworded = ShotCardExporter::instance().failureMessage();
                                 if (alert->message() && !reworded.isEmpty())
                                     alert->rewordMessage(reworded);
                             });
        }
        alert->setMessage(message);
    });
}

} // namespace workspace

#include "moc_ShotArea.cpp"
