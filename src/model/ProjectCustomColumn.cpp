/*
 * Converts custom column definitions to and from JSON and looks up their select options. The field
 * descriptions at the top drive the row codec for single columns and options, and the list
 * functions build on that for whole arrays. Decoding a list is all or nothing, which is how
 * Project recognises unreadable text.
 */
#include "model/ProjectCustomColumn.h"

#include "model/RowCodec.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace model {

namespace rowcodec {

// C++ requires these specialisations to be declared before the code below first uses the codec
// with these types.
template <>
struct RowFields<ProjectCustomColumn::Option>
{
    template <typename V, typename R>
    static void visit(V &v, R &r)
    {
        v.req("id", r.id);
        v.req("name", r.name);
        v.req("color", r.color);
    }
};

template <>
struct FieldType<QList<ProjectCustomColumn::Option>> : ObjectListField<ProjectCustomColumn::Option>
{
};

template <>
struct RowFields<ProjectCustomColumn>
{
    template <typename V, typename R>
    static void visit(V &v, R &r)
    {
        v.req("id", r.id);
        v.req("name", r.name);
        v.req("type", r.type);
        v.opt("deleted", r.deleted);
        v.opt("options", r.options);
    }
};

} // namespace rowcodec

const QStringList &ProjectCustomColumn::Option::colorNames()
{
    static const QStringList names{"gray", "red", "orange", "yellow", "green", "blue", "purple", "pink"};
    return names;
}

QJsonObject ProjectCustomColumn::Option::toJson() const
{
    return rowcodec::toObject(*this);
}

std::optional<ProjectCustomColumn::Option> ProjectCustomColumn::Option::fromJson(const QJsonObject &o)
{
    return rowcodec::fromObject<Option>(o, nullptr);
}

// For a select column the value is an option id, and an id without an option gives none; for other
// types the value is returned as it is.
std::optional<QString> ProjectCustomColumn::displayText(const QString &value) const
{
    if (type == QLatin1String("select")) {
        if (auto o = option(value))
            return o->name;
        return std::nullopt;
    }
    return value;
}

std::optional<ProjectCustomColumn::Option> ProjectCustomColumn::option(const QString &optionId) const
{
    if (!options)
        return std::nullopt;
    // The first match wins if an id occurs twice, and the caller gets a copy.
    for (const auto &o : *options) {
        if (o.id == optionId)
            return o;
    }
    return std::nullopt;
}

QString ProjectCustomColumn::nextOptionColor() const
{
    const QStringList &names = Option::colorNames();
    const qsizetype count = options ? options->size() : 0;
    // Skips gray at index 0 and cycles through the other seven: no options gives red, six give
    // pink, seven give red again.
    return names.at(1 + count % (names.size() - 1));
}

QJsonObject ProjectCustomColumn::toJson() const
{
    return rowcodec::toObject(*this);
}

std::optional<ProjectCustomColumn> ProjectCustomColumn::fromJson(const QJsonObject &o)
{
    return rowcodec::fromObject<ProjectCustomColumn>(o, nullptr);
}

QByteArray ProjectCustomColumn::encodeList(const QList<ProjectCustomColumn> &columns)
{
    // An empty list gives "[]" here; Project::setCustomColumns() stores an empty text for that
    // case without calling this.
    QByteArray out;
    out += '[';
    bool first = true;
    for (const auto &c : columns) {
        if (!first)
            out += ',';
        first = false;
        out += rowcodec::toBytes(c);
    }
    out += ']';
    return out;
}

std::optional<QList<ProjectCustomColumn>> ProjectCustomColumn::decodeList(const QJsonArray &array)
{
    QList<ProjectCustomColumn> list;
    list.reserve(array.size());
    for (const QJsonValue &v : array) {
        // One bad entry refuses the whole list, because a shortened list could later be saved over
        // the full one.
        if (!v.isObject())
            return std::nullopt;
        auto c = fromJson(v.toObject());
        if (!c)
            return std::nullopt;
        list.append(std::move(*c));
    }
    return list;
}

std::optional<QList<ProjectCustomColumn>> ProjectCustomColumn::decodeList(const QByteArray &json)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    // Empty input is a parse error, not an empty list, so Project tests for empty text before
    // decoding.
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    return decodeList(doc.array());
}

} // namespace model
