#include "ui/theme/Sheets.h"

#include "ui/theme/EscapeScope.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace ui {

namespace {
const char *kPresenterProperty = "_macSheetPresenter";
const char *kSheetIdProperty = "_macSheetId";
constexpr int kCardMargin = 28;
constexpr qreal kCardRadius = 14;

// The pixels of a w × h rectangle with corners of `radius` that the rounded
// shape covers whole. A mask can only keep or drop a pixel: cut to this, the
// card's children never draw square steps beyond the curve, and the layer
// below draws the partly covered edge pixels, smoothed.
QRegion innerRoundedRegion(const QSize &size, qreal radius)
{
    const int w = size.width(), h = size.height();
    const qreal r = std::min({radius, w / 2.0, h / 2.0});
    const int rows = int(std::ceil(r));
    QRegion region(0, rows, w, std::max(0, h - 2 * rows));
    for (int y = 0; y < rows; ++y) {
        // The pixel row's edge farther from the corner's centre decides.
        const qreal dy = r - y;
        const qreal inset = dy >= r ? r : r - std::sqrt(std::max<qreal>(0, r * r - dy * dy));
        const int x = int(std::ceil(inset - 1e-9));
        if (w - 2 * x <= 0)
            continue;
        region += QRect(x, y, w - 2 * x, 1);
        region += QRect(x, h - 1 - y, w - 2 * x, 1);
    }
    return region;
}

// The card around a sheet's content: card fill, content clipped to the
// rounded shape, 1-pt border (border colour at 60 %) over it.
class SheetCard : public QWidget
{
public:
    explicit SheetCard(QWidget *parent) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_border = new BorderOverlay(this);
    }
    void setContent(QWidget *content)
    {
        // A window smaller than the content (down to the window's minimum
        // size) scrolls the content inside the card instead of squeezing it.
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("sheetScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setAutoFillBackground(false);
        scroll->viewport()->setAutoFillBackground(false);
        // (setWidget() turns the content's background filling on: keep what
        // the content chose, so the card shows through.)
        const bool fills = content->autoFillBackground();
        scroll->setWidget(content);
        content->setAutoFillBackground(fills);
        OverlayScrollers::apply(scroll);
        layout()->addWidget(scroll);
        content->show();
        m_border->raise();
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        setMask(innerRoundedRegion(size(), kCardRadius));
        m_border->setGeometry(rect());
        m_border->raise();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        Paint::card(&p, QRectF(rect()), kCardRadius, Theme::card(), Qt::transparent, 0);
    }

private:
    class BorderOverlay : public QWidget
    {
    public:
        explicit BorderOverlay(QWidget *parent) : QWidget(parent)
        {
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setAttribute(Qt::WA_TranslucentBackground);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            Paint::card(&p, QRectF(rect()), kCardRadius, Qt::transparent, Theme::border(0.6), 1);
        }
    };
    BorderOverlay *m_border;
};

// The full-window layer of a carded entry: backdrop, card shadow, the card.
class SheetLayer : public QWidget
{
public:
    SheetLayer(QWidget *window, std::function<void(bool escape)> onClose)
        : QWidget(window), m_onClose(std::move(onClose))
    {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_NoSystemBackground);
        // Escape in a field of the card that the field has no use for comes here.
        setClosesOnEscape(this);
        card = new SheetCard(this);
        m_fade = new QVariantAnimation(this);
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        m_fade->setDuration(160);
        m_fade->setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_opacity = v.toReal();
            update();
        });
        m_fade->start();
    }
    SheetCard *card;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, float(0.22 * m_opacity)));
        Paint::softShadow(&p, QRectF(card->geometry()), kCardRadius, QColor(0, 0, 0, 46), 30,
                             QPointF(0, 12));
        // The card's smoothed edge (its mask keeps only the pixels inside
        // the curve): fill and border as the card draws them.
        p.setRenderHint(QPainter::Antialiasing, true);
        Paint::card(&p, QRectF(card->geometry()), kCardRadius, Theme::card(), Theme::border(0.6), 1);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        e->accept(); // never reaches the views below
        if (e->button() == Qt::LeftButton && !card->geometry().contains(e->position().toPoint()))
            m_pendingBackdropClick = true;
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        e->accept();
        const bool click = m_pendingBackdropClick
            && !card->geometry().contains(e->position().toPoint());
        m_pendingBackdropClick = false;
        if (click)
            m_onClose(false);
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override { e->accept(); }
    void wheelEvent(QWheelEvent *e) override { e->accept(); }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape) {
            e->accept();
            if (m_offering) {
                // The content let the key pass.
                m_passed = true;
                return;
            }
            // Escape pressed while the backdrop holds the focus (after a
            // confirmation closed, or while the content's controls are all
            // disabled) has not gone through the content: the content is
            // offered the key first, as when it holds the focus, so that a
            // sheet which keeps itself open while it works still does.
            const QWidget *focus = QApplication::focusWidget();
            if (content && !(focus && (focus == content || content->isAncestorOf(focus)))) {
                m_offering = true;
                m_passed = false;
                QKeyEvent offered(QEvent::KeyPress, e->key(), e->modifiers());
                QCoreApplication::sendEvent(content, &offered);
                m_offering = false;
                if (!m_passed)
                    return; // the content took it
            }
            m_onClose(true);
            return;
        }
        QWidget::keyPressEvent(e);
    }

