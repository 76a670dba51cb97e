#include "model/ShotInput.h"

#include "foundation/Text.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

using namespace foundation;

namespace model {

namespace {

// The whole piece must be one number in the C locale's notation ("." as the
// decimal point, optional sign and exponent); nothing before or after it.
std::optional<double> readNumber(const QString &piece)
{
    if (piece.isEmpty())
        return std::nullopt;
    // strtod would skip leading white space; the piece must start with the number.
    if (piece.at(0).isSpace())
        return std::nullopt;
    // Decimal notation only: strtod also reads hexadecimal ("0x10" = 16,
    // "0x1p4"), which no one writes as a duration.
    for (const QChar c : piece) {
        if (!(c.isDigit() && c.unicode() < 128) && c != u'.' && c != u'e' && c != u'E' && c != u'+' && c != u'-'
            && c != u'i' && c != u'n' && c != u'f' && c != u't' && c != u'y' && c != u'a')
            return std::nullopt;
    }
    const QByteArray bytes = piece.toUtf8();
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char *end = nullptr;
    const double v = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size() || end == bytes.constData())
        return std::nullopt;
    return v;
}

bool acceptable(double v)
{
    return std::isfinite(v) && !(v < 0);
}

} // namespace

std::optional<double> ShotInput::parseDuration(const QString &input)
{
    QString s = text::trimWhitespaceAndNewlines(input).toLower();
    s.replace(QChar(0xFF1A), u':');
    s.remove(u' ');
    if (s.isEmpty())
        return std::nullopt;

    if (s.contains(u':')) {
        const QStringList pieces = s.split(u':', Qt::KeepEmptyParts);
        if (pieces.size() != 2 && pieces.size() != 3)
            return std::nullopt;
        double values[3] = {0, 0, 0};
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const auto v = readNumber(pieces.at(i));
            if (!v || !acceptable(*v))
                return std::nullopt;
            values[i] = *v;
        }
        // Each piece is finite, their sum may not be ("1e308:0"): a duration
        // that no number holds is no duration.
        const double total = pieces.size() == 2 ? values[0] * 60 + values[1]
                                                : values[0] * 3600 + values[1] * 60 + values[2];
        if (!std::isfinite(total))
            return std::nullopt;
        return total;
    }

    static const QString units[] = {QStringLiteral("seconds"), QStringLiteral("second"),
                                    QStringLiteral("secs"),    QStringLiteral("sec"),
                                    QString::fromUtf8("秒"),   QStringLiteral("s")};
    for (const QString &unit : units) {
        if (s.endsWith(unit)) {
            s.chop(unit.size());
            break;
        }
    }
    const auto v = readNumber(s);
    if (!v || !acceptable(*v))
        return std::nullopt;
    return *v;
}

} // namespace model
