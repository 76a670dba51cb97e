// The fast path of answer decoding: rows read straight from the bytes of an
// answer, without a parsed document in between. A validating JSON reader
// (ByteSource) fills each row through its slots (RowCodec.h): UUIDs are read
// without a temporary string, each text value costs one allocation. It
// accepts and refuses what QJsonDocument does (tst_rows checks that both
// paths agree).

#include "model/RowCodec.h"

#include <QJsonDocument>
#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <exception>
#include <memory>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace model::rowcodec {

// A validating JSON reader over the bytes of an answer, and the source of
// field values the slots read from.
class ByteSource
{
public:
    // Neither end nor bytes are copied: every raw view and element start handed out points into
    // [begin, end), so the bytes must outlive the reader and those views.
    ByteSource(const char *begin, const char *end) : m_begin(begin), p(begin), m_end(end) {}

    void ws()
    {
        while (p < m_end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }
    bool atEnd() const { return p >= m_end; }
    // The end of input reads as '\0'. No JSON token starts with that byte, so callers can test the
    // next byte without a bounds check of their own.
    char peek() const { return p < m_end ? *p : '\0'; }
    bool consume(char c)
    {
        // Whitespace is skipped before the comparison, so p may have moved even when the answer is
        // false.
        ws();
        if (p < m_end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    qsizetype offset() const { return p - m_begin; }

    // A string token at p: its raw content between the quotes (escapes not
    // yet resolved; escaped tells whether there are any). False on malformed
    // text or bad UTF-8. Control characters are accepted as the document
    // reader accepts them.
    bool string(std::string_view &raw, bool &escaped)
    {
        if (peek() != '"')
            return false;
        ++p;
        const char *start = p;
        escaped = false;
        while (p < m_end) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"')
                break;
            if (c == '\\') {
                escaped = true;
                // A backslash needs a byte after it; without this check a text cut off there would
                // read past the end.
                if (m_end - p < 2)
                    return false;
                if (p[1] == 'u') {
                    // All four hex digits are checked here, which is why unescape() can read them
                    // without bounds or digit checks.
                    for (int i = 2; i < 6; ++i)
                        if (p + i >= m_end || !std::isxdigit(static_cast<unsigned char>(p[i])))
                            return false;
                    p += 6;
                } else {
                    p += 2;
                }
                continue;
            }
            if (c < 0x80) {
                ++p;
                continue;
            }
            // Moves p past the whole character itself, unlike the ASCII branch above.
            if (!utf8Sequence())
                return false;
        }
        if (p >= m_end)
            return false;
        // A view into the answer, not a copy; escapes are still in it, so callers hand it to
        // textOf() or unescape() together with the flag.
        raw = std::string_view(start, std::size_t(p - start));
        ++p; // closing quote
        return true;
    }

    // The text of a raw string with escapes resolved the way the document
    // reader resolves them: \uXXXX as one UTF-16 unit (surrogate pairs join
    // by themselves, lone ones stay), an unknown escape as the character.
    static QString unescape(std::string_view raw)
    {
        QString out;
        out.reserve(qsizetype(raw.size()));
        const char *q = raw.data();
        const char *stop = q + raw.size();
        while (q < stop) {
            // Text between escapes is converted as one run. Only content that string() accepted
            // may come here: the reads after a backslash are unchecked.
            const char *run = q;
            while (q < stop && *q != '\\')
                ++q;
            if (q > run)
                out += QString::fromUtf8(run, q - run);
            if (q >= stop)
                break;
            ++q; // backslash
            const char e = *q++;
            switch (e) {
            case 'b': out += QChar(u'\b'); break;
            case 'f': out += QChar(u'\f'); break;
            case 'n': out += QChar(u'\n'); break;
            case 'r': out += QChar(u'\r'); break;
            case 't': out += QChar(u'\t'); break;
            case 'u': {
                char16_t unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const char c = *q++;
                    unit = char16_t(unit << 4);
                    if (c >= '0' && c <= '9') unit |= char16_t(c - '0');
                    else if (c >= 'a' && c <= 'f') unit |= char16_t(c - 'a' + 10);
                    else unit |= char16_t(c - 'A' + 10);
                }
                out += QChar(unit);
                break;
            }
            default:
                // Covers the escaped quote, backslash and slash, which stand for themselves.
                out += QChar(char16_t(static_cast<unsigned char>(e)));
                break;
            }
        }
        return out;
    }

    // A number token at p (JSON grammar).
    bool number(double &out)
    {
        const char *start = p;
        if (peek() == '-')
            ++p;
        // A leading zero ends the integer part. In 01 the token is just 0, and the 1 left over is
        // refused by whoever expects a comma or a closing bracket next.
        if (peek() == '0') {
            ++p;
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9')
                ++p;
        } else {
            return false;
        }
        if (peek() == '.') {
            ++p;
            if (!(peek() >= '0' && peek() <= '9'))
                return false;
            while (peek() >= '0' && peek() <= '9')
                ++p;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++p;
            if (peek() == '+' || peek() == '-')
                ++p;
            if (!(peek() >= '0' && peek() <= '9'))
                return false;
            while (peek() >= '0' && peek() <= '9')
                ++p;
        }
        const auto res = std::from_chars(start, p, out);
        // from_chars leaves out unset when the value does not fit a double, so strtod supplies it:
        // 1e400 becomes infinity, which wholeNumber() later refuses for an integer field. The copy
        // is there because strtod needs a terminated string.
        if (res.ec == std::errc::result_out_of_range) {
            out = std::strtod(std::string(start, p).c_str(), nullptr); // inf, as a JSON reader gives
            return true;
        }
        return res.ec == std::errc() && res.ptr == p;
    }

    bool literal(std::string_view word)
    {
        // On a mismatch p stays put, so boolean() can try the second word. Only the word itself is
        // compared: in nullx the x is left for the caller, which finds no comma or bracket there.
        if (std::size_t(m_end - p) < word.size() || std::string_view(p, word.size()) != word)
            return false;
        p += word.size();
        return true;
    }

    // Skips any JSON value, validating it.
    bool skipValue(std::string &scratch, int depth = 0)
    {
        // Limits the recursion, so deep nesting is refused instead of exhausting the stack. The
        // count starts at the value first passed in, not at the start of the answer.
        if (depth > 512)
            return false;
        ws();
        std::string_view sv;
        bool esc;
        double d;
        switch (peek()) {
        case '"': return string(sv, esc);
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        case '[': {
            ++p;
            // The empty list is handled first because the loop demands a value on each turn. That
            // also refuses [1,]: after the comma the bracket is no value.
            if (consume(']'))
                return true;
            do {
                if (!skipValue(scratch, depth + 1))
                    return false;
            } while (consume(','));
            return consume(']');
        }
        case '{': {
            ++p;
            if (consume('}'))
                return true;
            do {
                ws();
                if (!string(sv, esc) || !consume(':') || !skipValue(scratch, depth + 1))
                    return false;
            } while (consume(','));
            return consume('}');
        }
        default:
            // Anything that starts no other value lands here, the end of input included, and fails
            // as a number.
            return number(d);
        }
    }

    // ---- as a source of field values (FieldType<T>::read) -------------------

    bool at(Token t) const
    {
        // Judges by the first byte alone and skips no whitespace, so p must already be on the
        // value. A t that turns out to be tru is reported as broken JSON by the read that follows.
        const char c = peek();
        switch (t) {
        case Token::Null: return c == 'n';
        case Token::Text: return c == '"';
        case Token::Number: return c == '-' || (c >= '0' && c <= '9');
        case Token::Bool: return c == 't' || c == 'f';
        case Token::Array: return c == '[';
        case Token::Object: return c == '{';
        }
        return false;
    }
    Read null() { return literal("null") ? Read::Null : Read::Syntax; }
    // A value that is not of the field's type: passed over, still checked
    // (a malformed document stays malformed).
    Read wrongType() { return skipValue(m_scratch) ? Read::WrongType : Read::Syntax; }
    bool text(QString &out)
    {
        std::string_view raw;
        bool escaped;
        if (!string(raw, escaped))
            return false;
        out = textOf(raw, escaped);
        return true;
    }
    // f(text) with the text as a view, without a copy when it has no escapes.
    template <typename F>
    bool withText(F &&f)
    {
        std::string_view raw;
        bool escaped;
        if (!string(raw, escaped))
            return false;
        // f is called with one of two view types and must accept both. Without escapes the raw
        // UTF-8 bytes are viewed as Latin-1, so a character outside ASCII arrives as several
        // others; this suits texts such as UUIDs, which are plain ASCII.
        if (escaped) {
            const QString text = unescape(raw);
            f(QStringView(text));
        } else {
            f(QLatin1String(raw.data(), qsizetype(raw.size())));
        }
        return true;
    }
    bool boolean(bool &out)
    {
        if (literal("true"))
            out = true;
        else if (literal("false"))
            out = false;
        else
            return false;
        return true;
    }
    // The number of elements is unknown until they have been read, so the reserve() made from this
    // hint does nothing here.
    qsizetype lengthHint() const { return 0; }
    template <typename F>
    Read elements(F &&each)
    {
        // each must read exactly one element and leave p just behind it, also when it answers
        // WrongType; the search for the next comma relies on that.
        ++p; // '['
        if (consume(']'))
            return Read::Ok;
        do {
            ws();
            const Read r = each(*this);
            // After broken JSON the position means nothing, so there is no attempt to reach the
            // end of the list.
            if (r == Read::Syntax)
                return r;
            if (r != Read::Ok)
                return finishAfterWrongType(']');
        } while (consume(','));
        return consume(']') ? Read::Ok : Read::Syntax;
    }
    template <typename F>
    Read members(F &&each)
    {
        ++p; // '{'
        if (consume('}'))
            return Read::Ok;
        do {
            ws();
            std::string_view key;
            bool keyEscaped;
            if (!string(key, keyEscaped) || !consume(':'))
                return Read::Syntax;
            ws();
            // The key is turned into a QString of its own, so each may move it away; the value is
            // read from this same source.
            const Read r = each(textOf(key, keyEscaped), *this);
            if (r == Read::Syntax)
                return r;
            if (r != Read::Ok)
                return finishAfterWrongType('}');
        } while (consume(','));
        return consume('}') ? Read::Ok : Read::Syntax;
    }

    static QString textOf(std::string_view raw, bool escaped)
    {
        return escaped ? unescape(raw) : QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    }

private:
    // Inside a list or object whose element had the wrong type: skip to its
    // end so that a malformed document is still reported as malformed.
    Read finishAfterWrongType(char close)
    {
        // p is just behind the bad element. For ["a",1,"b"] the rest is checked and the result is
        // WrongType, which costs one row; without the closing bracket it is Syntax, which fails
        // the answer.
        std::string_view sv;
        bool esc;
        while (consume(',')) {
            ws();
            if (close == '}') {
                if (!string(sv, esc) || !consume(':'))
                    return Read::Syntax;
            }
            if (!skipValue(m_scratch))
                return Read::Syntax;
        }
        return consume(close) ? Read::WrongType : Read::Syntax;
    }

    bool utf8Sequence()
    {
        // Leads 0x80 to 0xC1 are continuation bytes or overlong forms, and those from 0xF5 lie
        // beyond Unicode, so none of them gets a length. n counts the bytes after the lead.
        const unsigned char c = static_cast<unsigned char>(*p);
        int n;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
        else return false;
        if (m_end - p <= n)
            return false;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        for (int i = 1; i <= n; ++i) {
            const unsigned char cc = static_cast<unsigned char>(p[i]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses code points written longer than needed (E0 80 80 gives 0), those above 0x10FFFF,
        // and surrogates (ED A0 80 gives 0xD800).
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += n + 1;
        return true;
    }

    const char *m_begin;

public:
    // Open to the decoder and splitAnswer(), which step over an opening bracket, note where an
    // element starts and, for a bad row, go back to it.
    const char *p;

private:
    const char *m_end;
    std::string m_scratch;
};

// The readers of the slots, one per field type a row has (a row with a new
// field type needs its two lines here).
template <typename F>
Read readBytes(ByteSource &source, void *field)
{
    // field must point to an object of exactly type F. Registrar ensures this by storing reader
    // and offset from the same field; F also picks the required or the optional overload of
    // readField().
    return readField(source, *static_cast<F *>(field));
}

// The template's body is visible only in this file, while Registrar takes its address wherever a
// row's layout is built. A field type without a line here fails at link time.
template Read readBytes<QUuid>(ByteSource &, void *);
template Read readBytes<std::optional<QUuid>>(ByteSource &, void *);
template Read readBytes<QString>(ByteSource &, void *);
template Read readBytes<std::optional<QString>>(ByteSource &, void *);
template Read readBytes<qint64>(ByteSource &, void *);
template Read readBytes<std::optional<qint64>>(ByteSource &, void *);
template Read readBytes<double>(ByteSource &, void *);
template Read readBytes<std::optional<double>>(ByteSource &, void *);
template Read readBytes<QStringList>(ByteSource &, void *);
template Read readBytes<std::optional<QStringList>>(ByteSource &, void *);
template Read readBytes<QMap<QString, QString>>(ByteSource &, void *);
template Read readBytes<std::optional<QMap<QString, QString>>>(ByteSource &, void *);

namespace {

// Decodes one answer in one pass: run() walks the array, readObject() fills one row, findSlot()
// finds where a key's value goes. Each failure is thrown as RowDecodeError, and m_syntax tells
// run() whether it costs one row or the whole answer. Bytes, layout and type name are only
// referred to and must outlive the object.
class AnswerDecoder
{
public:
    AnswerDecoder(QByteArrayView json, const Layout &layout, const char *typeName)
        : m_s(json.data(), json.data() + json.size()), m_layout(layout), m_typeName(typeName) {}

    // Elements are counted from firstIndex (in messages); logs: the skipped
    // rows' warning line.
    void run(RowSink &rows, RowDecodeReport *report, qsizetype firstIndex = 0, bool logs = true)
    {
        // Collected here and copied to *report at the very end, so a throw leaves the caller's
        // report untouched.
        RowDecodeReport local;
        qsizetype total = 0;
        // A row that cannot be read is skipped (its object passed over whole)
        // and counted; only broken JSON fails the answer.
        auto skipRow = [&](const RowDecodeError &e, const char *from, const char *to) {
            if (local.skipped++ == 0)
                local.firstError = e.message();
            QJsonValue element;
            // The bad row is parsed again as a document, so that skippedElement() can pick out its
            // ids. An element that is no object comes with null pointers and is reported by its
            // error alone.
            if (from && to > from) {
                const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(from, qsizetype(to - from)));
                if (doc.isObject())
                    element = doc.object();
            }
            local.skippedRows.append(skippedElement(element, e.message()));
        };
        m_s.ws();
        if (m_s.peek() != '[') {
            // Tells a well-formed answer of another kind from a broken one: {"a":1} gives
            // "expected an array", {"a": gives invalid JSON. Neither call returns.
            if (m_s.skipValue(m_scratch) && (m_s.ws(), m_s.atEnd()))
                fail(QStringLiteral("expected an array"));
            syntax();
        }
        ++m_s.p;
        if (!m_s.consume(']')) {
            qsizetype index = firstIndex;
            do {
                m_s.ws();
                if (m_s.peek() != '{') {
                    if (!m_s.skipValue(m_scratch))
                        syntax();
                    skipRow(RowDecodeError(QStringLiteral("%1[%2]: expected an object")
                                               .arg(QLatin1String(m_typeName)).arg(index)),
                            nullptr, nullptr);
                    ++index;
                    // In a do-while loop this goes on to the condition, so the comma behind the
                    // element is still consumed.
                    continue;
                }
                const char *start = m_s.p;
                // The row is filled in place through this pointer, which is valid only until the
                // sink changes again.
                char *row = rows.append();
                try {
                    readObject(row, index);
                } catch (const RowDecodeError &e) {
                    // Broken JSON ends the answer. Otherwise the half-filled row is removed and
                    // its object read again from the start, because the failure left p somewhere
                    // inside it; this also checks the part not yet read.
                    if (m_syntax)
                        throw;
                    rows.removeLast();
                    m_s.p = start;
                    if (!m_s.skipValue(m_scratch))
                        syntax();
                    skipRow(e, start, m_s.p);
                }
                ++index;
            } while (m_s.consume(','));
            // Skipped elements count too. A piece with firstIndex 250 that ends at index 500 has a
            // total of 250.
            total = index - firstIndex;
            if (!m_s.consume(']'))
                syntax();
        }
        // Only whitespace may follow the closing bracket.
        m_s.ws();
        if (!m_s.atEnd())
            syntax();
        local.total = total;
        if (local.skipped && logs)
            reportSkippedRows(m_typeName, total, local);
        if (report)
            *report = local;
    }

private:
    [[noreturn]] void fail(const QString &what)
    {
        // A text starting with an index is joined directly, others after a colon: TeamRow[3]: key
        // "id" is missing, but TeamRow: invalid JSON at offset 12. Both arguments go into one
        // arg() call, so a %1 inside them is not replaced.
        throw RowDecodeError(QStringLiteral("%1%2").arg(QLatin1String(m_typeName),
                                                          what.startsWith(u'[') ? what : QStringLiteral(": ") + what));
    }
    [[noreturn]] void syntax()
    {
        // Must be set before the throw, since the handler in run() reads it.
        m_syntax = true;
        fail(QStringLiteral("invalid JSON at offset %1").arg(m_s.offset()));
    }

    const Slot *findSlot(std::string_view key)
    {
        // m_next is the slot after the last one found. With slots a, b, c and a row that has only
        // a and c, c misses at b, is found by the scan and moves m_next to the end. An unknown key
        // leaves m_next alone, so the next known key can still match at once.
        const auto &fields = m_layout.fields;
        // Answers list their keys in the same order row after row.
        if (m_next < fields.size() && fields[m_next].key == key)
            return &fields[m_next++];
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key == key) {
                m_next = i + 1;
                return &fields[i];
            }
        }
        return nullptr;
    }

    void readObject(char *base, qsizetype index)
    {
        ++m_s.p; // '{'
        // One bit per required field that was read, so a layout can hold at most 64 of them.
        quint64 seen = 0;
        m_next = 0;
        if (!m_s.consume('}')) {
            do {
                m_s.ws();
                std::string_view key;
                bool keyEscaped;
                if (!m_s.string(key, keyEscaped) || !m_s.consume(':'))
                    syntax();
                if (keyEscaped) {
                    m_keyScratch = ByteSource::unescape(key).toStdString();
                    key = m_keyScratch;
                }
                m_s.ws();
                const Slot *slot = findSlot(key);
                // Unknown keys are allowed, but their values must still be valid JSON.
                if (!slot) {
                    if (!m_s.skipValue(m_scratch))
                        syntax();
                    continue;
                }
                // A repeated key is read into the same field again, so the last value stays. Null
                // comes back only from a required field, as readField() turns it into Ok for an
                // optional one. The failing cases below end in calls that do not return, so none
                // runs into the next.
                switch (slot->read(m_s, base + slot->offset)) {
                case Read::Ok:
                    if (slot->requiredBit >= 0)
                        seen |= quint64(1) << slot->requiredBit;
                    break;
                case Read::Null:
                    fieldError(index, *slot, "is null");
                case Read::WrongType:
                    fieldError(index, *slot, "has a value of the wrong type");
                case Read::Syntax:
                    syntax();
                }
            } while (m_s.consume(','));
            if (!m_s.consume('}'))
                syntax();
        }
        // With two required fields the mask is 3; a row that has only the first leaves seen at 1,
        // and the loop names the second. Just the first missing field in layout order is reported,
        // and {} comes through here as well.
        if ((seen & m_layout.requiredMask) != m_layout.requiredMask) {
            for (const Slot &slot : m_layout.fields)
                if (slot.requiredBit >= 0 && !(seen & (quint64(1) << slot.requiredBit)))
                    fieldError(index, slot, "is missing");
        }
    }

    [[noreturn]] void fieldError(qsizetype index, const Slot &slot, const char *what)
    {
        fail(QStringLiteral("[%1]: key \"%2\" %3")
                 .arg(index)
                 .arg(QLatin1String(slot.key.data(), qsizetype(slot.key.size())), QLatin1String(what)));
    }

    ByteSource m_s;
    const Layout &m_layout;
    const char *m_typeName;
    std::string m_scratch;
    std::string m_keyScratch;
    std::size_t m_next = 0;
    bool m_syntax = false; // the last failure is broken JSON (not one bad row)
};

} // namespace

