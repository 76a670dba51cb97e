#include "shootdays/PdfTextLayer.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <optional>

namespace shootdays::pdf {

bool isStandInCodePoint(char32_t c)
{
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return true;
    if (c >= 0x2E80 && c <= 0x2FDF) // CJK radicals supplement, Kangxi radicals
        return true;
    if (c >= 0x31C0 && c <= 0x31EF) // CJK strokes
        return true;
    if (c >= 0x3038 && c <= 0x303A) // Hangzhou numerals ten to thirty (十 卄 卅)
        return true;
    if (c >= 0xFB00 && c <= 0xFB4F) // alphabetic presentation forms (ﬁ ﬀ ﬃ)
        return true;
    // A canonical singleton (〈 for 〈, Ω for Ω, the CJK compatibility ideographs).
    return QChar::decompositionTag(c) == QChar::Canonical && QChar::decomposition(c).toUcs4().size() == 1;
}

// ---- font files ----------------------------------------------------------------------

namespace {

// Which of several code points a glyph is named by: the full-width forms
// and the ideographic space that Chinese input gives (～ rather than the wave
// dash 〜, 　 rather than the em space), then other ordinary characters, then
// the rarer ideographs (the extensions beyond the unified block and the
// compatibility ideographs: a CJK font draws 胶 and 㬵 with one glyph),
// stand-ins last; the lowest code point among equals (① before ➀).
int namingRank(char32_t c)
{
    if (isStandInCodePoint(c))
        return 3;
    if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF))
        return 2;
    if ((c >= 0xFF01 && c <= 0xFF5E) || c == 0x3000)
        return 0;
    return 1;
}

quint32 be32(const QByteArray &d, qint64 at)
{
    if (at < 0 || at + 4 > d.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(d.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint16 be16(const QByteArray &d, qint64 at)
{
    if (at < 0 || at + 2 > d.size())
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(d.constData() + at);
    return quint16((quint16(p[0]) << 8) | p[1]);
}

QByteArray readAt(QFile &file, qint64 at, qint64 size)
{
    if (at < 0 || size <= 0 || size > 64 * 1024 * 1024 || !file.seek(at))
        return {};
    QByteArray out = file.read(size);
    return out.size() == size ? out : QByteArray();
}

// The 'cmap' table of a face.
QByteArray cmapTable(const QString &path, int faceIndex)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = readAt(file, 0, 12);
    if (head.isEmpty())
        return {};
    qint64 faceAt = 0;
    if (head.startsWith("ttcf")) {
        const quint32 faces = be32(head, 8);
        if (faceIndex < 0 || quint32(faceIndex) >= faces)
            return {};
        faceAt = be32(readAt(file, 12 + 4 * qint64(faceIndex), 4), 0);
    } else if (faceIndex != 0) {
        return {};
    }
    const QByteArray sfnt = readAt(file, faceAt, 12);
    const quint16 tables = be16(sfnt, 4);
    const QByteArray records = readAt(file, faceAt + 12, 16 * qint64(tables));
    for (quint16 i = 0; i < tables; ++i) {
        const qint64 r = 16 * qint64(i);
        if (records.mid(r, 4) == "cmap")
            return readAt(file, be32(records, r + 8), be32(records, r + 12));
    }
    return {};
}

using CodeMap = std::vector<std::pair<char32_t, quint32>>;

bool readFormat12(const QByteArray &cmap, qint64 at, CodeMap &out)
{
    if (be16(cmap, at) != 12)
        return false;
    const quint32 groups = be32(cmap, at + 12);
    if (at + 16 + 12 * qint64(groups) > cmap.size())
        return false;
    for (quint32 g = 0; g < groups; ++g) {
        const qint64 p = at + 16 + 12 * qint64(g);
        const quint32 first = be32(cmap, p), last = be32(cmap, p + 4), glyph = be32(cmap, p + 8);
        if (last < first || last > 0x10FFFF || out.size() + (last - first) > 0x110000)
            return false;
        for (quint32 c = first; c <= last; ++c)
            out.emplace_back(char32_t(c), glyph + (c - first));
    }
    return true;
}

bool readFormat4(const QByteArray &cmap, qint64 at, CodeMap &out)
{
    if (be16(cmap, at) != 4)
        return false;
    const int segments = be16(cmap, at + 6) / 2;
    const qint64 ends = at + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                 ranges = deltas + 2 * segments;
    if (ranges + 2 * segments > cmap.size())
        return false;
    for (int s = 0; s < segments; ++s) {
        const quint32 first = be16(cmap, starts + 2 * s), last = be16(cmap, ends + 2 * s);
        const quint16 delta = be16(cmap, deltas + 2 * s);
        const quint16 range = be16(cmap, ranges + 2 * s);
        for (quint32 c = first; c <= last && c != 0xFFFF; ++c) {
            quint32 glyph = 0;
            if (range == 0) {
                glyph = quint16(c + delta);
            } else {
                const qint64 p = ranges + 2 * s + range + 2 * qint64(c - first);
                glyph = be16(cmap, p);
                if (glyph != 0)
                    glyph = quint16(glyph + delta);
            }
            if (glyph != 0)
                out.emplace_back(char32_t(c), glyph);
        }
    }
    return true;
}

// The face's Unicode map: the full-repertoire subtable when there is one,
// else the basic-plane one.
std::optional<CodeMap> unicodeMap(const QByteArray &cmap)
{
    const quint16 count = be16(cmap, 2);
    std::optional<qint64> full, basic;
    for (quint16 i = 0; i < count; ++i) {
        const qint64 r = 4 + 8 * qint64(i);
        const quint16 platform = be16(cmap, r), encoding = be16(cmap, r + 2);
        const qint64 at = be32(cmap, r + 4);
        const quint16 format = be16(cmap, at);
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode)
            continue;
        if (format == 12 && !full)
            full = at;
        else if (format == 4 && !basic)
            basic = at;
    }
    CodeMap out;
    if (full && readFormat12(cmap, *full, out)) {
        // done
    } else if (out.clear(), basic && readFormat4(cmap, *basic, out)) {
        // done
    } else {
        return std::nullopt;
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end(),
                          [](const auto &a, const auto &b) { return a.first == b.first; }),
              out.end());
    return out;
}

} // namespace