public:
    QPointer<QWidget> content;

private:
    bool m_offering = false;
    bool m_passed = false;
    std::function<void(bool)> m_onClose;
    QVariantAnimation *m_fade;
    qreal m_opacity = 0;
    bool m_pendingBackdropClick = false;
};
} // namespace

struct SheetPresenter::Shown
{
    QString id;
    QPointer<QWidget> layer;   // carded: SheetLayer
    QPointer<QWidget> card;    // carded: SheetCard
    QPointer<QWidget> content;
    // Where the keyboard was when the sheet came up; it goes back there when
    // the last sheet closes.
    QPointer<QWidget> returnFocus;
    bool chromeless = false;
};

// --- presenter ----------------------------------------------------------------

SheetPresenter::SheetPresenter(QWidget *window) : QObject(window), m_window(window)
{
    window->setProperty(kPresenterProperty, QVariant::fromValue<QObject *>(this));
    window->installEventFilter(this);
    // The keyboard stays in the card on top: a control of the card that
    // loses the focus (a button disabled under it, say) hands it on along
    // the window's chain, which leads behind the backdrop, where Escape and
    // typing would reach the views below instead of the sheet.
    // A control of the card that gives the keyboard up (a field that ends
    // its editing on Escape) leaves it in the card too: the next Escape
    // closes the sheet.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (!now) {
            if (!old || !m_window || m_shown.isEmpty() || QApplication::activeWindow() != m_window->window())
                return;
            const Shown *top = m_shown.last();
            if (top->layer && top->layer->isVisible() && top->layer->isAncestorOf(old))
                top->layer->setFocus(Qt::OtherFocusReason);
            return;
        }
        // (Only what lies under the backdrop: the window's menu bar keeps
        // its keyboard.)
        if (!m_window || m_shown.isEmpty() || !m_window->isAncestorOf(now))
            return;
        const Shown *top = m_shown.last();
        if (!top->layer || top->layer == now || top->layer->isAncestorOf(now))
            return;
        top->layer->setFocus(Qt::OtherFocusReason);
    });
}

SheetPresenter::~SheetPresenter()
{
    qDeleteAll(m_shown);
}

SheetPresenter *SheetPresenter::forWidget(const QWidget *w)
{
    for (const QWidget *x = w; x; x = x->parentWidget()) {
        const QVariant v = x->property(kPresenterProperty);
        if (v.isValid())
            if (auto *p = qobject_cast<SheetPresenter *>(v.value<QObject *>()))
                return p;
    }
    return nullptr;
}

