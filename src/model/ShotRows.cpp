/*
 * Ties each JSON key of a shot row to its ShotRow member in one list, which the shared row codec
 * takes up for this type.
 */
#include "model/ShotRows.h"

#include "model/RowCodec.h"

namespace model {

namespace rowcodec {

// An explicit specialisation must be declared before anything instantiates RowFields<ShotRow>, so
// it stays above the codec macro and decodeAnswerInPieces.
template <>
struct RowFields<ShotRow>
{
    // Keys passed to req belong to plain members and keys passed to opt to std::optional ones; a
    // member that changes kind needs its call changed too.
    template <typename V, typename R>
    static void visit(V &v, R &r)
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
};

} // namespace rowcodec

KORVANA_ROW_CODEC(ShotRow)

QList<ShotRow> ShotRow::decodeAnswerInPieces(QByteArrayView json, int pieces, RowDecodeReport *report)
{
    return rowcodec::decodeAnswerInPieces<ShotRow>(json, pieces, report);
}

} // namespace model
