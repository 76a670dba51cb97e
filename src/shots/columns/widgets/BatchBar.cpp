/*
 * Builds the bar that floats over the shot list while shots are selected, and the small dialog for
 * moving them before a given shot number. The widgets keep no copy of the selection: clicks call
 * the ShotBatchController, its signals lead back to sync(), and sync() reads texts, status, rights
 * and notice from it again. The move and tags popovers follow flags in the controller, which are
 * cleared when a popover closes by itself. Each language change runs retranslate(), which ends in
 * sync().
 */
#include "shots/columns/widgets/BatchBar.h"

#include "shots/columns/ShotBatchController.h"
#include "shots/columns/widgets/BatchTagsPanel.h"
#include "shots/columns/widgets/ColumnsKit.h"

#include "cloudsync/TagText.h"

#include "foundation/Localization.h"
#include "ui/controls/StatusChip.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Popover.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ToastText.h"
#include "ui/theme/FloatingMenuHandle.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace ui;
using namespace foundation;

namespace shots::columns {

namespace {

// Unlike the Theme colours around them, these two are fixed and stay the same when the appearance
// changes.
const QColor kDestructive(255, 107, 97);
const QColor kError(217, 84, 78);

// Shared by the button's sizeHint() and paintEvent(); with two different fonts the measured width
// would not fit the drawn title.
QFont titleFont() { return Theme::font(13, QFont::Medium); }

// Converts the controller's rows to menu entries, calling itself for submenus at any depth. A row
// with a submenu passes on its title and children but not its action.
QList<MenuEntry> menuEntries(const QList<BatchMenuRow> &rows)
{
    QList<MenuEntry> out;
    for (const BatchMenuRow &row : rows) {
        if (row.isSubmenu())
            out << MenuEntry::makeSubmenu(row.title, menuEntries(row.submenu));
        else
            out << MenuEntry::makeAction(row.title, row.action);
    }
    return out;
}

// Changes one role in a copy of the label's palette and leaves the others alone. BatchNoticeLabel
// reads the same role when it paints itself.
void setLabelColor(QLabel *label, const QColor &color)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

// The notice: one line while it fits the room the bar leaves it, else
// wrapped there; the bar grows taller rather than past the list's edges.
class BatchNoticeLabel : public QLabel
{
public:
    explicit BatchNoticeLabel(QWidget *parent) : QLabel(parent) {}
    void setMaxTextWidth(int width)
    {
        if (m_maxWidth == width)
            return;
        // The size hint depends on this width, so the layout has to be told to ask for it again.
        // An unchanged width returns above and causes no new layout pass.
        m_maxWidth = width;
        updateGeometry();
    }
    QSize sizeHint() const override
    {
        // Measured by the same toasttext code that paintEvent() draws with, so the lines break
        // where the size assumed. Rounding up keeps a fraction of a pixel from cutting off text.
        const QSizeF s = toasttext::size(text(), font(), m_maxWidth);
        return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
    }
    // The minimum equals the preferred size, so the layout can't squeeze the notice below what its
    // text needs.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        toasttext::draw(&p, QRectF(rect()), text(), font(), Qt::AlignLeft);
    }

private:
    int m_maxWidth = ShotBatchBar::noticeMaxWidth;
};

// The 1 × 16 pt rule after the count.
class BarDivider : public QWidget
{
public:
    explicit BarDivider(QWidget *parent) : QWidget(parent) { setFixedSize(1, 16); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor c = Theme::onAccent();
        c.setAlphaF(0.25);
        p.fillRect(rect(), c);
    }
};

} // namespace

// ---- button -------------------------------------------------------------------------

