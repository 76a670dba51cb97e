/*
 * Provides the painted controls and input boxes of the sign-in forms. Theme colours are read while
 * painting where possible; those fixed in a palette or icon are set again when the appearance
 * changes. An input box draws its own fill and border around a transparent line edit and watches
 * that edit's focus events to keep both current. Buttons that must not take the keyboard from a
 * field share one helper, which remembers the field on press and returns the focus after release.
 */
#include "auth/widgets/AuthKit.h"

#include "ui/theme/Theme.h"
#include "ui/theme/Symbols.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFile>
#include <QPainter>
#include <QTimer>
#include <QPainterPath>
#include <QRadialGradient>
#include <QToolButton>
#include <QVariantAnimation>

using namespace ui;

namespace auth {

QColor focusBorder() { return Palette::focusBorder.color(); }
QColor noticeRed() { return Theme::isDark() ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30); }
QColor mismatchRed() { return QColor(192, 57, 43); }

QFont font(qreal pointSize, QFont::Weight weight, qreal tracking)
{
    return Theme::font(pointSize, weight, tracking);
}

// ---------------------------------------------------------------------------

Backdrop::Backdrop(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void Backdrop::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPointF centre(width() * 0.5, height() * 0.35);
    // The radius is fixed at 640, whatever the window size. Beyond it the gradient keeps the edge
    // colour, so the fill still covers the whole widget, as WA_OpaquePaintEvent requires.
    QRadialGradient g(centre, 640);
    g.setColorAt(0, Palette::authBackdropCenter.color());
    g.setColorAt(1, Palette::authBackdropEdge.color());
    p.fillRect(rect(), g);
}

// ---------------------------------------------------------------------------


// ---------------------------------------------------------------------------

PrimaryButton::PrimaryButton(const QString &title, QWidget *parent)
    : QAbstractButton(parent), m_font(auth::font(15, QFont::DemiBold, -0.2)), m_spinner(new Spinner(16, this))
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(48);
    m_spinner->hide();
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void PrimaryButton::setWorking(bool working)
{
    if (m_working == working)
        return;
    m_working = working;
    // While working, the spinner takes the place of the title, which paintEvent() leaves out. The
    // button stays clickable unless the caller disables it.
    m_spinner->setVisible(working);
    update();
}

QSize PrimaryButton::sizeHint() const
{
    // The height is the fixed one, 48 or what setFixedButtonHeight() set; 200 is just a preferred
    // width.
    return {200, height()};
}

void PrimaryButton::resizeEvent(QResizeEvent *)
{
    // The spinner is in no layout, so it is centred by hand: one 16 wide and high in a 200 by 48
    // button goes to (92, 16).
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void PrimaryButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    QColor fill = Theme::accent();
    // MutedFill changes the fill alone and leaves the title at full strength, whereas HalfOpacity
    // fades fill and title together.
    if (!enabled && m_disabledLook == DisabledLook::MutedFill)
        fill = Theme::muted().toRgb(), fill.setAlphaF(0.35);
    if (!enabled && m_disabledLook == DisabledLook::HalfOpacity)
        p.setOpacity(0.5);
    const QRectF r = rect();
    // A negative radius means a capsule: at a height of 48 the corners get a radius of 24.
    const qreal radius = m_radius < 0 ? r.height() / 2 : m_radius;
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, fill);
    m_spinner->setColor(Theme::onAccent());
    if (!m_working) {
        p.setPen(Theme::onAccent());
        p.setFont(m_font);
        p.drawText(r, Qt::AlignCenter, text());
    }
}

// ---------------------------------------------------------------------------

LinkButton::LinkButton(const QString &title, qreal pointSize, QFont::Weight weight, QWidget *parent)
    : QAbstractButton(parent), m_font(auth::font(pointSize, weight)), m_color([] { return Theme::secondary(); })
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // With a fixed policy a layout gives the button exactly its sizeHint(), so the clickable area
    // hugs the text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics fm(m_font);
    return {fm.horizontalAdvance(text()) + 4, fm.height() + 2};
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!isEnabled())
        p.setOpacity(0.5);
    p.setFont(m_font);
    // The function runs on each paint and must not be empty, as calling an empty std::function
    // throws.
    p.setPen(m_color());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---------------------------------------------------------------------------

