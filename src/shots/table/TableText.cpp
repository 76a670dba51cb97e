/*
 * Measures text with Qt's font metrics and line breaking, without painting it.
 */
#include "shots/table/TableText.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

namespace shots::table {

qreal tableLineHeight(const QFont &font)
{
    const QFontMetricsF fm(font);
    return fm.ascent() + fm.descent() + fm.leading();
}

int wrappedLineCount(const QString &text, const QFont &font, qreal width)
{
    if (text.isEmpty())
        return 0;
    QString t = text;
    // QTextLayout breaks at a line separator but not at a newline, so without this "a\nb" would
    // not count as 2 lines.
    t.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(t, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how much text this line takes, and so where the next createLine()
        // starts.
        line.setLineWidth(std::max<qreal>(width, 1));
        ++lines;
    }
    layout.endLayout();
    return lines;
}

} // namespace shots::table
