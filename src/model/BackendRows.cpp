#include "model/BackendRows.h"

#include "platform/Text.h"

#include <QLocale>
#include <cmath>

namespace {

// ---- reading -------------------------------------------------------------

bool readValue(const QJsonValue &v, QString &out)
{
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
    if (!std::isfinite(d) || std::floor(d) != d)
        return false;
    const qint64 n = v.toInteger(std::numeric_limits<qint64>::min());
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

class Reader
{
public:
    explicit Reader(const QJsonObject &o) : m_o(o) {}

    template <typename T>
    void req(const char *key, T &out)
    {
        if (m_failed)
            return;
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
        if (v.isUndefined() || v.isNull()) {
            out.reset();
            return;
        }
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
    out += '"';
    const QByteArray utf8 = s.toUtf8();
    for (char ch : utf8) {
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
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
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
        if (m_out.size() > 1)
            m_out += ',';
        m_out += '"';
        m_out += key;
        m_out += "\":";
    }
    QByteArray m_out;
};

// ---- the rows' fields, in declaration order ------------------------------------------

template <typename V, typename R>
void projectRowFields(V &v, R &r)
{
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

template <typename Row, typename Fields>
std::optional<Row> decodeWith(const QJsonObject &o, QString *error, Fields fields)
{
    Row row;
    Reader reader(o);
    fields(reader, row);
    if (reader.failed()) {
        if (error)
            *error = reader.error();
        return std::nullopt;
    }
    return row;
}

} // namespace

#define KORVANA_ROW_CODEC(Row, fieldsFn)                                                       \
    std::optional<Row> Row::fromJson(const QJsonObject &o, QString *error)                    \
    {                                                                                         \
        return decodeWith<Row>(o, error, [](Reader &r, Row &row) { fieldsFn(r, row); });      \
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
    }

KORVANA_ROW_CODEC(ProjectRow, projectRowFields)
KORVANA_ROW_CODEC(ShotRow, shotRowFields)
KORVANA_ROW_CODEC(TeamRow, teamRowFields)
KORVANA_ROW_CODEC(TeamMemberDirectoryRow, teamMemberDirectoryRowFields)
KORVANA_ROW_CODEC(MembershipRow, membershipRowFields)
KORVANA_ROW_CODEC(ProjectInviteRecordRow, projectInviteRecordRowFields)
KORVANA_ROW_CODEC(ProjectInviteLinkRow, projectInviteLinkRowFields)
KORVANA_ROW_CODEC(TeamInviteLinkRow, teamInviteLinkRowFields)
