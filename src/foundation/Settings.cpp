/*
 * Keeps typed key-value settings in memory and mirrors them to a JSON file. Loading fills a hash
 * from the file; the getters read from that hash, and the setters go through put(), which marks
 * the data dirty, queues a sync() and announces the key. sync() takes a snapshot under the mutex
 * and writes the file after releasing it. The mutex guards the hash and the two flags for unsaved
 * data and a queued save, and signals are emitted with it released.
 */
#include "foundation/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>

namespace foundation {

namespace {

// These names are the type tags in the file and have to match the table in typeFromName(): load()
// skips a record whose tag it does not know.
const char *typeName(Settings::Type t)
{
    switch (t) {
    case Settings::Type::Bool: return "bool";
    case Settings::Type::Int: return "int";
    case Settings::Type::Double: return "double";
    case Settings::Type::String: return "string";
    case Settings::Type::Bytes: return "bytes";
    case Settings::Type::List: return "list";
    case Settings::Type::Map: return "map";
    }
    return "";
}

std::optional<Settings::Type> typeFromName(const QString &n)
{
    using T = Settings::Type;
    static const std::pair<const char *, T> names[] = {
        {"bool", T::Bool}, {"int", T::Int}, {"double", T::Double}, {"string", T::String},
        {"bytes", T::Bytes}, {"list", T::List}, {"map", T::Map}};
    for (const auto &[name, t] : names)
        if (n == QLatin1String(name))
            return t;
    return std::nullopt;
}

// Nested values of lists and maps: JSON-representable only. Bytes inside a
// list become base64 text (the only faithful JSON form).
QJsonValue nestedToJson(const QVariant &v)
{
    // The bytes "abc" become the text "YWJj", and reading the list or map gives back that string,
    // not a byte array.
    if (v.typeId() == QMetaType::QByteArray)
        return QString::fromLatin1(v.toByteArray().toBase64());
    return QJsonValue::fromVariant(v);
}

} // namespace

Settings::Settings(const QString &filePath, QObject *parent)
    : QObject(parent)
    , m_path(filePath)
{
    load();
}

Settings::~Settings()
{
    // Writes changes whose queued save has not run yet; returns at once when nothing is dirty.
    sync();
}

QString Settings::defaultFilePath()
{
    // This location contains the organization and application names, so they have to be set before
    // the first call to instance().
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.config/korvana");
    return dir + QStringLiteral("/defaults.json");
}

Settings &Settings::instance()
{
    // Never destroyed before exit: pending changes are written by the
    // destructor of this function-local static.
    static Settings instance(defaultFilePath());
    return instance;
}

// Builds the new hash without the lock and moves it in at the end, so other threads see the old
// settings or the new ones, never a half-filled mix. A file that cannot be opened gives empty
// settings.
void Settings::load()
{
    QHash<QString, Entry> values;
    QFile f(m_path);
    if (f.open(QIODevice::ReadOnly)) {
        // Text that is not valid JSON parses to a null document, whose object is empty, so it also
        // ends in empty settings.
        const QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
        const QJsonObject obj = root.value(QLatin1String("values")).toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            const QJsonObject rec = it.value().toObject();
            const auto type = typeFromName(rec.value(QLatin1String("type")).toString());
            if (!type)
                continue;
            const QJsonValue v = rec.value(QLatin1String("value"));
            QVariant value;
            // A value whose JSON form does not fit its tag drops that one record: continue inside
            // the switch moves on to the next key.
            switch (*type) {
            case Type::Bool:
                if (!v.isBool())
                    continue;
                value = v.toBool();
                break;
            case Type::Int:
                if (!v.isDouble() && !v.isString())
                    continue;
                // Large ints are kept as text so that no digit is lost.
                value = v.isString() ? v.toString().toLongLong() : v.toInteger();
                break;
            case Type::Double:
                if (!v.isDouble())
                    continue;
                value = v.toDouble();
                break;
            case Type::String:
                if (!v.isString())
                    continue;
                value = v.toString();
                break;
            case Type::Bytes:
                if (!v.isString())
                    continue;
                value = QByteArray::fromBase64(v.toString().toLatin1());
                break;
            case Type::List:
                if (!v.isArray())
                    continue;
                value = v.toArray().toVariantList();
                break;
            case Type::Map:
                if (!v.isObject())
                    continue;
                value = v.toObject().toVariantMap();
                break;
            }
            values.insert(it.key(), Entry{*type, value});
        }
    }
    QMutexLocker lock(&m_mutex);
    m_values = std::move(values);
    // Memory now mirrors the file, so there is nothing to save.
    m_dirty = false;
}

void Settings::reload()
{
    // Changes not yet saved are discarded, and valueChanged() is not emitted for keys that differ
    // afterwards.
    load();
}

