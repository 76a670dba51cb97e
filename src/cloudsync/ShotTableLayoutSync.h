#pragma once

// A user's column layout of a project's shot table, kept on the backend per
// user and project so that it follows the user from machine to machine:
// the record ShotTableLayoutPreferences (a JSON format for the whole
// application) and the two requests that read and write it. Failures
// (BackendError) go to the caller; nothing is retried or reported here.

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

#include <qcoro/qcorotask.h>

namespace backend::client { class BackendClient; }

namespace cloudsync {

struct ShotTableLayoutPreferences
{
    qint64 version = 1;
    QStringList visibleColumns;
    QStringList columnOrder;
    bool showContent = true;
    std::optional<bool> showThumbnail;
    std::optional<QStringList> pinnedColumns;
    std::optional<QStringList> layoutOrder;
    std::optional<QMap<QString, QString>> columnTitles;

    bool operator==(const ShotTableLayoutPreferences &) const = default;

    // Absent optional members are left out (never null).
    QJsonObject toJson() const;
    // None when a required key is missing or null, or any value has the
    // wrong type; unknown keys are ignored.
    static std::optional<ShotTableLayoutPreferences> fromJson(const QJsonObject &o);
};

class ShotTableLayoutSync
{
public:
    // The stored record, or none when the backend has none. A row that does
    // not decode fails the call (BackendError, kind Decode).
    static QCoro::Task<std::optional<ShotTableLayoutPreferences>> fetch(QUuid projectId,
                                                                        backend::client::BackendClient *client = nullptr);
    static QCoro::Task<> save(QUuid projectId, ShotTableLayoutPreferences preferences,
                              backend::client::BackendClient *client = nullptr);
};

} // namespace cloudsync
