#include "model/ProjectCustomColumn.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace model {

namespace {

// Appends a JSON string literal for `s` (UTF-8, control characters escaped).
void appendJsonString(QByteArray &out, const QString &s)
{
    out += '"';
    const QByteArray utf8 = s.toUtf8();
    for (char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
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

void appendOption(QByteArray &out, const ProjectCustomColumn::Option &o)
{
    out += "{\"id\":";
    appendJsonString(out, o.id);
    out += ",\"name\":";
    appendJsonString(out, o.name);
    out += ",\"color\":";
    appendJsonString(out, o.color);
    out += '}';
}

void appendColumn(QByteArray &out, const ProjectCustomColumn &c)
{
    out += "{\"id\":";
    appendJsonString(out, c.id);
    out += ",\"name\":";
    appendJsonString(out, c.name);
    out += ",\"type\":";
    appendJsonString(out, c.type);
    if (c.deleted)
        out += *c.deleted ? ",\"deleted\":true" : ",\"deleted\":false";
    if (c.options) {
        out += ",\"options\":[";
        bool first = true;
        for (const auto &o : *c.options) {
            if (!first)
                out += ',';
            first = false;
            appendOption(out, o);
        }
        out += ']';
    }
    out += '}';
}

bool readString(const QJsonObject &o, QLatin1String key, QString &out)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

} // namespace

const QStringList &ProjectCustomColumn::Option::colorNames()
{
    static const QStringList names{"gray", "red", "orange", "yellow", "green", "blue", "purple", "pink"};
    return names;
}

QJsonObject ProjectCustomColumn::Option::toJson() const
{
    return QJsonObject{{"id", id}, {"name", name}, {"color", color}};
}

std::optional<ProjectCustomColumn::Option> ProjectCustomColumn::Option::fromJson(const QJsonObject &o)
{
    Option opt;
    if (!readString(o, QLatin1String("id"), opt.id) || !readString(o, QLatin1String("name"), opt.name)
        || !readString(o, QLatin1String("color"), opt.color))
        return std::nullopt;
    return opt;
}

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
    return names.at(1 + count % (names.size() - 1));
}

QJsonObject ProjectCustomColumn::toJson() const
{
    QJsonObject o{{"id", id}, {"name", name}, {"type", type}};
    if (deleted)
        o.insert("deleted", *deleted);
    if (options) {
        QJsonArray arr;
        for (const auto &opt : *options)
            arr.append(opt.toJson());
        o.insert("options", arr);
    }
    return o;
}

std::optional<ProjectCustomColumn> ProjectCustomColumn::fromJson(const QJsonObject &o)
{
    ProjectCustomColumn c;
    if (!readString(o, QLatin1String("id"), c.id) || !readString(o, QLatin1String("name"), c.name)
        || !readString(o, QLatin1String("type"), c.type))
        return std::nullopt;

    const QJsonValue del = o.value(QLatin1String("deleted"));
    if (del.isBool())
        c.deleted = del.toBool();
    else if (!del.isUndefined() && !del.isNull())
        return std::nullopt;

    const QJsonValue opts = o.value(QLatin1String("options"));
    if (opts.isArray()) {
        QList<Option> list;
        const QJsonArray arr = opts.toArray();
        list.reserve(arr.size());
        for (const QJsonValue &v : arr) {
            if (!v.isObject())
                return std::nullopt;
            auto opt = Option::fromJson(v.toObject());
            if (!opt)
                return std::nullopt;
            list.append(*opt);
        }
        c.options = std::move(list);
    } else if (!opts.isUndefined() && !opts.isNull()) {
        return std::nullopt;
    }
    return c;
}

QByteArray ProjectCustomColumn::encodeList(const QList<ProjectCustomColumn> &columns)
{
    QByteArray out;
    out += '[';
    bool first = true;
    for (const auto &c : columns) {
        if (!first)
            out += ',';
        first = false;
        appendColumn(out, c);
    }
    out += ']';
    return out;
}

std::optional<QList<ProjectCustomColumn>> ProjectCustomColumn::decodeList(const QJsonArray &array)
{
    QList<ProjectCustomColumn> list;
    list.reserve(array.size());
    for (const QJsonValue &v : array) {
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
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    return decodeList(doc.array());
}

} // namespace model
