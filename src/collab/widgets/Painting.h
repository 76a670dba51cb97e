#pragma once

// Drawing shared by the collaboration views: the initials disc of a person
// and a paragraph of plain text whose pieces have their own font and colour
// (a notification's message, a comment with its mentions). Text is always
// laid out as plain text; nothing in it is read as markup.

#include "ui/theme/Theme.h"

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>

class QPainter;
class QWidget;
namespace media { class AvatarImage; }

namespace collab {

// A person's avatar (the one avatar view): the picture at `path` once it
// loads, else a disc in the person's initials colours (ui::avatarColorsFor)
// with the initial. An empty or absent path shows the disc only.
media::AvatarImage *personAvatar(const std::optional<QString> &path, qreal diameter, const QString &initial,
                                 const QString &colorKey, QWidget *parent);

// A circle in the person's initials colours (ui::avatarColorsFor(key)) with
// the initial, and a hairline ring in the border colour.
void paintInitialsDisc(QPainter &p, const QRectF &rect, const QString &initial, const QString &colorKey,
                       qreal fontSize, bool ring = true);

// A wrapped paragraph of styled pieces. A piece's colour is a light/dark
// pair: the paragraph is laid out again in the other colour when the
// appearance has changed since its last layout.
class StyledParagraph
{
public:
    struct Piece
    {
        QString text;
        QFont font;
        ui::ColorPair color;
    };

    StyledParagraph() = default;
    explicit StyledParagraph(const QList<Piece> &pieces, qreal lineSpacing = 0);

    const QString &text() const { return m_text; }
    // Lays the text out for a width; returns the height.
    qreal layout(qreal width);
    qreal height() const { return m_height; }
    void paint(QPainter &p, const QPointF &topLeft) const;

private:
    QString m_text;
    QFont m_baseFont;
    QList<QTextLayout::FormatRange> m_formats;
    QList<ui::ColorPair> m_colors;
    bool m_layoutDark = false;
    qreal m_lineSpacing = 0;
    qreal m_width = -1;
    qreal m_height = 0;
    std::shared_ptr<QTextLayout> m_layout;
};

} // namespace collab