BatchBarButton::BatchBarButton(const QString &symbol, const QString &title, bool destructive, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_destructive(destructive)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Takes no focus, so a click on the bar leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void BatchBarButton::setTitle(const QString &title)
{
    // The width follows the title, so the layout must measure the button again after a language
    // change.
    setText(title);
    updateGeometry();
    update();
}

QColor BatchBarButton::foreground() const { return m_destructive ? kDestructive : Theme::onAccent(); }

QSize BatchBarButton::sizeHint() const
{
    const QFontMetricsF fm(titleFont());
    // From left to right: padding 11, symbol box, gap 5, text, padding 11. With a box of 13 and a
    // text of 26 that makes 66. paintEvent() places symbol and text by the same numbers, so a
    // change here has to be made there too.
    const qreal w = 11 + Symbols::boxSide(11) + 5 + fm.horizontalAdvance(text()) + 11;
    const qreal h = 5 + std::max(fm.height(), Symbols::boxSide(11)) + 5;
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void BatchBarButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor fill = Theme::onAccent();
    fill.setAlphaF(isDown() ? 0.2 : 0.12);
    const QRectF r = QRectF(rect());
    // A radius of half the height rounds the ends to full semicircles; the fill is a little
    // stronger while the button is held down.
    Paint::card(&p, r, r.height() / 2, fill, Qt::transparent, 0);
    const qreal g = Symbols::boxSide(11);
    paintSymbol(&p, QRectF(11, (r.height() - g) / 2, g, g), m_symbol, 11, foreground());
    p.setFont(titleFont());
    p.setPen(foreground());
    p.drawText(QRectF(11 + g + 5, 0, r.width() - 11 - g - 5, r.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

// ---- move-to dialog -----------------------------------------------------------------

MoveToDialog::MoveToDialog(ShotBatchController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);
    m_title = new QLabel(this);
    styleLabel(m_title, Theme::font(13, QFont::DemiBold), Palette::ink);
    column->addWidget(m_title);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // A plain box that reserves the space of the field. The dialog's own paintEvent() draws the
    // border around it, and the field sits inside with 6 left and right (120 - 108 = 12) and 1
    // above and below.
    m_fieldBox = new QWidget(this);
    m_fieldBox->setFixedSize(120, 24);
    m_field = new TextField(m_fieldBox);
    m_field->setGeometry(6, 1, 108, 22);
    // The typed text lives in the controller, not in the dialog. The field reads and writes it
    // through these two functions, which do nothing without a controller.
    m_field->setTextBinding({[this] { return m_controller ? m_controller->moveToText() : QString(); },
                             [this](const QString &t) {
                                 if (m_controller)
                                     m_controller->setMoveToText(t);
                             }});
    // Return and the button both end in confirmMoveTo(); the dialog checks nothing itself and
    // learns of a failure through moveToError().
    m_field->setOnReturn([this] {
        if (m_controller)
            m_controller->confirmMoveTo();
    });
    m_field->setFocusRequested(true);
    row->addWidget(m_fieldBox);
    auto *move = new DialogPrimaryButton(QString(), this);
    connect(move, &QAbstractButton::clicked, this, [this] {
        if (m_controller)
            m_controller->confirmMoveTo();
    });
    m_move = move;
    row->addWidget(move);
    row->addStretch(1);
    column->addLayout(row);

    m_error = new QLabel(this);
    m_error->setFont(Theme::font(12));
    setLabelColor(m_error, kError);
    column->addWidget(m_error);
    if (controller)
        connect(controller, &ShotBatchController::moveToChanged, this, &MoveToDialog::sync);
    // Comes last because it sets texts on the widgets created above and calls sync(), which uses
    // the field and the error label.
    retranslate();
}

void MoveToDialog::retranslate()
{
    m_title->setText(L("移到指定镜号之前"));
    m_field->setPlaceholder(L("镜号，如 5"));
    m_move->setText(L("移动"));
    m_error->setText(L("没有这个镜号"));
    sync();
    adjustSize();
}

void MoveToDialog::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

void MoveToDialog::sync()
{
    const bool error = m_controller && m_controller->moveToError();
    // True exactly when the label's state disagrees with the error, so the dialog is not resized
    // at each change of the text. isHidden() reports the label's own flag even before the dialog
    // is on screen, when isVisible() would be false in any case.
    if (m_error->isHidden() == error) {
        m_error->setVisible(error);
        adjustSize();
    }
    // Makes the field take over the controller's text, which may have changed from outside the
    // field.
    m_field->refresh();
}

void MoveToDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
    // The field's rounded border.
    const QRectF box = QRectF(m_fieldBox->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    Paint::card(&p, box, 5, Theme::fieldBackground(), Theme::fieldBorder(), 1);
}

// ---- bar ----------------------------------------------------------------------------

ShotBatchBar::ShotBatchBar(ShotBatchController *controller, std::function<QWidget *()> tagsPanel, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_tagsPanel(std::move(tagsPanel))
{
    kit::registerSymbols();
    // The widget is larger than the visible bar by the shadow's margins, and that rim has to let
    // the list show through.
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_row = new QHBoxLayout(this);
    // Ties the bar's size to the layout's size hint, so it grows and shrinks by itself when the
    // notice appears or the editing buttons are hidden.
    m_row->setSizeConstraint(QLayout::SetFixedSize);
    const QMargins shadow = shadowMargins();
    // The shadow's margins come on top of the padding. barRect() takes the same margins off again,
    // which keeps the items inside the painted bar.
    m_row->setContentsMargins(shadow.left() + 14, shadow.top() + 9, shadow.right() + 14, shadow.bottom() + 9);
    m_row->setSpacing(10);

    m_count = new QLabel(this);
    m_count->setFont(Theme::font(13, QFont::Medium));
    m_row->addWidget(m_count);
    m_divider = new BarDivider(this);
    m_row->addWidget(m_divider);
    m_status = new ui::StatusChipButton(std::nullopt, ui::StatusChip::Size::sm, true, [this](model::ShotStatus s) {
        if (m_controller)
            m_controller->applyStatus(s);
    }, this);
    m_row->addWidget(m_status);

    m_tags = new BatchBarButton(QStringLiteral("tag"), {}, false, this);
    m_move = new BatchBarButton(QStringLiteral("arrow.up.arrow.down"), {}, false, this);
    m_copy = new BatchBarButton(QStringLiteral("plus.square.on.square"), {}, false, this);
    m_row->addWidget(m_tags);
    m_row->addWidget(m_move);
    m_row->addWidget(m_copy);
    m_notice = new BatchNoticeLabel(this);
    m_notice->setTextFormat(Qt::PlainText); // names a project ("已复制 3 个镜头到「…」")
    m_notice->setFont(Theme::font(12, QFont::Medium));
    m_row->addWidget(m_notice);
    m_delete = new BatchBarButton(QStringLiteral("trash"), {}, true, this);
    m_done = new BatchBarButton(QStringLiteral("checkmark"), {}, false, this);
    m_row->addWidget(m_delete);
    m_row->addWidget(m_done);

    m_menu = new ContextMenuController(this);
    // The dialog is created by this function when the popover asks for its content, and reads its
    // text and error from the controller.
    m_moveTo = new Popover(m_move, Popover::Edge::Top, Popover::Alignment::Center,
                           [this] { return new MoveToDialog(m_controller); });
    m_tagsPopover = new Popover(m_tags, Popover::Edge::Top, Popover::Alignment::Center,
                                [this]() -> QWidget * {
                                    // A panel supplied by the owner of the bar takes precedence
                                    // over the one built below.
                                    if (m_tagsPanel)
                                        return m_tagsPanel();
                                    if (!m_controller)
                                        return new QWidget;
                                    // A fresh panel in add mode for each opening.
                                    model::Project *project = m_controller->project();
                                    // The panel's callback holds a guarded pointer of its own
                                    // instead of the bar, so applying tags after the controller is
                                    // gone does nothing.
                                    QPointer<ShotBatchController> controller = m_controller;
                                    return new BatchTagsPanel(
                                        m_controller->selectedShots(),
                                        project ? cloudsync::tagsByUsage(project->orderedShots()) : QStringList(),
                                        [controller](const QStringList &adding, const QStringList &removing) {
                                            if (controller)
                                                controller->applyTags(adding, removing);
                                        });
                                });

    // A click only sets the controller's flag; the popover opens when tagsShownChanged comes back.
    // The flag can thus be set from elsewhere with the same effect.
    connect(m_tags, &QAbstractButton::clicked, this, [this] {
        if (m_controller)
            m_controller->setTagsShown(true);
    });
    connect(m_move, &QAbstractButton::clicked, this, [this] { openMenu(m_move, false); });
    connect(m_copy, &QAbstractButton::clicked, this, [this] { openMenu(m_copy, true); });
    connect(m_delete, &QAbstractButton::clicked, this, [this] {
        if (m_controller)
            m_controller->deleteSelected();
    });
    connect(m_done, &QAbstractButton::clicked, this, [this] {
        if (m_controller)
            m_controller->done();
    });
    // Reports closing only, for instance after a click outside. Otherwise the controller would
    // still count the popover as shown. Opening needs no report, because it starts from the
    // controller's flag.
    connect(m_moveTo, &Popover::presentedChanged, this, [this](bool shown) {
        if (!shown && m_controller)
            m_controller->setMoveToShown(false);
    });
    connect(m_tagsPopover, &Popover::presentedChanged, this, [this](bool shown) {
        if (!shown && m_controller)
            m_controller->setTagsShown(false);
    });
    if (controller) {
        connect(controller, &ShotBatchController::selectionChanged, this, &ShotBatchBar::sync);
        connect(controller, &ShotBatchController::noticeChanged, this, &ShotBatchBar::sync);
        connect(controller, &ShotBatchController::rightsChanged, this, &ShotBatchBar::sync);
        connect(controller, &ShotBatchController::shotsChanged, this, &ShotBatchBar::sync);
        // The same signal also updates the text and error of an open MoveToDialog, so it can
        // arrive while the popover's state stays the same.
        connect(controller, &ShotBatchController::moveToChanged, this,
                [this] { m_moveTo->setPresented(m_controller->isMoveToShown()); });
        connect(controller, &ShotBatchController::tagsShownChanged, this,
                [this] { m_tagsPopover->setPresented(m_controller->isTagsShown()); });
    }
    // The labels hold colours copied into their palettes, so sync() has to set them again when the
    // appearance changes.
    connect(Theme::instance(), &Theme::appearanceChanged, this, &ShotBatchBar::sync);
    // Needs the buttons, labels and popovers from above, and fills the bar for the first time
    // through sync().
    retranslate();
}

ShotBatchBar::~ShotBatchBar() = default;

// The visible bar inside the widget, without the rim kept for the shadow.
QRectF ShotBatchBar::barRect() const { return QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins())); }

void ShotBatchBar::retranslate()
{
    m_tags->setTitle(L("标签"));
    m_move->setTitle(L("移动"));
    m_copy->setTitle(L("复制"));
    m_delete->setTitle(L("删除"));
    m_done->setTitle(L("完成"));
    m_status->setToolTip(L("批量设状态"));
    // The count keeps its width for one and two digits.
    m_count->setMinimumWidth(int(std::ceil(QFontMetricsF(m_count->font()).horizontalAdvance(Lf("已选 %lld 项", 88)))));
    sync();
}

// Brings the bar in line with the controller and can be called at any time. The order matters:
// count, status and button visibility are set before noticeRoom() adds up what those items take.
// Without a controller the bar keeps what it showed last.
void ShotBatchBar::sync()
{
    if (!m_controller)
        return;
    setLabelColor(m_count, Theme::onAccent());
    QColor notice = Theme::onAccent();
    notice.setAlphaF(0.8);
    setLabelColor(m_notice, notice);
    m_count->setText(m_controller->countText());
    m_status->setStatus(m_controller->commonStatus());
    const bool canEdit = m_controller->canEdit();
    // Tags, move and copy disappear without edit rights. The layout closes the gap, and the notice
    // gains their room.
    m_tags->setVisible(canEdit);
    m_move->setVisible(canEdit);
    m_copy->setVisible(canEdit);
    const auto &text = m_controller->notice();
    // The width limit is set before the text, so the new notice is measured against the room it
    // really has. The cast holds because the constructor creates m_notice as a BatchNoticeLabel.
    if (text)
        static_cast<BatchNoticeLabel *>(m_notice)->setMaxTextWidth(noticeRoom());
    m_notice->setText(text.value_or(QString()));
    m_notice->setVisible(text.has_value());
    update();
}

int ShotBatchBar::noticeRoom() const
{
    // What the other items take, with the spacing before the notice.
    const QMargins margins = m_row->contentsMargins();
    int others = margins.left() + margins.right();
    for (int i = 0; i < m_row->count(); ++i) {
        QWidget *w = m_row->itemAt(i)->widget();
        // Hidden items take no space in the row and are left out. Each visible one counts with one
        // spacing, which covers the gaps on both sides of the notice as well: n other items and
        // the notice have n gaps between them.
        if (w && w != m_notice && !w->isHidden())
            others += w->sizeHint().width() + m_row->spacing();
    }
    // Without a parent there is no list to fit into, so the notice gets its full width.
    if (!parentWidget())
        return noticeMaxWidth;
    // The bar keeps 16 pt from the edges of the list it floats over.
    return std::clamp(parentWidget()->width() - 2 * 16 - others, noticeMinWidth, noticeMaxWidth);
}

// The rows are fetched from the controller at each click, so the menu shows the state at that
// moment. They open at the button's frame in global coordinates.
void ShotBatchBar::openMenu(BatchBarButton *anchor, bool copy)
{
    if (!m_controller)
        return;
    const QList<BatchMenuRow> rows = copy ? m_controller->copyMenuEntries() : m_controller->moveMenuEntries();
    const QRectF frame = ui::globalFrame(anchor);
    m_menu->show(menuEntries(rows), frame, true);
}

void ShotBatchBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF bar = barRect();
    // The shadow is painted first so that the bar covers its inner part; it is shifted down by 5
    // and has to fit into the margins that barRect() leaves free.
    Paint::softShadow(&p, bar, 12, QColor(0, 0, 0, 64), 12, QPointF(0, 5));
    Paint::card(&p, bar, 12, Theme::accent(), Qt::transparent, 0);
}

void ShotBatchBar::changeEvent(QEvent *e)
{
    // Sets the texts again in the new language; the button widths and the count's minimum width
    // change with them.
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

} // namespace shots::columns

#include "moc_BatchBar.cpp"
