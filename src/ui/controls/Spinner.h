#pragma once

// A small rotating progress indicator: a faint ring with a turning arc, in a
// colour of the caller's choice (default: the text colour on the accent).

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace ui {

class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(int size = 16, QWidget *parent = nullptr);
    void setColor(const QColor &c) { m_color = c; update(); }
    QSize sizeHint() const override { return {m_size, m_size}; }
protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
private:
    int m_size;
    QColor m_color;
    qreal m_angle = 0;
    QVariantAnimation *m_anim;
};

} // namespace ui
