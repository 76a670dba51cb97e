#pragma once

// How the backend rows and the custom columns are read from JSON and written
// back (for the model library's own sources; callers use RowDecoding.h).
//
// A row lists its fields once, in a specialisation of RowFields:
//
//     template <> struct RowFields<TeamRow> {
//         template <typename V, typename R> static void visit(V &v, R &r)
//         {
//             v.req("id", r.id);             // required: present and not null
//             v.opt("owner_id", r.owner_id); // optional: absent, null or a value
//             ...
//         }
//     };
//
// and every reader and writer walks that list: ObjectReader (a parsed
// object), ObjectWriter (a QJsonObject), BytesWriter (compact bytes, keys in
// list order) and decodeAnswer (the bytes of a whole answer, read without a
// parsed document). What a value of each field type must look like is
// written once, in FieldType<T>::read, which reads from either source of
// values: a parsed QJsonValue (ValueSource, below) or the bytes of an
// answer (ByteSource, RowAnswerDecoder.cpp).

#include "model/RowDecoding.h"

#include "foundation/Text.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <cmath>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace model::rowcodec {

// The field list of a row type (specialised next to the row's codec).
template <typename Row>
struct RowFields;

// The outcome of reading one value into a field: read; null; a value of
// another type (the row fails); broken JSON (the whole answer fails).
enum class Read { Ok, Null, WrongType, Syntax };

// Kinds of value a source may hold next (source.at(kind) tells).
enum class Token { Null, Text, Number, Bool, Array, Object };