NoticeLine::NoticeLine(qreal pointSize, Qt::Alignment align, QWidget *parent)
    : QLabel(parent), m_color([] { return Theme::muted(); })
{
    setFont(auth::font(pointSize));
    setWordWrap(true);
    setAlignment(align | Qt::AlignVCenter);
    // Messages are shown literally, so angle brackets in a text are not taken for markup.
    setTextFormat(Qt::PlainText);
    hide();
}

void NoticeLine::setColorFn(std::function<QColor()> fn)
{
    m_color = std::move(fn);
    update();
}

void NoticeLine::setNotice(const QString &text)
{
    setText(text);
    // A hidden label takes no room in a layout, so an empty notice leaves no gap.
    setVisible(!text.isEmpty());
}

void NoticeLine::paintEvent(QPaintEvent *e)
{
    QPalette pal = palette();
    // QLabel draws its text in the palette's WindowText colour, so the colour is put there just
    // before the base class paints.
    pal.setColor(QPalette::WindowText, m_color());
    setPalette(pal);
    QLabel::paintEvent(e);
}

// ---------------------------------------------------------------------------

FieldBox::FieldBox(const QString &symbol, const QString &placeholder, bool password, Look look, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_look(look), m_password(password)
{
    setFixedHeight(look.height);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(look.hPadding, 0, look.hPadding, 0);
    row->setSpacing(look.spacing);
    m_icon = new QLabel(this);
    m_icon->setFixedWidth(look.iconWidth);
    m_icon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icon);
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setFont(auth::font(look.fontSize, look.fontWeight));
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setAutoFillBackground(false);
    m_edit->setFrame(false);
    // No panel of its own: under a style sheet (the sign-in content has one)
    // the panel would take the style's default base, white in both appearances.
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    m_edit->setTextMargins(0, 0, 0, 0);
    applyEditPalette();
    if (password)
        m_edit->setEchoMode(QLineEdit::Password);
    // Focus events go to the inner edit, not to this box, yet the box draws the border that
    // depends on them.
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    refreshIcon();
    // The palette and the icon pixmaps hold fixed colours and have to be rebuilt; the fill and
    // border are read afresh by the repaint.
    connect(Theme::instance(), &Theme::appearanceChanged, this, [this] {
        applyEditPalette();
        refreshIcon();
        update();
    });
}

void FieldBox::applyEditPalette()
{
    // The box draws the field; the edit draws only its text, placeholder,
    // caret (text colour) and selection, all in the current appearance.
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    // Setting both groups keeps the text the same colour when the window is no longer the active
    // one.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::Text, Theme::ink());
        pal.setColor(g, QPalette::HighlightedText, Theme::ink());
    }
    pal.setColor(QPalette::Disabled, QPalette::Text, Theme::muted());
    pal.setColor(QPalette::PlaceholderText, Theme::muted());
    pal.setColor(QPalette::Highlight, Palette::textSelection.color());
    m_edit->setPalette(pal);
}

QAbstractButton *FieldBox::addEyeButton(qreal pointSize)
{
    // A second call returns the existing button and ignores the new size. The click is not
    // connected here: the caller gets the button to wire it to setRevealed().
    if (m_eye)
        return m_eye;
    auto *eye = new QToolButton(this);
    eye->setAutoRaise(true);
    eye->setFocusPolicy(Qt::NoFocus);
    eye->setCursor(Qt::PointingHandCursor);
    eye->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    eye->setIconSize(QSize(qRound(pointSize * 1.4), qRound(pointSize * 1.4)));
    // Kept on the button so that setRevealed() can redraw the icon at the same size after a toggle
    // or an appearance change.
    eye->setProperty("pointSize", pointSize);
    keepFocusOnClick(eye);
    layout()->addWidget(eye);
    m_eye = eye;
    setRevealed(m_revealed);
    return eye;
}

