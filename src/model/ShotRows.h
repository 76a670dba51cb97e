#pragma once

// The row of one shot, as the shot table and the shot procedures answer it
// (the rules it is read by: RowDecoding.h).

#include "model/RowDecoding.h"

namespace model {

struct ShotRow {
    QUuid id;
    QUuid project_id;
    qint64 order = 0;
    QString shot_number;
    std::optional<QString> size;
    std::optional<QString> movement;
    std::optional<QString> focal_length;
    std::optional<QString> shooting_time;
    std::optional<QString> shooting_scene;
    std::optional<QString> content;
    std::optional<QString> dialogue;
    std::optional<double> duration_sec;
    std::optional<QString> note;
    std::optional<QString> take_note;
    std::optional<QStringList> tags;
    std::optional<QString> ref_image_path;
    std::optional<QStringList> ref_image_paths;
    QString status;
    std::optional<QUuid> status_updated_by;
    std::optional<QString> updated_at;
    std::optional<QMap<QString, QString>> custom_fields;

    KORVANA_BACKEND_ROW(ShotRow)

    // decodeAnswer of a large answer (a page of a listing) in up to `pieces`
    // runs of rows decoded side by side: the same rows, report and failures.
    static QList<ShotRow> decodeAnswerInPieces(QByteArrayView json, int pieces, RowDecodeReport *report = nullptr);
};

} // namespace model

// Relocatable members only (see ProjectRows.h).
Q_DECLARE_TYPEINFO(model::ShotRow, Q_RELOCATABLE_TYPE);
