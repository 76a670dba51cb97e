#pragma once

// A text someone wrote (a client's feedback, a name, a reply), shown as it
// is in a row of a review sheet: plain text, selectable for copying, wrapped
// at the row's width, also inside a word longer than the row (a pasted
// link), and as tall as its lines. A label would keep such a word whole and
// widen the row past the sheet, cutting the text off at the sheet's edge.
//
//   auto *body = new WrappedText(Theme::font(13), Palette::ink, row);
//   body->setText(item.body);

#include "ui/theme/Theme.h"

#include <QTextEdit>

namespace review {

class WrappedText : public QTextEdit
{
    Q_OBJECT
public:
    WrappedText(const QFont &font, const ui::ColorPair &color, QWidget *parent = nullptr);

    QString text() const { return toPlainText(); }
    void setText(const QString &text);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void applyColor();

    ui::ColorPair m_color;
};

} // namespace review
