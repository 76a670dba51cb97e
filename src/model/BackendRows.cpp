/*
 * Turns backend JSON into typed rows and back, with one field list per row type driving each
 * direction. Those lists are templates that take a visitor: Reader fills a row from a QJsonObject,
 * ObjectWriter and BytesWriter write one out, and Registrar records where each field sits. Whole
 * answers take another path: layoutOf() builds the field table once per row type, then
 * AnswerDecoder walks the raw bytes with a Scanner and stores values at the recorded offsets.
 * There a row with a bad field is skipped and counted, while malformed JSON or an answer that is
 * no array throws RowDecodeError.
 */
#include "model/BackendRows.h"

#include "model/Logging.h"

#include "foundation/Text.h"

#include <QLocale>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

using namespace foundation;

namespace model {

namespace {

// ---- reading -------------------------------------------------------------

bool readValue(const QJsonValue &v, QString &out)
{
    // The readValue overloads do not coerce one JSON type into another: the number 12 is refused
    // for a text field, not turned into "12". Reader turns a false result into its error message.
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool readValue(const QJsonValue &v, QUuid &out)
{
    if (!v.isString())
        return false;
    const QString s = v.toString();
    // Text that is no UUID counts as a wrong type, and out keeps its old value.
    const auto id = text::parseUuid(s);
    if (!id)
        return false;
    out = *id;
    return true;
}

bool readValue(const QJsonValue &v, qint64 &out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // 3.0 passes as 3, while 3.5 fails because flooring changes it. d serves only the checks; the
    // stored value comes from toInteger(), which keeps whole numbers beyond 2^53 that a double
    // would round.
    if (!std::isfinite(d) || std::floor(d) != d)
        return false;
    const qint64 n = v.toInteger(std::numeric_limits<qint64>::min());
    // The minimum is both the "does not fit" default and a legal value, so n alone is ambiguous.
    // For 1e300 n is the minimum but d differs, so it is refused; for -9223372036854775808 the two
    // agree and it is accepted.
    if (n == std::numeric_limits<qint64>::min() && d != double(n))
        return false;
    out = n;
    return true;
}

bool readValue(const QJsonValue &v, double &out)
{
    if (!v.isDouble())
        return false;
    out = v.toDouble();
    return true;
}

bool readValue(const QJsonValue &v, QStringList &out)
{
    if (!v.isArray())
        return false;
    const QJsonArray arr = v.toArray();
    // Cleared first so that a reused list keeps no old entries. A non-text element stops the loop
    // with the earlier ones already in out, so its content counts only when the result is true.
    out.clear();
    out.reserve(arr.size());
    for (const QJsonValue &e : arr) {
        if (!e.isString())
            return false;
        out.append(e.toString());
    }
    return true;
}

bool readValue(const QJsonValue &v, QMap<QString, QString> &out)
{
    if (!v.isObject())
        return false;
    const QJsonObject obj = v.toObject();
    out.clear();
    for (auto it = obj.constBegin(); it != obj.constEnd(); ++it) {
        if (!it.value().isString())
            return false;
        out.insert(it.key(), it.value().toString());
    }
    return true;
}

// Fills fields from one object and stops at the first problem: once m_failed is set, later req()
// and opt() calls leave their fields alone. The error therefore names the first bad field in
// declaration order, and a failed row is left partly filled. The object is held by reference and
// must outlive the reader.
class Reader
{
public:
    explicit Reader(const QJsonObject &o) : m_o(o) {}

    template <typename T>
    void req(const char *key, T &out)
    {
        if (m_failed)
            return;
        // value() gives Undefined for an absent key and Null for an explicit null, which is how a
        // required field gets a different message for each.
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (v.isUndefined())
            fail(key, "is missing");
        else if (v.isNull())
            fail(key, "is null");
        else if (!readValue(v, out))
            fail(key, "has a value of the wrong type");
    }

    template <typename T>
    void opt(const char *key, std::optional<T> &out)
    {
        if (m_failed)
            return;
        const QJsonValue v = m_o.value(QLatin1String(key));
        // For an optional field, absent and null mean the same. The reset matters when the row
        // passed in already holds a value.
        if (v.isUndefined() || v.isNull()) {
            out.reset();
            return;
        }
        // Read into a local first, so a wrong type leaves the old content of out in place.
        T value;
        if (!readValue(v, value)) {
            fail(key, "has a value of the wrong type");
            return;
        }
        out = std::move(value);
    }

    bool failed() const { return m_failed; }
    QString error() const { return m_error; }

private:
    void fail(const char *key, const char *what)
    {
        m_failed = true;
        m_error = QStringLiteral("key \"%1\" %2").arg(QLatin1String(key), QLatin1String(what));
    }

    const QJsonObject &m_o;
    bool m_failed = false;
    QString m_error;
};

// ---- writing to a QJsonObject ------------------------------------------------

QJsonValue toJson(const QString &v) { return v; }
QJsonValue toJson(const QUuid &v) { return text::uuidText(v); }
QJsonValue toJson(qint64 v) { return v; }
QJsonValue toJson(double v) { return v; }
QJsonValue toJson(const QStringList &v) { return QJsonArray::fromStringList(v); }
QJsonValue toJson(const QMap<QString, QString> &v)
{
    QJsonObject o;
    for (auto it = v.constBegin(); it != v.constEnd(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// An empty optional leaves its key out instead of writing null. Reader::opt() takes an absent key
// as empty, so the field comes back in the same state.
class ObjectWriter
{
public:
    template <typename T>
    void req(const char *key, const T &v) { m_o.insert(QLatin1String(key), toJson(v)); }
    template <typename T>
    void opt(const char *key, const std::optional<T> &v)
    {
        if (v)
            m_o.insert(QLatin1String(key), toJson(*v));
    }
    QJsonObject result() const { return m_o; }

private:
    QJsonObject m_o;
};

// ---- writing bytes in declaration order -----------------------------------------

void appendString(QByteArray &out, const QString &s)
{
    // Works on UTF-8 bytes. JSON demands escapes only for the quote, the backslash and controls
    // below 0x20, so multi-byte characters are copied as they are.
    out += '"';
    const QByteArray utf8 = s.toUtf8();
    for (char ch : utf8) {
        // char may be signed. Without the cast a byte such as 0xC3 would be negative, pass the c <
        // 0x20 test and be written as an escape.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void appendValue(QByteArray &out, const QString &v) { appendString(out, v); }
void appendValue(QByteArray &out, const QUuid &v) { appendString(out, text::uuidText(v)); }
void appendValue(QByteArray &out, qint64 v) { out += QByteArray::number(v); }
void appendValue(QByteArray &out, double v)
{
    // JSON has no NaN or infinity, and the key and colon are already written by now, so some value
    // has to follow.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // Writes the fewest digits that read back as the same double, so 0.1 stays 0.1.
    out += QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}
void appendValue(QByteArray &out, const QStringList &v)
{
    out += '[';
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (i)
            out += ',';
        appendString(out, v.at(i));
    }
    out += ']';
}
void appendValue(QByteArray &out, const QMap<QString, QString> &v)
{
    out += '{';
    // QMap iterates in ascending key order, so equal maps give equal bytes whatever the order of
    // insertion.
    bool first = true;
    for (auto it = v.constBegin(); it != v.constEnd(); ++it) {
        if (!first)
            out += ',';
        first = false;
        appendString(out, it.key());
        out += ':';
        appendString(out, it.value());
    }
    out += '}';
}

// Builds the object by appending, so keys appear in the order in which the field function visits
// them. The closing brace is added only to what result() returns, not to m_out.
class BytesWriter
{
public:
    BytesWriter() { m_out.reserve(256); m_out += '{'; }
    template <typename T>
    void req(const char *key, const T &v)
    {
        key_(key);
        appendValue(m_out, v);
    }
    template <typename T>
    void opt(const char *key, const std::optional<T> &v)
    {
        if (v)
            req(key, *v);
    }
    QByteArray result() { return m_out + '}'; }

private:
    void key_(const char *key)
    {
        // A size above 1 means a field already follows the opening brace. opt() drops empty values
        // before this point, so a row whose owner_id is empty goes from id to name with a single
        // comma.
        if (m_out.size() > 1)
            m_out += ',';
        m_out += '"';
        // The key is appended without escaping, so it has to be a plain literal with no quote or
        // backslash.
        m_out += key;
        m_out += "\":";
    }
    QByteArray m_out;
};

// ---- the rows' fields, in declaration order ------------------------------------------

template <typename V, typename R>
void projectRowFields(V &v, R &r)
{
    // One list serves reading, writing and the layout table: V is the visitor, and R is const for
    // the two writers. A field added here takes part in all of them at once. On reading, req()
    // keys must be present and not null, while opt() keys may be missing. The order sets the byte
    // order of encode() and decides which bad field Reader reports first.
    v.req("id", r.id);
    v.opt("owner_id", r.owner_id);
    v.req("name", r.name);
    v.req("type", r.type);
    v.req("orientation", r.orientation);
    v.opt("client", r.client);
    v.opt("shooting_date", r.shooting_date);
    v.opt("updated_at", r.updated_at);
    v.opt("team_id", r.team_id);
    v.opt("visibility", r.visibility);
}

template <typename V, typename R>
void shotRowFields(V &v, R &r)
{
    // The required fields id, project_id, order, shot_number and status get bits 0 to 4 in that
    // order, so requiredMask for a shot is 31.
    v.req("id", r.id);
    v.req("project_id", r.project_id);
    v.req("order", r.order);
    v.req("shot_number", r.shot_number);
    v.opt("size", r.size);
    v.opt("movement", r.movement);
    v.opt("focal_length", r.focal_length);
    v.opt("shooting_time", r.shooting_time);
    v.opt("shooting_scene", r.shooting_scene);
    v.opt("content", r.content);
    v.opt("dialogue", r.dialogue);
    v.opt("duration_sec", r.duration_sec);
    v.opt("note", r.note);
    v.opt("take_note", r.take_note);
    v.opt("tags", r.tags);
    v.opt("ref_image_path", r.ref_image_path);
    v.opt("ref_image_paths", r.ref_image_paths);
    v.req("status", r.status);
    v.opt("status_updated_by", r.status_updated_by);
    v.opt("updated_at", r.updated_at);
    v.opt("custom_fields", r.custom_fields);
}

template <typename V, typename R>
void teamRowFields(V &v, R &r)
{
    v.req("id", r.id);
    v.req("name", r.name);
    v.opt("owner_id", r.owner_id);
    v.req("default_permission", r.default_permission);
    v.opt("avatar_path", r.avatar_path);
    v.opt("created_at", r.created_at);
    v.opt("updated_at", r.updated_at);
}

template <typename V, typename R>
void teamMemberDirectoryRowFields(V &v, R &r)
{
    // The contact details are optional, so an entry without email or phone still decodes, but one
    // without user_id or team_role does not.
    v.req("id", r.id);
    v.req("team_id", r.team_id);
    v.req("user_id", r.user_id);
    v.opt("display_name", r.display_name);
    v.opt("email", r.email);
    v.opt("masked_phone", r.masked_phone);
    v.opt("avatar_path", r.avatar_path);
    v.opt("role_label", r.role_label);
    v.req("team_role", r.team_role);
    v.opt("created_at", r.created_at);
}

template <typename V, typename R>
void membershipRowFields(V &v, R &r)
{
    v.req("id", r.id);
    v.req("project_id", r.project_id);
    v.req("user_id", r.user_id);
    v.opt("display_name", r.display_name);
    v.opt("role_label", r.role_label);
    v.req("permission", r.permission);
    v.opt("created_at", r.created_at);
}

template <typename V, typename R>
void projectInviteRecordRowFields(V &v, R &r)
{
    v.req("id", r.id);
    v.req("project_id", r.project_id);
    v.req("token", r.token);
    v.req("permission", r.permission);
    v.opt("role_label", r.role_label);
    v.opt("expires_at", r.expires_at);
    v.opt("revoked_at", r.revoked_at);
    v.req("created_by", r.created_by);
    v.opt("created_at", r.created_at);
}

template <typename V, typename R>
void projectInviteLinkRowFields(V &v, R &r)
{
    // Only token and permission are required here, bits 0 and 1, which makes the mask 3.
    v.req("token", r.token);
    v.req("permission", r.permission);
    v.opt("role_label", r.role_label);
    v.opt("expires_at", r.expires_at);
}

template <typename V, typename R>
void teamInviteLinkRowFields(V &v, R &r)
{
    v.req("token", r.token);
    v.req("team_role", r.team_role);
    v.opt("role_label", r.role_label);
    v.opt("expires_at", r.expires_at);
}

// ---- decoding an answer straight from its bytes ---------------------------------
//
// A validating JSON reader that fills rows directly: no intermediate document,
// UUIDs read without a temporary string, one allocation per text value.

enum class Kind : quint8 { Uuid, Text, Int, Double, TextList, TextMap };

// There is no general definition, so a field of a type without a specialization does not build.
// The kind stands in for the type once a field is reduced to an offset; a new type also needs its
// case in readField() and storeNull().
template <typename T> constexpr Kind kindOf();
template <> constexpr Kind kindOf<QUuid>() { return Kind::Uuid; }
template <> constexpr Kind kindOf<QString>() { return Kind::Text; }
template <> constexpr Kind kindOf<qint64>() { return Kind::Int; }
template <> constexpr Kind kindOf<double>() { return Kind::Double; }
template <> constexpr Kind kindOf<QStringList>() { return Kind::TextList; }
template <> constexpr Kind kindOf<QMap<QString, QString>>() { return Kind::TextMap; }

// One field of a row. key views the literal from the field function, so it stays valid for the
// whole run. optional tells whether offset leads to a std::optional<T> or to a bare T, and writing
// through the wrong one would corrupt the row.
struct Slot {
    std::string_view key;
    Kind kind;
    bool optional;
    std::ptrdiff_t offset;
    int requiredBit; // -1 for optional fields
};

// entries keep declaration order, which findSlot() uses for its first guess. A row is complete
// when the bits seen while reading cover requiredMask.
struct Layout {
    std::vector<Slot> entries;
    quint64 requiredMask = 0;
};

// Records each field's key, kind and place in the row.
class Registrar
{
public:
    // base is the address of the row being visited, so the differences taken below are offsets
    // that also hold for other rows of that type.
    Registrar(Layout &layout, const char *base) : m_layout(layout), m_base(base) {}
    template <typename T>
    void req(const char *key, T &field)
    {
        // Bits are handed out in the order of the req() calls. The mask is 64 bits wide, so a row
        // type can have at most 64 required fields.
        const int bit = m_required++;
        m_layout.requiredMask |= quint64(1) << bit;
        m_layout.entries.push_back({key, kindOf<T>(), false, reinterpret_cast<const char *>(&field) - m_base, bit});
    }
    template <typename T>
    void opt(const char *key, std::optional<T> &field)
    {
        m_layout.entries.push_back({key, kindOf<T>(), true, reinterpret_cast<const char *>(&field) - m_base, -1});
    }

private:
    Layout &m_layout;
    const char *m_base;
    int m_required = 0;
};

// A cursor over the answer's bytes. string() hands out views into the input instead of copies, so
// the bytes must stay alive while a view is in use. After a failure p stays where reading stopped,
// which gives the offset for the error message.
class Scanner
{
public:
    Scanner(const char *begin, const char *end) : m_begin(begin), p(begin), m_end(end) {}

    void ws()
    {
        while (p < m_end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }
    bool atEnd() const { return p >= m_end; }
    // The end of the input reads as NUL, which starts no JSON token, so callers can test the
    // result without a separate end check.
    char peek() const { return p < m_end ? *p : '\0'; }
    bool consume(char c)
    {
        // Skips whitespace before c but not after it, which is why callers run ws() before their
        // next peek(). The whitespace stays skipped even when c is not there.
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
                // A backslash needs a following byte inside the input. Stepping over both also
                // keeps an escaped quote from ending the string.
                if (m_end - p < 2)
                    return false;
                if (p[1] == 'u') {
                    // The four hex digits are checked here, so unescape() can read them without
                    // bounds tests.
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
            if (!utf8Sequence())
                return false;
        }
        // The input ended before the closing quote.
        if (p >= m_end)
            return false;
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
        // One reservation is enough: a UTF-8 sequence or an escape never yields more UTF-16 units
        // than it has bytes.
        out.reserve(qsizetype(raw.size()));
        const char *q = raw.data();
        const char *stop = q + raw.size();
        while (q < stop) {
            // Plain text is converted in whole runs up to the next backslash. Going byte by byte
            // would break multi-byte characters apart.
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
                    // Each digit shifts the unit by four bits and fills the low ones: 00e9 goes
                    // through 0, 0, 0xE and 0xE9.
                    unit = char16_t(unit << 4);
                    if (c >= '0' && c <= '9') unit |= char16_t(c - '0');
                    else if (c >= 'a' && c <= 'f') unit |= char16_t(c - 'a' + 10);
                    else unit |= char16_t(c - 'A' + 10);
                }
                out += QChar(unit);
                break;
            }
            default:
                out += QChar(char16_t(static_cast<unsigned char>(e)));
                break;
            }
        }
        return out;
    }

    // A number token at p (JSON grammar).
    bool number(double &out)
    {
        // The token is first walked by the JSON grammar, because from_chars alone would take forms
        // JSON forbids, such as .5 or 01. For 01 the walk ends after the 0, and the leftover 1
        // makes the caller's next consume() fail.
        const char *start = p;
        if (peek() == '-')
            ++p;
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
        // A number too small for a double, such as 1e-400, also comes through here and turns into
        // zero instead of failing.
        if (res.ec == std::errc::result_out_of_range) {
            out = std::strtod(std::string(start, p).c_str(), nullptr); // inf, as a JSON reader gives
            return true;
        }
        return res.ec == std::errc() && res.ptr == p;
    }

    bool literal(std::string_view word)
    {
        // The length is tested first so that the view cannot reach past the end. What follows the
        // word is left to the caller: in nullx the x fails the next consume().
        if (std::size_t(m_end - p) < word.size() || std::string_view(p, word.size()) != word)
            return false;
        p += word.size();
        return true;
    }

    // Skips any JSON value, validating it.
    bool skipValue(std::string &scratch, int depth = 0)
    {
        // Limits how much stack nested input can use. Anything deeper is treated as malformed,
        // which fails the whole answer.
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
            // The empty array is handled apart because the loop demands a value after the bracket
            // and after each comma. That is also why [1,] is refused.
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
            // Whatever starts no other value must be a number. The end of the input lands here too
            // and fails.
            return number(d);
        }
    }

private:
    bool utf8Sequence()
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        int n;
        char32_t cp;
        // n is the number of continuation bytes. Leads 0xC0 and 0xC1 are left out because they
        // could only start overlong forms, and those above 0xF4 because they lie past U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
        else return false;
        // The lead byte and all n continuation bytes must lie inside the input.
        if (m_end - p <= n)
            return false;
        for (int i = 1; i <= n; ++i) {
            const unsigned char cc = static_cast<unsigned char>(p[i]);
            if ((cc & 0xC0) != 0x80)
                return false;
            // Each byte adds six bits: E2 82 AC goes through 0x2 and 0x82 to 0x20AC, the euro
            // sign.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses a code point written longer than needed (E0 80 80 would be 0), surrogates, and
        // values past U+10FFFF. Two-byte forms need no test here, as the range of their lead byte
        // already rules out overlong ones.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += n + 1;
        return true;
    }

    const char *m_begin;

public:
    // Open to AnswerDecoder, which steps over brackets itself and sets p back to the start of a
    // row that failed.
    const char *p;

private:
    const char *m_end;
};

inline QString textOf(std::string_view raw, bool escaped)
{
    return escaped ? Scanner::unescape(raw) : QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

// The outcome of reading one field value.
enum class Read { Ok, Null, WrongType, Syntax };

// Decodes one answer in one run(). A bad field and broken JSON both travel as RowDecodeError, and
// m_syntax tells them apart: unset, the row is dropped and reading goes on; set, the exception
// leaves run(). The bytes and the layout are not copied and must outlive the decoder.
class AnswerDecoder
{
public:
    AnswerDecoder(QByteArrayView json, const Layout &layout, const char *typeName)
        : m_s(json.data(), json.data() + json.size()), m_layout(layout), m_typeName(typeName) {}

    template <typename Row>
    QList<Row> run(RowDecodeReport *report)
    {
        QList<Row> rows;
        RowDecodeReport local;
        qsizetype total = 0;
        // A row that cannot be read is skipped (its object passed over whole)
        // and counted; only broken JSON fails the answer.
        auto skipRow = [&](const RowDecodeError &e, const char *from, const char *to) {
            // Only the first message goes to the log line, while skippedRows keeps one entry for
            // each skipped row.
            if (local.skipped++ == 0)
                local.firstError = e.message();
            QJsonValue element;
            if (from && to > from) {
                // The failed row's bytes are parsed once more into a document, so that its ids can
                // still be reported. An element that is no object comes with null pointers and
                // yields just the error text.
                const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(from, qsizetype(to - from)));
                if (doc.isObject())
                    element = doc.object();
            }
            local.skippedRows.append(skippedElement(element, e.message()));
        };
        m_s.ws();
        if (m_s.peek() != '[') {
            // Well-formed JSON of another kind, such as {}, gets its own message, while empty or
            // malformed input goes on to syntax(). The comma expression skips trailing whitespace
            // before the end test.
            if (m_s.skipValue(m_scratch) && (m_s.ws(), m_s.atEnd()))
                fail(QStringLiteral("expected an array"));
            syntax();
        }
        ++m_s.p;
        rows.reserve(estimateCount());
        if (!m_s.consume(']')) {
            qsizetype index = 0;
            do {
                m_s.ws();
                if (m_s.peek() != '{') {
                    if (!m_s.skipValue(m_scratch))
                        syntax();
                    skipRow(RowDecodeError(QStringLiteral("%1[%2]: expected an object")
                                               .arg(QLatin1String(m_typeName)).arg(index)),
                            nullptr, nullptr);
                    ++index;
                    // In a do-while loop continue jumps to the condition, so the comma after this
                    // element is still consumed.
                    continue;
                }
                const char *start = m_s.p;
                // The row is filled in place at the end of the list. readObject() adds no rows, so
                // the address passed to it stays valid.
                rows.emplace_back();
                try {
                    readObject(reinterpret_cast<char *>(&rows.back()), index);
                } catch (const RowDecodeError &e) {
                    // After broken JSON there is no telling where the next row starts, so the
                    // whole answer fails.
                    if (m_syntax)
                        throw;
                    // Drops the half-filled row, then passes over the object again from its
                    // opening brace. This second pass ignores field types, so it gets behind the
                    // closing brace unless the JSON itself is broken further on.
                    rows.removeLast();
                    m_s.p = start;
                    if (!m_s.skipValue(m_scratch))
                        syntax();
                    skipRow(e, start, m_s.p);
                }
                // Skipped elements count as well, so the index in a message is the position in the
                // answer, not in the returned list. With the second of three rows bad, rows holds
                // 2, total is 3 and skipped is 1.
                ++index;
            } while (m_s.consume(','));
            total = index;
            if (!m_s.consume(']'))
                syntax();
        }
        m_s.ws();
        // Anything but whitespace after the closing bracket fails the answer, even though its rows
        // were read.
        if (!m_s.atEnd())
            syntax();
        local.total = total;
        if (local.skipped)
            reportSkippedRows(m_typeName, total, local);
        // Reached only when the whole answer was well formed. After an exception the caller's
        // report is untouched.
        if (report)
            *report = local;
        return rows;
    }

private:
    [[noreturn]] void fail(const QString &what)
    {
        // A text that starts with a bracket is an element index and joins the type name directly;
        // other texts get a colon in between.
        throw RowDecodeError(QStringLiteral("%1%2").arg(QLatin1String(m_typeName),
                                                          what.startsWith(u'[') ? what : QStringLiteral(": ") + what));
    }
    [[noreturn]] void syntax()
    {
        // Set before the throw, because the handler in run() looks at it to decide whether to
        // rethrow.
        m_syntax = true;
        fail(QStringLiteral("invalid JSON at offset %1").arg(m_s.offset()));
    }

    qsizetype estimateCount() const
    {
        // Rows are reserved once: count the objects at the top level cheaply
        // by their opening braces after a comma or the array start.
        return 0;
    }

    const Slot *findSlot(std::string_view key)
    {
        // m_next guesses the slot after the last match, which costs one comparison when keys come
        // in declaration order. If a shot leaves out size, the guess fails for movement; the scan
        // finds it at index 5 and the guess resumes at 6. An unknown key gives null and leaves the
        // guess where it was.
        const auto &entries = m_layout.entries;
        // Answers list their keys in the same order row after row.
        if (m_next < entries.size() && entries[m_next].key == key)
            return &entries[m_next++];
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].key == key) {
                m_next = i + 1;
                return &entries[i];
            }
        }
        return nullptr;
    }