// A number that is whole and within qint64 (2.0 and 1e3 are; 2.5, 1e300,
// infinities and NaN are not).
inline bool wholeNumber(double d, qint64 &out)
{
    if (!std::isfinite(d) || std::floor(d) != d || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
        return false;
    out = qint64(d);
    return true;
}

// Appends s as a JSON string literal (UTF-8, control characters escaped).
void appendJsonString(QByteArray &out, const QString &s);

// ---- field types ------------------------------------------------------------
//
// FieldType<T>::read(source, out) reads one value that is not null;
// toJson(v) and append(bytes, v) write one.

template <typename T>
struct FieldType;

template <>
struct FieldType<QString>
{
    template <typename Source>
    static Read read(Source &s, QString &out)
    {
        if (!s.at(Token::Text))
            return s.wrongType();
        return s.text(out) ? Read::Ok : Read::Syntax;
    }
    static QJsonValue toJson(const QString &v) { return v; }
    static void append(QByteArray &out, const QString &v) { appendJsonString(out, v); }
};

// A UUID in its text form, in any letter case, without braces.
template <>
struct FieldType<QUuid>
{
    template <typename Source>
    static Read read(Source &s, QUuid &out)
    {
        if (!s.at(Token::Text))
            return s.wrongType();
        std::optional<QUuid> id;
        if (!s.withText([&id](auto text) { id = foundation::text::parseUuid(text); }))
            return Read::Syntax;
        if (!id)
            return Read::WrongType;
        out = *id;
        return Read::Ok;
    }
    static QJsonValue toJson(const QUuid &v) { return foundation::text::uuidText(v); }
    static void append(QByteArray &out, const QUuid &v) { appendJsonString(out, foundation::text::uuidText(v)); }
};

template <>
struct FieldType<qint64>
{
    template <typename Source>
    static Read read(Source &s, qint64 &out)
    {
        if (!s.at(Token::Number))
            return s.wrongType();
        double d;
        if (!s.number(d))
            return Read::Syntax;
        return wholeNumber(d, out) ? Read::Ok : Read::WrongType;
    }
    static QJsonValue toJson(qint64 v) { return v; }
    static void append(QByteArray &out, qint64 v) { out += QByteArray::number(v); }
};

template <>
struct FieldType<double>
{
    template <typename Source>
    static Read read(Source &s, double &out)
    {
        if (!s.at(Token::Number))
            return s.wrongType();
        return s.number(out) ? Read::Ok : Read::Syntax;
    }
    static QJsonValue toJson(double v) { return v; }
    static void append(QByteArray &out, double v);
};

template <>
struct FieldType<bool>
{
    template <typename Source>
    static Read read(Source &s, bool &out)
    {
        if (!s.at(Token::Bool))
            return s.wrongType();
        return s.boolean(out) ? Read::Ok : Read::Syntax;
    }
    static QJsonValue toJson(bool v) { return v; }
    static void append(QByteArray &out, bool v) { out += v ? "true" : "false"; }
};

// A list of texts (an element of another type fails it).
template <>
struct FieldType<QStringList>
{
    template <typename Source>
    static Read read(Source &s, QStringList &out)
    {
        if (!s.at(Token::Array))
            return s.wrongType();
        out.clear();
        out.reserve(s.lengthHint());
        return s.elements([&out](auto &element) {
            QString text;
            const Read r = FieldType<QString>::read(element, text);
            if (r == Read::Ok)
                out.append(std::move(text));
            return r;
        });
    }
    static QJsonValue toJson(const QStringList &v) { return QJsonArray::fromStringList(v); }
    static void append(QByteArray &out, const QStringList &v);
};

// An object of texts (a value of another type fails it).
template <>
struct FieldType<QMap<QString, QString>>
{
    template <typename Source>
    static Read read(Source &s, QMap<QString, QString> &out)
    {
        if (!s.at(Token::Object))
            return s.wrongType();
        out.clear();
        return s.members([&out](QString key, auto &value) {
            QString text;
            const Read r = FieldType<QString>::read(value, text);
            if (r == Read::Ok)
                out.insert(std::move(key), std::move(text));
            return r;
        });
    }
    static QJsonValue toJson(const QMap<QString, QString> &v);
    static void append(QByteArray &out, const QMap<QString, QString> &v);
};

// Reads the value of a required field: null leaves it as it is (the row
// fails with Read::Null).
template <typename T, typename Source>
Read readField(Source &s, T &out)
{
    if (s.at(Token::Null))
        return s.null();
    return FieldType<T>::read(s, out);
}

// Reads the value of an optional field: null empties it. (A value read
// into it in vain is left there: its row fails as a whole.)
template <typename T, typename Source>
Read readField(Source &s, std::optional<T> &out)
{
    if (s.at(Token::Null)) {
        const Read r = s.null();
        if (r == Read::Null)
            out.reset();
        return r == Read::Null ? Read::Ok : r;
    }
    return FieldType<T>::read(s, out ? *out : out.emplace());
}

// ---- reading a parsed object ------------------------------------------------------

// One value of a parsed document, as a source of FieldType<T>::read.
class ValueSource
{
public:
    explicit ValueSource(const QJsonValue &v) : m_v(v), m_type(v.type()) {}

    bool at(Token t) const
    {
        switch (t) {
        case Token::Null: return m_type == QJsonValue::Null;
        case Token::Text: return m_type == QJsonValue::String;
        case Token::Number: return m_type == QJsonValue::Double;
        case Token::Bool: return m_type == QJsonValue::Bool;
        case Token::Array: return m_type == QJsonValue::Array;
        case Token::Object: return m_type == QJsonValue::Object;
        }
        return false;
    }
    Read null() { return Read::Null; }
    Read wrongType() { return Read::WrongType; }
    bool text(QString &out)
    {
        out = m_v.toString();
        return true;
    }
    template <typename F>
    bool withText(F &&f)
    {
        const QString text = m_v.toString();
        f(QStringView(text));
        return true;
    }
    bool number(double &out)
    {
        out = m_v.toDouble();
        return true;
    }
    bool boolean(bool &out)
    {
        out = m_v.toBool();
        return true;
    }
    qsizetype lengthHint() const { return m_v.isArray() ? m_v.toArray().size() : 0; }
    // each(ValueSource &) for every element, until one is not Read::Ok.
    template <typename F>
    Read elements(F &&each)
    {
        const QJsonArray array = m_v.toArray();
        for (const QJsonValue &e : array) {
            ValueSource element(e);
            if (const Read r = each(element); r != Read::Ok)
                return r;
        }
        return Read::Ok;
    }
    // each(key, ValueSource &) for every member, until one is not Read::Ok.
    template <typename F>
    Read members(F &&each)
    {
        const QJsonObject object = m_v.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const QJsonValue v = it.value();
            ValueSource value(v);
            if (const Read r = each(it.key(), value); r != Read::Ok)
                return r;
        }
        return Read::Ok;
    }
    QJsonObject object() const { return m_v.toObject(); }

private:
    const QJsonValue &m_v;
    const QJsonValue::Type m_type;
};