std::optional<Settings::Entry> Settings::entry(const QString &key) const
{
    // The entry is returned as a copy, so the getters can go on using it after the mutex is
    // released.
    QMutexLocker lock(&m_mutex);
    auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<bool> Settings::boolValue(const QString &key) const
{
    auto e = entry(key);
    // The stored type has to match exactly, without conversion: a key written by setInt() gives
    // nothing here. A missing key looks the same to the caller; typeOf() tells the two cases
    // apart. The other typed getters follow the same rule.
    if (!e || e->type != Type::Bool)
        return std::nullopt;
    return e->value.toBool();
}

std::optional<qint64> Settings::intValue(const QString &key) const
{
    auto e = entry(key);
    if (!e || e->type != Type::Int)
        return std::nullopt;
    return e->value.toLongLong();
}

std::optional<double> Settings::doubleValue(const QString &key) const
{
    auto e = entry(key);
    if (!e || e->type != Type::Double)
        return std::nullopt;
    return e->value.toDouble();
}

std::optional<QString> Settings::stringValue(const QString &key) const
{
    auto e = entry(key);
    if (!e || e->type != Type::String)
        return std::nullopt;
    return e->value.toString();
}

std::optional<QByteArray> Settings::bytesValue(const QString &key) const
{
    auto e = entry(key);
    if (!e || e->type != Type::Bytes)
        return std::nullopt;
    return e->value.toByteArray();
}

std::optional<QVariantList> Settings::listValue(const QString &key) const
{
    auto e = entry(key);
    if (!e || e->type != Type::List)
        return std::nullopt;
    return e->value.toList();
}

std::optional<QStringList> Settings::stringListValue(const QString &key) const
{
    auto list = listValue(key);
    if (!list)
        return std::nullopt;
    QStringList out;
    out.reserve(list->size());
    for (const QVariant &v : *list) {
        // One element that is not a string rejects the whole list instead of shortening it: ["a",
        // 1] gives nothing.
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        out << v.toString();
    }
    return out;
}

std::optional<QVariantMap> Settings::mapValue(const QString &key) const
{
    auto e = entry(key);
    if (!e || e->type != Type::Map)
        return std::nullopt;
    return e->value.toMap();
}

std::optional<QVariant> Settings::accountValue(const QString &key, const QString &userId) const
{
    const QVariantMap map = mapValue(key).value_or(QVariantMap());
    // setAccountValue() stores ids in lower case, so the lookup has to fold them too: "AB12" finds
    // the entry "ab12".
    const auto it = map.constFind(userId.toLower());
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

bool Settings::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

std::optional<Settings::Type> Settings::typeOf(const QString &key) const
{
    auto e = entry(key);
    if (!e)
        return std::nullopt;
    return e->type;
}

QStringList Settings::keys() const
{
    QMutexLocker lock(&m_mutex);
    QStringList k = m_values.keys();
    // The hash has no stable order; sorting makes the result repeatable.
    k.sort();
    return k;
}

void Settings::put(const QString &key, Type type, const QVariant &value)
{
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_values.find(key);
        // The type is compared as well because QVariant treats the whole number 1 and the fraction
        // 1.0 as equal, yet switching between them changes which getter answers. An unchanged
        // value causes neither a save nor a signal.
        if (it != m_values.end() && it->type == type && it->value == value)
            return;
        m_values.insert(key, Entry{type, value});
        m_dirty = true;
    }
    // Both calls come after the lock is released: scheduleSave() takes the mutex itself, and a
    // directly connected receiver may read settings.
    scheduleSave();
    Q_EMIT valueChanged(key);
}

void Settings::setBool(const QString &key, bool value) { put(key, Type::Bool, value); }
void Settings::setInt(const QString &key, qint64 value) { put(key, Type::Int, value); }
void Settings::setDouble(const QString &key, double value) { put(key, Type::Double, value); }
void Settings::setString(const QString &key, const QString &value) { put(key, Type::String, value); }
void Settings::setBytes(const QString &key, const QByteArray &value) { put(key, Type::Bytes, value); }

void Settings::setList(const QString &key, const QVariantList &value)
{
    // Keep the in-memory value identical to what a reload gives back.
    QJsonArray arr;
    for (const QVariant &v : value)
        arr.append(nestedToJson(v));
    // Storing the converted form also lets put() compare like with like: the same bytes passed
    // twice are the same base64 text, so the second call changes nothing.
    put(key, Type::List, arr.toVariantList());
}

void Settings::setStringList(const QString &key, const QStringList &value)
{
    QVariantList list;
    list.reserve(value.size());
    for (const QString &s : value)
        list << s;
    put(key, Type::List, list);
}

void Settings::setAccountValue(const QString &key, const QString &userId, const QVariant &value)
{
    // A missing key, or one holding another type, starts from an empty map and ends up stored as a
    // map.
    QVariantMap map = mapValue(key).value_or(QVariantMap());
    map.insert(userId.toLower(), value);
    setMap(key, map);
}

void Settings::setMap(const QString &key, const QVariantMap &value)
{
    QJsonObject obj;
    for (auto it = value.begin(); it != value.end(); ++it)
        obj.insert(it.key(), nestedToJson(it.value()));
    put(key, Type::Map, obj.toVariantMap());
}

void Settings::remove(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        // Removing an absent key neither saves nor signals.
        if (m_values.remove(key) == 0)
            return;
        m_dirty = true;
    }
    scheduleSave();
    Q_EMIT valueChanged(key);
}

