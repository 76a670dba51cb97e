/*
 * Turns field values into JSON and describes rows that could not be read. The append() functions
 * add compact text to a buffer the caller owns; lists and maps pass each text through
 * appendJsonString(), so escaping happens in one place. On the reading side, skippedElement()
 * saves what identifies a bad row, and reportSkippedRows() sums up a finished report in one
 * warning.
 */
#include "model/RowCodec.h"

#include "model/JsonString.h"
#include "model/Logging.h"

#include <QLocale>

namespace model {

namespace rowcodec {

void appendJsonString(QByteArray &out, const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    json::appendEscapedString(out, utf8.cbegin(), utf8.cend());
}

// JSON has no infinities or NaN: they are written as null.
void FieldType<double>::append(QByteArray &out, double v)
{
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // The shortest digits that read back as the same double: 0.1 is written as 0.1.
    out += QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

void FieldType<QStringList>::append(QByteArray &out, const QStringList &v)
{
    out += '[';
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (i)
            out += ',';
        appendJsonString(out, v.at(i));
    }
    out += ']';
}

QJsonValue FieldType<QMap<QString, QString>>::toJson(const QMap<QString, QString> &v)
{
    QJsonObject o;
    for (auto it = v.constBegin(); it != v.constEnd(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

void FieldType<QMap<QString, QString>>::append(QByteArray &out, const QMap<QString, QString> &v)
{
    out += '{';
    bool first = true;
    // QMap iterates in ascending key order, so equal maps give equal bytes.
    for (auto it = v.constBegin(); it != v.constEnd(); ++it) {
        if (!first)
            out += ',';
        first = false;
        appendJsonString(out, it.key());
        out += ':';
        appendJsonString(out, it.value());
    }
    out += '}';
}

} // namespace rowcodec

RowDecodeReport::Skipped skippedElement(const QJsonValue &element, const QString &error)
{
    RowDecodeReport::Skipped out;
    out.error = error;
    if (!element.isObject())
        return out;
    const QJsonObject o = element.toObject();
    // A missing key, a value that is not text and an unreadable UUID all give no id, as does the
    // null UUID.
    auto uuidOf = [&o](const char *key) -> std::optional<QUuid> {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString())
            return std::nullopt;
        const QUuid id = QUuid::fromString(v.toString());
        return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
    };
    out.id = uuidOf("id");
    out.projectId = uuidOf("project_id");
    // Taken only when it is text; a JSON number is not converted.
    if (const QJsonValue n = o.value(QLatin1String("shot_number")); n.isString())
        out.number = n.toString();
    return out;
}

void reportSkippedRows(const char *typeName, qsizetype total, const RowDecodeReport &report)
{
    qCWarning(lcModel, "%s: skipped %lld of %lld rows that could not be read (first: %s)", typeName,
              qlonglong(report.skipped), qlonglong(total), qPrintable(report.firstError));
}

} // namespace model
