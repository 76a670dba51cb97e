// Decoding 10,000 shot rows against a bare parse of the same bytes.
// Prints both times and their ratio; exits non-zero when decoding takes more
// than three times as long as parsing.

#include "model/BackendRows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>
#include <QUuid>
#include <algorithm>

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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray bytes = makeAnswer(10000);
    QTextStream out(stdout);

    const int only = argc > 1 ? QByteArray(argv[1]).toInt() : 0; // 1 parse, 2 objects, 3 bytes
    qint64 bestParse = std::numeric_limits<qint64>::max();
    qint64 bestObjects = std::numeric_limits<qint64>::max();
    qint64 bestBytes = std::numeric_limits<qint64>::max();
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer t;
        if (!only || only == 1) {
            t.start();
            const QJsonDocument doc = QJsonDocument::fromJson(bytes);
            bestParse = std::min(bestParse, t.nsecsElapsed());
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE")) out << "parse " << t.nsecsElapsed() / 1000 << "\n";
            if (doc.array().size() != 10000)
                return 2;
        }
        if (!only || only == 2) {
            // The answer as the backend client hands it over: a parsed array.
            t.start();
            const QJsonArray arr = QJsonDocument::fromJson(bytes).array();
            const QList<ShotRow> rows = decodeRows<ShotRow>(arr);
            bestObjects = std::min(bestObjects, t.nsecsElapsed());
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE")) out << "objects " << t.nsecsElapsed() / 1000 << "\n";
            if (rows.size() != 10000)
                return 2;
        }
        if (!only || only == 3) {
            t.start();
            const QList<ShotRow> rows = decodeRows<ShotRow>(bytes);
            bestBytes = std::min(bestBytes, t.nsecsElapsed());
            if (qEnvironmentVariableIsSet("BENCH_VERBOSE")) out << "bytes " << t.nsecsElapsed() / 1000 << "\n";
            if (rows.size() != 10000)
                return 2;
        }
    }
    if (only)
        return 0;
    const double ratio = double(std::max(bestObjects, bestBytes)) / double(bestParse);
    out << "bytes: " << bytes.size() << "\n"
        << "parse only:                 " << bestParse / 1000 << " us\n"
        << "parse + decode objects:     " << bestObjects / 1000 << " us ("
        << double(bestObjects) / double(bestParse) << "x)\n"
        << "decode from bytes:          " << bestBytes / 1000 << " us ("
        << double(bestBytes) / double(bestParse) << "x)\n";
    return ratio <= 3.0 ? 0 : 1;
}