std::shared_ptr<const FontCharacterMap> FontCharacterMap::fromFile(const QString &path, int faceIndex)
{
    std::optional<CodeMap> map = unicodeMap(cmapTable(path, faceIndex));
    if (!map || map->empty())
        return nullptr;
    auto out = std::make_shared<FontCharacterMap>();
    out->m_map = std::move(*map);
    // The name of every glyph, chosen once: code points come in ascending
    // order, so the first of the best rank stays.
    quint32 glyphs = 0;
    for (const auto &[c, g] : out->m_map)
        glyphs = std::max(glyphs, g + 1);
    if (glyphs > 0x110000)
        return nullptr;
    out->m_names.assign(glyphs, 0);
    std::vector<char> ranks(glyphs, 4);
    for (const auto &[c, g] : out->m_map) {
        const int rank = namingRank(c);
        if (rank < ranks[g]) {
            ranks[g] = char(rank);
            out->m_names[g] = c;
        }
    }
    return out;
}

std::shared_ptr<const FontCharacterMap> FontCharacterMap::forPostScriptName(const QByteArray &name)
{
    static QMutex mutex;
    static QHash<QByteArray, std::shared_ptr<const FontCharacterMap>> cache;
    QMutexLocker lock(&mutex);
    if (const auto it = cache.constFind(name); it != cache.constEnd())
        return *it;
    std::shared_ptr<const FontCharacterMap> found;
    if (!name.isEmpty() && FcInit()) {
        FcPattern *pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8 *>(name.constData()));
        FcObjectSet *objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_POSTSCRIPT_NAME, nullptr);
        FcFontSet *fonts = FcFontList(nullptr, pattern, objects);
        for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
            FcChar8 *file = nullptr;
            FcChar8 *psName = nullptr;
            int index = 0;
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch
                || FcPatternGetString(fonts->fonts[i], FC_POSTSCRIPT_NAME, 0, &psName) != FcResultMatch
                || QByteArray(reinterpret_cast<const char *>(psName)) != name)
                continue;
            FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
            found = fromFile(QFile::decodeName(reinterpret_cast<const char *>(file)), index & 0xFFFF);
        }
        if (fonts)
            FcFontSetDestroy(fonts);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
    }
    cache.insert(name, found);
    return found;
}

quint32 FontCharacterMap::glyph(char32_t c) const
{
    const auto it = std::lower_bound(m_map.begin(), m_map.end(), std::pair<char32_t, quint32>(c, 0));
    if (it != m_map.end() && it->first == c)
        return it->second;
    // As Qt's engine does: a tab or a no-break space the font lacks is drawn
    // with the space.
    if (c == 0x09 || c == 0xA0)
        return glyph(0x20);
    return 0;
}

