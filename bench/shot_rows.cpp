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

    qint64 bestParse = std::numeric_limits<qint64>::max();
    qint64 bestDecode = std::numeric_limits<qint64>::max();
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer t;
        t.start();
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        const qint64 parse = t.nsecsElapsed();
        if (doc.array().size() != 10000)
            return 2;

        t.restart();
        const QList<ShotRow> rows = decodeRows<ShotRow>(bytes);
        const qint64 decode = t.nsecsElapsed();
        if (rows.size() != 10000)
            return 2;
        bestParse = std::min(bestParse, parse);
        bestDecode = std::min(bestDecode, decode);
    }
    const double ratio = double(bestDecode) / double(bestParse);
    out << "bytes: " << bytes.size() << "\n"
        << "parse only:      " << bestParse / 1000 << " us\n"
        << "parse + decode:  " << bestDecode / 1000 << " us\n"
        << "ratio:           " << ratio << "\n";
    return ratio <= 3.0 ? 0 : 1;
}
