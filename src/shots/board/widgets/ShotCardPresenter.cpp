/*
 * Shows one shot's card in a floating panel below an anchor point and answers the keyboard while
 * it is open. Showing a card first closes the one before, then measures the new card, builds it at
 * a height that fits the screen, hands it to the panel handle and puts an event filter on the
 * application. A close asked for here and a close the panel makes itself take separate paths, but
 * both cut the link to the store, forget the shot id and remove the filter.
 */
#include "shots/board/widgets/ShotCardPresenter.h"

#include "shots/board/CardTexts.h"
#include "shots/board/ShotCardExport.h"
#include "shots/board/widgets/ShotCardView.h"

#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"
#include "ui/theme/FloatingMenuHandle.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>

#include <cmath>

namespace shots::board {

namespace {
// A read-only editor does not count, since it takes no typing that the card's keys could disturb;
// null gives false.
bool isTextEditor(const QWidget *w)
{
    if (!w)
        return false;
    if (qobject_cast<const QLineEdit *>(w))
        return !static_cast<const QLineEdit *>(w)->isReadOnly();
    if (auto *t = qobject_cast<const QTextEdit *>(w))
        return !t->isReadOnly();
    if (auto *t = qobject_cast<const QPlainTextEdit *>(w))
        return !t->isReadOnly();
    return false;
}

QWidget *focusOfMainWindow()
{
    if (QWidget *active = QApplication::activeWindow())
        return active->focusWidget();
    return QApplication::focusWidget();
}
} // namespace

ShotCardPresenter::ShotCardPresenter(QObject *parent) : QObject(parent) {}

ShotCardPresenter::~ShotCardPresenter()
{
    removeKeyMonitor();
}

bool ShotCardPresenter::isShown() const
{
    return m_handle && m_handle->isOpen();
}

ShotCardView *ShotCardPresenter::view() const
{
    return m_handle ? qobject_cast<ShotCardView *>(m_handle->content()) : nullptr;
}

double ShotCardPresenter::heightCap(const QRectF &available)
{
    // An available height of 900 gives 620, one of 680 gives 600.
    return std::min(620.0, available.height() - 80);
}

double ShotCardPresenter::heightCap()
{
    if (QScreen *s = QGuiApplication::primaryScreen())
        return heightCap(QRectF(s->availableGeometry()));
    return 620;
}

void ShotCardPresenter::show(const Request &r)
{
    // Closing comes before the null check, so a request without a shot just closes the open card.
    // It also has to precede the setup below, because it resets the shot id and the filter.
    close();
    if (!r.shot)
        return;
    m_onStep = r.onStep;
    const double ratio = frameRatio(r.project);
    const double cap = heightCap();
    const bool canStep = bool(r.onStep);

    ShotCardView measure(r.shot, ratio, std::nullopt, canStep, {});
    const int natural = measure.cardHeight();
    std::optional<double> limit;
    double height = natural;
    // A card too tall is built once more with a limit of 0 to learn the height of everything
    // outside the limited part. With a cap of 620 and 250 for that rest, the limit becomes 370; it
    // never goes below 120.
    if (natural > cap) {
        ShotCardView chrome(r.shot, ratio, 0.0, canStep, {});
        limit = std::max(120.0, cap - chrome.cardHeight());
        height = cap;
    }

    // The handlers hold guarded pointers because the presenter, shot or project may be destroyed
    // before a button is pressed.
    QPointer<ShotCardPresenter> self(this);
    QPointer<model::Shot> shot(r.shot);
    QPointer<model::Project> project(r.project);
    ShotCardView::Handlers h;
    const auto onFullscreen = r.onFullscreen;
    h.onFullscreen = [self, onFullscreen](int index) {
        if (self)
            self->close();
        if (onFullscreen)
            onFullscreen(index);
    };
    h.onDownload = [self, shot, project] {
        if (self)
            self->close();
        if (shot)
            ShotCardExporter::instance().start(shot.data(), project.data());
    };
    h.onHover = r.onHover;
    auto *card = new ShotCardView(r.shot, ratio, limit, canStep, h);
    card->setFixedHeight(int(std::ceil(height)));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    // 0.18 of 255 is 45.9, cut to an alpha of 45.
    shadow->setColor(QColor(0, 0, 0, int(0.18 * 255)));
    shadow->setBlurRadius(32);
    shadow->setOffset(0, 6);
    card->setGraphicsEffect(shadow);

    m_handle = std::make_unique<ui::FloatingMenuHandle>(
        card, QRectF(r.anchor, QSizeF(0, 0)), QSizeF(ShotCardView::width, std::ceil(height)), 4, 32,
        /*opensAbove*/ false, /*keyable*/ false, [self] {
            if (self)
                self->panelDidClose();
        });
    installKeyMonitor();
    if (r.mode == Mode::Pinned) {
        // The key filter leaves every key to a focused text editor, so a pinned card takes the
        // focus away from it; otherwise Space and the arrows would go on typing there.
        if (QWidget *f = focusOfMainWindow(); isTextEditor(f))
            f->clearFocus();
    }
    // The card goes with its shot: deleted here or by another member (its
    // project too), it would otherwise stay open over a shot that is gone,
    // its buttons still offering the viewer and the download of it.
    if (store::Store *st = r.shot->store()) {
        m_shotGone = connect(st, &store::Store::rowsRemoved, this,
                             [this, shot](const store::StoreEntity *, const QList<store::PersistentModel *> &objects) {
                                 // A null pointer counts as removed too, for a shot already
                                 // destroyed when the signal arrives.
                                 if (!shot || objects.contains(shot.data()))
                                     close();
                             });
    }
    m_shotId = r.shot->remoteId();
    m_mode = r.mode;
    m_frame = QRectF(r.anchor.x(), r.anchor.y() + 4, ShotCardView::width, std::ceil(height));
}

void ShotCardPresenter::close()
{
    disconnect(m_shotGone);
    if (m_handle) {
        // Should this call back into panelDidClose(), the handle is released there and the reset
        // below does nothing.
        m_handle->close(false);
        m_handle.reset();
    }
    m_shotId.reset();
    removeKeyMonitor();
}

void ShotCardPresenter::panelDidClose()
{
    // The handle closed itself (a click outside); it is dropped later.
    if (m_handle) {
        // The handle is still running the callback that led here, so it must not be destroyed
        // before control returns to the event loop.
        ui::FloatingMenuHandle *h = m_handle.release();
        h->deleteLater();
    }
    disconnect(m_shotGone);
    m_shotId.reset();
    removeKeyMonitor();
}

void ShotCardPresenter::installKeyMonitor()
{
    if (m_keyMonitor)
        return;
    qApp->installEventFilter(this);
    m_keyMonitor = true;
}

void ShotCardPresenter::removeKeyMonitor()
{
    if (!m_keyMonitor)
        return;
    qApp->removeEventFilter(this);
    m_keyMonitor = false;
}

bool ShotCardPresenter::eventFilter(QObject *watched, QEvent *event)
{
    const bool override = event->type() == QEvent::ShortcutOverride;
    if ((event->type() != QEvent::KeyPress && !override) || !isShown())
        return QObject::eventFilter(watched, event);
    // One decision per key press, taken where the press is first delivered.
    if (!watched->isWidgetType()
        || (static_cast<QWidget *>(watched) != QApplication::focusWidget()
            && static_cast<QWidget *>(watched)->window() != watched))
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (isTextEditor(focusOfMainWindow()))
        return false;
    // Shift is not in the mask, so Shift+Space still closes the card.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (override) {
        // The card's keys come before the window's shortcuts (Escape would
        // otherwise clear the selected shot and leave the card open).
        const bool mine = key->key() == Qt::Key_Space || key->key() == Qt::Key_Escape || key->key() == Qt::Key_Left
                          || key->key() == Qt::Key_Right
                          || ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && m_onStep);
        if (!mine)
            return false;
        // Accepting the override makes Qt deliver the key as an ordinary press instead of firing a
        // shortcut; that press then reaches the switch below.
        event->accept();
        return true;
    }
    switch (key->key()) {
    case Qt::Key_Space:
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Left:
        if (ShotCardView *v = view())
            v->stepImage(-1);
        return true;
    case Qt::Key_Right:
        if (ShotCardView *v = view())
            v->stepImage(1);
        return true;
    case Qt::Key_Down:
        if (m_onStep) {
            // Run from a copy, because a step that leads to show() assigns m_onStep while the
            // function is still running.
            auto step = m_onStep;
            step(1);
            return true;
        }
        return false;
    case Qt::Key_Up:
        if (m_onStep) {
            auto step = m_onStep;
            step(-1);
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace shots::board

#include "moc_ShotCardPresenter.cpp"
