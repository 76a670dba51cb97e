#include "shootdays/schedule/SchedulePDF.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/ProjectEnums.h"
#include "model/Shot.h"
#include "shootdays/PdfPages.h"
#include "shootdays/ScheduleGroups.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using namespace foundation;
namespace pdf = shootdays::pdf;

namespace shootdays::schedule {

namespace {

constexpr qreal kRowHeight = 30;
constexpr qreal kHeaderHeight = 36;

// Texts the document shows as written in every language (its fixed marks).
const QString kSchedule = QStringLiteral("SHOOTING SCHEDULE");
const QString kPlanTitle = QStringLiteral("拍摄计划");
const QString kDash = QStringLiteral("—");

bool blankOfSpacesAndTabs(const QString &s)
{
    for (const QChar c : s)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    return true;
}

// One line in a rectangle, vertically centred.
void line(QPainter &p, const QRectF &r, const QString &text, const QFont &font, const QColor &colour,
          int align = Qt::AlignLeft)
{
    pdf::drawLine(p, r, align | Qt::AlignVCenter, text, font, colour);
}

struct SceneRun
{
    const ScheduleSection *section = nullptr;
    int sceneNumber = 0; // 0: no badge
    bool continuation = false;
    int firstRow = 0;
    QList<model::Shot *> shots;
    QString timesText;
    QString durationText;
};

struct Document
{
    QList<ScheduleSection> sections;
    ScheduleSummary summary;
    QList<SchedulePDF::BlockInfo> infos;
    QList<SceneRun> runs; // one per scene block, in order
};

Document layOut(const model::Project *project, const QStringList &sceneOrder)
{
    Document d;
    const QList<model::Shot *> shots = project ? project->orderedShots() : QList<model::Shot *>();
    d.sections = scheduleSections(shots, sceneOrder.isEmpty() ? std::nullopt : std::optional<QStringList>(sceneOrder));
    d.summary = scheduleSummary(shots);
    using Kind = SchedulePDF::BlockInfo::Kind;
    d.infos.append({Kind::title, 80});
    d.infos.append({Kind::summary, 66});
    if (!d.sections.isEmpty())
        d.infos.append({Kind::heading, 16});
    int sceneNumber = 0;
    for (const ScheduleSection &section : std::as_const(d.sections)) {
        if (section.group.hasScene)
            ++sceneNumber;
        const QString times = section.group.shootingTimes.mid(0, 2).join(QStringLiteral(" / "));
        const QString duration = SchedulePDF::groupDurationText(int(section.group.shotNumbers.size()),
                                                                section.group.hasScene, section.group.totalDuration,
                                                                section.group.hasMissingDuration);
        for (int from = 0; from < section.shots.size(); from += SchedulePDF::rowsPerBlock) {
            SceneRun run;
            run.section = &section;
            run.continuation = from > 0;
            run.sceneNumber = (!run.continuation && section.group.hasScene) ? sceneNumber : 0;
            run.firstRow = from;
            run.shots = section.shots.mid(from, SchedulePDF::rowsPerBlock);
            run.timesText = times;
            run.durationText = duration;
            d.runs.append(run);
            SchedulePDF::BlockInfo info{Kind::scene, kRowHeight * qreal(run.shots.size()) + kHeaderHeight + 2};
            info.sceneNumber = run.sceneNumber;
            info.continuation = run.continuation;
            info.firstRow = from;
            info.rows = int(run.shots.size());
            d.infos.append(info);
        }
    }
    return d;
}

// ---- the blocks' drawing ---------------------------------------------------------

void drawTitle(QPainter &p, const QRectF &r, const model::Project *project, const QDateTime &now)
{
    const QFont small = pdf::font(8.5, QFont::Bold, 2);
    const QFontMetricsF sm(small);
    qreal y = r.top();
    line(p, QRectF(r.left(), y, r.width(), sm.height()), kSchedule, small, pdf::color::muted());
    y += sm.height() + 4;

    // Title and name on the first baseline.
    const QFont title = pdf::font(26, QFont::Bold, -0.5);
    const QFont name = pdf::font(13, QFont::DemiBold);
    const QFontMetricsF tm(title);
    const QFontMetricsF nm(name);
    const qreal titleW = pdf::textWidth(p, title, kPlanTitle);
    const qreal baseline = y + tm.ascent();
    p.setFont(title);
    p.setPen(pdf::color::ink());
    p.drawText(QPointF(r.left(), baseline), kPlanTitle);
    const QString projectName = project ? project->name() : QString();
    const qreal nameX = r.left() + titleW + 10;
    p.setFont(name);
    p.setPen(pdf::color::muted());
    p.drawText(QPointF(nameX, baseline),
               nm.elidedText(projectName, Qt::ElideRight, std::max<qreal>(0, r.right() - nameX)));
    y += tm.height() + 6;

    // Date, type chip, export time.
    const qreal rowH = 18;
    const qreal cy = y + rowH / 2;
    qreal x = r.left();
    if (project && project->shootingDate()) {
        const QString date = formattedInAppLanguage(*project->shootingDate(), DateStyle::Long, TimeStyle::Omitted)
                             + L(" 开拍");
        const QFont df = pdf::font(12, QFont::Bold);
        const qreal w = pdf::textWidth(p, df, date);
        line(p, QRectF(x, y, w + 1, rowH), date, df, pdf::color::secondary());
        x += w + 8;
    }
    if (project) {
        const QString chip = project->type().label() + QStringLiteral(" · ")
                             + SchedulePDF::aspectText(project->orientationRawValue());
        pdf::drawPill(p, x, cy, chip);
    }
    QLocale locale = localization::currentLocale();
    const QString exported = QStringLiteral("导出于 ") + locale.toString(now, QStringLiteral("yyyy/MM/dd HH:mm"));
    line(p, QRectF(r.left(), y, r.width(), rowH), exported, pdf::font(10), pdf::color::muted(), Qt::AlignRight);
    y += rowH + 12;
    pdf::drawRule(p, r.left(), std::min(y, r.bottom() - 1), r.width());
}

void drawSummary(QPainter &p, const QRectF &r, const model::Project *project, const ScheduleSummary &s)
{
    pdf::drawCard(p, r, [&] {
        const QString client = project ? project->client() : QString();
        const struct
        {
            QString title, value, subtitle;
        } columns[] = {
            {L("场景数"), QString::number(s.groupCount), L("按拍摄顺序")},
            {L("镜头数"), QString::number(s.shotCount), L("含未排场景")},
            {L("预估总时长"), SchedulePDF::summaryDurationText(s.totalDuration, s.hasMissingDuration), L("已填时长合计")},
            {L("客户"), client.isEmpty() ? kDash : client, QStringLiteral(" ")},
        };
        const qreal colW = (r.width() - 3) / 4;
        for (int i = 0; i < 4; ++i) {
            const qreal x = r.left() + i * (colW + 1);
            if (i > 0)
                p.fillRect(QRectF(x - 1, r.top(), 1, r.height()), pdf::color::line());
            const QRectF c = QRectF(x, r.top(), colW, r.height()).adjusted(14, 12, -14, -12);
            const QFont tf = pdf::font(8, QFont::Bold, 0.6);
            const QFont vf = pdf::font(16, QFont::Bold);
            const QFont sf = pdf::font(8.5);
            const qreal th = QFontMetricsF(tf).height();
            const qreal vh = QFontMetricsF(vf).height();
            const qreal sh = QFontMetricsF(sf).height();
            const qreal top = c.top() + (c.height() - (th + vh + sh + 8)) / 2;
            line(p, QRectF(c.left(), top, c.width(), th), columns[i].title, tf, pdf::color::muted());
            pdf::drawFittedLine(p, QRectF(c.left(), top + th + 4, c.width(), vh), Qt::AlignLeft | Qt::AlignVCenter,
                                columns[i].value, vf, pdf::color::ink(), 0.55);
            line(p, QRectF(c.left(), top + th + 4 + vh + 4, c.width(), sh), columns[i].subtitle, sf, pdf::color::muted());
        }
    });
}

void drawHeading(QPainter &p, const QRectF &r)
{
    const QFont f = pdf::font(11, QFont::Bold);
    const QString text = L("拍摄顺序");
    const qreal w = pdf::textWidth(p, f, text);
    line(p, QRectF(r.left(), r.top(), w + 1, r.height()), text, f, pdf::color::secondary());
    pdf::drawRule(p, r.left() + w + 8, r.center().y(), r.width() - w - 8);
}

void drawScene(QPainter &p, const QRectF &r, const SceneRun &run)
{
    pdf::drawCard(p, r, [&] {
        const ShootingScheduleGroup &g = run.section->group;
        // Header.
        const QRectF header(r.left(), r.top(), r.width(), kHeaderHeight);
        qreal x = header.left() + 14;
        const qreal cy = header.center().y();
        if (run.sceneNumber > 0) {
            const QRectF badge(x, cy - 9, 18, 18);
            p.setPen(Qt::NoPen);
            p.setBrush(pdf::color::fill(0.7));
            p.drawRoundedRect(badge, 5, 5);
            line(p, badge, QString::number(run.sceneNumber), pdf::font(9.5, QFont::Bold), pdf::color::secondary(),
                 Qt::AlignHCenter);
            x += 18 + 8;
        }
        const QFont durationFont = pdf::font(9.5);
        const qreal durationW = pdf::textWidth(p, durationFont, run.durationText);
        const qreal right = header.right() - 14;
        line(p, QRectF(right - durationW - 1, header.top(), durationW + 1, header.height()), run.durationText,
             durationFont, pdf::color::muted(), Qt::AlignRight);
        const QString title = run.continuation ? g.title + L("（续）") : g.title;
        const QFont titleFont = pdf::font(12, QFont::Bold);
        qreal room = right - durationW - 8 - x;
        const bool chip = !run.continuation && g.hasScene && !run.timesText.isEmpty();
        const qreal chipW = chip ? pdf::pillSize(p, run.timesText).width() : 0;
        const qreal titleW = std::min(pdf::textWidth(p, titleFont, title) + 1, room - (chip ? chipW + 8 : 0));
        line(p, QRectF(x, header.top(), std::max<qreal>(0, titleW), header.height()), title, titleFont,
             g.hasScene ? pdf::color::ink() : pdf::color::muted());
        x += std::max<qreal>(0, titleW) + 8;
        if (chip)
            pdf::drawPill(p, x, cy, run.timesText);
        pdf::drawRule(p, r.left(), header.bottom() - 1, r.width());

        // Rows.
        qreal y = header.bottom();
        for (int i = 0; i < run.shots.size(); ++i, y += kRowHeight) {
            const model::Shot *shot = run.shots.at(i);
            const QRectF row(r.left(), y, r.width(), kRowHeight);
            if ((run.firstRow + i) % 2 == 1)
                p.fillRect(row, pdf::color::fill(0.4));
            qreal rx = row.left() + 14;
            const qreal rcy = row.center().y();
            const QFont numberFont = pdf::font(9, QFont::Bold);
            const qreal nw = pdf::textWidth(p, numberFont, shot->shotNumber());
            const qreal nh = QFontMetricsF(numberFont).height() + 4;
            const QRectF badge(rx, rcy - nh / 2, nw + 12, nh);
            p.setPen(Qt::NoPen);
            p.setBrush(pdf::color::fill(0.7));
            p.drawRoundedRect(badge, 5, 5);
            line(p, badge, shot->shotNumber(), numberFont, pdf::color::secondary(), Qt::AlignHCenter);
            rx = badge.right() + 10;
            const qreal durationBox = 34;
            const qreal rowRight = row.right() - 14;
            line(p, QRectF(rowRight - durationBox, row.top(), durationBox, row.height()),
                 SchedulePDF::shotDurationText(shot->durationSec()), pdf::font(9.5, QFont::Bold), pdf::color::ink(),
                 Qt::AlignRight);
            const QString meta = SchedulePDF::shotMetaText(shot);
            const QFont metaFont = pdf::font(9);
            qreal metaRight = rowRight - durationBox - 10;
            qreal metaW = meta.isEmpty() ? 0 : std::min(pdf::textWidth(p, metaFont, meta) + 1, (metaRight - rx) * 0.45);
            if (!meta.isEmpty())
                line(p, QRectF(metaRight - metaW, row.top(), metaW, row.height()), meta, metaFont, pdf::color::muted());
            const qreal contentRight = metaRight - (meta.isEmpty() ? 0 : metaW + 8);
            const QString content = shot->content().isEmpty() ? L("（未填写画面内容）") : shot->content();
            QString oneLine = content;
            oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
            line(p, QRectF(rx, row.top(), std::max<qreal>(0, contentRight - rx), row.height()), oneLine,
                 pdf::font(10.5), pdf::color::secondary());
        }
    });
}

} // namespace

// ---- texts -----------------------------------------------------------------------

QString SchedulePDF::groupDurationText(int shots, bool hasScene, double totalDuration, bool hasMissingDuration)
{
    if (!hasScene)
        return Lf("%lld 镜 · 时长未填", qint64(shots));
    QString part;
    if (totalDuration > 0)
        part = L("约 ") + (hasMissingDuration ? QStringLiteral("≥ ") : QString()) + scheduleDurationText(totalDuration);
    else
        part = L("时长未填");
    return Lf("%lld 镜 · %@", qint64(shots), part);
}

QString SchedulePDF::summaryDurationText(double totalDuration, bool hasMissingDuration)
{
    if (!(totalDuration > 0))
        return kDash;
    return (hasMissingDuration ? QStringLiteral("≥ ") : QString()) + scheduleDurationText(totalDuration);
}

QString SchedulePDF::aspectText(const QString &orientationRawValue)
{
    using O = model::ProjectOrientation;
    const auto o = O::fromRawValue(orientationRawValue);
    switch (o ? o->value() : O::landscape) {
    case O::landscape: return QStringLiteral("16:9");
    case O::portrait: return QStringLiteral("9:16");
    case O::square: return QStringLiteral("1:1");
    case O::portraitFourFive: return QStringLiteral("4:5");
    case O::portraitThreeFour: return QStringLiteral("3:4");
    case O::landscapeFourThree: return QStringLiteral("4:3");
    case O::academy: return QStringLiteral("1.85:1");
    case O::cinema: return QStringLiteral("2.39:1");
    }
    return QStringLiteral("16:9");
}

QString SchedulePDF::shotMetaText(const model::Shot *shot)
{
    QStringList parts;
    for (const QString &v : {shot->size(), shot->movement(), shot->focalLength().value_or(QString())})
        if (!blankOfSpacesAndTabs(v))
            parts.append(v);
    return parts.join(QStringLiteral(" · "));
}

QString SchedulePDF::shotDurationText(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds))
        return kDash;
    const double cut = std::trunc(*seconds);
    if (!(cut >= -9.2233720368547758e18 && cut < 9.2233720368547758e18))
        return kDash;
    const qint64 whole = qint64(cut);
    return QString::number(whole == 0 ? 0 : whole) + QStringLiteral("s");
}

