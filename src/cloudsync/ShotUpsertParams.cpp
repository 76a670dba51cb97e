/*
 * Builds the arguments of a shot upsert in two shapes and recognises the error that says the
 * backend lacks the function. The full shape writes most unset values as explicit nulls; the
 * legacy shape is copied from it, carries fewer fields and leaves unset ones out. droppedFields()
 * names, in localised labels, the user content that the legacy shape cannot carry. Everything here
 * is plain conversion without shared state; choosing a shape and sending it is up to the caller.
 */
#include "cloudsync/ShotUpsertParams.h"

#include "backend/client/BackendError.h"
#include "foundation/Localization.h"

#include <QJsonArray>

using namespace foundation;

namespace cloudsync {

namespace {

// Keeps the key in the object with a JSON null when the value is unset. A set but empty string
// stays an empty string, so the two cases remain distinct.
QJsonValue orNull(const std::optional<QString> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonValue orNull(const std::optional<double> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// The counterpart of orNull(): an unset value leaves no key at all. A value that is set is written
// even when it is empty or zero.
template <typename T>
void insertIfPresent(QJsonObject &o, const char *key, const std::optional<T> &v)
{
    if (v)
        o.insert(QLatin1String(key), *v);
}

} // namespace

QJsonObject UpsertShotParams::toJson() const
{
    QJsonObject o{
        {QStringLiteral("p_id"), p_id},
        {QStringLiteral("p_project_id"), p_project_id},
        {QStringLiteral("p_order"), p_order},
        {QStringLiteral("p_shot_number"), p_shot_number},
        {QStringLiteral("p_size"), p_size},
        {QStringLiteral("p_movement"), p_movement},
        {QStringLiteral("p_focal_length"), orNull(p_focal_length)},
        {QStringLiteral("p_shooting_time"), orNull(p_shooting_time)},
        {QStringLiteral("p_shooting_scene"), orNull(p_shooting_scene)},
        {QStringLiteral("p_content"), p_content},
        {QStringLiteral("p_dialogue"), orNull(p_dialogue)},
        {QStringLiteral("p_duration_sec"), orNull(p_duration_sec)},
        {QStringLiteral("p_note"), orNull(p_note)},
        {QStringLiteral("p_take_note"), orNull(p_take_note)},
        {QStringLiteral("p_ref_image_path"), orNull(p_ref_image_path)},
        {QStringLiteral("p_ref_image_paths"), QJsonArray::fromStringList(p_ref_image_paths)},
        {QStringLiteral("p_status"), p_status},
        {QStringLiteral("p_tags"), QJsonArray::fromStringList(p_tags)},
    };
    // From here on an unset member leaves its key out instead of sending null. Presence alone
    // decides: an empty map is sent as {}, and an edit age of 0 is sent as 0.
    if (p_custom_fields) {
        QJsonObject fields;
        for (auto it = p_custom_fields->begin(); it != p_custom_fields->end(); ++it)
            fields.insert(it.key(), it.value());
        o.insert(QStringLiteral("p_custom_fields"), fields);
    }
    if (p_fields)
        o.insert(QStringLiteral("p_fields"), QJsonArray::fromStringList(*p_fields));
    if (p_bases)
        o.insert(QStringLiteral("p_bases"), *p_bases);
    if (p_edit_age_ms)
        o.insert(QStringLiteral("p_edit_age_ms"), *p_edit_age_ms);
    return o;
}

// Copies just the fields that the legacy call takes. What is lost on the way can only be learned
// from the full parameters, which is why droppedFields() takes those and not this object.
LegacyUpsertShotParams::LegacyUpsertShotParams(const UpsertShotParams &f)
    : p_id(f.p_id)
    , p_project_id(f.p_project_id)
    , p_order(f.p_order)
    , p_shot_number(f.p_shot_number)
    , p_size(f.p_size)
    , p_movement(f.p_movement)
    , p_focal_length(f.p_focal_length)
    , p_content(f.p_content)
    , p_dialogue(f.p_dialogue)
    , p_duration_sec(f.p_duration_sec)
    , p_note(f.p_note)
    , p_ref_image_path(f.p_ref_image_path)
    , p_status(f.p_status)
{
}

QJsonObject LegacyUpsertShotParams::toJson() const
{
    QJsonObject o{
        {QStringLiteral("p_id"), p_id},
        {QStringLiteral("p_project_id"), p_project_id},
        {QStringLiteral("p_order"), p_order},
        {QStringLiteral("p_shot_number"), p_shot_number},
        {QStringLiteral("p_size"), p_size},
        {QStringLiteral("p_movement"), p_movement},
        {QStringLiteral("p_content"), p_content},
        {QStringLiteral("p_status"), p_status},
    };
    insertIfPresent(o, "p_focal_length", p_focal_length);
    insertIfPresent(o, "p_dialogue", p_dialogue);
    insertIfPresent(o, "p_duration_sec", p_duration_sec);
    insertIfPresent(o, "p_note", p_note);
    insertIfPresent(o, "p_ref_image_path", p_ref_image_path);
    return o;
}

// Lists a field only when it holds something to lose, so an empty result means that none of the
// fields checked here is lost. p_fields, p_bases and p_edit_age_ms are also missing from the
// legacy shape but are not reported.
QStringList LegacyUpsertShotParams::droppedFields(const UpsertShotParams &f)
{
    QStringList out;
    if (f.p_shooting_time)
        out << L("场景时段");
    if (f.p_shooting_scene)
        out << L("拍摄场景");
    if (f.p_take_note && !f.p_take_note->isEmpty())
        out << L("实拍记录");
    // The legacy shape still carries the single p_ref_image_path, so a list of one path is not
    // reported; two or more are.
    if (f.p_ref_image_paths.size() > 1)
        out << L("参考图");
    if (!f.p_tags.isEmpty())
        out << L("标签");
    if (f.p_custom_fields && !f.p_custom_fields->isEmpty())
        out << L("自定义列");
    return out;
}

// Matches on lower-cased text, so the case of the message does not matter. PGRST202 is PostgREST's
// code for a function it cannot find, and it suffices alone, whichever function is meant. Without
// the code, the wording must also name upsert_shot, so that the same complaint about another
// function does not match.
bool isMissingUpsertFunction(const QString &description)
{
    const QString text = description.toLower();
    if (text.contains(QLatin1String("pgrst202")))
        return true;
    return text.contains(QLatin1String("could not find the function")) && text.contains(QLatin1String("upsert_shot"));
}

bool isMissingUpsertFunction(const backend::client::BackendError &error)
{
    return isMissingUpsertFunction(error.description());
}

} // namespace cloudsync
