/*
 * Turns a project's shots into a printed shooting plan. layOutPlan() does the measuring first: it
 * lists blocks with fixed heights and cuts long scenes into runs of rows. blocks() returns that
 * list as it is, while write() gives each block a drawing function, spreads the blocks over pages
 * and renders them. The drawing functions rely on the heights chosen in the layout, so the two
 * must change together. exportFile() wraps write() with a scratch file and the current time.
 */
#include "shootdays/schedule/SchedulePDF.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/CalendarDay.h"
#include "model/Project.h"
#include "model/ProjectEnums.h"
#include "model/Shot.h"
#include "model/ShotFieldOptions.h"
#include "shootdays/PdfPages.h"
#include "shootdays/ScheduleGroups.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>

#include <cmath>
#include <memory>

using namespace foundation;
namespace pdf = shootdays::pdf;

namespace shootdays::schedule {

namespace {

// Both sizes are used by layOutPlan() for a card's height and by drawPlanScene() to place its
// rows, so measuring and drawing can't drift apart.
constexpr qreal planRowHeight = 30;
constexpr qreal planHeaderHeight = 36;

// An empty string counts as blank too. Other white space, such as a line break, doesn't.
bool blankOfSpacesAndTabs(const QString &s)
{
    for (const QChar c : s)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            return false;
    return true;
}

// One line in a rectangle, vertically centred.
void planLine(QPainter &p, const QRectF &r, const QString &text, const QFont &font, const QColor &colour,
              int align = Qt::AlignLeft)
{
    // Callers pass the horizontal alignment only; the vertical one is added here.
    pdf::drawLine(p, r, align | Qt::AlignVCenter, text, font, colour);
}

// One card of the plan: a whole scene, or one slice of a scene with more than rowsPerBlock shots.
// Each slice carries its own copy of the group and the header texts, so it can be drawn without
// the others.
struct SceneRun
{
    ShootingScheduleGroup group;
    int sceneNumber = 0; // 0: no badge
    bool continuation = false;
    // Index within the scene of this card's first shot; it keeps the row tint alternating from one
    // card to the next.
    int firstRow = 0;
    // Plain pointers to the project's shots, so the shots must stay alive until the plan is drawn.
    QList<model::Shot *> shots;
    QString timesText;
    QString durationText;
};

// The nth info of kind scene belongs to the nth run. write() pairs them by counting, so the two
// lists must be filled together and in the same order.
struct PlanDocument
{
    QList<ScheduleSection> sections;
    ScheduleSummary summary;
    QList<SchedulePDF::BlockInfo> infos;
    QList<SceneRun> runs; // one per scene block, in order
};

PlanDocument layOutPlan(const model::Project *project, const QStringList &sceneOrder)
{
    PlanDocument d;
    const QList<model::Shot *> shots = project ? project->orderedShots() : QList<model::Shot *>();
    // As on screen, an empty order means that none was saved.
    d.sections = scheduleSections(shots, sceneOrder.isEmpty() ? std::nullopt : std::optional<QStringList>(sceneOrder));
    d.summary = scheduleSummary(shots);
    using Kind = SchedulePDF::BlockInfo::Kind;
    d.infos.append({Kind::title, 80});
    d.infos.append({Kind::summary, 66});
    // A project without sections gets only the title and the summary.
    if (!d.sections.isEmpty())
        d.infos.append({Kind::heading, 16});
    int sceneNumber = 0;
    for (const ScheduleSection &section : std::as_const(d.sections)) {
        // Only groups with a scene use up a number: a scene, a group without one and another scene
        // are numbered 1, none and 2.
        if (section.group.hasScene)
            ++sceneNumber;
        QStringList shownTimes;
        // At most the first two times of day are printed; mid() copes with a shorter list.
        for (const QString &t : section.group.shootingTimes.mid(0, 2))
            shownTimes.append(model::ShotFieldOptions::displayText(t, model::ShotFieldOptions::Category::shootingTime));
        const QString times = pdf::joinedPieces(shownTimes, QStringLiteral(" / "));
        const QString duration = SchedulePDF::groupDurationText(int(section.group.shotNumbers.size()),
                                                                section.group.hasScene, section.group.totalDuration,
                                                                section.group.hasMissingDuration);
        // A scene with one shot more than two full blocks makes three runs, the last with a single
        // row. A section without shots makes no card.
        for (int from = 0; from < section.shots.size(); from += SchedulePDF::rowsPerBlock) {
            SceneRun run;
            run.group = section.group;
            run.continuation = from > 0;
            // Only the first card of a scene carries the number; 0 tells drawSceneHeader() to
            // leave out the badge and its space.
            run.sceneNumber = (!run.continuation && section.group.hasScene) ? sceneNumber : 0;
            run.firstRow = from;
            run.shots = section.shots.mid(from, SchedulePDF::rowsPerBlock);
            run.timesText = times;
            run.durationText = duration;
            d.runs.append(run);
            // The header, the rows and 2 extra: a card with three rows is 90 + 36 + 2 = 128 high.
            SchedulePDF::BlockInfo info{Kind::scene, planRowHeight * qreal(run.shots.size()) + planHeaderHeight + 2};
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

void drawPlanTitle(QPainter &p, const QRectF &r, const model::Project *project, const QDateTime &now)
{
    // y walks down the block. The lines and gaps below share the 80 that layOutPlan() reserves for
    // the title, so more space here needs a larger height there.
    qreal y = r.top();
    planLine(p, QRectF(r.left(), y, r.width(), pdf::lineBox(8.5)), L("SHOOTING SCHEDULE"),
             pdf::font(8.5, QFont::Bold, 2), pdf::color::muted());
    y += pdf::lineBox(8.5) + 4;

    // The title and the project's name on one baseline.
    const QFont title = pdf::font(26, QFont::Bold, -0.5);
    const QString titleText = L("拍摄计划");
    const qreal baseline = pdf::baselineIn(p, title, y, pdf::lineBox(26));
    pdf::drawAtBaseline(p, r.left(), baseline, r.width(), titleText, title, pdf::color::ink());
    // The name starts 10 after the measured title, so it follows the title's width in each
    // language; the width left for it is held at zero or more.
    const qreal nameX = r.left() + pdf::textWidth(p, title, titleText) + 10;
    pdf::drawAtBaseline(p, nameX, baseline, std::max<qreal>(0, r.right() - nameX), project ? project->name() : QString(),
                        pdf::font(13, QFont::DemiBold), pdf::color::muted());
    y += pdf::lineBox(26) + 6;

    // The shooting date, the type chip and, at the right, the export time.
    const qreal row = pdf::lineBox(12);
    const qreal centreY = y + row / 2;
    const QString exported =
        Lf("导出于 %@", localization::currentLocale().toString(now, QStringLiteral("yyyy/MM/dd HH:mm")));
    const QFont exportFont = pdf::font(10);
    // Measured first because the export time keeps its full width at the right; the date and the
    // chip share what remains.
    const qreal exportW = pdf::textWidth(p, exportFont, exported);
    planLine(p, QRectF(r.right() - exportW, y, exportW, row), exported, exportFont, pdf::color::muted(), Qt::AlignRight);
    const qreal room = std::max<qreal>(0, r.width() - exportW - 8);
    qreal x = r.left();
    const QString chip = project ? project->type().label() + QStringLiteral(" · ")
                                       + SchedulePDF::aspectText(project->orientationRawValue())
                                 : QString();
    // The chip's width is needed before the date is drawn, since the date gives way to it.
    const qreal chipW = chip.isEmpty() ? 0 : pdf::pillSize(p, chip).width();
    if (project && project->shootingDate()) {
        const QString date = formattedInAppLanguage(model::calendarday::startHere(*project->shootingDate()), DateStyle::Long, TimeStyle::Omitted)
                             + L(" 开拍");
        const QFont dateFont = pdf::font(12, QFont::Bold);
        // With a block 500 wide, an export time of 120 and a chip of 80, room is 372 and the date
        // gets at most 284. The chip then always follows 8 after the date.
        const qreal w = std::min(pdf::textWidth(p, dateFont, date), std::max<qreal>(0, room - chipW - 8));
        planLine(p, QRectF(x, y, w, row), date, dateFont, pdf::color::secondary());
        x += w + 8;
    }
    if (!chip.isEmpty())
        pdf::drawPill(p, x, centreY, chip);
    y += row + 12;
    pdf::drawRule(p, r.left(), y, r.width());
}

void drawPlanSummary(QPainter &p, const QRectF &r, const model::Project *project, const ScheduleSummary &s)
{
    const QString client = project ? project->client() : QString();
    // The total goes through summaryDurationText(), so a plan without durations shows "—" in its
    // card.
    pdf::drawFigureCard(
        p, r,
        {{L("场景数"), QString::number(s.groupCount), L("按拍摄顺序")},
         {L("镜头数"), QString::number(s.shotCount), L("含未排场景")},
         {L("预估总时长"), SchedulePDF::summaryDurationText(s.totalDuration, s.hasMissingDuration), L("已填时长合计")},
         {L("客户"), client.isEmpty() ? QStringLiteral("—") : client, QStringLiteral(" ")}});
}

void drawSceneHeader(QPainter &p, const QRectF &header, const SceneRun &run)
{
    const ShootingScheduleGroup &g = run.group;
    // x is the left edge of the free space. A badge moves it by 26, its width of 18 and a gap of
    // 8; without one the title starts at the padding.
    qreal x = header.left() + 14;
    const qreal right = header.right() - 14;
    const qreal centreY = header.center().y();
    if (run.sceneNumber > 0) {
        const QRectF badge(x, centreY - 9, 18, 18);
        // Saved and restored so that the badge's brush, missing pen and antialiasing don't carry
        // over to what is drawn next.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(pdf::color::fill(0.7));
        p.drawRoundedRect(badge, 5, 5);
        p.restore();
        planLine(p, badge, QString::number(run.sceneNumber), pdf::font(9.5, QFont::Bold), pdf::color::secondary(),
                 Qt::AlignHCenter);
        x += 18 + 8;
    }
    const QFont durationFont = pdf::font(9.5);
    // The duration is measured first and keeps its full width; the title and the chip are fitted
    // into what is left.
    const qreal durationW = pdf::textWidth(p, durationFont, run.durationText);
    planLine(p, QRectF(right - durationW, header.top(), durationW, header.height()), run.durationText, durationFont,
             pdf::color::muted(), Qt::AlignRight);
    const QString title = run.continuation ? g.title + L("（续）") : g.title;
    const QFont titleFont = pdf::font(12, QFont::Bold);
    // The title and the times' chip share the room left of the duration:
    // long times of day never push the scene's name out of its card.
    const bool chip = !run.continuation && g.hasScene && !run.timesText.isEmpty();
    const pdf::TitleAndPill fit =
        pdf::fitTitleAndPill(p, titleFont, title, chip ? run.timesText : QString(), right - durationW - 8 - x);
    const qreal titleNatural = pdf::textWidth(p, titleFont, title);
    const qreal titleW = fit.title;
    const qreal chipW = fit.pill;
    // A continuation's name too long for its room is cut before its
    // "（续）", which always shows.
    QString shownTitle = title;
    if (run.continuation && titleNatural > titleW) {
        const QString mark = L("（续）");
        // With a title width of 100 and a mark of 36, the name is cut to 63; the 1 taken off
        // leaves a little slack for rounding.
        const qreal nameRoom = std::max<qreal>(0, titleW - pdf::textWidth(p, titleFont, mark) - 1);
        // The metrics are taken for the painter's device, so the cut matches the widths of the
        // printed page and not those of the screen.
        shownTitle = QFontMetricsF(titleFont, p.device())
                         .elidedText(foundation::text::oneLine(g.title), Qt::ElideRight, nameRoom)
                     + mark;
    }
    planLine(p, QRectF(x, header.top(), titleW, header.height()), shownTitle, titleFont,
             g.hasScene ? pdf::color::ink() : pdf::color::muted());
    if (chipW > 0)
        pdf::drawPill(p, x + titleW + 8, centreY, run.timesText, chipW);
    // One unit above the bottom edge, so the line lies inside the header and not on the first row.
    pdf::drawRule(p, header.left(), header.bottom() - 1, header.width());
}

void drawPlanShotRow(QPainter &p, const QRectF &row, const model::Shot &shot, bool tinted)
{
    // Filled first, so the tint lies under the row's texts.
    if (tinted)
        p.fillRect(row, pdf::color::fill(0.4));
    // A cancelled shot prints as the schedule shows it: faded, its number
    // and content struck through.
    const bool cancelled = shot.status() == model::ShotStatus::cancelled;
    const qreal left = row.left() + 14;
    const qreal right = row.right() - 14;
    // The badge may take up to a third of the row. Its returned rectangle shows where it really
    // ends, and the content starts from there.
    const QRectF badge =
        pdf::drawShotNumberBadge(p, left, row.center().y(), (right - left) / 3, shot.shotNumber(), cancelled);
    // The same width in each row, so the durations line up whatever their length.
    constexpr qreal durationBox = 34;
    planLine(p, QRectF(right - durationBox, row.top(), durationBox, row.height()),
             SchedulePDF::shotDurationText(shot.durationSec()), pdf::font(9.5, QFont::Bold),
             pdf::faded(pdf::color::ink(), cancelled),
             Qt::AlignRight);
    const qreal x = badge.right() + 10;
    const qreal end = right - durationBox - 10;
    const QString meta = SchedulePDF::shotMetaText(&shot);
    qreal contentEnd = end;
    if (!meta.isEmpty()) {
        const QFont metaFont = pdf::font(9);
        // The shot's details take at most 45% of the space between badge and duration. Of 300 they
        // get up to 135, which leaves the content at least 157 after the gap of 8.
        const qreal metaW = std::min(pdf::textWidth(p, metaFont, meta), std::max<qreal>(0, end - x) * 0.45);
        planLine(p, QRectF(end - metaW, row.top(), metaW, row.height()), meta, metaFont,
                 pdf::faded(pdf::color::muted(), cancelled));
        contentEnd = end - metaW - 8;
    }
    // Only a truly empty content gets the placeholder; one made of spaces is printed as it is.
    const QString content = shot.content().isEmpty() ? L("（未填写画面内容）") : shot.content();
    planLine(p, QRectF(x, row.top(), std::max<qreal>(0, contentEnd - x), row.height()), content,
             pdf::struckOut(pdf::font(10.5), cancelled), pdf::faded(pdf::color::secondary(), cancelled));
}

void drawPlanScene(QPainter &p, const QRectF &r, const SceneRun &run)
{
    pdf::drawCard(p, r, [&] {
        drawSceneHeader(p, QRectF(r.left(), r.top(), r.width(), planHeaderHeight), run);
        // The tint follows the row's index in the whole scene, not in the card: a card whose first
        // row is 7 begins with a tinted row.
        for (int i = 0; i < run.shots.size(); ++i)
            drawPlanShotRow(p, QRectF(r.left(), r.top() + planHeaderHeight + planRowHeight * i, r.width(), planRowHeight),
                            *run.shots.at(i), (run.firstRow + i) % 2 == 1);
    });
}

} // namespace

// ---- texts -----------------------------------------------------------------------

QString SchedulePDF::groupDurationText(int shots, bool hasScene, double totalDuration, bool hasMissingDuration)
{
    // A group without a scene is shown as having no duration, even if its shots have some.
    if (!hasScene)
        return Lf("%lld 镜 · 时长未填", qint64(shots));
    QString part;
    // A total of zero reads as not filled in. When some durations are missing the sum is only a
    // lower bound, so "≥ " goes before it.
    if (totalDuration > 0)
        part = L("约 ") + (hasMissingDuration ? QStringLiteral("≥ ") : QString()) + scheduleDurationText(totalDuration);
    else
        part = L("时长未填");
    return Lf("%lld 镜 · %@", qint64(shots), part);
}

QString SchedulePDF::summaryDurationText(double totalDuration, bool hasMissingDuration)
{
    // Written as a negation so that NaN gives "—" as well as zero and negative totals.
    if (!(totalDuration > 0))
        return QStringLiteral("—");
    return (hasMissingDuration ? QStringLiteral("≥ ") : QString()) + scheduleDurationText(totalDuration);
}

QString SchedulePDF::aspectText(const QString &orientationRawValue)
{
    using O = model::ProjectOrientation;
    const auto o = O::fromRawValue(orientationRawValue);
    // A raw value that names no known orientation is treated as landscape.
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
    // Reached only by a value outside the cases above. As the switch has no default, compilers can
    // warn when a new orientation isn't handled.
    return QStringLiteral("16:9");
}

QString SchedulePDF::shotMetaText(const model::Shot *shot)
{
    // Presets in the interface language, like everywhere else a shot shows.
    using Field = model::ShotFieldOptions::Category;
    // The order here is the order in print: size, movement, focal length.
    const std::pair<QString, Field> values[] = {{shot->size(), Field::size},
                                                {shot->movement(), Field::movement},
                                                {shot->focalLength().value_or(QString()), Field::focalLength}};
    QStringList parts;
    // A blank field is skipped so that it leaves no empty piece between two separators.
    for (const auto &[v, field] : values)
        if (!blankOfSpacesAndTabs(v))
            parts.append(model::ShotFieldOptions::displayText(v, field));
    return pdf::joinedPieces(parts, QStringLiteral(" · "));
}

QString SchedulePDF::shotDurationText(std::optional<double> seconds)
{
    if (!seconds || !std::isfinite(*seconds))
        return QStringLiteral("—");
    // Fractions are cut off, not rounded: 12.9 prints as "12s", while
    // ScheduleController::shotDurationText shows "12.9s".
    const double cut = std::trunc(*seconds);
    // Checked before the cast because converting a double beyond the range of qint64 is undefined.
    if (!(cut >= -9.2233720368547758e18 && cut < 9.2233720368547758e18))
        return QStringLiteral("—");
    const qint64 whole = qint64(cut);
    return QString::number(whole == 0 ? 0 : whole) + QStringLiteral("s");
}

QString SchedulePDF::fileName(const model::Project *project)
{
    return text::safeFileName(Lf("%@-拍摄计划.pdf", project ? project->name() : QString()));
}

// ---- the document ------------------------------------------------------------------

QList<SchedulePDF::BlockInfo> SchedulePDF::blocks(const model::Project *project, const QStringList &sceneOrder)
{
    // Uses the same layout as write(), so the heights and row counts returned are those of the
    // printed plan; no file is made.
    return layOutPlan(project, sceneOrder).infos;
}

bool SchedulePDF::write(const model::Project *project, const QStringList &sceneOrder, const QString &filePath,
                        const QDateTime &now, foundation::FileWriteError *failure)
{
    // Must live until the pages are rendered: the summary's drawing function refers to d, and
    // those of the scenes point into d.runs. It is const, so the list can't move its elements in
    // between.
    const PlanDocument d = layOutPlan(project, sceneOrder);
    QList<pdf::Block> blocks;
    int runIndex = 0;
    for (const BlockInfo &info : d.infos) {
        pdf::Block b;
        b.h = info.h;
        switch (info.kind) {
        case BlockInfo::Kind::title:
            b.draw = [project, now](QPainter &p, const QRectF &r) { drawPlanTitle(p, r, project, now); };
            break;
        case BlockInfo::Kind::summary:
            b.draw = [project, &d](QPainter &p, const QRectF &r) { drawPlanSummary(p, r, project, d.summary); };
            break;
        case BlockInfo::Kind::heading:
            b.draw = [](QPainter &p, const QRectF &r) { pdf::drawSectionTitle(p, r, L("拍摄顺序")); };
            break;
        case BlockInfo::Kind::scene: {
            // The index advances only on scene blocks, which keeps it in step with d.runs while
            // the title, summary and heading blocks pass.
            const SceneRun *run = &d.runs.at(runIndex++);
            b.draw = [run](QPainter &p, const QRectF &r) { drawPlanScene(p, r, *run); };
            break;
        }
        }
        blocks.append(b);
    }
    pdf::PdfDocument doc(filePath);
    bool written = doc.isOpen();
    if (written) {
        // All blocks are placed before the first page is drawn, because each page is also given
        // the total number of pages.
        const auto pages = pdf::paginate(blocks);
        const auto render = pdf::pdfPageRenderer(doc);
        for (int i = 0; i < pages.size(); ++i)
            render(pdf::pageSize(), [&](QPainter &p) { pdf::drawPage(p, pages.at(i), i + 1, int(pages.size())); });
        // Closing can still fail after each page was drawn, so its result decides whether the plan
        // counts as written.
        written = doc.close();
    }
    // The caller may pass no failure; it is filled in only when writing failed.
    if (!written && failure)
        *failure = doc.writeError();
    return written;
}

std::optional<foundation::ScratchFile> SchedulePDF::exportFile(const model::Project *project,
                                                               const QStringList &sceneOrder,
                                                               foundation::FileWriteError *failure)
{
    std::optional<foundation::ScratchFile> file = foundation::ScratchFile::create(fileName(project));
    // The clock is read here and not in write(), so a caller of write() decides which export time
    // is printed. If writing fails, the scratch file isn't handed out.
    if (!file || !write(project, sceneOrder, file->path(), QDateTime::currentDateTime(), failure))
        return std::nullopt;
    return file;
}

} // namespace shootdays::schedule