    void readObject(char *base, qsizetype index)
    {
        ++m_s.p; // '{'
        // Collects the bits of the required fields read so far. A repeated key sets the same bit
        // again, and its later value overwrites the earlier one.
        quint64 seen = 0;
        m_next = 0;
        if (!m_s.consume('}')) {
            do {
                m_s.ws();
                std::string_view key;
                bool keyEscaped;
                if (!m_s.string(key, keyEscaped) || !m_s.consume(':'))
                    syntax();
                // An escaped spelling of a key has to be resolved before it can match a slot. The
                // text goes into a member because key is a view and must outlive this block.
                if (keyEscaped) {
                    m_keyScratch = Scanner::unescape(key).toStdString();
                    key = m_keyScratch;
                }
                m_s.ws();
                const Slot *slot = findSlot(key);
                if (!slot) {
                    // Unknown keys are passed over, so extra columns in an answer do no harm, but
                    // their values must still be valid JSON.
                    if (!m_s.skipValue(m_scratch))
                        syntax();
                    continue;
                }
                switch (readField(base, *slot)) {
                case Read::Ok:
                    if (slot->requiredBit >= 0)
                        seen |= quint64(1) << slot->requiredBit;
                    break;
                case Read::Null:
                    // An optional null has already been stored as empty by readField(), so only a
                    // required field is an error.
                    if (slot->requiredBit >= 0)
                        fieldError(index, *slot, "is null");
                    break;
                case Read::WrongType:
                    // fieldError() does not return, so control cannot run on into the syntax case.
                    fieldError(index, *slot, "has a value of the wrong type");
                case Read::Syntax:
                    syntax();
                }
            } while (m_s.consume(','));
            if (!m_s.consume('}'))
                syntax();
        }
        // The scan for the missing field runs only when a bit is absent. A shot without status
        // ends with seen at 15 against a mask of 31, and the loop reports the slot with bit 4.
        if ((seen & m_layout.requiredMask) != m_layout.requiredMask) {
            for (const Slot &slot : m_layout.entries)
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

    template <typename T>
    void store(char *base, const Slot &slot, T &&value)
    {
        using V = std::decay_t<T>;
        // The casts are unchecked: the value's type has to be the one slot.kind stands for, since
        // the slot keeps nothing but an offset. That is why readField() converts to qint64 or
        // moves a finished list before calling this.
        if (slot.optional)
            *reinterpret_cast<std::optional<V> *>(base + slot.offset) = std::forward<T>(value);
        else
            *reinterpret_cast<V *>(base + slot.offset) = std::forward<T>(value);
    }

    void storeNull(char *base, const Slot &slot)
    {
        // A required field has no empty state; readObject() reports the null instead. For an
        // optional one the reset matters when a key comes twice, as a later null then clears the
        // earlier value.
        if (!slot.optional)
            return;
        switch (slot.kind) {
        case Kind::Uuid: reinterpret_cast<std::optional<QUuid> *>(base + slot.offset)->reset(); break;
        case Kind::Text: reinterpret_cast<std::optional<QString> *>(base + slot.offset)->reset(); break;
        case Kind::Int: reinterpret_cast<std::optional<qint64> *>(base + slot.offset)->reset(); break;
        case Kind::Double: reinterpret_cast<std::optional<double> *>(base + slot.offset)->reset(); break;
        case Kind::TextList: reinterpret_cast<std::optional<QStringList> *>(base + slot.offset)->reset(); break;
        case Kind::TextMap: reinterpret_cast<std::optional<QMap<QString, QString>> *>(base + slot.offset)->reset(); break;
        }
    }

    // Reads a value that is not of the field's type, keeping the document check.
    Read wrongType()
    {
        return m_s.skipValue(m_scratch) ? Read::WrongType : Read::Syntax;
    }

    Read readField(char *base, const Slot &slot)
    {
        const char c = m_s.peek();
        // Tested before the kind, since null is possible for a field of any type. No other JSON
        // value starts with n, so a different word here is malformed.
        if (c == 'n') {
            if (!m_s.literal("null"))
                return Read::Syntax;
            storeNull(base, slot);
            return Read::Null;
        }
        std::string_view sv;
        bool esc;
        switch (slot.kind) {
        case Kind::Uuid: {
            if (c != '"')
                return wrongType();
            if (!m_s.string(sv, esc))
                return Read::Syntax;
            const auto id = esc ? text::parseUuid(QStringView(Scanner::unescape(sv)))
                                : text::parseUuid(QLatin1String(sv.data(), qsizetype(sv.size())));
            // The string was valid JSON, so a bad UUID costs only this row, not the answer.
            if (!id)
                return Read::WrongType;
            store(base, slot, *id);
            return Read::Ok;
        }
        case Kind::Text:
            if (c != '"')
                return wrongType();
            if (!m_s.string(sv, esc))
                return Read::Syntax;
            store(base, slot, textOf(sv, esc));
            return Read::Ok;
        case Kind::Int:
        case Kind::Double: {
            // The first character separates the two failures: true or a quoted text is a wrong
            // type, while something that starts like a number and breaks the grammar, such as 1.x,
            // is malformed JSON.
            if (c != '-' && !(c >= '0' && c <= '9'))
                return wrongType();
            double d;
            if (!m_s.number(d))
                return Read::Syntax;
            if (slot.kind == Kind::Double) {
                store(base, slot, d);
                return Read::Ok;
            }
            // The range is checked before the cast, because converting a double outside qint64 is
            // undefined. The bounds are -2^63, which fits, and 2^63, which is one too many, hence
            // < on one side and >= on the other.
            if (!std::isfinite(d) || std::floor(d) != d || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
                return Read::WrongType;
            store(base, slot, qint64(d));
            return Read::Ok;
        }
        case Kind::TextList: {
            if (c != '[')
                return wrongType();
            ++m_s.p;
            QStringList list;
            if (!m_s.consume(']')) {
                do {
                    m_s.ws();
                    if (m_s.peek() != '"') {
                        // One element of another type spoils the list, but the rest is still read
                        // to tell a bad row from broken JSON: ["a", 5, "b"] gives WrongType and
                        // ["a", 5 "b"] gives Syntax.
                        if (!m_s.skipValue(m_scratch))
                            return Read::Syntax;
                        return finishAfterWrongType(1);
                    }
                    if (!m_s.string(sv, esc))
                        return Read::Syntax;
                    list.append(textOf(sv, esc));
                } while (m_s.consume(','));
                if (!m_s.consume(']'))
                    return Read::Syntax;
            }
            // Stored only once the closing bracket has been seen, so the field never holds part of
            // a list.
            store(base, slot, std::move(list));
            return Read::Ok;
        }
        case Kind::TextMap: {
            if (c != '{')
                return wrongType();
            ++m_s.p;
            QMap<QString, QString> map;
            if (!m_s.consume('}')) {
                do {
                    m_s.ws();
                    std::string_view key;
                    bool keyEscaped;
                    if (!m_s.string(key, keyEscaped) || !m_s.consume(':'))
                        return Read::Syntax;
                    m_s.ws();
                    if (m_s.peek() != '"') {
                        // As with lists, a value that is not text spoils the whole map, and the
                        // remaining pairs are only checked for syntax.
                        if (!m_s.skipValue(m_scratch))
                            return Read::Syntax;
                        return finishAfterWrongType('}');
                    }
                    const QString k = textOf(key, keyEscaped);
                    if (!m_s.string(sv, esc))
                        return Read::Syntax;
                    // When a key is repeated, the last value stays.
                    map.insert(k, textOf(sv, esc));
                } while (m_s.consume(','));
                if (!m_s.consume('}'))
                    return Read::Syntax;
            }
            store(base, slot, std::move(map));
            return Read::Ok;
        }
        }
        return Read::Syntax;
    }

    // Inside a list or object whose element had the wrong type: skip to its
    // end so that a malformed document is still reported as malformed.
    Read finishAfterWrongType(char kind)
    {
        // Any kind other than the closing brace selects a list, so the 1 passed for lists ends at
        // a square bracket.
        const char close = kind == '}' ? '}' : ']';
        std::string_view sv;
        bool esc;
        while (m_s.consume(',')) {
            m_s.ws();
            // In an object each value is preceded by a key and a colon, which have to be passed
            // before skipValue() can take the value.
            if (close == '}') {
                if (!m_s.string(sv, esc) || !m_s.consume(':'))
                    return Read::Syntax;
            }
            if (!m_s.skipValue(m_scratch))
                return Read::Syntax;
        }
        return m_s.consume(close) ? Read::WrongType : Read::Syntax;
    }

    Scanner m_s;
    const Layout &m_layout;
    const char *m_typeName;
    std::string m_scratch;
    std::string m_keyScratch;
    // Slot expected for the next key; readObject() sets it back to 0 for each row.
    std::size_t m_next = 0;
    bool m_syntax = false;  // the last failure is broken JSON (not one bad row)
};

template <typename Row, typename Fields>
const Layout &layoutOf(Fields fields)
{
    // Built on the first call and shared by later ones. The local row lends only its addresses:
    // the table keeps offsets, so nothing points to the row after it is gone.
    static const Layout layout = [&] {
        Layout l;
        Row row;
        Registrar reg(l, reinterpret_cast<const char *>(&row));
        fields(reg, row);
        return l;
    }();
    return layout;
}

template <typename Row, typename Fields>
bool decodeWith(const QJsonObject &o, Row &row, QString *error, Fields fields)
{
    Reader reader(o);
    // The visitor cannot report back through the field function, so the outcome is read from the
    // reader afterwards. On failure row may be partly filled, and error may be null if the caller
    // wants no text.
    fields(reader, row);
    if (reader.failed()) {
        if (error)
            *error = reader.error();
        return false;
    }
    return true;
}

} // namespace

// Defines the members of one row type from its field function. The lambdas fix the visitor type,
// since a function template cannot be passed by name alone. fromJson() starts from a fresh row and
// returns nothing on failure, while decodeInto() works on the caller's row and may leave it half
// changed. decodeAnswer() skips bad rows but lets RowDecodeError through for a broken answer.
#define KORVANA_ROW_CODEC(Row, fieldsFn)                                                       \
    bool Row::decodeInto(const QJsonObject &o, Row &row, QString *error)                      \
    {                                                                                         \
        return decodeWith<Row>(o, row, error, [](Reader &r, Row &x) { fieldsFn(r, x); });     \
    }                                                                                         \
    std::optional<Row> Row::fromJson(const QJsonObject &o, QString *error)                    \
    {                                                                                         \
        std::optional<Row> row(std::in_place);                                                \
        if (!decodeInto(o, *row, error))                                                      \
            return std::nullopt;                                                              \
        return row;                                                                           \
    }                                                                                         \
    QJsonObject Row::toJsonObject() const                                                     \
    {                                                                                         \
        ObjectWriter w;                                                                       \
        fieldsFn(w, *this);                                                                   \
        return w.result();                                                                    \
    }                                                                                         \
    QByteArray Row::encode() const                                                            \
    {                                                                                         \
        BytesWriter w;                                                                        \
        fieldsFn(w, *this);                                                                   \
        return w.result();                                                                    \
    }                                                                                         \
    QList<Row> Row::decodeAnswer(QByteArrayView json, RowDecodeReport *report)               \
    {                                                                                         \
        const Layout &layout = layoutOf<Row>([](Registrar &r, Row &row) { fieldsFn(r, row); }); \
        return AnswerDecoder(json, layout, Row::typeName).run<Row>(report);                   \
    }

// Saves what can still identify a row that failed to decode. Each value is looked up on its own
// and left empty if absent or of another type, so a shot with a broken status still reports its
// id, project and number.
RowDecodeReport::Skipped skippedElement(const QJsonValue &element, const QString &error)
{
    RowDecodeReport::Skipped out;
    out.error = error;
    if (!element.isObject())
        return out;
    const QJsonObject o = element.toObject();
    auto uuidOf = [&o](const char *key) -> std::optional<QUuid> {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString())
            return std::nullopt;
        // fromString() gives the null UUID for text it cannot parse, so malformed ids and the
        // all-zero id both come out as no value.
        const QUuid id = QUuid::fromString(v.toString());
        return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
    };
    out.id = uuidOf("id");
    out.projectId = uuidOf("project_id");
    if (const QJsonValue n = o.value(QLatin1String("shot_number")); n.isString())
        out.number = n.toString();
    return out;
}

void reportSkippedRows(const char *typeName, qsizetype total, const RowDecodeReport &report)
{
    // Writes one warning per answer with the counts and the first error, however many rows were
    // skipped.
    qCWarning(lcModel, "%s: skipped %lld of %lld rows that could not be read (first: %s)", typeName,
              qlonglong(report.skipped), qlonglong(total), qPrintable(report.firstError));
}

// A new row type needs a field function above and a line here; the members its class declares get
// their definitions from this expansion.
KORVANA_ROW_CODEC(ProjectRow, projectRowFields)
KORVANA_ROW_CODEC(ShotRow, shotRowFields)
KORVANA_ROW_CODEC(TeamRow, teamRowFields)
KORVANA_ROW_CODEC(TeamMemberDirectoryRow, teamMemberDirectoryRowFields)
KORVANA_ROW_CODEC(MembershipRow, membershipRowFields)
KORVANA_ROW_CODEC(ProjectInviteRecordRow, projectInviteRecordRowFields)
KORVANA_ROW_CODEC(ProjectInviteLinkRow, projectInviteLinkRowFields)
KORVANA_ROW_CODEC(TeamInviteLinkRow, teamInviteLinkRowFields)

} // namespace model