bool SheetPresenter::dismissSheetOf(const QWidget *w)
{
    for (const QWidget *x = w; x; x = x->parentWidget()) {
        const QVariant id = x->property(kSheetIdProperty);
        if (!id.isValid())
            continue;
        SheetPresenter *p = forWidget(x->parentWidget());
        if (!p)
            return false;
        for (const Entry &e : std::as_const(p->m_stack))
            if (e.id == id.toString()) {
                const std::function<void()> dismiss = e.dismiss;
                if (dismiss)
                    dismiss();
                return true;
            }
        return false;
    }
    return false;
}

QWidget *SheetPresenter::layerOf(const QString &id) const
{
    for (Shown *s : m_shown)
        if (s->id == id)
            return s->layer;
    return nullptr;
}

QWidget *SheetPresenter::cardOf(const QString &id) const
{
    for (Shown *s : m_shown)
        if (s->id == id)
            return s->card;
    return nullptr;
}

void SheetPresenter::present(const Entry &entry)
{
    if (!m_window || !entry.content)
        return;
    int index = -1;
    for (int i = 0; i < m_stack.size(); ++i)
        if (m_stack[i].id == entry.id) {
            index = i;
            break;
        }

    auto *shown = new Shown;
    shown->id = entry.id;
    shown->chromeless = entry.chromeless;
    shown->content = entry.content;
    QWidget *content = entry.content;
    if (index >= 0) {
        shown->returnFocus = m_shown[index]->returnFocus;
    } else if (QWidget *had = QApplication::focusWidget(); had && m_window->isAncestorOf(had)) {
        bool inSheet = false;
        for (const Shown *s : std::as_const(m_shown))
            if ((s->layer && s->layer->isAncestorOf(had)) || (s->content && (s->content == had || s->content->isAncestorOf(had))))
                inSheet = true;
        if (!inSheet)
            shown->returnFocus = had;
        else if (!m_shown.isEmpty())
            shown->returnFocus = m_shown.last()->returnFocus;
    }
    QPointer<SheetPresenter> self(this);
    const QString id = entry.id;
    if (entry.chromeless) {
        content->setParent(m_window);
        content->setProperty(kSheetIdProperty, id);
        content->show();
    } else {
        auto *layer = new SheetLayer(m_window, [self, id](bool escape) {
            if (!self)
                return;
            for (const Entry &e : std::as_const(self->m_stack))
                if (e.id == id) {
                    if ((escape || e.dismissOnBackdrop) && e.dismiss) {
                        const std::function<void()> dismiss = e.dismiss;
                        dismiss();
                    }
                    return;
                }
        });
        layer->card->setProperty(kSheetIdProperty, id);
        layer->card->setContent(content);
        layer->content = content;
        content->installEventFilter(this);
        shown->layer = layer;
        shown->card = layer->card;
        layer->setGeometry(m_window->rect());
        layer->show();
    }

    if (index >= 0) {
        // Replace in place: same position, no transition of its own.
        removeShown(index);
        m_stack[index] = entry;
        m_shown.insert(index, shown);
    } else {
        m_stack.append(entry);
        m_shown.append(shown);
    }
    relayout();
    restack();

    // Keyboard focus into the top sheet (Escape reaches its layer from there).
    if (!entry.chromeless) {
        QWidget *focus = nullptr;
        const auto children = content->findChildren<QWidget *>();
        for (QWidget *c : children)
            if ((c->focusPolicy() & Qt::TabFocus) && c->isEnabled()) {
                focus = c;
                break;
            }
        if (focus)
            focus->setFocus(Qt::OtherFocusReason);
        else
            shown->layer->setFocus(Qt::OtherFocusReason);
    }
    emit stackChanged();
}

void SheetPresenter::removeShown(int index)
{
    Shown *s = m_shown.takeAt(index);
    if (s->content) {
        s->content->removeEventFilter(this);
        s->content->hide();
        s->content->deleteLater();
    }
    if (s->layer) {
        s->layer->hide();
        s->layer->deleteLater();
    }
    delete s;
}

