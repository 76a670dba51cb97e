/*
 * Formats and checks UUID texts, trims and flattens text, and cuts it at grapheme boundaries. The
 * functions keep no state. Several are thin layers over one shared step: both UUID texts come from
 * formatUuid(), both trims from trimWith() with a different predicate, and isUuid() and
 * canonicalUuid() rest on parseUuid().
 */
#include "foundation/Text.h"

#include <algorithm>
#include <QTextBoundaryFinder>

namespace foundation {

namespace text {

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool isSpaceSeparator(char32_t c)
{
    return QChar::category(c) == QChar::Separator_Space;
}

// Narrows the range [begin, end) from both ends until pred refuses a code point, then copies that
// range once. If pred accepts everything, begin meets end and the result is empty.
template <typename Pred>
QString trimWith(const QString &s, Pred pred)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    // Walk by code point so that characters outside the BMP are judged whole.
    while (begin < end) {
        char32_t c = s.at(begin).unicode();
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && begin + 1 < end && s.at(begin + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s.at(begin), s.at(begin + 1));
            len = 2;
        }
        if (!pred(c))
            break;
        begin += len;
    }
    while (end > begin) {
        char32_t c = s.at(end - 1).unicode();
        qsizetype len = 1;
        if (QChar::isLowSurrogate(c) && end - 2 >= begin && s.at(end - 2).isHighSurrogate()) {
            c = QChar::surrogateToUcs4(s.at(end - 2), s.at(end - 1));
            len = 2;
        }
        if (!pred(c))
            break;
        end -= len;
    }
    if (begin == 0 && end == s.size())
        return s;
    return s.mid(begin, end - begin);
}

// The 36-character form of an id, hexadecimal digits from `digits` (runs
// for every shot a listing or a save touches: written out directly rather
// than through toString() and a case conversion).
QString formatUuid(const QUuid &id, const char *digits)
{
    QString out(36, Qt::Uninitialized);
    char16_t *p = reinterpret_cast<char16_t *>(out.data());
    // Writes the low count * 4 bits, highest digit first: put(0x1F, 4) uses shifts 12, 8, 4, 0 and
    // writes 001F. The counts 8, 4, 4, 4 and 12 plus four hyphens fill the 36 uninitialized
    // characters exactly.
    auto put = [&p, digits](quint64 value, int count) {
        for (int shift = (count - 1) * 4; shift >= 0; shift -= 4)
            *p++ = char16_t(digits[(value >> shift) & 0xF]);
    };
    put(id.data1, 8);
    *p++ = u'-';
    put(id.data2, 4);
    *p++ = u'-';
    put(id.data3, 4);
    *p++ = u'-';
    // The fourth group is the first two bytes of data4; the remaining six are packed below into
    // one 48-bit number for the last group.
    put((quint64(id.data4[0]) << 8) | id.data4[1], 4);
    *p++ = u'-';
    quint64 node = 0;
    for (int i = 2; i < 8; ++i)
        node = (node << 8) | id.data4[i];
    put(node, 12);
    return out;
}

} // namespace

QString uuidText(const QUuid &id)
{
    return formatUuid(id, "0123456789ABCDEF");
}

QString uuidLower(const QUuid &id)
{
    return formatUuid(id, "0123456789abcdef");
}

QString newUuidText()
{
    return uuidText(QUuid::createUuid());
}

std::optional<QUuid> parseUuid(QStringView s)
{
    if (s.size() != 36)
        return std::nullopt;
    // The shape is checked by hand because QUuid::fromString() also accepts a form with braces.
    for (qsizetype i = 0; i < 36; ++i) {
        const bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
        if (dash ? s.at(i) != u'-' : hexValue(s.at(i)) < 0)
            return std::nullopt;
    }
    const QUuid id = QUuid::fromString(s);
    // fromString() reports failure with the null id, which is also the value of the all-zero text,
    // so a null result is accepted for that text alone.
    if (id.isNull() && s != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

std::optional<QUuid> parseUuid(QLatin1StringView s)
{
    if (s.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
        if (dash ? s.at(i) != u'-' : hexValue(s.at(i)) < 0)
            return std::nullopt;
    }
    return QUuid::fromString(QAnyStringView(s));
}

bool isUuid(QStringView s)
{
    return parseUuid(s).has_value();
}

QString canonicalUuid(const QString &s)
{
    if (!isUuid(s))
        return s;
    // Upper-casing is enough: a text that passed has just hex digits and hyphens, already in the
    // right places.
    return s.toUpper();
}

bool sameId(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isWhitespace(char32_t c)
{
    return c == U'\t' || isSpaceSeparator(c);
}

bool isWhitespaceOrNewline(char32_t c)
{
    if (c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029)
        return true;
    return isSpaceSeparator(c);
}

QString trimWhitespace(const QString &s)
{
    return trimWith(s, isWhitespace);
}

QString trimWhitespaceAndNewlines(const QString &s)
{
    return trimWith(s, isWhitespaceOrNewline);
}

std::optional<QString> trimmedOrNone(const std::optional<QString> &s)
{
    if (!s)
        return std::nullopt;
    QString t = trimWhitespaceAndNewlines(*s);
    return t.isEmpty() ? std::nullopt : std::optional<QString>(std::move(t));
}

QString oneLine(const QString &s)
{
    auto isBreak = [](QChar c) {
        return (c.unicode() >= 0x0A && c.unicode() <= 0x0D) || c.unicode() == 0x85 || c == QChar::LineSeparator
               || c == QChar::ParagraphSeparator;
    };
    if (std::none_of(s.cbegin(), s.cend(), isBreak))
        return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // Drops the CR of a CR LF pair and lets the LF give the space, so "a\r\nb" becomes "a b";
        // a lone CR still becomes a space.
        if (c == u'\r' && i + 1 < s.size() && s.at(i + 1) == u'\n')
            continue;
        out.append(isBreak(c) ? QChar(u' ') : c);
    }
    return out;
}

QString withLineSeparators(const QString &s)
{
    if (!s.contains(QChar(u'\n')) && !s.contains(QChar(u'\r')))
        return s;
    QString out = s;
    // Pairs go first: replacing single CR and LF before them would turn one break into two
    // separators.
    out.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    out.replace(QChar(u'\r'), QChar::LineSeparator);
    out.replace(QChar(u'\n'), QChar::LineSeparator);
    return out;
}

bool isBlank(QStringView s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t c = s.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
            ++i;
        }
        if (!isWhitespaceOrNewline(c))
            return false;
    }
    return true;
}

