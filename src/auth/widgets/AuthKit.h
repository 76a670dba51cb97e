#pragma once

// Building blocks shared by the sign-in screens (login, set-new-password,
// profile set-up): the radial backdrop, the input box with its focus border,
// the primary button with its spinner, text links and notice lines.

#include "ui/controls/Spinner.h"
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace auth {

// Dynamic colours of the sign-in screens.
QColor focusBorder();
QColor noticeRed();       // the system red of error lines
QColor mismatchRed();     // sRGB (192, 57, 43)

// Rounded system font (the platform's UI font) at a size in points.
QFont font(qreal pointSize, QFont::Weight weight = QFont::Normal, qreal tracking = 0);

// Radial gradient from authBackdropCenter (50 % width, 35 % height) to
// authBackdropEdge at 640 pt, under the whole window.
class Backdrop : public QWidget
{
    Q_OBJECT
public:
    explicit Backdrop(QWidget *parent = nullptr);
protected:
    void paintEvent(QPaintEvent *) override;
};

// The small rotating progress indicator of the UI kit.
using Spinner = ui::Spinner;

// A painted button. Shapes: rounded rectangle (radius) or capsule.
class PrimaryButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class DisabledLook { HalfOpacity, MutedFill };
    explicit PrimaryButton(const QString &title, QWidget *parent = nullptr);

    void setTitle(const QString &t) { setText(t); update(); }
    void setWorking(bool working);
    bool isWorking() const { return m_working; }
    void setCornerRadius(qreal r) { m_radius = r; update(); } // < 0: capsule
    void setDisabledLook(DisabledLook l) { m_disabledLook = l; update(); }
    void setTitleFont(const QFont &f) { m_font = f; update(); }
    void setFixedButtonHeight(int h) { setFixedHeight(h); }
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
private:
    bool m_working = false;
    qreal m_radius = 8;
    DisabledLook m_disabledLook = DisabledLook::HalfOpacity;
    QFont m_font;
    Spinner *m_spinner;
};

// A borderless text button.
class LinkButton : public QAbstractButton
{
    Q_OBJECT
public:
    LinkButton(const QString &title, qreal pointSize, QFont::Weight weight, QWidget *parent = nullptr);
    // Colour provider, evaluated at paint time (follows the appearance).
    void setColorFn(std::function<QColor()> fn) { m_color = std::move(fn); update(); }
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent *) override;
private:
    QFont m_font;
    std::function<QColor()> m_color;
};

// A wrapping, centred message line.
class NoticeLine : public QLabel
{
    Q_OBJECT
public:
    explicit NoticeLine(qreal pointSize = 12, Qt::Alignment align = Qt::AlignHCenter, QWidget *parent = nullptr);
    void setColorFn(std::function<QColor()> fn);
    // Shows `text` (hidden when empty).
    void setNotice(const QString &text);
protected:
    void paintEvent(QPaintEvent *) override;
private:
    std::function<QColor()> m_color;
};

// Input box: icon, borderless line edit and an optional eye button, on a
// rounded fill with a border that turns focusBorder while the field has focus.
class FieldBox : public QWidget
{
    Q_OBJECT
public:
    struct Look {
        int height = 48;
        qreal radius = 12;
        qreal borderWidth = 1.5;
        int hPadding = 14;
        int spacing = 10;
        qreal fontSize = 14;
        QFont::Weight fontWeight = QFont::Medium;
        int iconWidth = 16;
        bool iconFollowsFocus = true;       // secondary while focused, else muted
        bool fieldBackgroundFill = true;    // fieldBackground, else background
        bool borderIdleIsFieldBorder = true; // fieldBorder, else border
    };
    FieldBox(const QString &symbol, const QString &placeholder, bool password, Look look, QWidget *parent = nullptr);
    FieldBox(const QString &symbol, const QString &placeholder, bool password, QWidget *parent = nullptr)
        : FieldBox(symbol, placeholder, password, Look{}, parent) {}

    QLineEdit *edit() const { return m_edit; }
    // Adds the eye button that toggles clear text (see setRevealed()).
    QAbstractButton *addEyeButton(qreal pointSize = 14);
    void setRevealed(bool revealed);
    bool isFocused() const;
protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *o, QEvent *e) override;
private:
    QString m_symbol;
    Look m_look;
    bool m_password;
    QLineEdit *m_edit;
    QLabel *m_icon;
    QAbstractButton *m_eye = nullptr;
    bool m_revealed = false;
    void refreshIcon();
    void applyEditPalette();
};

// A button inside a form leaves the keyboard focus where the user was
// typing: the field focused when the button was pressed gets the focus back
// after the click (also if a window manager or the button's action moved it).
void keepFocusOnClick(QAbstractButton *button);

// Picture from the application's image resources (":/resources/images/<name>.png"),
// empty when missing.
QPixmap imageAsset(const QString &name);

} // namespace auth