// When this throws, the rows decoded so far remain in rows and *report is not written.
void decodeAnswerInto(QByteArrayView json, const Layout &layout, const char *typeName, RowSink &rows,
                      RowDecodeReport *report)
{
    AnswerDecoder(json, layout, typeName).run(rows, report);
}

std::vector<AnswerPiece> splitAnswer(QByteArrayView json, int pieces, qsizetype minElements)
{
    if (pieces < 2)
        return {};
    ByteSource s(json.data(), json.data() + json.size());
    std::string scratch;
    // Start and end of each element, pointing into json; the pieces built from them are views too,
    // so json must outlive them.
    std::vector<std::pair<const char *, const char *>> elements;
    s.ws();
    if (s.peek() != '[')
        return {};
    ++s.p;
    if (s.consume(']'))
        return {};
    // The whole answer is checked before anything is cut. Broken JSON thus goes to the undivided
    // decoding, whose offsets count from the start of the answer.
    do {
        s.ws();
        const char *start = s.p;
        if (!s.skipValue(scratch))
            return {};
        elements.emplace_back(start, s.p);
    } while (s.consume(','));
    if (!s.consume(']'))
        return {};
    s.ws();
    const qsizetype count = qsizetype(elements.size());
    if (!s.atEnd() || count < minElements)
        return {};
    // No more pieces than elements, so each piece has at least one and to - 1 below is a valid
    // index.
    const qsizetype n = std::min<qsizetype>(pieces, count);
    std::vector<AnswerPiece> out;
    out.reserve(std::size_t(n));
    for (qsizetype i = 0; i < n; ++i) {
        // Each piece starts where the one before ends. Ten elements in four pieces are cut at 0,
        // 2, 5, 7 and 10, which gives 2, 3, 2 and 3 elements.
        const qsizetype from = count * i / n;
        const qsizetype to = count * (i + 1) / n;
        const char *begin = elements[std::size_t(from)].first;
        out.push_back({QByteArrayView(begin, elements[std::size_t(to - 1)].second - begin), from});
    }
    return out;
}

