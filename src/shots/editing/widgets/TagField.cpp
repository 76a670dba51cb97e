/*
 * Shows an editable row of tag chips with a text input and a floating list of suggestions, and
 * turns keys, clicks and focus changes into calls on one controller. The controller holds the tags
 * and the menu model; its signals come back here to rebuild the chips, show or hide the input and
 * open or close the panel. The list reads that same model, so the pointer and the arrow keys move
 * one highlight, and picking or hiding a suggestion returns to the controller through callbacks.
 * The list keeps a plain pointer to the model and must not outlive it.
 */
#include "shots/editing/widgets/TagField.h"

#include "cloudsync/TagText.h"
#include "foundation/Localization.h"
#include "shots/editing/widgets/TagChips.h"
#include "ui/theme/EscapeScope.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QWindow>
#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>

using namespace ui;
using foundation::L;

namespace shots::editing {

// ---------------------------------------------------------------- TagMenuList

namespace {

QFont rowFont() { return Theme::font(13, QFont::Medium); }

// "不再推荐" of the highlighted suggestion: an xmark in an 18 × 18 box, its
// background while the pointer is over it.
class TagHideButton : public QAbstractButton
{
public:
    TagHideButton(std::function<void(bool)> onHover, QWidget *parent)
        : QAbstractButton(parent), m_onHover(std::move(onHover))
    {
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(18, 18);
        setToolTip(L("不再推荐"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool hovered = underMouse();
        if (hovered) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::surface());
            p.drawPath(Paint::roundedRect(QRectF(rect()), 4));
        }
        paintSymbol(&p, QRectF(rect()), QStringLiteral("xmark"), 8.5, hovered ? Theme::ink() : Theme::muted());
    }
    void enterEvent(QEnterEvent *e) override
    {
        QAbstractButton::enterEvent(e);
        // The list keeps the hovered tag, so entering and leaving the button is passed on to it.
        if (m_onHover)
            m_onHover(true);
        update();
    }
    void leaveEvent(QEvent *e) override
    {
        QAbstractButton::leaveEvent(e);
        if (m_onHover)
            m_onHover(false);
        update();
    }

private:
    std::function<void(bool)> m_onHover;
};

} // namespace

TagMenuList::TagMenuList(TagMenuModel *model, std::function<void(QString, bool)> onPick,
                         std::function<void(QString)> onHide, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_onPick(std::move(onPick))
    , m_onHide(std::move(onHide))
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    m_hideButton = new TagHideButton(
        [this](bool inside) {
            const int active = m_model->active();
            if (active < 0 || active >= m_model->items().size())
                return;
            const QString tag = m_model->items().at(active).tag;
            // The tag's text is kept, not its row number, which could mean another suggestion once
            // the items change. Leaving clears it only while it still names the highlighted tag.
            if (inside)
                m_hoverX = tag;
            else if (m_hoverX == tag)
                m_hoverX.reset();
            update();
        },
        this);
    connect(m_hideButton, &QAbstractButton::clicked, this, [this] {
        const int active = m_model->active();
        if (m_onHide && active >= 0 && active < m_model->items().size())
            m_onHide(m_model->items().at(active).tag);
    });
    // New items change the height and may put a different suggestion under the highlight, so the
    // size hint, the button and the picture are all brought up to date.
    connect(model, &TagMenuModel::itemsChanged, this, [this] {
        updateGeometry();
        placeHideButton();
        update();
    });
    connect(model, &TagMenuModel::activeChanged, this, [this] {
        placeHideButton();
        update();
    });
    placeHideButton();
}

// One button serves all rows and is moved to the highlighted one. hideRect is empty for an index
// out of range, so past that check the index can be used to read the item.
void TagMenuList::placeHideButton()
{
    const int active = m_model->active();
    const QRectF r = hideRect(active);
    if (r.isEmpty()) {
        m_hideButton->hide();
        return;
    }
    m_hideButton->setGeometry(r.toRect());
    m_hideButton->setAccessibleName(L("不再推荐") + QLatin1Char(' ') + m_model->items().at(active).tag);
    m_hideButton->show();
}

void TagMenuList::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // The button hangs on the right edge of its row, so its place depends on the width.
    placeHideButton();
}

// Gaps lie only between rows: three rows take 10 + 84 + 4 = 98. The lower bound keeps zero rows at
// the bare padding of 10 instead of subtracting a gap.
qreal TagMenuList::contentHeight(int rows)
{
    return 2 * padding + rows * rowHeight + std::max(0, rows - 1) * rowSpacing;
}

