#pragma once

// Typed key/value store for settings and small persisted state, kept in one
// JSON file under the application's config folder.
//
// Each key holds one typed value: bool, int (64-bit), double, string, bytes,
// list or map. Reading with a getter of another type gives "absent" (a stored
// string never reads as an int, an int never as a bool). Lists and maps hold
// JSON-representable values (strings, numbers, bools, nested lists/maps).
//
// Writes are coalesced: the file is written atomically (QSaveFile) once per
// event-loop turn, at synchronize(), and when the store is destroyed.
// Reads and writes are thread-safe; valueChanged is emitted on the thread
// that made the change, only when the value actually changed.

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace foundation {

class Settings : public QObject
{
    Q_OBJECT
public:
    enum class Type { Bool, Int, Double, String, Bytes, List, Map };

    // A store over the given file. The file (and its folder) is created on the
    // first write; a missing or unreadable file starts an empty store.
    explicit Settings(const QString &filePath, QObject *parent = nullptr);
    ~Settings() override;

    // The process-wide store at defaultFilePath(), made on first use.
    static Settings &instance();
    // <app config folder>/defaults.json (QStandardPaths::AppConfigLocation).
    static QString defaultFilePath();

    QString filePath() const { return m_path; }

    // Typed reads: absent when the key is missing or holds another type.
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<qint64> intValue(const QString &key) const;
    std::optional<double> doubleValue(const QString &key) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QByteArray> bytesValue(const QString &key) const;
    std::optional<QVariantList> listValue(const QString &key) const;
    std::optional<QVariantMap> mapValue(const QString &key) const;
    // A list whose elements are all strings; absent otherwise.
    std::optional<QStringList> stringListValue(const QString &key) const;
    // One account's entry of a map kept by user id (compared without case);
    // absent when the map or the entry is missing.
    std::optional<QVariant> accountValue(const QString &key, const QString &userId) const;

    // Convenience reads with the usual fallbacks (false, 0, 0.0).
    bool boolean(const QString &key) const { return boolValue(key).value_or(false); }
    qint64 integer(const QString &key) const { return intValue(key).value_or(0); }
    double number(const QString &key) const { return doubleValue(key).value_or(0.0); }

    bool contains(const QString &key) const;
    std::optional<Type> typeOf(const QString &key) const;
    QStringList keys() const;

    void setBool(const QString &key, bool value);
    void setInt(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setString(const QString &key, const QString &value);
    void setBytes(const QString &key, const QByteArray &value);
    void setList(const QString &key, const QVariantList &value);
    void setStringList(const QString &key, const QStringList &value);
    void setMap(const QString &key, const QVariantMap &value);
    // Sets one account's entry of a map kept by user id, keeping the others.
    void setAccountValue(const QString &key, const QString &userId, const QVariant &value);
    void remove(const QString &key);
    // Removes every key for which pred is true; the file is rewritten only
    // when at least one key was removed. Returns the number removed.
    int removeIf(const std::function<bool(const QString &)> &pred);

    // Writes pending changes now. False when the file could not be written.
    bool sync();
    // Re-reads the file, dropping unsaved changes (used by tests).
    void reload();

    // Calls fn(key) on context's thread whenever key changes.
    QMetaObject::Connection observe(const QString &key, QObject *context,
                                    std::function<void()> fn);

Q_SIGNALS:
    void valueChanged(const QString &key);

private:
    struct Entry {
        Type type;
        QVariant value;
    };
    std::optional<Entry> entry(const QString &key) const;
    void put(const QString &key, Type type, const QVariant &value);
    void scheduleSave();
    void load();

    QString m_path;
    mutable QMutex m_mutex;
    QHash<QString, Entry> m_values;
    bool m_dirty = false;
    bool m_saveScheduled = false;
};

} // namespace foundation
