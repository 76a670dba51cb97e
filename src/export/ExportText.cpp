#include "export/ExportText.h"

#include "foundation/Text.h"
#include "shootdays/PdfPages.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace exporting {

namespace {

// 72 dpi: 2,835 dots per metre rounds to 72 dots per inch.
constexpr int kDotsPerMeter72 = 2835;

} // namespace

QFont exportFont(qreal pointSize, QFont::Weight weight)
{
    QFont f;
    f.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK TC")});
    f.setPointSizeF(pointSize);
    f.setWeight(weight);
    f.setKerning(true);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferOutline);
    shootdays::pdf::keepLettersApart(f);
    return f;
}

QPaintDevice *exportMeasureDevice()
{
    thread_local QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(kDotsPerMeter72);
        image.setDotsPerMeterY(kDotsPerMeter72);
        return image;
    }();
    return &device;
}

qreal exportTextWidth(const QString &text, const QFont &font)
{
    const QFontMetricsF fm(font, exportMeasureDevice());
    return std::ceil(fm.horizontalAdvance(text) - 1e-6);
}

TextBlock::TextBlock(const QString &text, const QFont &font, qreal width, Qt::Alignment alignment) : m_width(width)
{
    if (text.isEmpty())
        return;
    auto layout = std::make_shared<QTextLayout>(foundation::text::withLineSeparators(text), font, exportMeasureDevice());
    // Each text reads in its own direction: a note in Hebrew or Arabic runs
    // right to left, its words in their order, with a Latin name or a number
    // among them in its place. The lines keep to the side asked for.
    QTextOption option(alignment | Qt::AlignAbsolute);
    option.setTextDirection(Qt::LayoutDirectionAuto);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    qreal y = 0;
    layout->beginLayout();
    while (true) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    m_layout = std::move(layout);
    m_height = std::ceil(y - 1e-6);
}

TextBlock TextBlock::atMostLines(const QString &text, const QFont &font, qreal width, int maxLines,
                                 Qt::Alignment alignment)
{
    TextBlock full(text, font, width, alignment);
    if (maxLines < 1 || full.lineCount() <= maxLines)
        return full;
    // The lines before the last one as they are, the rest on one line cut
    // with an ellipsis (a hair narrower than the width, so it never wraps).
    const QString laidOut = full.m_layout->text();
    const int start = full.m_layout->lineAt(maxLines - 1).textStart();
    QString rest = laidOut.mid(start);
    rest.replace(QChar::LineSeparator, u' ');
    const QFontMetricsF fm(font, exportMeasureDevice());
    return TextBlock(laidOut.left(start) + fm.elidedText(rest, Qt::ElideRight, std::max<qreal>(width, 1) - 0.5), font,
                     width, alignment);
}

int TextBlock::lineCount() const
{
    return m_layout ? m_layout->lineCount() : 0;
}

QList<qreal> TextBlock::lineEnds() const
{
    QList<qreal> out;
    if (!m_layout)
        return out;
    const int n = m_layout->lineCount();
    for (int i = 0; i + 1 < n; ++i) {
        const QTextLine line = m_layout->lineAt(i);
        out << line.y() + line.height();
    }
    out << m_height;
    return out;
}

void TextBlock::drawLines(QPainter &p, qreal x, qreal y, const QColor &color, qreal from, qreal to) const
{
    if (!m_layout)
        return;
    constexpr qreal slack = 0.01;
    p.save();
    p.setPen(color);
    const int n = m_layout->lineCount();
    for (int i = 0; i < n; ++i) {
        const QTextLine line = m_layout->lineAt(i);
        const qreal bottom = i + 1 == n ? m_height : line.y() + line.height();
        if (line.y() >= from - slack && bottom <= to + slack)
            line.draw(&p, QPointF(x, y));
    }
    p.restore();
}

void TextBlock::draw(QPainter &p, qreal x, qreal y, const QColor &color) const
{
    if (!m_layout)
        return;
    p.save();
    p.setPen(color);
    m_layout->draw(&p, QPointF(x, y));
    p.restore();
}

} // namespace exporting
