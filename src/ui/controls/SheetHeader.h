#pragma once

// Header bar of the controls' sheets: title, optional subtitle, close button,
// and a divider along the bottom edge.

#include <QWidget>
#include <functional>

class SheetHeader : public QWidget
{
    Q_OBJECT
public:
    SheetHeader(QString title, QString subtitle, std::function<void()> onClose, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QRectF closeRect() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    QString m_title;
    QString m_subtitle;
    std::function<void()> m_onClose;
    bool m_closeHover = false;
};
