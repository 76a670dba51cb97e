/*
 * Draws people as coloured discs and paragraphs made of differently styled pieces. A
 * StyledParagraph joins its pieces into one text with a format range for each, layout() turns that
 * into lines for a width, and paint() draws the result, so layout() has to come first. The lines
 * are kept until the width or the appearance changes.
 */
#include "collab/widgets/Painting.h"

#include "media/widgets/AvatarImage.h"
#include "ui/theme/Theme.h"

#include <QPainter>
#include <QTextOption>

namespace collab {

media::AvatarImage *personAvatar(const std::optional<QString> &path, qreal diameter, const QString &initial,
                                 const QString &colorKey, QWidget *parent)
{
    const ui::AvatarColors colors = ui::avatarColorsFor(colorKey);
    auto *avatar = new media::AvatarImage(path, diameter, initial, colors.background, colors.foreground, parent);
    avatar->setObjectName(QStringLiteral("personAvatar"));
    // Lets clicks and hover through to the widget the avatar sits on.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    return avatar;
}

void paintInitialsDisc(QPainter &p, const QRectF &rect, const QString &initial, const QString &colorKey,
                       qreal fontSize, bool ring)
{
    const ui::AvatarColors colors = ui::avatarColorsFor(colorKey);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colors.background.color());
    p.drawEllipse(rect);
    if (ring) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ui::Theme::border(), 0.5));
        p.drawEllipse(rect.adjusted(0.25, 0.25, -0.25, -0.25));
    }
    p.setPen(colors.foreground.color());
    p.setFont(ui::Theme::font(fontSize, QFont::Medium));
    p.drawText(rect, Qt::AlignCenter, initial);
    p.restore();
}

StyledParagraph::StyledParagraph(const QList<Piece> &pieces, qreal lineSpacing) : m_lineSpacing(lineSpacing)
{
    int at = 0;
    for (const Piece &piece : pieces) {
        if (m_formats.isEmpty())
            m_baseFont = piece.font;
        QTextLayout::FormatRange range;
        // Ranges count in the joined text: pieces of 3 and 5 characters cover 0 to 3 and 3 to 8.
        range.start = at;
        range.length = int(piece.text.size());
        range.format.setFont(piece.font);
        m_formats.append(range);
        m_colors.append(piece.color);
        m_text += piece.text;
        at += int(piece.text.size());
    }
}

qreal StyledParagraph::layout(qreal width)
{
    const bool dark = ui::Theme::isDark();
    // The 1 is added because qFuzzyCompare is unreliable near zero.
    if (m_layout && qFuzzyCompare(width + 1, m_width + 1) && m_layoutDark == dark)
        return m_height;
    m_width = width;
    m_layoutDark = dark;
    for (qsizetype i = 0; i < m_formats.size(); ++i)
        m_formats[i].format.setForeground(m_colors.at(i).resolve(dark));
    // Line separators and paragraph breaks as the layout expects them.
    QString shown = m_text;
    // One character replaces one, so the format ranges still fit; a longer replacement would shift
    // them.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    m_layout = std::make_shared<QTextLayout>(shown, m_baseFont);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout->setTextOption(option);
    m_layout->setFormats(QList<QTextLayout::FormatRange>(m_formats));
    m_layout->beginLayout();
    qreal y = 0;
    bool first = true;
    while (true) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // Spacing goes between lines only: three lines of 18 with a spacing of 2 make 58.
        if (!first)
            y += m_lineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        first = false;
    }
    m_layout->endLayout();
    m_height = y;
    return m_height;
}

void StyledParagraph::paint(QPainter &p, const QPointF &topLeft) const
{
    // Draws nothing before the first layout(), and doesn't lay out again by itself after a change
    // of appearance.
    if (m_layout)
        m_layout->draw(&p, topLeft);
}

} // namespace collab
