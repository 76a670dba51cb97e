#pragma once

// The filled pill of the team members sheet's "完成" and the avatar crop
// view's "确定": the title in the system font 14, medium, in onAccent,
// padded horizontally by the caller's amount and 8 pt vertically, on an
// accent rounded rectangle of radius 8. The button around it is plain (no
// hover or press look of its own).
//
//   auto *done = new PrimaryPillButton("完成", 24);   // the Chinese key
//
// The title is the Chinese key of the text and is looked up each time it
// is drawn, so a change of the interface language shows at once.

#include <QAbstractButton>

namespace ui {

class PrimaryPillButton : public QAbstractButton
{
    Q_OBJECT
public:
    PrimaryPillButton(const QString &titleKey, qreal horizontalPadding, QWidget *parent = nullptr);

    QString titleKey() const { return m_key; }
    // The looked-up title as drawn now.
    QString title() const;
    qreal horizontalPadding() const { return m_padding; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The size of the pill for a title and padding.
    static QSizeF pillSize(const QString &title, qreal horizontalPadding);
    // Draws the pill into r (the title centred).
    static void paint(QPainter &p, const QRectF &r, const QString &title);

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    QString m_key;
    qreal m_padding;
};

} // namespace ui
