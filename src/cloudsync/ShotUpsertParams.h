#pragma once

// The two bodies of "upsert_shot".
//
// UpsertShotParams: the current body, 19 keys. Every key is written, an
// absent optional value as JSON null, with one exception: p_custom_fields is
// left out when it has no value (the backend then keeps the stored values).
// A 20th key, p_fields, names the fields changed here when the push knows
// them; a backend without it answers that it has no such procedure, and
// the push falls back to the 19 keys. With p_fields, p_bases and
// p_edit_age_ms carry what the fields were changed from; a backend without
// them is sent the body without both.
//
// LegacyUpsertShotParams: the older 13-key body, sent once when the backend
// has no procedure for the current body. It leaves absent optional values
// out and cannot carry shooting time, shooting scene, take note, the image
// list, tags or custom values.
//
// The fields are a shot's, as in model::ShotRow, but the bodies are not
// rows: ids go as text, size, movement, content, tags and the image list
// always have a value, and the current body writes an absent value as null
// where a row leaves it out. They are written here, not through the row
// codec.

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace backend::client { class BackendError; }

namespace cloudsync {

struct UpsertShotParams
{
    QString p_id;          // upper-case UUID text
    QString p_project_id;  // upper-case UUID text
    qint64 p_order = 0;
    QString p_shot_number;
    QString p_size;
    QString p_movement;
    std::optional<QString> p_focal_length;
    std::optional<QString> p_shooting_time;
    std::optional<QString> p_shooting_scene;
    QString p_content;
    std::optional<QString> p_dialogue;
    std::optional<double> p_duration_sec;
    std::optional<QString> p_note;
    std::optional<QString> p_take_note;
    std::optional<QString> p_ref_image_path;
    QStringList p_ref_image_paths;
    QString p_status;
    QStringList p_tags;
    std::optional<QMap<QString, QString>> p_custom_fields;
    // The fields changed here (backend names, "custom:<id>" for one custom
    // value): of a stored shot the backend writes only these. Absent: the
    // whole row (left out of the body).
    std::optional<QStringList> p_fields;
    // With p_fields: per field, the value it was changed from (what this
    // device last received), and how long ago (ms, this device's clock) the
    // oldest edit among those fields was made.
    // The backend keeps its own value of a field that someone else changed
    // after that edit, and names it in its answer. Absent: left out.
    std::optional<QJsonObject> p_bases;
    std::optional<qint64> p_edit_age_ms;

    QJsonObject toJson() const;
    bool operator==(const UpsertShotParams &) const = default;
};

struct LegacyUpsertShotParams
{
    QString p_id;
    QString p_project_id;
    qint64 p_order = 0;
    QString p_shot_number;
    QString p_size;
    QString p_movement;
    std::optional<QString> p_focal_length;
    QString p_content;
    std::optional<QString> p_dialogue;
    std::optional<double> p_duration_sec;
    std::optional<QString> p_note;
    std::optional<QString> p_ref_image_path;
    QString p_status;

    LegacyUpsertShotParams() = default;
    explicit LegacyUpsertShotParams(const UpsertShotParams &full);

    QJsonObject toJson() const;

    // What the legacy body could not carry of a full body that held it:
    // the localised names of the fields with a value that were not sent
    // (shooting time, shooting scene, take note, the images after the
    // first, tags, custom values), in that order.
    static QStringList droppedFields(const UpsertShotParams &full);
};

// True when a failed "upsert_shot" says that the backend has no procedure
// for the body: its description, lower-cased, contains "pgrst202", or both
// "could not find the function" and "upsert_shot".
bool isMissingUpsertFunction(const QString &errorDescription);
bool isMissingUpsertFunction(const backend::client::BackendError &error);

} // namespace cloudsync