QSize TagMenuList::sizeHint() const
{
    // Only the height matters inside TagMenu, which sets the width to its own.
    return QSize(200, int(std::ceil(contentHeight(int(m_model->items().size())))));
}

QRectF TagMenuList::rowRect(int i) const
{
    return QRectF(padding, padding + i * (rowHeight + rowSpacing), width() - 2 * padding, rowHeight);
}

QRectF TagMenuList::hideRect(int i) const
{
    const auto &items = m_model->items();
    // Only the highlighted row has a hide button, and never the row that adds new text, nor any
    // row when there is no hide callback.
    if (i < 0 || i >= items.size() || items.at(i).isNew || !m_onHide || i != m_model->active())
        return {};
    const QRectF r = rowRect(i);
    // In a list 200 wide, row 1 starts at (5, 35) and is 190 by 28, so the button lands at (172,
    // 40), 5 short of the row's right edge and centred in its height.
    return QRectF(r.right() - 5 - 18, r.center().y() - 9, 18, 18);
}

int TagMenuList::rowAt(const QPointF &p) const
{
    for (int i = 0; i < m_model->items().size(); ++i) {
        if (rowRect(i).contains(p))
            return i;
    }
    // Points in the padding or in the gap between two rows belong to no row: row 0 ends at 33 and
    // row 1 starts at 35, so 34 gives -1.
    return -1;
}

void TagMenuList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto &items = m_model->items();
    for (int i = 0; i < items.size(); ++i) {
        const auto &item = items.at(i);
        const QRectF r = rowRect(i);
        if (i == m_model->active()) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::fill());
            p.drawPath(Paint::roundedRect(r, 7));
        }
        qreal x = r.left() + 10;
        if (item.isNew) {
            const qreal box = Symbols::boxSide(11);
            paintSymbol(&p, QRectF(x, r.center().y() - box / 2, box, box), QStringLiteral("plus"), 11,
                        Theme::muted());
            x += box + 6;
        }
        const QRectF hide = hideRect(i);
        // The text stops 8 before the hide button, or 5 before the row's edge when there is none.
        // At a width of 200 that is 164 or 190.
        const qreal right = (hide.isEmpty() ? r.right() - 5 : hide.left() - 8);
        const QString text = item.isNew ? L("添加“") + item.tag + QStringLiteral("”") : item.tag;
        p.setFont(rowFont());
        p.setPen(Theme::ink());
        const QRectF textRect(x, r.top(), std::max<qreal>(0, right - x), r.height());
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(rowFont()).elidedText(text, Qt::ElideRight, textRect.width()));
    }
}

void TagMenuList::mouseMoveEvent(QMouseEvent *e)
{
    const int row = rowAt(e->position());
    // Over a gap or the padding the highlight stays where it was, so it doesn't flicker as the
    // pointer crosses the rows.
    if (row >= 0 && row != m_model->active())
        m_model->setActive(row);
    // Read again, since the highlight may just have moved to the row under the pointer.
    const int active = m_model->active();
    const QRectF hide = hideRect(active);
    if (!hide.isEmpty() && hide.contains(e->position())) {
        m_hoverX = m_model->items().at(active).tag;
    } else if (m_hoverX && active >= 0 && active < m_model->items().size()
               && *m_hoverX == m_model->items().at(active).tag) {
        m_hoverX.reset();
    }
    update();
}

void TagMenuList::leaveEvent(QEvent *)
{
    m_hoverX.reset(); // the highlight itself stays
    update();
}

void TagMenuList::mousePressEvent(QMouseEvent *e)
{
    // Both the row and the part of it that was pressed are remembered, for the release to compare
    // with.
    m_pressed = rowAt(e->position());
    m_pressedHide = m_pressed >= 0 && hideRect(m_pressed).contains(e->position());
}

void TagMenuList::mouseReleaseEvent(QMouseEvent *e)
{
    const int row = rowAt(e->position());
    const bool onHide = row >= 0 && hideRect(row).contains(e->position());
    // A click counts only when press and release hit the same row and the same part of it.
    // Pressing the text and letting go on the hide area, or sliding to another row, does nothing.
    if (row < 0 || row != m_pressed || onHide != m_pressedHide) {
        m_pressed = -1;
        return;
    }
    m_pressed = -1;
    // A copy, so the tag stays valid even if the callback changes the model's items.
    const auto item = m_model->items().at(row);
    if (onHide) {
        if (m_onHide)
            m_onHide(item.tag);
    } else if (m_onPick) {
        m_onPick(item.tag, item.isNew);
    }
}

bool TagMenuList::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        // The rows are drawn rather than being widgets, so the position decides whether a tip is
        // shown; anywhere else a tip still on screen is taken away.
        if (hideRect(m_model->active()).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), L("不再推荐"), this);
        } else {
            QToolTip::hideText();
            e->ignore();
        }
        return true;
    }
    return QWidget::event(e);
}