QString SchedulePDF::fileName(const model::Project *project)
{
    return text::safeFileName(Lf("%@-拍摄计划.pdf", project ? project->name() : QString()));
}

QString SchedulePDF::exportFolder()
{
    // Owner-only, removed when the process ends.
    static std::unique_ptr<QTemporaryDir> folder;
    if (!folder || !folder->isValid())
        folder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("korvana-export-XXXXXX")));
    return folder->isValid() ? folder->path() : QString();
}

// ---- the document ------------------------------------------------------------------

QList<SchedulePDF::BlockInfo> SchedulePDF::blocks(const model::Project *project, const QStringList &sceneOrder)
{
    return layOut(project, sceneOrder).infos;
}

bool SchedulePDF::write(const model::Project *project, const QStringList &sceneOrder, const QString &filePath,
                        const QDateTime &now)
{
    const Document d = layOut(project, sceneOrder);
    QList<pdf::Block> blocks;
    int runIndex = 0;
    for (const BlockInfo &info : d.infos) {
        pdf::Block b;
        b.h = info.h;
        switch (info.kind) {
        case BlockInfo::Kind::title:
            b.draw = [project, now](QPainter &p, const QRectF &r) { drawTitle(p, r, project, now); };
            break;
        case BlockInfo::Kind::summary:
            b.draw = [project, &d](QPainter &p, const QRectF &r) { drawSummary(p, r, project, d.summary); };
            break;
        case BlockInfo::Kind::heading:
            b.draw = [](QPainter &p, const QRectF &r) { drawHeading(p, r); };
            break;
        case BlockInfo::Kind::scene: {
            const SceneRun *run = &d.runs.at(runIndex++);
            b.draw = [run](QPainter &p, const QRectF &r) { drawScene(p, r, *run); };
            break;
        }
        }
        blocks.append(b);
    }
    pdf::PdfDocument doc(filePath);
    if (!doc.isOpen())
        return false;
    const auto pages = pdf::paginate(blocks);
    const auto render = pdf::pdfPageRenderer(doc);
    for (int i = 0; i < pages.size(); ++i) {
        render(pdf::pageSize(), [&](QPainter &p) { pdf::drawPage(p, pages.at(i), i + 1, int(pages.size())); });
    }
    return doc.close();
}

std::optional<QString> SchedulePDF::exportFile(const model::Project *project, const QStringList &sceneOrder)
{
    const QString folder = exportFolder();
    if (folder.isEmpty())
        return std::nullopt;
    const QString path = QDir(folder).filePath(fileName(project));
    if (!write(project, sceneOrder, path))
        return std::nullopt;
    return path;
}

} // namespace shootdays::schedule
