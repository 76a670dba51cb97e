#pragma once

// A button in the plain style: its label only (a text in a font and a
// colour, with the caller's padding), no background, no hover or press
// look; drawn at 45 % while disabled.
//
//   auto *revoke = new PlainButton([] { return L("撤销"); }, Theme::font(12, QFont::Medium),
//                                  QColor(255, 59, 48));
//
// The text comes from a function asked on every paint and size request, so
// a text looked up with L() follows a change of the interface language.

#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QMargins>
#include <functional>

namespace ui {

class PlainButton : public QAbstractButton
{
    Q_OBJECT
public:
    PlainButton(std::function<QString()> text, const QFont &font, const ThemeColor &color,
                QWidget *parent = nullptr);

    void setTextSource(std::function<QString()> text);
    void setLabelColor(const ThemeColor &color);
    void setLabelFont(const QFont &font);
    void setPadding(const QMargins &padding);
    // The text as drawn now.
    QString label() const;
    QColor labelColor() const { return m_color.resolve(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
    void changeEvent(QEvent *) override;

private:
    std::function<QString()> m_text;
    QFont m_font;
    ThemeColor m_color;
    QMargins m_padding;
};

} // namespace ui