void FieldBox::setRevealed(bool revealed)
{
    m_revealed = revealed;
    // A box not made for passwords keeps its normal echo mode, whatever the flag.
    if (m_password)
        m_edit->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    if (m_eye) {
        const qreal pt = m_eye->property("pointSize").toReal();
        m_eye->setIcon(symbolIcon(revealed ? QStringLiteral("eye.slash") : QStringLiteral("eye"), pt, Theme::muted()));
    }
}

bool FieldBox::isFocused() const
{
    return m_edit->hasFocus();
}

void FieldBox::refreshIcon()
{
    const QColor c = (m_look.iconFollowsFocus && isFocused()) ? Theme::secondary() : Theme::muted();
    m_icon->setPixmap(symbolPixmap(m_symbol, 13, c));
    // Passing the current state changes nothing but the eye icon, which is redrawn in the new
    // muted colour.
    if (m_eye)
        setRevealed(m_revealed);
}

bool FieldBox::eventFilter(QObject *o, QEvent *e)
{
    if (o == m_edit && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        refreshIcon();
        update();
    }
    // The event is only observed; passing it on lets the edit handle its own focus change.
    return QWidget::eventFilter(o, e);
}

void FieldBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal bw = m_look.borderWidth;
    // A pen is centred on its path, so the path moves in by half the border: 0.75 for a width of
    // 1.5. Without this the outer half would be cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    QPainterPath path;
    path.addRoundedRect(r, m_look.radius, m_look.radius);
    p.fillPath(path, m_look.fieldBackgroundFill ? Theme::fieldBackground() : Theme::background());
    const QColor idle = m_look.borderIdleIsFieldBorder ? Theme::fieldBorder() : Theme::border();
    p.setPen(QPen(isFocused() ? focusBorder() : idle, bw));
    p.drawPath(path);
}

void keepFocusOnClick(QAbstractButton *button)
{
    button->setFocusPolicy(Qt::NoFocus);
    // Shared by the lambdas below and freed with their connections when the button goes. The inner
    // QPointer turns null if the field is deleted meanwhile.
    auto typing = std::make_shared<QPointer<QWidget>>();
    // A press moves the focus to a clickable ancestor before the button
    // hears of it: the widget that had the focus just before is the one
    // being typed into.
    QObject::connect(qApp, &QApplication::focusChanged, button, [button, typing](QWidget *old, QWidget *) {
        // Counts only focus lost during a left press over this button and within its window, which
        // leaves out Tab and focus changes made by code at other times.
        if (old && button->underMouse() && (QGuiApplication::mouseButtons() & Qt::LeftButton)
            && old->window() == button->window())
            *typing = old;
    });
    QObject::connect(button, &QAbstractButton::pressed, button, [typing] {
        // If the press moved no focus, nothing was recorded above and the field still has the
        // focus now.
        if (!*typing)
            *typing = QApplication::focusWidget();
    });
    QObject::connect(button, &QAbstractButton::released, button, [button, typing] {
        // After the click's own handlers (one of them may move the focus):
        // the field gets it back unless another window took it on purpose
        // (a dialog).
        QTimer::singleShot(0, button, [typing] {
            QPointer<QWidget> w = *typing;
            // Cleared before the checks, so a field from this click cannot be mistaken for the one
            // of the next.
            typing->clear();
            if (!w || !w->isVisible() || !w->isEnabled())
                return;
            QWidget *now = QApplication::focusWidget();
            // Focus on nothing, or on another widget of the field's window, is taken back; focus
            // in a different window is left alone.
            if (now != w && (!now || now->window() == w->window()))
                w->setFocus(Qt::OtherFocusReason);
        });
    });
}

QPixmap imageAsset(const QString &name)
{
    // The PNG wins when both exist; one that cannot be decoded gives way to the JPG.
    for (const QString &ext : {QStringLiteral("png"), QStringLiteral("jpg")}) {
        const QString path = QStringLiteral(":/resources/images/%1.%2").arg(name, ext);
        if (QFile::exists(path)) {
            QPixmap pm(path);
            if (!pm.isNull())
                return pm;
        }
    }
    return {};
}

} // namespace auth

#include "moc_AuthKit.cpp"