// Reads a row's fields from a parsed object; the first field that fails
// stops it, with the reason in error().
class ObjectReader
{
public:
    explicit ObjectReader(const QJsonObject &o) : m_o(o) {}

    template <typename T>
    void req(const char *key, T &out)
    {
        if (m_failed)
            return;
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (v.isUndefined()) {
            fail(key, "is missing");
            return;
        }
        ValueSource source(v);
        check(key, readField(source, out));
    }

    template <typename T>
    void opt(const char *key, std::optional<T> &out)
    {
        if (m_failed)
            return;
        const QJsonValue v = m_o.value(QLatin1String(key));
        if (v.isUndefined()) {
            out.reset();
            return;
        }
        ValueSource source(v);
        check(key, readField(source, out));
    }

    bool failed() const { return m_failed; }
    QString error() const { return m_error; }

private:
    void check(const char *key, Read r)
    {
        if (r == Read::Null)
            fail(key, "is null");
        else if (r != Read::Ok)
            fail(key, "has a value of the wrong type");
    }
    void fail(const char *key, const char *what)
    {
        m_failed = true;
        m_error = QStringLiteral("key \"%1\" %2").arg(QLatin1String(key), QLatin1String(what));
    }

    const QJsonObject &m_o;
    bool m_failed = false;
    QString m_error;
};

// Fills row from o; false (and the reason in *error) when o is not a valid row.
template <typename Row>
bool decodeObject(const QJsonObject &o, Row &row, QString *error)
{
    ObjectReader reader(o);
    RowFields<Row>::visit(reader, row);
    if (reader.failed()) {
        if (error)
            *error = reader.error();
        return false;
    }
    return true;
}

template <typename Row>
std::optional<Row> fromObject(const QJsonObject &o, QString *error)
{
    std::optional<Row> row(std::in_place);
    if (!decodeObject(o, *row, error))
        return std::nullopt;
    return row;
}

// ---- writing ------------------------------------------------------------------------

class ObjectWriter
{
public:
    template <typename T>
    void req(const char *key, const T &v) { m_o.insert(QLatin1String(key), FieldType<T>::toJson(v)); }
    template <typename T>
    void opt(const char *key, const std::optional<T> &v)
    {
        if (v)
            req(key, *v);
    }
    QJsonObject result() const { return m_o; }

private:
    QJsonObject m_o;
};

// Compact bytes, keys in the order of the field list.
class BytesWriter
{
public:
    BytesWriter() { m_out.reserve(256); m_out += '{'; }
    template <typename T>
    void req(const char *key, const T &v)
    {
        if (m_out.size() > 1)
            m_out += ',';
        m_out += '"';
        m_out += key;
        m_out += "\":";
        FieldType<T>::append(m_out, v);
    }
    template <typename T>
    void opt(const char *key, const std::optional<T> &v)
    {
        if (v)
            req(key, *v);
    }
    QByteArray result() { return m_out + '}'; }

private:
    QByteArray m_out;
};

template <typename Row>
QJsonObject toObject(const Row &row)
{
    ObjectWriter w;
    RowFields<Row>::visit(w, row);
    return w.result();
}

