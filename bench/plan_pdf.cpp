// Shooting-plan PDF of 500 shots in 40 scenes with long contents: the wall
// time of SchedulePDF against a bare QPdfWriter loop that draws the same
// texts and rectangles at fixed positions, and their ratio. Run it pinned to
// two cores (taskset -c 0,1). Reports figures; fails nothing.

#include "foundation/LanguagePreferences.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shootdays/schedule/SchedulePDF.h"
#include "store/Store.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

// The same words and boxes, placed at fixed positions with no layout.
void bareLoop(const QString &path, const QList<model::Shot *> &shots)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(595, 842), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter p(&writer);
    QFont f(QStringLiteral("Noto Sans CJK SC"));
    f.setPixelSize(10);
    p.setFont(f);
    qreal y = 40;
    int row = 0;
    for (const model::Shot *s : shots) {
        if (y > 780) {
            writer.newPage();
            y = 40;
        }
        if (row++ % 2)
            p.fillRect(QRectF(34, y, 527, 30), QColor(0xE7, 0xE5, 0xE1, 100));
        p.drawRoundedRect(QRectF(48, y + 8, 30, 14), 5, 5);
        p.drawText(QRectF(48, y, 30, 30), Qt::AlignCenter, s->shotNumber());
        p.drawText(QRectF(90, y, 300, 30), Qt::AlignVCenter, s->content().left(40));
        p.drawText(QRectF(400, y, 100, 30), Qt::AlignVCenter, s->size() + QStringLiteral(" · ") + s->movement());
        p.drawText(QRectF(520, y, 34, 30), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("12s"));
        y += 30;
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    QTemporaryDir dir;
    store::Store store;
    if (auto err = model::openModelStore(store, dir.filePath(QStringLiteral("bench.sqlite"))))
        return 1;
    auto *project = new model::Project(QStringLiteral("基准项目"), model::ProjectType::film,
                                       model::ProjectOrientation::landscape, QStringLiteral("客户"), std::nullopt,
                                       QDateTime::currentDateTimeUtc());
    store.insert(project);
    const QString longText = QStringLiteral("清晨的码头，雾气很重，主角从远处走来，镜头缓慢推进，背景里渔船的灯一盏盏熄灭。");
    for (int i = 0; i < 500; ++i) {
        auto *s = new model::Shot({.order = i, .shotNumber = QString::number(i + 1), .size = QStringLiteral("中景"),
                                   .movement = QStringLiteral("推"), .focalLength = QStringLiteral("35mm"),
                                   .shootingTime = i % 2 ? QStringLiteral("夜景") : QStringLiteral("日景"),
                                   .shootingScene = QStringLiteral("场景 %1").arg(i % 40),
                                   .content = longText.repeated(2), .durationSec = 4.5});
        s->setProject(project);
        store.insert(s);
    }
    const QList<model::Shot *> shots = project->orderedShots();
    QList<double> plan;
    QList<double> bare;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        shootdays::schedule::SchedulePDF::write(project, {}, dir.filePath(QStringLiteral("plan.pdf")));
        plan.append(t.nsecsElapsed() / 1e6);
        t.restart();
        bareLoop(dir.filePath(QStringLiteral("bare.pdf")), shots);
        bare.append(t.nsecsElapsed() / 1e6);
    }
    QTextStream out(stdout);
    const double p = median(plan);
    const double b = median(bare);
    out << "plan PDF, 500 shots in 40 scenes: median " << p << " ms over 5 runs\n";
    out << "bare QPdfWriter loop, same texts: median " << b << " ms\n";
    out << "ratio: " << (b > 0 ? p / b : 0) << "\n";
    return 0;
}
