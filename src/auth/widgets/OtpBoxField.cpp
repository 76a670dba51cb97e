/*
 * Draws a one-time code as boxes while a nearly invisible line edit does the editing. Typed,
 * pasted and preset text all arrive in onTextEdited(), which filters it, writes the result back if
 * it differs, stores it in m_code and emits the signals. Painting reads m_code and the line edit's
 * focus, so a change to either asks for a repaint. An animation that reverses itself at each end
 * drives the caret's opacity.
 */
#include "auth/widgets/OtpBoxField.h"

#include "auth/widgets/AuthKit.h"
#include "foundation/Text.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

using namespace ui;
using namespace foundation;

namespace auth {

namespace {
constexpr int kBoxW = 44;
constexpr int kBoxH = 54;
constexpr int kGap = 10;
} // namespace

// At least one box is kept, so a count of 0 or less cannot give an empty row or a code that is
// complete from the start.
OtpBoxField::OtpBoxField(int boxCount, QWidget *parent)
    : QWidget(parent), m_boxCount(std::max(1, boxCount)), m_input(new QLineEdit(this)),
      m_caret(new QVariantAnimation(this))
{
    setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::NoFocus);
    m_input->setFrame(false);
    // The edit is shrunk and faded but not hidden, because a hidden widget cannot hold the
    // keyboard focus.
    m_input->setGeometry(0, 0, 1, 1);
    m_input->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: transparent; }"));
    auto *fx = new QGraphicsOpacityEffect(m_input);
    fx->setOpacity(0.02);
    m_input->setGraphicsEffect(fx);
    m_input->installEventFilter(this);
    // textChanged also fires for setText(), which is how a code set by the caller takes the same
    // path as typing.
    connect(m_input, &QLineEdit::textChanged, this, &OtpBoxField::onTextEdited);

    // The caret pulses between 0.15 and 1, easing in and out over 0.55 s.
    m_caret->setStartValue(0.15);
    m_caret->setEndValue(1.0);
    m_caret->setDuration(550);
    m_caret->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_caret, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_caretOpacity = v.toReal();
        update();
    });
    // Reversing and restarting at each end makes one pulse last 1.1 s there and back, without a
    // jump in opacity.
    connect(m_caret, &QVariantAnimation::finished, this, [this] {
        m_caret->setDirection(m_caret->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                  : QAbstractAnimation::Forward);
        m_caret->start();
    });
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QString OtpBoxField::filterDigits(const QString &text, int limit)
{
    return text::asciiDigits(text).left(limit);
}

void OtpBoxField::setCode(const QString &code)
{
    if (code == m_input->text() && code == m_code)
        return;
    m_input->setText(code); // filtered in onTextEdited
}

void OtpBoxField::onTextEdited(const QString &text)
{
    // The write-back below triggers textChanged again; the guard stops that nested call, so the
    // signals are emitted once, by the outer call.
    if (m_applying)
        return;
    // With six boxes, "12a34567" becomes "123456". A seventh digit typed at the end of a full code
    // is cut off again, leaves m_code as it was and emits nothing.
    const QString result = filterDigits(text, m_boxCount);
    if (result != text) {
        m_applying = true;
        m_input->setText(result);
        m_applying = false;
    }
    const bool changed = result != m_code;
    m_code = result;
    update();
    // codeChanged goes out before filled, so a listener has the code when the completion arrives.
    // The size is read after it, so a listener that clears the code in between prevents filled.
    if (changed)
        Q_EMIT codeChanged(m_code);
    // Only a change that completes the code starts a verification; the
    // filter's own write-back of the same text does not start a second one.
    if (changed && m_code.size() == m_boxCount)
        Q_EMIT filled();
}

int OtpBoxField::activeBox() const
{
    // No box is active without focus or once the code is full. With three of six digits entered
    // the result is 3, the fourth box.
    if (!m_input->hasFocus() || m_code.size() >= m_boxCount)
        return -1;
    return std::min<int>(m_boxCount - 1, m_code.size());
}

QSize OtpBoxField::sizeHint() const
{
    // Six boxes give 6 * 44 + 5 * 10 + 6 = 320 by 60. The extra 6 leaves 3 on each side for the
    // enlarged active box, which needs at most 1.35.
    return {m_boxCount * kBoxW + (m_boxCount - 1) * kGap + 6, kBoxH + 6};
}

QRectF OtpBoxField::boxRect(int i) const
{
    // The row is centred in whatever size the layout gives: at a width of 320 the first box starts
    // at 3 and the second at 57.
    const qreal rowW = m_boxCount * kBoxW + (m_boxCount - 1) * kGap;
    const qreal x0 = (width() - rowW) / 2.0;
    const qreal y0 = (height() - kBoxH) / 2.0;
    return QRectF(x0 + i * (kBoxW + kGap), y0, kBoxW, kBoxH);
}

void OtpBoxField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int active = activeBox();
    const QFont digitFont = auth::font(20, QFont::DemiBold);
    for (int i = 0; i < m_boxCount; ++i) {
        QRectF r = boxRect(i);
        if (i == active) {
            // Grows the box by 5% about its centre, from 44 by 54 to 46.2 by 56.7, so its
            // neighbours stay where they are.
            const QPointF c = r.center();
            r = QRectF(c.x() - r.width() * 1.05 / 2, c.y() - r.height() * 1.05 / 2, r.width() * 1.05, r.height() * 1.05);
        }
        const bool hasChar = i < m_code.size();
        const qreal bw = (i == active) ? 1.8 : 1.5;
        QPainterPath path;
        // A pen is centred on its path, so insetting by half its width keeps the whole border
        // inside the box.
        path.addRoundedRect(r.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2), 10, 10);
        p.fillPath(path, Theme::fieldBackground());
        const QColor border = (i == active) ? auth::focusBorder() : hasChar ? Theme::border() : Theme::fieldBorder();
        p.setPen(QPen(border, bw));
        p.drawPath(path);
        if (hasChar) {
            p.setFont(digitFont);
            p.setPen(Theme::ink());
            p.drawText(r, Qt::AlignCenter, m_code.at(i));
        }
        if (i == active) {
            const QRectF caret(r.center().x() - 1, r.center().y() - 11, 2, 22);
            QColor c = Theme::secondary();
            c.setAlphaF(m_caretOpacity);
            QPainterPath cp;
            cp.addRoundedRect(caret, 1, 1);
            p.fillPath(cp, c);
        }
    }
}

void OtpBoxField::mousePressEvent(QMouseEvent *)
{
    m_input->setFocus(Qt::MouseFocusReason);
}

void OtpBoxField::showEvent(QShowEvent *)
{
    QPointer<OtpBoxField> self(this);
    // Focus is taken 50 ms after the show, and not at all if the field has been hidden again or
    // destroyed by then.
    QTimer::singleShot(50, this, [self] {
        if (self && self->isVisible())
            self->m_input->setFocus(Qt::OtherFocusReason);
    });
    if (m_caret->state() != QAbstractAnimation::Running)
        m_caret->start();
}

bool OtpBoxField::eventFilter(QObject *o, QEvent *e)
{
    // Focus decides whether a box is active, so gaining or losing it needs a repaint. The event
    // still goes on to the line edit.
    if (o == m_input && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(o, e);
}

} // namespace auth

#include "moc_OtpBoxField.cpp"