template <typename Row>
QByteArray toBytes(const Row &row)
{
    BytesWriter w;
    RowFields<Row>::visit(w, row);
    return w.result();
}

// A list of objects with a field list of their own (RowFields<Item>); read
// from parsed documents only. A field type opts in with
//   template <> struct FieldType<QList<Item>> : ObjectListField<Item> {};
template <typename Item>
struct ObjectListField
{
    template <typename Source>
    static Read read(Source &s, QList<Item> &out)
    {
        if (!s.at(Token::Array))
            return s.wrongType();
        out.clear();
        out.reserve(s.lengthHint());
        return s.elements([&out](auto &element) {
            if (!element.at(Token::Object))
                return element.wrongType();
            return decodeObject(element.object(), out.emplace_back(), nullptr) ? Read::Ok : Read::WrongType;
        });
    }
    static QJsonValue toJson(const QList<Item> &v)
    {
        QJsonArray array;
        for (const Item &item : v)
            array.append(toObject(item));
        return array;
    }
    static void append(QByteArray &out, const QList<Item> &v)
    {
        out += '[';
        for (qsizetype i = 0; i < v.size(); ++i) {
            if (i)
                out += ',';
            out += toBytes(v.at(i));
        }
        out += ']';
    }
};

// ---- decoding an answer from its bytes ----------------------------------------------
//
// Each field of a row type has a slot: its key, its place in the row and
// the reader of its type, readBytes<F> (F is the field's type, T or
// std::optional<T>; RowAnswerDecoder.cpp instantiates it for the field
// types rows use, one line per type).

class ByteSource;
using ByteReader = Read (*)(ByteSource &source, void *field);

template <typename F>
Read readBytes(ByteSource &source, void *field);

struct Slot
{
    std::string_view key;
    ByteReader read;
    std::ptrdiff_t offset;
    int requiredBit; // -1 for optional fields
};

struct Layout
{
    std::vector<Slot> fields;
    quint64 requiredMask = 0;
};

// Records each field's key, reader and place in the row.
class Registrar
{
public:
    Registrar(Layout &layout, const char *base) : m_layout(layout), m_base(base) {}
    template <typename T>
    void req(const char *key, T &field)
    {
        const int bit = m_required++;
        m_layout.requiredMask |= quint64(1) << bit;
        m_layout.fields.push_back({key, &readBytes<T>, offsetOf(&field), bit});
    }
    template <typename T>
    void opt(const char *key, std::optional<T> &field)
    {
        m_layout.fields.push_back({key, &readBytes<std::optional<T>>, offsetOf(&field), -1});
    }

private:
    std::ptrdiff_t offsetOf(const void *field) const { return static_cast<const char *>(field) - m_base; }

    Layout &m_layout;
    const char *m_base;
    int m_required = 0;
};

template <typename Row>
const Layout &layoutOf()
{
    static const Layout layout = [] {
        Layout l;
        Row row;
        Registrar reg(l, reinterpret_cast<const char *>(&row));
        RowFields<Row>::visit(reg, row);
        return l;
    }();
    return layout;
}

// The rows an answer is decoded into, whatever their type.
class RowSink
{
public:
    virtual char *append() = 0;  // a new default row at the end
    virtual void removeLast() = 0;

protected:
    ~RowSink() = default;
};

// Decodes the bytes of an answer (a JSON array of rows) into rows: a row
// that cannot be read is skipped and reported; broken JSON or an answer
// that is not an array throws RowDecodeError.
void decodeAnswerInto(QByteArrayView json, const Layout &layout, const char *typeName, RowSink &rows,
                      RowDecodeReport *report);

template <typename Row>
class ListSink final : public RowSink
{
public:
    char *append() override { return reinterpret_cast<char *>(&rows.emplace_back()); }
    void removeLast() override { rows.removeLast(); }
    QList<Row> rows;
};