// ---------------------------------------------------------------- TagMenu

TagMenu::TagMenu(TagMenuModel *model, std::function<void(QString, bool)> onPick,
                 std::function<void(QString)> onHide, QWidget *parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this))
    , m_list(new TagMenuList(model, std::move(onPick), std::move(onHide)))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The suggestions never take the keyboard: typing stays in the field.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list gets its size in resizeEvent and may be taller than the viewport, which is what
    // leaves something to scroll.
    m_scroll->setWidgetResizable(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of the list, which was made without a parent.
    m_scroll->setWidget(m_list);
    m_list->setAutoFillBackground(false);
    // The list's height follows the number of items, so it is laid out again. This passes a null
    // event, so resizeEvent must not use its argument.
    connect(model, &TagMenuModel::itemsChanged, this, [this] { resizeEvent(nullptr); });
    connect(model, &TagMenuModel::activeChanged, this, [this, model] {
        // Keep the highlighted row in view.
        const QRectF r = m_list->rowRect(model->active());
        // The margin is half a row plus the padding, 14 + 5 = 19. Row 4 runs from 125 to 153 with
        // its centre at 139, so 120 to 158 is brought into view.
        m_scroll->ensureVisible(int(r.center().x()), int(r.center().y()), 0, int(r.height() / 2 + 5));
    });
}

void TagMenu::resizeEvent(QResizeEvent *)
{
    m_scroll->setGeometry(rect());
    // No frame and no scroll bars: the list is as wide as the panel.
    m_list->resize(width(), m_list->sizeHint().height());
}

void TagMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Paint::card(&p, QRectF(rect()), cornerRadius, Theme::card(), Theme::border(0.9), 1);
}

// ---------------------------------------------------------------- TagField

TagField::TagField(const QStringList &tags, Config config, cloudsync::ShotTagLibrary *library, QWidget *parent)
    : QWidget(parent)
    , m_config(std::move(config))
    , m_controller(new TagFieldController({m_config.projectTags, m_config.projectId, m_config.suggestOnFocus,
                                           m_config.finishAfterAdd},
                                          library, this))
    , m_flow(new FlowLayout(4, 4, this))
    , m_input(new QLineEdit(this))
{
    const QMargins margins = m_config.compact ? QMargins(6, 4, 6, 4) : QMargins(10, 7, 10, 7);
    m_flow->setContentsMargins(margins);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::IBeamCursor);

    m_input->setFrame(false);
    m_input->setFont(Theme::font(13));
    m_input->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_input->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    // The filter sees the keys before the line edit does, so it can keep some of them from it.
    m_input->installEventFilter(this);
    // In a popover, Escape with the suggestions open is the field's: it
    // closes them (ending the editing), and the next Escape the popover.
    ui::setTakesEscapeWhile(m_input, [c = QPointer<TagFieldController>(m_controller)] {
        return c && c->isMenuOpen();
    });
    // Set before the signals are connected, so the initial tags are not announced as a change; the
    // chips are therefore built by hand at the end of the constructor.
    m_controller->setTags(tags);

    // textEdited fires for the user's typing but not for setText, so a query written back by the
    // controller does not return to it.
    connect(m_input, &QLineEdit::textEdited, m_controller, &TagFieldController::setQuery);
    connect(m_controller, &TagFieldController::queryChanged, this, [this](const QString &q) {
        // Text that is already there is left alone, because setText would move the cursor to the
        // end in the middle of typing.
        if (m_input->text() != q)
            m_input->setText(q);
    });
    connect(m_controller, &TagFieldController::tagsChanged, this, [this](const QStringList &t) {
        // The chips are rebuilt first, so whoever listens to the field's signal finds them
        // matching the new tags.
        rebuildChips();
        Q_EMIT tagsChanged(t);
    });
    connect(m_controller, &TagFieldController::focusRequested, this, [this](bool focus) {
        if (focus && m_input->isVisible())
            m_input->setFocus(Qt::OtherFocusReason);
        else if (!focus) {
            // Without the application's focus (its window counted inactive)
            // giving it up sends no focus-out: the field is left all the same.
            const bool had = m_input->hasFocus();
            // If the input had the focus, clearing it sends a focus-out and the event filter tells
            // the controller. The direct call below covers only the other case, so the news does
            // not come twice.
            m_input->clearFocus();
            if (!had)
                m_controller->setFocused(false);
        }
    });
    connect(m_controller, &TagFieldController::finishedChanged, this, [this] { updateInput(); });
    connect(m_controller, &TagFieldController::focusGained, this, &TagField::focused);
    connect(m_controller, &TagFieldController::editingEnded, this, &TagField::editingEnded);
    connect(m_controller, &TagFieldController::openMenu, this, &TagField::showMenu);
    connect(m_controller, &TagFieldController::closeMenu, this, &TagField::dropMenu);
    connect(Theme::instance(), &Theme::appearanceChanged, this, [this] {
        updateInput();
        update();
    });
    rebuildChips();
}

