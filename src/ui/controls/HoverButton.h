#pragma once

// A button drawn by its subclass that follows the pointer: isHovered(), and a
// repaint on entering and on leaving.

#include <QAbstractButton>

namespace ui {

class HoverButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit HoverButton(QWidget *parent = nullptr);
    bool isHovered() const { return m_hover; }

protected:
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    bool m_hover = false;
};

} // namespace ui