char32_t FontCharacterMap::preferredCodePoint(char32_t c) const
{
    const quint32 g = glyph(c);
    if (g == 0 || g >= m_names.size() || m_names[g] == 0)
        return c;
    // A code point of its own rank keeps its place (two ordinary
    // characters sharing a glyph: nothing tells them apart).
    return namingRank(m_names[g]) < namingRank(c) ? m_names[g] : c;
}

// ---- the document's text maps --------------------------------------------------------

namespace {

std::optional<uint> hexValue(QByteArrayView hex)
{
    bool ok = false;
    const uint v = QByteArray(hex.data(), hex.size()).toUInt(&ok, 16);
    return ok ? std::optional<uint>(v) : std::nullopt;
}

// A destination string of a text map: UTF-16 code units in hex.
QString utf16FromHex(QByteArrayView hex)
{
    QString out;
    for (qsizetype i = 0; i + 4 <= hex.size(); i += 4) {
        const auto unit = hexValue(hex.sliced(i, 4));
        if (!unit)
            return {};
        out.append(QChar(char16_t(*unit)));
    }
    return out;
}

QByteArray hexOfUtf16(const QString &text)
{
    QByteArray out;
    for (const QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out;
}

struct TextMap
{
    QMap<uint, QString> entries; // glyph code -> text
};

// Reads the entries of a text map line by line, each by its shape: "<code>
// <text>", "<first> <last> <text>" (the text's last unit counting up) or
// "<first> <last> [<text> ...]". Qt's writer spoils the map of a font with
// more than a hundred ranges (each later block starts with the bytes of a
// stale buffer), so a line is read from its end and anything that is no
// entry is passed over; a later entry for a code wins. The code space
// range is not an entry.
TextMap parseTextMap(const QByteArray &cmap)
{
    static const QRegularExpression array(
        QStringLiteral("<([0-9A-Fa-f]{4})>\\s*<([0-9A-Fa-f]{4})>\\s*\\[((?:\\s*<[0-9A-Fa-f]*>)*)\\s*\\]\\s*$"));
    static const QRegularExpression range(
        QStringLiteral("<([0-9A-Fa-f]{4})>\\s*<([0-9A-Fa-f]{4})>\\s*<((?:[0-9A-Fa-f]{4})+)>\\s*$"));
    static const QRegularExpression single(QStringLiteral("<([0-9A-Fa-f]{4})>\\s*<((?:[0-9A-Fa-f]{4})+)>\\s*$"));
    static const QRegularExpression element(QStringLiteral("<([0-9A-Fa-f]*)>"));
    TextMap map;
    bool codeSpace = false;
    for (const QByteArray &raw : cmap.split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.endsWith(QLatin1String("begincodespacerange"))) {
            codeSpace = true;
            continue;
        }
        if (line.endsWith(QLatin1String("endcodespacerange"))) {
            codeSpace = false;
            continue;
        }
        if (codeSpace)
            continue;
        if (const QRegularExpressionMatch m = array.match(line); m.hasMatch()) {
            const uint first = m.captured(1).toUInt(nullptr, 16), last = m.captured(2).toUInt(nullptr, 16);
            QStringList texts;
            for (auto it = element.globalMatch(m.captured(3)); it.hasNext();)
                texts.append(it.next().captured(1));
            if (last < first || qsizetype(last - first + 1) != texts.size())
                continue;
            for (uint c = first; c <= last; ++c)
                map.entries.insert(c, utf16FromHex(texts.at(c - first).toLatin1()));
        } else if (const QRegularExpressionMatch r = range.match(line); r.hasMatch()) {
            const uint first = r.captured(1).toUInt(nullptr, 16), last = r.captured(2).toUInt(nullptr, 16);
            const QString start = utf16FromHex(r.captured(3).toLatin1());
            if (last < first || start.isEmpty())
                continue;
            for (uint c = first; c <= last; ++c) {
                QString t = start;
                t[t.size() - 1] = QChar(char16_t(t.back().unicode() + (c - first)));
                map.entries.insert(c, t);
            }
        } else if (const QRegularExpressionMatch c = single.match(line); c.hasMatch()) {
            map.entries.insert(c.captured(1).toUInt(nullptr, 16), utf16FromHex(c.captured(2).toLatin1()));
        }
    }
    return map;
}

QByteArray writeTextMap(const TextMap &map)
{
    QByteArray out = "/CIDInit /ProcSet findresource begin\n"
                     "12 dict begin\n"
                     "begincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n"
                     "/CMapType 2 def\n"
                     "1 begincodespacerange\n"
                     "<0000> <FFFF>\n"
                     "endcodespacerange\n";
    QList<std::pair<uint, QString>> entries;
    for (auto it = map.entries.constBegin(); it != map.entries.constEnd(); ++it)
        if (!it.value().isEmpty())
            entries.append({it.key(), it.value()});
    for (qsizetype i = 0; i < entries.size(); i += 100) {
        const qsizetype n = std::min<qsizetype>(100, entries.size() - i);
        out += QByteArray::number(n) + " beginbfchar\n";
        for (qsizetype k = i; k < i + n; ++k)
            out += '<' + QByteArray::number(entries.at(k).first, 16).rightJustified(4, '0').toUpper() + "> <"
                + hexOfUtf16(entries.at(k).second) + ">\n";
        out += "endbfchar\n";
    }
    out += "endcmap\n"
           "CMapName currentdict /CMap defineresource pop\n"
           "end\n"
           "end\n";
    return out;
}

// The map of a font written anew, every stand-in replaced by the font's
// preferred code point (when the font is known). None when the map holds
// no entry at all.
std::optional<QByteArray> correctedTextMap(const QByteArray &cmap, const FontCharacterMap *font)
{
    TextMap map = parseTextMap(cmap);
    if (map.entries.isEmpty())
        return std::nullopt;
    for (auto it = map.entries.begin(); font && it != map.entries.end(); ++it) {
        const QList<uint> ucs4 = it.value().toUcs4();
        if (ucs4.size() != 1)
            continue;
        const char32_t preferred = font->preferredCodePoint(ucs4.first());
        if (preferred == ucs4.first())
            continue;
        const char32_t one[] = {preferred};
        it.value() = QString::fromUcs4(one, 1);
    }
    return writeTextMap(map);
}

// A PDF name as written (#xx escapes undone), without a subset tag.
QByteArray fontNameOf(QByteArrayView written)
{
    QByteArray name;
    for (qsizetype i = 0; i < written.size(); ++i) {
        if (written[i] == '#' && i + 2 < written.size()) {
            if (const auto v = hexValue(written.sliced(i + 1, 2))) {
                name += char(*v);
                i += 2;
                continue;
            }
        }
        name += written[i];
    }
    static const QRegularExpression subset(QStringLiteral("^[A-Z]{6}\\+"));
    if (subset.match(QString::fromLatin1(name)).hasMatch())
        name = name.mid(7);
    return name;
}

struct XrefEntry
{
    qint64 offset = 0;
    int generation = 0;
    bool inUse = false;
};

} // namespace

