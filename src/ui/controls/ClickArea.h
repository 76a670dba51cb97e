#pragma once

// A widget that acts as a button without being one (no focus, no pressed
// look): it follows the pointer (isHovered(), repainted on entering and on
// leaving) and says clicked() when the left button is released over it.
// Subclasses draw it.

#include <QWidget>

namespace ui {

class ClickArea : public QWidget
{
    Q_OBJECT
public:
    explicit ClickArea(QWidget *parent = nullptr);
    bool isHovered() const { return m_hover; }

Q_SIGNALS:
    void clicked();

protected:
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    bool m_hover = false;
};

} // namespace ui
