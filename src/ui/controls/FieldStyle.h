#pragma once

// The look of the single-line text fields of sheets (the name field of the
// create-team sheet, the link field of the join-project sheet, the e-mail
// and phone inputs of the settings, the project sheet's fields): the
// field's text in the system font 14 in ink, 11 pt of room left and right
// and 7 pt above and below, on a card-coloured rounded rectangle (radius 8)
// with a 1-pt border inside its edge, muted at 70 % while focused and the
// border colour otherwise.
//
//   auto *name = new TextField;            // configured by the caller
//   auto *box = new FieldStyle(name);      // takes the field over
//   box->setFollowsFocus(true);            // or setFocused(...) by hand
//   layout->addWidget(box);
//
// Any QLineEdit takes it (a TextField keeps its own colour binding; a plain
// QLineEdit gets the ink colour). Only the border depends on the focus;
// padding, font and background never change.

#include <QMargins>
#include <QPointer>
#include <QWidget>

class QLineEdit;

namespace ui {

class FieldStyle : public QWidget
{
    Q_OBJECT
public:
    static constexpr QMargins padding{11, 7, 11, 7};
    static constexpr qreal cornerRadius = 8;
    static constexpr qreal fontSize = 14;

    explicit FieldStyle(QLineEdit *field, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    // The caller's focus state (callers without focus tracking leave it false).
    void setFocused(bool focused);
    bool isFocused() const { return m_focused; }
    // The border follows the field's keyboard focus by itself.
    void setFollowsFocus(bool on);

    // The colours drawn now.
    QColor backgroundColor() const;
    QColor borderColor() const;
    static QColor borderColorFor(bool focused);
    // The same look for a field drawn without this widget.
    static void paint(QPainter &p, const QRectF &rect, bool focused);

    // The compact look of a field laid over a table cell (the table's cell
    // editors): 26 pt high, with no fill of its own and a 1-pt border at
    // 78 % inside a rectangle rounded by 7.
    static constexpr int compactHeight = 26;
    static constexpr qreal compactCornerRadius = 7;
    static QColor compactBorderColor();
    static void paintCompact(QPainter &p, const QRectF &rect);

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QLineEdit> m_field;
    bool m_focused = false;
    bool m_followsFocus = false;
};

} // namespace ui
