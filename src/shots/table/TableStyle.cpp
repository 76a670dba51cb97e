/*
 * Turns the table's colour pairs, shot statuses and text roles into ready QColor and QFont values.
 * The role fonts all come from tableFont() and live in function-local statics, so each is built on
 * its first request and later calls return the same object.
 */
#include "shots/table/TableStyle.h"

namespace shots::table {

QColor TableColor::resolve(bool dark, qreal alpha) const
{
    // Red sits in the top byte: 0x3B3A37 gives 59, 58, 55.
    const unsigned int rgb = dark ? darkRgb : lightRgb;
    QColor c(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    c.setAlphaF(float(alpha));
    return c;
}

QColor statusColor(model::ShotStatus status)
{
    switch (status.value()) {
    case model::ShotStatus::pending:
        return QColor(245, 166, 35);
    case model::ShotStatus::shot:
        return QColor(52, 199, 89);
    case model::ShotStatus::reshoot:
        return QColor(71, 145, 255);
    case model::ShotStatus::cancelled:
        // Cancelled shares the grey below with any value the switch does not list.
        break;
    }
    return QColor(154, 154, 154);
}

QFont tableFont(qreal pointSize, QFont::Weight weight)
{
    QFont f;
    f.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("Noto Sans CJK TC")});
    // The size is set in pixels, so 13 does not scale with the screen's DPI; the floor of 1 is
    // there because Qt rejects pixel sizes of 0 or less.
    f.setPixelSize(qMax(1, qRound(pointSize)));
    f.setWeight(weight);
    return f;
}

const QFont &tableContentFont()
{
    static const QFont f = tableFont(14, QFont::Normal);
    return f;
}

const QFont &tableBodyFont()
{
    static const QFont f = tableFont(13, QFont::Normal);
    return f;
}

const QFont &tableDigitFont()
{
    static const QFont f = tableFont(13, QFont::Normal);
    return f;
}

const QFont &tableNumberFont()
{
    static const QFont f = tableFont(13, QFont::DemiBold);
    return f;
}

const QFont &tableChipFont()
{
    static const QFont f = tableFont(12, QFont::Medium);
    return f;
}

const QFont &tableBadgeFont()
{
    static const QFont f = tableFont(11, QFont::Medium);
    return f;
}

const QFont &tableHeaderFont()
{
    // Same values as the chip font; a font of its own all the same.
    static const QFont f = tableFont(12, QFont::Medium);
    return f;
}

} // namespace shots::table
