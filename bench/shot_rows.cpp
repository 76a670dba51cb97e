// Decoding 10,000 shot rows (an answer of the shot pull) into ShotRow, as the
// sync does, against the same work done plainly: one pass over the bytes by
// a minimal scanner that puts each value into its field without any check
// (the ratio is what the row decoder's checks cost, and grows when the
// decoder gets slower); beside it the bare decode by QJsonDocument's parse
// and a plain loop copying each field unchecked.
// Also shown: the parse alone, and the decoder fed an already parsed array.
// Best of 7 runs each, freed memory kept in the process; prints the times
// and the ratios, fails nothing.
//
//   bench_shot_rows [1|2|3|4|5]   (only: 1 parse, 2 decoder from a parsed array,
//                                  3 decoder from bytes, 4 bare decode, 5 plain scan)

#include "PlainShotScanner.h"
#include "model/BackendRows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QUuid>
#include <algorithm>
#include <cstring>
#include <limits>

#include <malloc.h>

using namespace model;
using namespace foundation;

namespace {

QByteArray makeAnswer(int n)
{
    const QString project = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonArray arr;
    for (int i = 0; i < n; ++i) {
        QJsonObject o;
        o["id"] = QUuid::createUuid().toString(QUuid::WithoutBraces);
        o["project_id"] = project;
        o["order"] = i;
        o["shot_number"] = QString::number(i + 1);
        o["size"] = QString::fromUtf8("近景");
        o["movement"] = QString::fromUtf8("推");
        o["focal_length"] = "35mm";
        o["shooting_time"] = QString::fromUtf8("日景");
        o["shooting_scene"] = QString::fromUtf8("咖啡馆内景");
        o["content"] = QString::fromUtf8("女主推门进入，环顾四周后走向吧台，点了一杯美式。");
        o["dialogue"] = QString::fromUtf8("“一杯美式，谢谢。”");
        o["duration_sec"] = 4.5;
        o["note"] = QJsonValue::Null;
        o["take_note"] = "";
        o["tags"] = QJsonArray{"interior", QString::fromUtf8("主角")};
        o["ref_image_path"] = project + "/a/cover.jpg";
        o["ref_image_paths"] = QJsonArray{project + "/a/cover.jpg", project + "/a/2.jpg"};
        o["status"] = "pending";
        o["status_updated_by"] = QJsonValue::Null;
        o["updated_at"] = "2024-05-01T08:30:00.123456+00:00";
        o["custom_fields"] = QJsonObject{{"c1", "Tokyo"}, {"c2", "o3"}};
        arr.append(o);
    }
    return QJsonDocument(arr).toJson(QJsonDocument::Compact);
}

QString text(const QJsonObject &o, QLatin1StringView key)
{
    return o.value(key).toString();
}

std::optional<QString> optText(const QJsonObject &o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<QStringList> optList(const QJsonObject &o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

// The same bytes into the same fields, with no check at all.
QList<ShotRow> bareDecode(const QByteArray &bytes)
{
    const QJsonArray arr = QJsonDocument::fromJson(bytes).array();
    QList<ShotRow> rows;
    rows.reserve(arr.size());
    for (const QJsonValue &v : arr) {
        const QJsonObject o = v.toObject();
        ShotRow r;
        r.id = QUuid::fromString(text(o, QLatin1StringView("id")));
        r.project_id = QUuid::fromString(text(o, QLatin1StringView("project_id")));
        r.order = o.value(QLatin1StringView("order")).toInteger();
        r.shot_number = text(o, QLatin1StringView("shot_number"));
        r.size = optText(o, QLatin1StringView("size"));
        r.movement = optText(o, QLatin1StringView("movement"));
        r.focal_length = optText(o, QLatin1StringView("focal_length"));
        r.shooting_time = optText(o, QLatin1StringView("shooting_time"));
        r.shooting_scene = optText(o, QLatin1StringView("shooting_scene"));
        r.content = optText(o, QLatin1StringView("content"));
        r.dialogue = optText(o, QLatin1StringView("dialogue"));
        const QJsonValue d = o.value(QLatin1StringView("duration_sec"));
        if (d.isDouble())
            r.duration_sec = d.toDouble();
        r.note = optText(o, QLatin1StringView("note"));
        r.take_note = optText(o, QLatin1StringView("take_note"));
        r.tags = optList(o, QLatin1StringView("tags"));
        r.ref_image_path = optText(o, QLatin1StringView("ref_image_path"));
        r.ref_image_paths = optList(o, QLatin1StringView("ref_image_paths"));
        r.status = text(o, QLatin1StringView("status"));
        const QJsonValue by = o.value(QLatin1StringView("status_updated_by"));
        if (by.isString())
            r.status_updated_by = QUuid::fromString(by.toString());
        r.updated_at = optText(o, QLatin1StringView("updated_at"));
        const QJsonValue custom = o.value(QLatin1StringView("custom_fields"));
        if (custom.isObject()) {
            QMap<QString, QString> fields;
            const QJsonObject c = custom.toObject();
            for (auto it = c.begin(); it != c.end(); ++it)
                fields.insert(it.key(), it.value().toString());
            r.custom_fields = fields;
        }
        rows.append(std::move(r));
    }
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    // Freed memory stays in the process (as in the backend and the store
    // benchmark's --tuned-malloc): otherwise every decode of 10,000 rows
    // pays for faulting fresh pages in, whichever decoder it is.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    QCoreApplication app(argc, argv);
    const QByteArray bytes = makeAnswer(10000);
    QTextStream out(stdout);

    const int only = argc > 1 ? QByteArray(argv[1]).toInt() : 0;
    qint64 bestParse = std::numeric_limits<qint64>::max();
    qint64 bestObjects = std::numeric_limits<qint64>::max();
    qint64 bestBytes = std::numeric_limits<qint64>::max();
    qint64 bestBare = std::numeric_limits<qint64>::max();
    qint64 bestPlain = std::numeric_limits<qint64>::max();
    bool same = true;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer t;
        if (!only || only == 1) {
            t.start();
            const QJsonDocument doc = QJsonDocument::fromJson(bytes);
            bestParse = std::min(bestParse, t.nsecsElapsed());
            if (doc.array().size() != 10000)
                return 2;
        }
        if (!only || only == 2) {
            // The answer as the backend client hands it over: a parsed array.
            const QJsonArray arr = QJsonDocument::fromJson(bytes).array();
            t.start();
            const QList<ShotRow> rows = decodeRows<ShotRow>(arr);
            bestObjects = std::min(bestObjects, t.nsecsElapsed());
            if (rows.size() != 10000)
                return 2;
        }
        // Each decode's rows are freed before the next one runs, so that
        // both start from the same heap.
        if (!only || only == 3) {
            t.start();
            const QList<ShotRow> ours = decodeRows<ShotRow>(bytes);
            bestBytes = std::min(bestBytes, t.nsecsElapsed());
            if (ours.size() != 10000)
                return 2;
        }
        if (!only || only == 4) {
            t.start();
            const QList<ShotRow> bare = bareDecode(bytes);
            bestBare = std::min(bestBare, t.nsecsElapsed());
            if (bare.size() != 10000)
                return 2;
        }
        if (!only || only == 5) {
            t.start();
            const QList<ShotRow> plain = bench::PlainShotScanner(bytes).rows();
            bestPlain = std::min(bestPlain, t.nsecsElapsed());
            if (plain.size() != 10000)
                return 2;
        }
    }
    if (!only)
        same = decodeRows<ShotRow>(bytes) == bareDecode(bytes) && bench::PlainShotScanner(bytes).rows() == bareDecode(bytes);
    if (only)
        return 0;
    const auto us = [](qint64 ns) { return QString::number(double(ns) / 1000.0, 'f', 0); };
    const auto ratio = [](qint64 a, qint64 b) { return QString::number(double(a) / double(b), 'f', 2); };
    out << "shot rows: 10,000 rows, " << bytes.size() << " bytes of JSON; best of 7 runs\n"
        << "  plain one-pass scan into the fields, unchecked:       " << us(bestPlain) << " us\n"
        << "  bare decode (parse, then the fields copied unchecked): " << us(bestBare) << " us\n"
        << "  row decoder from the bytes (what the sync runs):      " << us(bestBytes) << " us  ("
        << ratio(bestBytes, bestPlain) << " x plain scan, " << ratio(bestBytes, bestBare) << " x bare decode)\n"
        << "  row decoder from an already parsed array:             " << us(bestObjects) << " us  (parse not included)\n"
        << "  parse alone:                                          " << us(bestParse) << " us\n"
        << "  same rows from all three decoders: " << (same ? "yes" : "NO") << "\n";
    return 0;
}