void SheetPresenter::dismiss(const QString &id)
{
    bool changed = false;
    bool keyboardInSheet = false;
    QPointer<QWidget> returnFocus;
    for (int i = m_stack.size() - 1; i >= 0; --i) {
        if (m_stack[i].id != id)
            continue;
        if (!returnFocus)
            returnFocus = m_shown[i]->returnFocus;
        if (const QWidget *f = QApplication::focusWidget()) {
            const Shown *s = m_shown[i];
            keyboardInSheet = keyboardInSheet || (s->layer && (s->layer == f || s->layer->isAncestorOf(f)))
                || (s->content && (s->content == f || s->content->isAncestorOf(f)));
        }
        m_stack.removeAt(i);
        removeShown(i);
        changed = true;
    }
    if (!changed)
        return;
    // Focus back to the sheet now on top, if any, else to where it was
    // before the sheets came up (the table keeps its keyboard after an alert).
    if (!m_shown.isEmpty() && m_shown.last()->layer)
        m_shown.last()->layer->setFocus(Qt::OtherFocusReason);
    else if (m_shown.isEmpty() && returnFocus && returnFocus->isVisible() && returnFocus->isEnabled()
             && returnFocus->window() == m_window->window())
        returnFocus->setFocus(Qt::OtherFocusReason);
    else if (m_shown.isEmpty() && keyboardInSheet) {
        // Nothing held the keyboard before: the window itself takes it back,
        // not whatever control follows the sheet's in the window's chain (a
        // field in the sidebar would take the next keys).
        if (QWidget *handed = QApplication::focusWidget(); handed && m_window && m_window->isAncestorOf(handed))
            handed->clearFocus();
    }
    emit stackChanged();
}

void SheetPresenter::restack()
{
    for (Shown *s : std::as_const(m_shown)) {
        if (s->layer)
            s->layer->raise();
        else if (s->content)
            s->content->raise();
    }
}

void SheetPresenter::relayout()
{
    if (!m_window)
        return;
    const QRect area = m_window->rect();
    for (Shown *s : std::as_const(m_shown)) {
        if (!s->content)
            continue;
        if (s->chromeless) {
            QSize size = s->content->sizeHint().expandedTo(s->content->minimumSize())
                             .boundedTo(area.size());
            const QSizePolicy pol = s->content->sizePolicy();
            if (pol.horizontalPolicy() & QSizePolicy::ExpandFlag)
                size.setWidth(area.width());
            if (pol.verticalPolicy() & QSizePolicy::ExpandFlag)
                size.setHeight(area.height());
            QRect r(QPoint(0, 0), size);
            r.moveCenter(area.center());
            s->content->setGeometry(r);
            continue;
        }
        s->layer->setGeometry(area);
        const QSize room = area.size() - QSize(2 * kCardMargin, 2 * kCardMargin);
        // A content of fixed width keeps it: its layout's hint may be wider
        // (long wrapping texts), and its height is the one at its own width.
        QSize size = s->content->sizeHint().boundedTo(s->content->maximumSize());
        if (s->content->hasHeightForWidth())
            size.setHeight(s->content->heightForWidth(std::min(size.width(), room.width())));
        size = size.expandedTo(s->content->minimumSize()).boundedTo(room.expandedTo(QSize(1, 1)));
        QRect r(QPoint(0, 0), size);
        r.moveCenter(QRect(QPoint(0, 0), area.size()).center());
        s->card->setGeometry(r);
        s->layer->update();
    }
}

bool SheetPresenter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        relayout();
    else if (event->type() == QEvent::LayoutRequest && watched != m_window)
        relayout();
    return QObject::eventFilter(watched, event);
}

// --- isPresented form ---------------------------------------------------------

Sheet::Sheet(QWidget *presentingView, std::function<QWidget *()> content,
                   bool dismissOnBackdrop, bool chromeless)
    : QObject(presentingView)
    , m_view(presentingView)
    , m_content(std::move(content))
    , m_dismissOnBackdrop(dismissOnBackdrop)
    , m_chromeless(chromeless)
    , m_id(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
    presentingView->installEventFilter(this);
}