qsizetype graphemeCount(const QString &s)
{
    if (s.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    // The finder starts at 0 and returns each later boundary, then -1: "ab" gives 1, 2, -1 and so
    // a count of 2.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString graphemePrefix(const QString &s, qsizetype n)
{
    if (n <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    qsizetype pos = 0;
    while (count < n) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return s;
        pos = next;
        ++count;
    }
    return s.left(pos);
}

QString graphemePrefix(const QString &s, qsizetype n, qsizetype maxCodePoints)
{
    if (n <= 0 || maxCodePoints <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    qsizetype pos = 0;
    qsizetype codePoints = 0;
    while (count < n) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return s;
        // Adds the code points of the cluster [pos, next); a low surrogate right after its high
        // one is not counted again.
        for (qsizetype i = pos; i < next; ++i)
            if (!(s.at(i).isLowSurrogate() && i > pos && s.at(i - 1).isHighSurrogate()))
                ++codePoints;
        // Checked before pos moves, so a cluster that would pass the limit is left out whole. With
        // n 5, maxCodePoints 3 and clusters of a letter plus a combining accent, the count goes 2,
        // then 4, and just the first cluster is kept.
        if (codePoints > maxCodePoints)
            break;
        pos = next;
        ++count;
    }
    return s.left(pos);
}

QString excerpt(const QString &s, qsizetype n)
{
    return graphemeCount(s) > n ? graphemePrefix(s, n) + QStringLiteral("\u2026") : s;
}

QString nfc(const QString &s)
{
    return s.normalized(QString::NormalizationForm_C);
}

QString asciiDigits(const QString &s)
{
    QString out;
    // Goes through UCS-4 so that digits encoded as surrogate pairs are recognized too.
    for (char32_t c : s.toUcs4()) {
        if (QChar::category(c) == QChar::Number_DecimalDigit) {
            const int v = QChar::digitValue(c);
            if (v >= 0 && v <= 9)
                out += QChar(u'0' + v);
        }
    }
    return out;
}

QString safeFileName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u == '/' || u == '\\' || u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            out += QLatin1Char('_');
        else
            out += c;
    }
    // Runs after the replacement: "../a" is ".._a" by now and loses its dots to become "_a".
    qsizetype i = 0;
    while (i < out.size() && out.at(i) == QLatin1Char('.'))
        ++i;
    out = out.mid(i);
    // A long project name in a suggested name ("<name>-分镜.pdf") must not
    // make the file impossible to create.
    constexpr qsizetype kMaxBytes = 255;
    if (out.toUtf8().size() <= kMaxBytes)
        return out;
    const qsizetype dot = out.lastIndexOf(QLatin1Char('.'));
    // A dot starts an extension if something precedes it and the ending, dot included, has at most
    // 16 UTF-16 units; otherwise the whole name is cut as the stem. The cap also keeps room
    // positive.
    const bool hasExtension = dot > 0 && out.size() - dot <= 16;
    const QString extension = hasExtension ? out.mid(dot) : QString();
    const QString stem = hasExtension ? out.left(dot) : out;
    const qsizetype room = kMaxBytes - extension.toUtf8().size();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, stem);
    qsizetype cut = 0;
    qsizetype bytes = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        // Sizes are in UTF-8 bytes while cut is a UTF-16 position. With ".pdf", room is 255 - 4 =
        // 251, so a stem of three-byte Chinese characters keeps 83 of them (249 bytes), as the
        // 84th would reach 252.
        bytes += QStringView(stem).mid(cut, next - cut).toUtf8().size();
        if (bytes > room)
            break;
        cut = next;
    }
    return stem.left(cut) + extension;
}

} // namespace text

} // namespace foundation
