/*
 * Supplies the extra symbols these panels draw and the measuring and painting of a filter chip.
 * The symbols go into the theme's shared table and must be registered before they are painted. A
 * chip has no state: its size functions and paint() use the same font and paddings, so a change to
 * one has to be made in the other.
 */
#include "shots/columns/widgets/ColumnsKit.h"

#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QFontMetricsF>
#include <QPainter>

using namespace ui;

namespace shots::columns::kit {

void registerSymbols()
{
    // The static's initializer runs on the first call only, which makes repeated calls cheap. Each
    // contains() test leaves a symbol the table already has untouched.
    static const bool done = [] {
        // Material Design Icons 1.6.50 code points.
        if (!Symbols::contains(QStringLiteral("pin.fill")))
            Symbols::add(QStringLiteral("pin.fill"), 0xF403); // pin
        if (!Symbols::contains(QStringLiteral("text.alignleft")))
            Symbols::add(QStringLiteral("text.alignleft"), 0xF262); // format-align-left
        if (!Symbols::contains(QStringLiteral("checklist")))
            Symbols::add(QStringLiteral("checklist"), 0xF5C7); // playlist-check
        if (!Symbols::contains(QStringLiteral("plus.square.on.square")))
            Symbols::add(QStringLiteral("plus.square.on.square"), 0xF191); // content-duplicate
        return true;
    }();
    Q_UNUSED(done)
}

QFont Chip::font() { return Theme::font(12, QFont::Medium); }

qreal Chip::height() { return 4 + QFontMetricsF(font()).height() + 4; }

// For a text of 40.3 pt with a dot and a gap of 4: 8 + 40.3 + 8 + 6 + 4 = 66.3, rounded up to 67.
qreal Chip::width(const QString &text, bool withDot, qreal dotGap)
{
    qreal w = 8 + QFontMetricsF(font()).horizontalAdvance(text) + 8;
    if (withDot)
        w += 6 + dotGap;
    return std::ceil(w);
}

// The text is not elided, so `rect` should be at least as wide as width() returns for the same
// text, dot and gap. A valid `dot` colour is what switches the dot on.
void Chip::paint(QPainter *p, const QRectF &rect, const QString &text, bool selected, const QColor &dot,
                 qreal dotGap)
{
    if (selected)
        Paint::card(p, rect, 5, Theme::accent(), Qt::transparent, 0);
    else
        Paint::card(p, rect, 5, Theme::surface(), Theme::border(), 1);
    qreal x = rect.left() + 8;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    if (dot.isValid()) {
        p->setPen(Qt::NoPen);
        p->setBrush(dot);
        p->drawEllipse(QRectF(x, rect.center().y() - 3, 6, 6));
        x += 6 + dotGap;
    }
    p->setFont(font());
    p->setPen(selected ? Theme::onAccent() : Theme::secondary());
    p->drawText(QRectF(x, rect.top(), rect.right() - x, rect.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    p->restore();
}

} // namespace shots::columns::kit