QByteArray correctedTextLayer(const QByteArray &tail, qint64 offset)
{
    // The trailer: where the cross-reference table starts.
    const qsizetype startxref = tail.lastIndexOf("startxref");
    if (startxref < 0)
        return tail;
    qsizetype p = startxref + 9;
    while (p < tail.size() && (tail[p] == ' ' || tail[p] == '\r' || tail[p] == '\n'))
        ++p;
    qsizetype q = p;
    while (q < tail.size() && tail[q] >= '0' && tail[q] <= '9')
        ++q;
    bool ok = false;
    const qint64 xrefAt = tail.mid(p, q - p).toLongLong(&ok);
    if (!ok || xrefAt < offset || xrefAt - offset >= startxref || tail.mid(xrefAt - offset, 4) != "xref")
        return tail;

    // The table: subsections of 20-byte entries, up to "trailer".
    const qsizetype xrefStart = qsizetype(xrefAt - offset);
    const qsizetype trailer = tail.indexOf("trailer", xrefStart);
    if (trailer < 0)
        return tail;
    QList<XrefEntry> xref;
    {
        const QList<QByteArray> lines = tail.mid(xrefStart + 4, trailer - xrefStart - 4).split('\n');
        qsizetype next = -1;
        for (QByteArray line : lines) {
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2) {
                next = parts.at(0).toLongLong(&ok);
                if (!ok)
                    return tail;
                continue;
            }
            if (parts.size() != 3 || next < 0)
                return tail;
            if (xref.size() <= next)
                xref.resize(next + 1);
            xref[next] = {parts.at(0).toLongLong(), parts.at(1).toInt(), parts.at(2) == "n"};
            ++next;
        }
    }

    // Objects in the tail, in file order, each up to the next one.
    QList<std::pair<qint64, int>> placed; // offset, object number
    for (int n = 0; n < xref.size(); ++n)
        if (xref.at(n).inUse)
            placed.append({xref.at(n).offset, n});
    std::sort(placed.begin(), placed.end());
    QHash<int, std::pair<qsizetype, qsizetype>> spans; // object -> [begin, end) in the tail
    for (qsizetype i = 0; i < placed.size(); ++i) {
        const qint64 begin = placed.at(i).first;
        const qint64 end = i + 1 < placed.size() ? placed.at(i + 1).first : xrefAt;
        if (begin >= offset && end <= xrefAt && end > begin)
            spans.insert(placed.at(i).second, {qsizetype(begin - offset), qsizetype(end - offset)});
    }

    // Every composite font with a text map in the tail: its corrected map.
    static const QRegularExpression baseFont(QStringLiteral("/BaseFont\\s*/([^\\s/\\[\\]<>()]+)"));
    static const QRegularExpression toUnicode(QStringLiteral("/ToUnicode\\s+(\\d+)\\s+0\\s+R"));
    QHash<int, QByteArray> replaced;
    for (auto it = spans.constBegin(); it != spans.constEnd(); ++it) {
        const QString body = QString::fromLatin1(tail.mid(it->first, it->second - it->first));
        if (!body.contains(QLatin1String("/Type /Font")) || !body.contains(QLatin1String("/Type0")))
            continue;
        const QRegularExpressionMatch name = baseFont.match(body);
        const QRegularExpressionMatch map = toUnicode.match(body);
        if (!name.hasMatch() || !map.hasMatch())
            continue;
        const int mapObject = map.captured(1).toInt();
        const auto span = spans.constFind(mapObject);
        if (span == spans.constEnd() || replaced.contains(mapObject))
            continue;
        const QByteArray object = tail.mid(span->first, span->second - span->first);
        const qsizetype dictEnd = object.indexOf("stream");
        if (dictEnd < 0 || object.left(dictEnd).contains("/Filter"))
            continue;
        qsizetype data = dictEnd + 6;
        if (object.mid(data, 2) == "\r\n")
            data += 2;
        else if (data < object.size() && object[data] == '\n')
            ++data;
        const qsizetype dataEnd = object.indexOf("endstream", data);
        if (dataEnd < 0)
            continue;
        // A font that is not installed keeps its stand-ins but still gets a
        // clean map.
        const auto font = FontCharacterMap::forPostScriptName(fontNameOf(name.captured(1).toLatin1()));
        const std::optional<QByteArray> corrected = correctedTextMap(object.mid(data, dataEnd - data), font.get());
        if (!corrected)
            continue;
        replaced.insert(mapObject, QByteArray::number(mapObject) + ' ' + QByteArray::number(xref.at(mapObject).generation)
                                       + " obj\n<< /Length " + QByteArray::number(corrected->size())
                                       + " >>\nstream\n" + *corrected + "\nendstream\nendobj\n");
    }
    if (replaced.isEmpty())
        return tail;

    // The tail again: replaced objects in place of the old ones, every later
    // object moved along in the table.
    QByteArray out;
    out.reserve(tail.size() + 4096);
    qsizetype copied = 0;
    QList<qint64> moved(xref.size(), 0);
    for (const auto &[at, object] : std::as_const(placed)) {
        const auto span = spans.constFind(object);
        if (span == spans.constEnd())
            continue;
        out.append(QByteArrayView(tail).sliced(copied, span->first - copied));
        moved[object] = offset + out.size();
        const auto r = replaced.constFind(object);
        if (r != replaced.constEnd())
            out.append(*r);
        else
            out.append(QByteArrayView(tail).sliced(span->first, span->second - span->first));
        copied = span->second;
    }
    out.append(QByteArrayView(tail).sliced(copied, xrefStart - copied));
    const qint64 newXrefAt = offset + out.size();
    out += "xref\n0 " + QByteArray::number(xref.size()) + '\n';
    for (int n = 0; n < xref.size(); ++n) {
        const XrefEntry &e = xref.at(n);
        if (!e.inUse) {
            out += QByteArray::number(e.offset).rightJustified(10, '0') + ' '
                + QByteArray::number(e.generation).rightJustified(5, '0') + " f \n";
            continue;
        }
        const qint64 at = spans.contains(n) ? moved.at(n) : e.offset;
        out += QByteArray::number(at).rightJustified(10, '0') + ' '
            + QByteArray::number(e.generation).rightJustified(5, '0') + " n \n";
    }
    out.append(QByteArrayView(tail).sliced(trailer, startxref - trailer));
    out += "startxref\n" + QByteArray::number(newXrefAt) + "\n%%EOF\n";
    return out;
}

} // namespace shootdays::pdf