Sheet::~Sheet()
{
    if (m_presenter)
        m_presenter->dismiss(m_id);
}

void Sheet::setPresented(bool presented)
{
    if (presented == m_presented)
        return;
    m_presented = presented;
    emit presentedChanged(presented);
    sync();
}

void Sheet::sync()
{
    if (!m_view || !m_view->isVisible())
        return; // not on screen: runs again when the view appears
    SheetPresenter *presenter = SheetPresenter::forWidget(m_view);
    if (!presenter)
        return;
    m_presenter = presenter;
    if (!m_presented) {
        presenter->dismiss(m_id);
        return;
    }
    QWidget *content = m_content ? m_content() : nullptr;
    if (!content) {
        // Nothing to show: no entry, and the binding returns to false so that
        // no backdrop is left blocking the window.
        presenter->dismiss(m_id);
        setPresented(false);
        return;
    }
    QPointer<Sheet> self(this);
    SheetPresenter::Entry e;
    e.id = m_id;
    e.content = content;
    e.dismissOnBackdrop = m_dismissOnBackdrop;
    e.chromeless = m_chromeless;
    e.dismiss = [self] {
        if (self)
            self->setPresented(false);
    };
    presenter->present(e);
}

bool Sheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        if (event->type() == QEvent::Show && !event->spontaneous())
            sync();
        else if (event->type() == QEvent::Hide && !event->spontaneous() && m_presenter)
            m_presenter->dismiss(m_id);
    }
    return QObject::eventFilter(watched, event);
}

// --- item form ----------------------------------------------------------------

SheetItem::SheetItem(QWidget *presentingView,
                           std::function<QWidget *(const QVariant &)> content,
                           bool dismissOnBackdrop,
                           std::function<QString(const QVariant &)> identity)
    : QObject(presentingView)
    , m_view(presentingView)
    , m_content(std::move(content))
    , m_identity(identity ? std::move(identity)
                          : [](const QVariant &v) { return v.toString(); })
    , m_dismissOnBackdrop(dismissOnBackdrop)
    , m_id(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
    presentingView->installEventFilter(this);
}

SheetItem::~SheetItem()
{
    if (m_presenter)
        m_presenter->dismiss(m_id);
}

void SheetItem::setItem(const std::optional<QVariant> &item)
{
    const std::optional<QString> before = m_item ? std::optional<QString>(m_identity(*m_item))
                                                 : std::nullopt;
    const std::optional<QString> after = item ? std::optional<QString>(m_identity(*item))
                                              : std::nullopt;
    m_item = item;
    emit itemChanged();
    if (before != after)
        sync(false);
}

void SheetItem::sync(bool force)
{
    if (!m_view || !m_view->isVisible())
        return;
    SheetPresenter *presenter = SheetPresenter::forWidget(m_view);
    if (!presenter)
        return;
    m_presenter = presenter;
    if (!m_item) {
        m_shownIdentity.reset();
        presenter->dismiss(m_id);
        return;
    }
    const QString identity = m_identity(*m_item);
    if (!force && m_shownIdentity == identity)
        return;
    QWidget *content = m_content ? m_content(*m_item) : nullptr;
    if (!content) {
        presenter->dismiss(m_id);
        setItem(std::nullopt);
        return;
    }
    m_shownIdentity = identity;
    QPointer<SheetItem> self(this);
    SheetPresenter::Entry e;
    e.id = m_id;
    e.content = content;
    e.dismissOnBackdrop = m_dismissOnBackdrop;
    e.chromeless = false;
    e.dismiss = [self] {
        if (self)
            self->setItem(std::nullopt);
    };
    presenter->present(e);
}

bool SheetItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        if (event->type() == QEvent::Show && !event->spontaneous())
            sync(true);
        else if (event->type() == QEvent::Hide && !event->spontaneous() && m_presenter) {
            m_shownIdentity.reset();
            m_presenter->dismiss(m_id);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui

#include "moc_Sheets.cpp"