TagField::~TagField()
{
    dropMenu();
    // The lists go with the field now, not on a later turn: they show the
    // controller's model, which goes with the field (a list closed before,
    // its window hidden, waits for that turn too; the window may be closing
    // with the application, whose loop takes no further turn).
    for (const QPointer<FloatingPanel> &panel : std::as_const(m_panels))
        delete panel.data();
}

QList<TagChip *> TagField::chips() const
{
    return m_chips;
}

FloatingMenuHandle *TagField::menuHandle() const
{
    return m_menu.data();
}

TagMenu *TagField::openMenu() const
{
    return m_menu && m_menu->isOpen() ? qobject_cast<TagMenu *>(m_menu->content()) : nullptr;
}

void TagField::rebuildChips()
{
    // Only the layout items are deleted here, not their widgets, because the input is among them
    // and must survive. The old chips are deleted separately from m_chips.
    while (QLayoutItem *item = m_flow->takeAt(0))
        delete item;
    qDeleteAll(m_chips);
    m_chips.clear();
    for (const QString &tag : m_controller->tags()) {
        QPointer<TagFieldController> c(m_controller);
        auto *chip = new TagChip(tag, false, [c, tag] {
            if (c)
                c->removeTag(tag);
        }, this);
        chip->setCursor(Qt::ArrowCursor);
        m_chips.append(chip);
        m_flow->addWidget(chip);
    }
    // Added last, so the input follows the final chip, on the same line if there is room.
    m_flow->addWidget(m_input);
    updateInput();
    updateGeometry();
}

void TagField::updateInput()
{
    const bool show = m_controller->showsInput();
    // The focus is given up before hiding, as Qt would otherwise pass it on to the next widget in
    // the tab order.
    if (!show && m_input->hasFocus())
        m_input->clearFocus();
    m_input->setVisible(show);
    // The input is 120 wide while there are no tags and 72 once there are, so it fits more easily
    // beside the last chip.
    m_input->setFixedSize(m_controller->tags().isEmpty() ? 120 : 72, 20);
    m_input->setPlaceholderText(m_controller->placeholderShown(m_config.placeholder));
    QPalette pal = m_input->palette();
    pal.setColor(QPalette::Text, Theme::ink());
    pal.setColor(QPalette::PlaceholderText, Theme::muted());
    m_input->setPalette(pal);
    m_flow->invalidate();
}

void TagField::setPlaceholder(const QString &placeholder)
{
    if (m_config.placeholder == placeholder)
        return;
    m_config.placeholder = placeholder;
    updateInput();
}

QSize TagField::sizeHint() const
{
    return m_flow->sizeHint();
}

int TagField::heightForWidth(int w) const
{
    return m_flow->heightForWidth(w);
}

// The stronger border follows the controller's focus state, not the input's, so it stays while the
// suggestion panel has the activation. A compact field asks for accent strength 0 when focused,
// and paintEvent strokes only a colour with some alpha.
QColor TagField::borderColor() const
{
    if (m_controller->isFocused())
        return Theme::accent(m_config.compact ? 0 : 0.55);
    return Theme::border(m_config.compact ? 0.78 : 1.0);
}

void TagField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const qreal radius = m_config.compact ? 7 : 8;
    if (!m_config.compact) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::card());
        p.drawPath(Paint::roundedRect(r, 8));
    }
    const QColor border = borderColor();
    if (border.alpha() > 0) {
        p.setPen(QPen(border, 1));
        p.setBrush(Qt::NoBrush);
        // A pen of width 1 is centred on its path, so the path is moved in by half a pixel to keep
        // the whole line inside the widget. The radius shrinks with it, from 8 to 7.5.
        p.drawPath(Paint::roundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5));
    }
}

void TagField::mousePressEvent(QMouseEvent *e)
{
    // A click on the empty area around the chips starts typing, as if it had hit the input.
    if (m_input->isVisible())
        m_input->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(e);
}

