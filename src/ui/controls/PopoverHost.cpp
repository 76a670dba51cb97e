#include "ui/controls/PopoverHost.h"

#include "ui/controls/ControlPaint.h"
#include "ui/theme/MacTheme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A frameless tool window holding the content on a card; outside clicks seen
// through an application-wide filter that lets them through.
class PopoverWindow : public QWidget
{
public:
    PopoverWindow(QWidget *anchor, QWidget *content, std::function<void()> onDismiss)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
          m_anchor(anchor), m_onDismiss(std::move(onDismiss))
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_DeleteOnClose);
        auto *lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(content);
        adjustSize();
        const QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height() + 4));
        QRect geo(below, sizeHint());
        if (QScreen *s = anchor->screen()) {
            const QRect vf = s->availableGeometry();
            if (geo.bottom() > vf.bottom() - 8)
                geo.moveBottom(anchor->mapToGlobal(QPoint(0, -4)).y());
            geo.moveLeft(qBound(vf.left() + 8, geo.left(), qMax(vf.left() + 8, vf.right() - 8 - geo.width())));
        }
        setGeometry(geo);
        qApp->installEventFilter(this);
    }
    ~PopoverWindow() override { qApp->removeEventFilter(this); }

    void dismiss(bool notify)
    {
        if (m_closing)
            return;
        m_closing = true;
        qApp->removeEventFilter(this);
        auto cb = std::move(m_onDismiss);
        close();
        if (notify && cb)
            cb();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        controlpaint::fillRounded(p, QRectF(rect()), 10, MacTheme::card());
        controlpaint::strokeInside(p, QRectF(rect()), 10, MacTheme::border(0.9), 1);
    }

    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonPress) {
            auto *me = static_cast<QMouseEvent *>(e);
            const QPoint g = me->globalPosition().toPoint();
            const bool inside = geometry().contains(g);
            const bool onAnchor = m_anchor && QRect(m_anchor->mapToGlobal(QPoint()), m_anchor->size()).contains(g);
            if (!inside && !onAnchor)
                QMetaObject::invokeMethod(this, [this] { dismiss(true); }, Qt::QueuedConnection);
        } else if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
            QMetaObject::invokeMethod(this, [this] { dismiss(true); }, Qt::QueuedConnection);
            return true;
        } else if (e->type() == QEvent::ApplicationDeactivate) {
            QMetaObject::invokeMethod(this, [this] { dismiss(true); }, Qt::QueuedConnection);
        }
        return QWidget::eventFilter(o, e);
    }

private:
    QPointer<QWidget> m_anchor;
    std::function<void()> m_onDismiss;
    bool m_closing = false;
};

} // namespace

namespace popoverhost {

QObject *show(QWidget *anchor, QWidget *content, std::function<void()> onDismiss)
{
    auto *w = new PopoverWindow(anchor, content, std::move(onDismiss));
    w->show();
    return w;
}

void close(QObject *popover)
{
    if (auto *w = dynamic_cast<PopoverWindow *>(popover))
        w->dismiss(false);
}

} // namespace popoverhost
