#include "export/StoryboardCsv.h"

#include "foundation/Localization.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

using foundation::L;

namespace exporting {

QString csvDuration(const std::optional<double> &seconds)
{
    if (!seconds || !std::isfinite(*seconds))
        return {};
    const double d = *seconds;
    if (std::round(d) == d && std::fabs(d) < 1e15)
        return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

QString csvField(const QString &value)
{
    bool quote = false;
    for (const QChar c : value) {
        if (c == u',' || c == u'"' || c == u'\n' || c == u'\r') {
            quote = true;
            break;
        }
    }
    if (!quote)
        return value;
    QString out;
    out.reserve(value.size() + 8);
    out += u'"';
    for (const QChar c : value) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
    return out;
}

QByteArray storyboardCsvData(const StoryboardSnapshot &snapshot)
{
    QStringList lines;
    lines.reserve(snapshot.shots.size() + 1);
    QString header = L("镜号,景别,运镜,焦段,场景时段,拍摄场景,时长(秒),状态,画面内容,台词,拍摄备注,实拍记录,标签");
    for (const QString &name : snapshot.project.customColumnNames)
        header += u',' + csvField(name);
    lines << header;
    const qsizetype customCount = snapshot.project.customColumnNames.size();
    for (const ShotSnapshot &shot : snapshot.shots) {
        QStringList cells{shot.number,
                          shot.size,
                          shot.movement,
                          shot.focalLength,
                          shot.shootingTime,
                          shot.shootingScene,
                          csvDuration(shot.duration),
                          shot.statusLabel,
                          shot.content,
                          shot.dialogue,
                          shot.note,
                          shot.takeNote,
                          shot.tags.join(QStringLiteral("、"))};
        for (qsizetype i = 0; i < customCount; ++i)
            cells << (i < shot.customCells.size() ? shot.customCells.at(i) : QString());
        for (QString &cell : cells)
            cell = csvField(cell);
        lines << cells.join(u',');
    }
    return (QString(QChar(0xFEFF)) + lines.join(QStringLiteral("\r\n"))).toUtf8();
}

} // namespace exporting