int Settings::removeIf(const std::function<bool(const QString &)> &pred)
{
    QStringList removed;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_values.begin(); it != m_values.end();) {
            // The predicate runs with the mutex held, so it should be quick and look only at the
            // key it is given.
            if (pred(it.key())) {
                removed << it.key();
                it = m_values.erase(it);
            } else {
                ++it;
            }
        }
        if (!removed.isEmpty())
            m_dirty = true;
    }
    if (removed.isEmpty())
        return 0;
    // Saves at once instead of queueing, and before the signals, so receivers run after the write
    // attempt. The returned count does not tell whether the write succeeded.
    sync();
    for (const QString &k : removed)
        Q_EMIT valueChanged(k);
    return int(removed.size());
}

void Settings::scheduleSave()
{
    {
        QMutexLocker lock(&m_mutex);
        // A burst shares one save: 50 changes made before the event loop runs again queue a single
        // sync().
        if (m_saveScheduled)
            return;
        m_saveScheduled = true;
    }
    // Runs from the event loop of the thread this object lives in; until that loop turns, the
    // change waits in memory for an explicit sync() or the destructor.
    QMetaObject::invokeMethod(this, [this] { sync(); }, Qt::QueuedConnection);
}

bool Settings::sync()
{
    QJsonObject values;
    {
        QMutexLocker lock(&m_mutex);
        // Both flags are cleared under the same lock as the snapshot, so a put() during the file
        // write below marks the data dirty again and queues its own save.
        m_saveScheduled = false;
        if (!m_dirty)
            return true;
        for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it) {
            QJsonObject rec;
            rec.insert(QLatin1String("type"), QLatin1String(typeName(it->type)));
            QJsonValue v;
            switch (it->type) {
            case Type::Bool: v = it->value.toBool(); break;
            case Type::Int: {
                // 9007199254740992 is written as a number, 9007199254740993 as text; load()
                // accepts both forms.
                const qint64 n = it->value.toLongLong();
                // JSON readers keep integers exactly only up to 2^53.
                if (std::llabs(n) <= (qint64(1) << 53))
                    v = n;
                else
                    v = QString::number(n);
                break;
            }
            case Type::Double: {
                const double d = it->value.toDouble();
                // Such a value is left out of the file but stays readable in memory until the next
                // load.
                if (!std::isfinite(d))
                    continue; // JSON has no form for inf/nan
                v = d;
                break;
            }
            case Type::String: v = it->value.toString(); break;
            case Type::Bytes: v = QString::fromLatin1(it->value.toByteArray().toBase64()); break;
            case Type::List: v = QJsonArray::fromVariantList(it->value.toList()); break;
            case Type::Map: v = QJsonObject::fromVariantMap(it->value.toMap()); break;
            }
            rec.insert(QLatin1String("value"), v);
            values.insert(it.key(), rec);
        }
        m_dirty = false;
    }
    QJsonObject root;
    root.insert(QLatin1String("version"), 1);
    root.insert(QLatin1String("values"), values);

    // QSaveFile does not create missing folders, so the path has to exist before open().
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // The data goes to a temporary file that replaces the real one only in commit(), so a failed
    // write leaves the previous settings intact.
    QSaveFile f(m_path);
    bool ok = f.open(QIODevice::WriteOnly);
    if (ok) {
        f.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
        ok = f.commit();
    }
    if (!ok) {
        // Marks the data unsaved again so that a later sync() retries; no retry is queued here, so
        // it comes with the next change, an explicit call or the destructor.
        QMutexLocker lock(&m_mutex);
        m_dirty = true;
    }
    return ok;
}

QMetaObject::Connection Settings::observe(const QString &key, QObject *context,
                                              std::function<void()> fn)
{
    // The callback gets no value and has to read the key itself; it also runs when the key is
    // removed. The connection ends when context is destroyed.
    return connect(this, &Settings::valueChanged, context,
                   [key, fn = std::move(fn)](const QString &changed) {
                       if (changed == key)
                           fn();
                   });
}

} // namespace foundation

#include "moc_Settings.cpp"
