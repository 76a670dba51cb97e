#pragma once

// JSON rows in which the backend answers table selects and remote procedures
// (the rows themselves: ProjectRows.h, ShotRows.h, TeamRows.h), and the
// decoding of whole answers.
//
// Every row is a plain value with one field per JSON key; the field names
// are the snake_case keys themselves, declared in the order in which an
// encoded object writes them. Time stamps stay text (parseServerTimestamp
// turns them into instants when a caller needs one).
//
// Decoding rules: a required key must be present and not null; an optional
// key may be absent or null; a value of another JSON type, a UUID text that
// is not a UUID, a fraction or a number beyond 64 bits where a whole number
// belongs, a list element that is not text or a custom-field value that is
// not text fails the row. Keys the row does not list are ignored.
//
// Encoding writes required fields always and optional fields only when they
// hold a value (never null). toJsonObject() gives a QJsonObject (sorted keys);
// encode() gives compact bytes with the keys in declaration order.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <stdexcept>

#include "foundation/Iso8601.h"

namespace model {

// The reason a backend answer could not be decoded.
class RowDecodeError : public std::runtime_error
{
public:
    explicit RowDecodeError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

struct RowDecodeReport;

// The members every row declares after its fields:
//   typeName            the row's name, for messages
//   fromJson(o, error)  the row of a parsed object; none (and the reason in
//                       *error) when o is not a valid row
//   decodeInto(o, row)  the same, filling row in place
//   decodeAnswer(json)  a whole answer straight from its bytes (a JSON array
//                       of rows; see decodeRows below)
//   toJsonObject()      the row as a QJsonObject
//   encode()            compact bytes, keys in declaration order
// and equality by every field.
#define KORVANA_BACKEND_ROW(Row)                                                                              \
    static constexpr const char *typeName = #Row;                                                             \
    static std::optional<Row> fromJson(const QJsonObject &o, QString *error = nullptr);                      \
    static bool decodeInto(const QJsonObject &o, Row &row, QString *error = nullptr);                        \
    static QList<Row> decodeAnswer(QByteArrayView json, ::model::RowDecodeReport *report = nullptr);         \
    QJsonObject toJsonObject() const;                                                                         \
    QByteArray encode() const;                                                                                \
    bool operator==(const Row &) const = default;

// Rows of an answer that could not be read (decoding goes on row by row: a
// bad row is skipped, counted and reported, the others are used).
struct RowDecodeReport
{
    // One element that could not be read, with what could be read of it:
    // its "id" and "project_id" when they are UUID texts, its
    // "shot_number" when it is a text (for messages).
    struct Skipped
    {
        std::optional<QUuid> id;
        std::optional<QUuid> projectId;
        QString number;
        QString error;
    };

    qsizetype total = 0; // elements in the answer, read or not
    qsizetype skipped = 0;
    QString firstError;  // "<Row>[index]: …" of the first skipped row
    QList<Skipped> skippedRows;
};

// What can be read of an element that failed to decode as a row.
RowDecodeReport::Skipped skippedElement(const QJsonValue &element, const QString &error);

// The warning line for skipped rows ("<Row>: skipped n of m rows …"); logged
// by the decoders below.
void reportSkippedRows(const char *typeName, qsizetype total, const RowDecodeReport &report);

// Decodes an answer (a JSON array of row objects) row by row: an element
// that is not an object or lacks a required key (or has one of the wrong
// type) is skipped, counted in `report` and in one warning line, and the
// rest are returned.
template <typename Row>
QList<Row> decodeRows(const QJsonArray &answer, RowDecodeReport *report = nullptr)
{
    QList<Row> rows;
    rows.reserve(answer.size());
    RowDecodeReport local;
    QString error;
    qsizetype index = 0;
    for (const QJsonValue &v : answer) {
        QString problem;
        if (!v.isObject()) {
            problem = QStringLiteral("expected an object");
        } else if (!Row::decodeInto(v.toObject(), rows.emplace_back(), &error)) {
            rows.removeLast();
            problem = error;
        }
        if (!problem.isEmpty()) {
            const QString message = QStringLiteral("%1[%2]: %3").arg(QLatin1String(Row::typeName)).arg(index).arg(problem);
            if (local.skipped++ == 0)
                local.firstError = message;
            local.skippedRows.append(skippedElement(v, message));
        }
        ++index;
    }
    local.total = index;
    if (local.skipped)
        reportSkippedRows(Row::typeName, index, local);
    if (report)
        *report = local;
    return rows;
}

// Decodes the bytes of an answer directly, without building a QJsonDocument
// first (the fast path for large answers). Throws RowDecodeError when the
// bytes are not valid JSON or not an array; bad rows are skipped as above.
template <typename Row>
QList<Row> decodeRows(const QByteArray &json, RowDecodeReport *report = nullptr)
{
    return Row::decodeAnswer(QByteArrayView(json), report);
}

// The same for a parsed array (kept for callers that test for failure: an
// array never fails as a whole, so this always has a value).
template <typename Row>
std::optional<QList<Row>> tryDecodeRows(const QJsonArray &answer, QString *error = nullptr)
{
    RowDecodeReport report;
    QList<Row> rows = decodeRows<Row>(answer, &report);
    if (error)
        *error = report.firstError;
    return rows;
}

// Encodes rows as a JSON array, keys of each object in declaration order.
template <typename Row>
QByteArray encodeRows(const QList<Row> &rows)
{
    QByteArray out("[");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i)
            out += ',';
        out += rows.at(i).encode();
    }
    out += ']';
    return out;
}

} // namespace model