bool TagField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto *k = static_cast<QKeyEvent *>(event);
            switch (k->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                m_controller->submit();
                return true;
            case Qt::Key_Down:
                // The controller's answer decides whether the key is used up. On false the line
                // edit handles it as usual, so Backspace can still delete a character of the text.
                return m_controller->moveActive(1);
            case Qt::Key_Up:
                return m_controller->moveActive(-1);
            case Qt::Key_Backspace:
                return m_controller->deleteBackward();
            case Qt::Key_Escape:
                m_controller->cancelEditing();
                return true;
            default:
                break;
            }
            break;
        }
        case QEvent::FocusIn:
            Theme::clearFieldEditorBackground();
            m_controller->setFocused(true);
            update();
            break;
        case QEvent::FocusOut:
            // The field's own suggestion panel taking the activation (a
            // window system that activates tool windows) leaves the editing on.
            if (static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason && m_menu
                && m_menu->panel() && m_menu->panel()->windowHandle()
                && QGuiApplication::focusWindow() == m_menu->panel()->windowHandle())
                break;
            m_controller->setFocused(false);
            update();
            break;
        case QEvent::MouseButtonPress:
            // The filter runs before the line edit gets the press, so the call is queued to reach
            // the controller after the press has been handled.
            QMetaObject::invokeMethod(m_controller, &TagFieldController::clickedInInput, Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return false;
    }
    // Moving the window sends no move event to the widgets inside it, so the window is watched to
    // keep the reported screen frame right.
    if (watched == m_watchedWindow && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        reportFrame();
    return QWidget::eventFilter(watched, event);
}

// The frame is read on a later turn of the event loop, when the moves and resizes now under way
// have settled, not halfway through a layout pass.
void TagField::reportFrame()
{
    QPointer<TagField> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || !self->window())
                return;
            self->m_controller->setFrameInScreen(ui::globalFrame(self));
        },
        Qt::QueuedConnection);
}

void TagField::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The field may be shown again inside another window, so the filter moves from the old one to
    // the new. A field that is itself the window needs no filter, as its own move and resize
    // events already report.
    if (window() != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        if (m_watchedWindow && m_watchedWindow != this)
            m_watchedWindow->installEventFilter(this);
    }
    reportFrame();
    if (m_config.autoFocus && !m_autoFocused) {
        // Only the first show takes the focus, so hiding and showing the field again doesn't pull
        // it away from elsewhere. The call is queued, hence the second look at whether the input
        // is visible.
        m_autoFocused = true;
        QPointer<QLineEdit> input(m_input);
        QMetaObject::invokeMethod(
            this,
            [input] {
                if (input && input->isVisible())
                    input->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
    }
}

void TagField::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    dropMenu();
    // The menu goes here without the controller having asked for it, so the controller is told.
    m_controller->menuClosedByItself();
}

void TagField::moveEvent(QMoveEvent *e)
{
    QWidget::moveEvent(e);
    reportFrame();
}

void TagField::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    reportFrame();
}

void TagField::changeEvent(QEvent *e)
{
    // Rebuilding also runs updateInput, which fetches the placeholder from the controller again.
    if (e->type() == QEvent::LanguageChange)
        rebuildChips();
    QWidget::changeEvent(e);
}

void TagField::showMenu(const QRectF &anchor, const QSizeF &size)
{
    // At most one list is open: another request closes the current one and builds a new one at the
    // new anchor.
    dropMenu();
    // The callbacks hold a guarded pointer and do nothing once the controller is gone.
    QPointer<TagFieldController> c(m_controller);
    auto *menu = new TagMenu(
        m_controller->menu(),
        [c](const QString &tag, bool isNew) {
            if (c)
                c->pick(tag, isNew);
        },
        [c](const QString &tag) {
            if (c)
                c->hideSuggestion(tag);
        });
    m_menu = new FloatingMenuHandle(menu, anchor, size, 6, 0, false, false,
                                    [c] {
                                        if (c)
                                            c->menuClosedByItself();
                                    },
                                    this);
    // The list's card is rounded: without a compositor the panel's corners
    // are cut to it instead of showing the window's own square ground.
    m_menu->panel()->setCardShadows({}, TagMenu::cornerRadius);
    // Entries of panels already deleted have turned null and are dropped, so the list doesn't grow
    // with every opening.
    m_panels.removeAll(nullptr);
    m_panels.append(m_menu->panel());
}

void TagField::dropMenu()
{
    if (!m_menu)
        return;
    FloatingMenuHandle *handle = m_menu;
    // Cleared before closing, so if closing leads back here the second call returns at once. The
    // handle itself is deleted on a later turn, as this may run inside one of its own calls or a
    // click in its list.
    m_menu = nullptr;
    handle->close(false);
    handle->deleteLater();
}

} // namespace shots::editing

#include "moc_TagField.cpp"