void decodeAnswerPieceInto(const AnswerPiece &piece, const Layout &layout, const char *typeName, RowSink &rows,
                           RowDecodeReport *report)
{
    // A piece has the commas between its elements but no brackets, so it is copied into an array
    // of its own. The copy must stay alive while the decoder reads from it.
    QByteArray answer;
    answer.reserve(piece.elements.size() + 2);
    answer.append('[').append(piece.elements).append(']');
    AnswerDecoder(answer, layout, typeName).run(rows, report, piece.firstIndex, false);
}

void runPieces(qsizetype count, const std::function<void(qsizetype)> &job)
{
    if (count <= 0)
        return;
    // One place per job: each thread writes only its own, so no lock is needed, and they are read
    // after the semaphore has seen all jobs end.
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(count));
    QSemaphore ended;
    class Piece final : public QRunnable
    {
    public:
        // The unique_ptr below owns the piece. With auto-delete the pool would free it as well,
        // and tryTake() could be given a dangling pointer.
        explicit Piece(std::function<void()> fn) : m_fn(std::move(fn)) { setAutoDelete(false); }
        void run() override { m_fn(); }

    private:
        std::function<void()> m_fn;
    };
    QThreadPool *pool = QThreadPool::globalInstance();
    std::vector<std::unique_ptr<Piece>> others;
    for (qsizetype i = 1; i < count; ++i) {
        // job, errors and ended are captured by reference, which holds because runPieces() does
        // not return before each piece has released the semaphore. i is copied, as the loop goes
        // on changing it.
        others.push_back(std::make_unique<Piece>([&job, &errors, &ended, i] {
            try {
                job(i);
            } catch (...) {
                errors[std::size_t(i)] = std::current_exception();
            }
            // Reached with or without an exception, and after the exception is stored; a missed
            // release would leave the caller waiting forever.
            ended.release();
        }));
        pool->start(others.back().get());
    }
    // An exception from job(0) is kept for later: leaving now would destroy errors and ended while
    // other pieces still use them.
    try {
        job(0);
    } catch (...) {
        errors[0] = std::current_exception();
    }
    // tryTake() succeeds only for a piece the pool has not started, so each runs exactly once,
    // there or here, and releases the semaphore either way.
    for (const std::unique_ptr<Piece> &piece : others)
        if (pool->tryTake(piece.get()))
            piece->run();
    ended.acquire(int(count - 1));
    // The exception of the lowest index is thrown, whichever job failed first in time.
    for (const std::exception_ptr &e : errors)
        if (e)
            std::rethrow_exception(e);
}

RowDecodeReport joinReports(std::vector<RowDecodeReport> &&reports)
{
    RowDecodeReport joined;
    // The reports must come in answer order. firstError is taken before skipped is added up, so it
    // is from the first piece that skipped a row: counts 0, 2, 1 give 3 and the second piece's
    // error.
    for (RowDecodeReport &r : reports) {
        joined.total += r.total;
        if (r.skipped && !joined.skipped)
            joined.firstError = r.firstError;
        joined.skipped += r.skipped;
        joined.skippedRows.append(std::move(r.skippedRows));
    }
    return joined;
}

} // namespace model::rowcodec