template <typename Row>
QList<Row> decodeAnswer(QByteArrayView json, RowDecodeReport *report)
{
    ListSink<Row> sink;
    decodeAnswerInto(json, layoutOf<Row>(), Row::typeName, sink, report);
    return std::move(sink.rows);
}

// A run of whole elements of an answer (the bytes from the first one's
// start to the last one's end) and the index of its first element.
struct AnswerPiece
{
    QByteArrayView elements;
    qsizetype firstIndex = 0;
};

// Cuts an answer into `pieces` runs of about as many elements each, or none
// when it is not a well-formed array of at least `minElements` elements
// (the caller then decodes it whole, which reports what is wrong with it).
std::vector<AnswerPiece> splitAnswer(QByteArrayView json, int pieces, qsizetype minElements);

// Decodes the elements of one piece as decodeAnswerInto decodes an answer,
// their indexes counted from the piece's first; logs nothing.
void decodeAnswerPieceInto(const AnswerPiece &piece, const Layout &layout, const char *typeName, RowSink &rows,
                           RowDecodeReport *report);

// Runs job(0) .. job(count - 1), job(0) on the calling thread and the others
// on the shared thread pool; those the pool has not started when job(0) is
// done run here too, so a caller on a pool thread never waits for a free
// one. Returns when all have ended; throws the first one's exception.
void runPieces(qsizetype count, const std::function<void(qsizetype)> &job);

// The reports of consecutive pieces as the one report of their answer.
RowDecodeReport joinReports(std::vector<RowDecodeReport> &&reports);

// decodeAnswer for a large answer: its elements decoded in up to `pieces`
// runs at the same time, with the same rows, report and failures.
template <typename Row>
QList<Row> decodeAnswerInPieces(QByteArrayView json, int pieces, RowDecodeReport *report)
{
    // Below a few dozen rows a piece would cost more than it saves.
    constexpr qsizetype minPerPiece = 48;
    const std::vector<AnswerPiece> split = splitAnswer(json, pieces, 2 * minPerPiece);
    if (split.size() < 2)
        return decodeAnswer<Row>(json, report);
    std::vector<QList<Row>> parts(split.size());
    std::vector<RowDecodeReport> reports(split.size());
    runPieces(qsizetype(split.size()), [&](qsizetype i) {
        ListSink<Row> sink;
        decodeAnswerPieceInto(split[std::size_t(i)], layoutOf<Row>(), Row::typeName, sink, &reports[std::size_t(i)]);
        parts[std::size_t(i)] = std::move(sink.rows);
    });
    QList<Row> rows = std::move(parts.front());
    qsizetype all = 0;
    for (const QList<Row> &part : parts)
        all += part.size();
    rows.reserve(all);
    for (std::size_t i = 1; i < parts.size(); ++i)
        rows.append(std::move(parts[i]));
    RowDecodeReport joined = joinReports(std::move(reports));
    if (joined.skipped)
        reportSkippedRows(Row::typeName, joined.total, joined);
    if (report)
        *report = std::move(joined);
    return rows;
}

} // namespace model::rowcodec

// Defines the members KORVANA_BACKEND_ROW declares, over RowFields<Row>.
#define KORVANA_ROW_CODEC(Row)                                                                   \
    bool Row::decodeInto(const QJsonObject &o, Row &row, QString *error)                        \
    {                                                                                           \
        return ::model::rowcodec::decodeObject(o, row, error);                                  \
    }                                                                                           \
    std::optional<Row> Row::fromJson(const QJsonObject &o, QString *error)                      \
    {                                                                                           \
        return ::model::rowcodec::fromObject<Row>(o, error);                                    \
    }                                                                                           \
    QJsonObject Row::toJsonObject() const { return ::model::rowcodec::toObject(*this); }        \
    QByteArray Row::encode() const { return ::model::rowcodec::toBytes(*this); }                \
    QList<Row> Row::decodeAnswer(QByteArrayView json, RowDecodeReport *report)                 \
    {                                                                                           \
        return ::model::rowcodec::decodeAnswer<Row>(json, report);                              \
    }
