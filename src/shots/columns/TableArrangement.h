#pragma once

// The per-project arrangement of the shot table's movable columns: display
// order, the columns pinned to the left edge and the titles users gave
// headers. Stored as JSON in the settings under
// "mac.shotTable.arrangement." + project key (the project's id as lower-case
// UUID text); every save posts "kv.table.arrangementChanged" with the project
// key as object, and the table, the shot area and an open column picker of
// that project load it again.
//
// The key holds no account, so the stored value also records the account
// that wrote it: an account reads another account's arrangement (or one of
// unknown owner) as empty, so one account's arrangement never ends up in
// another account's column layout.

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace foundation { class Settings; }

namespace shots::columns {

class ShotColumn;

struct TableArrangement
{
    QStringList order;             // movable ids as last arranged; may be incomplete or stale
    QStringList pinned;            // ids pinned to the left edge
    QMap<QString, QString> titles; // user-given titles that differ from the default

    bool operator==(const TableArrangement &) const = default;
    bool isEmpty() const { return order.isEmpty() && pinned.isEmpty() && titles.isEmpty(); }

    static TableArrangement empty() { return {}; }
    // "kv.table.arrangementChanged".
    static QString changedNotification();
    // "mac.shotTable.arrangement." + project key.
    static QString storageKey(const QString &projectKey);

    // Default header title of a column id: custom ids unchanged; "num",
    // "thumb", "content" their localised titles; "col.<raw>" the column's
    // title; any other id unchanged.
    static QString defaultTitle(const QString &id);
    // Renames a header: trims white space and line breaks, keeps the first
    // 20 characters as the user sees them; an empty result or the default
    // title removes the custom title. Stores nothing.
    void setTitle(const QString &title, const QString &id);

    // The display order of every movable column that exists now: `builtins`
    // is the layout's full built-in order, `customIds` the "custom:" ids of
    // the project's columns in project order; pinned ids first.
    static QStringList resolvedOrder(const QList<ShotColumn> &builtins, const QStringList &customIds,
                                     const QStringList &order, const QStringList &pinned);
    QStringList resolvedOrder(const QList<ShotColumn> &builtins, const QStringList &customIds) const
    {
        return resolvedOrder(builtins, customIds, order, pinned);
    }

    // JSON object {"order", "pinned", "titles"} (plus "account" when given).
    // Reading requires "order" and "pinned"; "titles" may be missing.
    QByteArray toJson(const QString &account = QString()) const;
    static std::optional<TableArrangement> fromJson(const QByteArray &json, QString *account = nullptr);

    // The arrangement `accountKey` (lower-case user id) stored for the
    // project, or the empty one (nothing stored, undecodable, or written by
    // another account).
    static TableArrangement load(const QString &projectKey, const QString &accountKey);
    static TableArrangement load(const QString &projectKey, const QString &accountKey,
                                 foundation::Settings &settings);
    // What `accountKey` stored for the project, also when that is the empty
    // arrangement (every title given back, nothing pinned or moved); none
    // when nothing of that account is stored (no entry, undecodable, or
    // written by another account).
    static std::optional<TableArrangement> stored(const QString &projectKey, const QString &accountKey,
                                                  foundation::Settings &settings);
    // Stores it for the project and posts the notification (also when it did
    // not change).
    static void save(const TableArrangement &arrangement, const QString &projectKey, const QString &accountKey);
    static void save(const TableArrangement &arrangement, const QString &projectKey, const QString &accountKey,
                     foundation::Settings &settings);
};

} // namespace shots::columns
