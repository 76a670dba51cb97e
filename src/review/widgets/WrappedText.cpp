/*
 * A read-only text edit that never scrolls and instead reports the height its text needs at a
 * given width. New text or a new size calls updateGeometry(), upon which the parent layout asks
 * for that height again.
 */
#include "review/widgets/WrappedText.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include <cmath>

namespace review {

WrappedText::WrappedText(const QFont &font, const ui::ColorPair &color, QWidget *parent)
    : QTextEdit(parent), m_color(color)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // The default margin would indent the text and add to the measured height.
    document()->setDocumentMargin(0);
    setFont(font);
    document()->setDefaultFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    applyColor();
    connect(ui::Theme::instance(), &ui::Theme::appearanceChanged, this, &WrappedText::applyColor);
}

void WrappedText::applyColor()
{
    QPalette p = palette();
    p.setColor(QPalette::Text, m_color.color());
    p.setColor(QPalette::WindowText, m_color.color());
    setPalette(p);
}

void WrappedText::setText(const QString &text)
{
    // Setting the same text again would drop the reader's selection.
    if (toPlainText() == text)
        return;
    setPlainText(text);
    updateGeometry();
}

int WrappedText::heightForWidth(int width) const
{
    // Laid out on a copy, so that the shown document keeps its own width.
    std::unique_ptr<QTextDocument> doc(document()->clone());
    doc->setDefaultTextOption(document()->defaultTextOption());
    doc->setTextWidth(qMax(1, width));
    // Rounded up, so that a height of 40.3 gives 41 and the last line is not cut.
    return int(std::ceil(doc->documentLayout()->documentSize().height()));
}

QSize WrappedText::sizeHint() const
{
    // 200 stands in while the widget has no width.
    const int w = width() > 0 ? width() : 200;
    return {w, heightForWidth(w)};
}

QSize WrappedText::minimumSizeHint() const
{
    return {0, heightForWidth(width() > 0 ? width() : 200)};
}

void WrappedText::resizeEvent(QResizeEvent *e)
{
    QTextEdit::resizeEvent(e);
    // The size hints depend on the current width, so they are outdated after a resize.
    updateGeometry();
}

} // namespace review

#include "moc_WrappedText.cpp"
