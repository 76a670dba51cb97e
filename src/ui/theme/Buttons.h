#pragma once

// Buttons of the theme.
//
// GhostButton: borderless, no fill at rest; Theme::fill while hovered
// (enabled only, fading in 0.12 s), Theme::fillStrong while pressed or when
// `active`; corner radius 7 (8 when `capsule`); drawn at 45 % when disabled.
// It adds no padding, font or colour of its own: the caller gives the label
// (text with its font and colour, a symbol, or any widget) and its padding.
//
// DialogPrimaryButton / DialogSecondaryButton: the two buttons of a
// dialog footer (30 pt high, 16 / 14 pt side padding).

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPointer>
#include <optional>

#include "ui/theme/Theme.h"

class QVariantAnimation;

namespace ui {

class GhostButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit GhostButton(QWidget *parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setCapsule(bool capsule);
    bool isCapsule() const { return m_capsule; }

    // Label forms (the last one set wins).
    void setLabel(const QString &text, const QFont &font, const QColor &color);
    // With a palette pair the colour follows the appearance.
    void setLabel(const QString &text, const QFont &font, const ColorPair &color);
    void setSymbol(const QString &symbol, qreal pointSize, const QColor &color);
    void setSymbol(const QString &symbol, qreal pointSize, const ColorPair &color);
    // A label widget laid out inside the button (taken over).
    void setLabelWidget(QWidget *label);
    // Room around the label (the caller's padding).
    void setPadding(const QMargins &padding);

    // The background currently drawn (transparent when none).
    QColor currentFill() const;
    bool isHovered() const { return m_hover; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void changeEvent(QEvent *) override;
    void paintLabel(QPainter &p, const QRect &r);

private:
    void setHover(bool hover);
    bool m_active = false;
    bool m_capsule = false;
    bool m_hover = false;
    qreal m_hoverLevel = 0;
    QVariantAnimation *m_hoverAnim;
    QString m_text;
    QFont m_font;
    QColor m_color;
    std::optional<ColorPair> m_pair;
    QString m_symbol;
    qreal m_symbolSize = 0;
    QPointer<QWidget> m_labelWidget;
    QMargins m_padding;
};

class DialogPrimaryButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit DialogPrimaryButton(const QString &title, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    void setDestructive(bool destructive);
    bool isDestructive() const { return m_destructive; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    bool m_busy = false;
    bool m_destructive = false;
    QVariantAnimation *m_spin;
    qreal m_angle = 0;
};

class DialogSecondaryButton : public GhostButton
{
    Q_OBJECT
public:
    explicit DialogSecondaryButton(const QString &title, QWidget *parent = nullptr);
};

} // namespace ui
