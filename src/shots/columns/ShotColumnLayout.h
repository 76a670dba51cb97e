#pragma once

// The complete column layout of one project's shot table for the signed-in
// user: the visible built-in columns and their order (as texts of raw values
// joined with ","), the content and reference-image switches, the arrangement
// of the movable columns and the custom columns switched on or seen.
//
// It lives on the backend (ShotTableLayoutPreferences) and in a cache per
// user and project in the settings, under
// "mac.shotTable.layout.v1." + user id + "." + project id, with a flag that
// says whether the cached layout still has to reach the backend
// (ColumnLayoutController keeps that flag).

#include "cloudsync/ShotTableLayoutSync.h"
#include "shots/columns/ShotColumn.h"
#include "shots/columns/TableArrangement.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace foundation { class Settings; }

namespace shots::columns {

// The backend form of a layout (the layout procedures' record).
using cloudsync::ShotTableLayoutPreferences;

struct ShotColumnLayoutCacheEntry;

struct ShotColumnLayout
{
    QString columnsRaw;  // visible built-in columns; "" = the default list, "none" = no column
    QString orderRaw;    // built-in order, may be incomplete; "" = the default order
    bool showContent = true;
    bool showThumbnail = true;
    TableArrangement arrangement;
    QStringList customVisible; // "custom:" ids switched on, in the order they were switched on
    QStringList customKnown;   // "custom:" ids this layout has seen

    bool operator==(const ShotColumnLayout &) const = default;

    // What a shot area starts from: the default visible list and the full
    // default order written out, both switches on, nothing else.
    static ShotColumnLayout initial();

    // ---- the two texts
    // No column gives "none"; else raw values joined with ",".
    static QString encodeVisible(const QList<ShotColumn> &columns);
    // Raw values joined with ","; no column gives "".
    static QString encodeOrder(const QList<ShotColumn> &columns);
    // "" gives the default visible list, "none" no column; otherwise the
    // pieces that are raw values (exactly), each once, in their order.
    static QList<ShotColumn> decodeVisible(const QString &raw);
    // All eleven columns: the named ones in their order, each missing column
    // placed right after its nearest earlier default neighbour that is
    // there (at the end when none is).
    static QList<ShotColumn> decodeOrder(const QString &raw);
    // The visible built-in columns in display order.
    static QList<ShotColumn> visibleColumns(const QString &visibleRaw, const QString &orderRaw);
    QList<ShotColumn> visibleColumns() const { return visibleColumns(columnsRaw, orderRaw); }

    // Both texts written out in full (the visible text in display order);
    // an order text written before the tags column existed shows it once.
    ShotColumnLayout normalized() const;

    // ---- custom columns
    // Shown when switched on, or when this layout has never seen it.
    bool isCustomVisible(const QString &id) const;
    void setCustomVisible(const QString &id, bool visible);

    // ---- backend form
    ShotTableLayoutPreferences preferences() const;
    // Normalised layout from the backend form (its version is not read).
    static ShotColumnLayout fromPreferences(const ShotTableLayoutPreferences &p);

    // ---- the cache
    static QString cacheKey(const QUuid &projectId, const QUuid &userId);
    // The cached layout and its dirty flag. Without a usable entry the
    // layout is built from the older global settings ("kv.shotColumns",
    // "kv.shotColumnOrder", "kv.shotShowContent") and written as the
    // project's entry, not dirty. Never fails.
    static ShotColumnLayoutCacheEntry loadCached(const QUuid &projectId, const QUuid &userId);
    static ShotColumnLayoutCacheEntry loadCached(const QUuid &projectId, const QUuid &userId,
                                                 foundation::Settings &settings);
    // Writes the entry: version 1, the backend form, the flag, now.
    static void writeCache(const QUuid &projectId, const QUuid &userId, const ShotColumnLayout &layout, bool dirty);
    static void writeCache(const QUuid &projectId, const QUuid &userId, const ShotColumnLayout &layout, bool dirty,
                           foundation::Settings &settings);
};

struct ShotColumnLayoutCacheEntry
{
    ShotColumnLayout layout;
    bool dirty = false;
};

// The record stored in the cache.
struct ShotColumnLayoutCachePayload
{
    int version = 1;
    ShotTableLayoutPreferences preferences;
    bool dirty = false;
    double updatedAt = 0; // seconds since 1970 (with fraction)

    QByteArray toJson() const;
    static std::optional<ShotColumnLayoutCachePayload> fromJson(const QByteArray &json);
};

} // namespace shots::columns
