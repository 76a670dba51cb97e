/*
 * Lays out a project's shots as a list of blocks, each a height and a function that paints it, and
 * then writes them to a PDF page by page. The sections supply one or more cards per scene and the
 * summary fills the title block. Painting waits until the blocks are divided into pages, so each
 * block's stated height has to match what its function draws.
 */
#include "shootdays/SchedulePdf.h"

#include "foundation/Localization.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shootdays/PdfPages.h"
#include "shootdays/ScheduleGroups.h"

#include <QPainter>

using foundation::L;
using foundation::Lf;

namespace shootdays {

namespace {

// Used both for a card's height and for stepping through its rows, so the two change together.
constexpr qreal kPlanRowHeight = 20;

// The trailing plus tells that some shots have no duration: 60 seconds and one unset shot read as
// 1 minute and "+".
QString planDuration(const ShootingScheduleGroup &g)
{
    QString text = scheduleDurationText(g.totalDuration);
    if (g.hasMissingDuration)
        text += QStringLiteral(" +");
    return text;
}

} // namespace

bool saveSchedulePdf(model::Project *project, const QString &path)
{
    if (!project || path.isEmpty())
        return false;
    // Sections and summary are made from this one list, so the title block counts the same shots
    // the cards show.
    const QList<model::Shot *> shots = project->orderedShots();
    const QList<ScheduleSection> sections = scheduleSections(shots, loadSceneOrder(project->remoteId()));
    const ScheduleSummary summary = scheduleSummary(shots);

    QList<pdf::Block> blocks;
    const QString name = project->name();
    const QString facts = Lf("%lld 个场景 · %lld 个镜头 · 合计 %@", qint64(summary.groupCount), qint64(summary.shotCount),
                             scheduleDurationText(summary.totalDuration));
    // The function runs only when its page is painted, so it holds copies of its texts. Its last
    // line ends at 46 + 16 = 62, within the height of 64.
    blocks.append({64, [name, facts](QPainter &p, const QRectF &r) {
                       pdf::drawLine(p, QRectF(r.x(), r.y(), r.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
                                     L("拍摄计划"), pdf::font(9), pdf::color::muted());
                       pdf::drawFittedLine(p, QRectF(r.x(), r.y() + 16, r.width(), 28), Qt::AlignLeft | Qt::AlignVCenter,
                                           name, pdf::font(22, QFont::Bold), pdf::color::ink(), 0.6);
                       pdf::drawLine(p, QRectF(r.x(), r.y() + 46, r.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                                     facts, pdf::font(10), pdf::color::secondary());
                   }});
    for (const ScheduleSection &section : sections) {
        const ShootingScheduleGroup g = section.group;
        QList<QStringList> rows;
        for (const model::Shot *s : section.shots)
            rows << QStringList{s->shotNumber(), s->size(), s->content(),
                                s->durationSec() ? scheduleDurationText(*s->durationSec()) : QStringLiteral("-")};
        // A scene longer than a page continues in further cards of the same title.
        const int perCard = 30;
        // 65 shots give cards of 30, 30 and 5 rows. The lower bound of 1 gives a scene without
        // rows one card too.
        for (qsizetype from = 0; from < std::max<qsizetype>(rows.size(), 1); from += perCard) {
            const QList<QStringList> part = rows.mid(from, perCard);
            const QString title = from == 0 ? g.title : g.title + L("（续）");
            // Count, duration and times are those of the whole scene, so a continued card repeats
            // them: with 45 shots both cards say 45.
            const QString meta = Lf("%lld 个镜头 · %@", qint64(rows.size()), planDuration(g)) +
                                 (g.shootingTimes.isEmpty() ? QString() : QStringLiteral(" · ") + g.shootingTimes.join(QStringLiteral("、")));
            // 44 for title and meta line, the rows, and 8 below them: a full card is 44 + 600 + 8
            // = 652 high. The rows start at the same 44 when painted, so change both together.
            const qreal h = 44 + part.size() * kPlanRowHeight + 8;
            blocks.append({h, [title, meta, part](QPainter &p, const QRectF &r) {
                               pdf::drawCard(p, r, [&] {
                                   pdf::drawLine(p, QRectF(r.x() + 14, r.y() + 10, r.width() - 28, 18),
                                                 Qt::AlignLeft | Qt::AlignVCenter, title, pdf::font(13, QFont::DemiBold),
                                                 pdf::color::ink());
                                   pdf::drawLine(p, QRectF(r.x() + 14, r.y() + 28, r.width() - 28, 12),
                                                 Qt::AlignLeft | Qt::AlignVCenter, meta, pdf::font(8.5), pdf::color::muted());
                                   qreal y = r.y() + 44;
                                   for (const QStringList &row : part) {
                                       pdf::drawRule(p, r.x() + 14, y, r.width() - 28, 0.7);
                                       // Columns within the line: number 0 to 44, framing 48 to
                                       // 108, content from 112 to 70 before the right edge, and
                                       // duration in the last 66. That leaves a gap of 4 between
                                       // neighbours, so widening one column means moving the next.
                                       const QRectF line(r.x() + 14, y, r.width() - 28, kPlanRowHeight);
                                       const int flags = Qt::AlignLeft | Qt::AlignVCenter;
                                       pdf::drawLine(p, QRectF(line.x(), y, 44, kPlanRowHeight), flags, row.at(0),
                                                     pdf::font(9.5, QFont::DemiBold), pdf::color::ink());
                                       pdf::drawLine(p, QRectF(line.x() + 48, y, 60, kPlanRowHeight), flags, row.at(1),
                                                     pdf::font(9.5), pdf::color::secondary());
                                       // Line breaks and runs of white space in the content become
                                       // single spaces, since a row has the height of one line.
                                       pdf::drawLine(p, QRectF(line.x() + 112, y, line.width() - 112 - 70, kPlanRowHeight),
                                                     flags, row.at(2).simplified(), pdf::font(9.5), pdf::color::ink());
                                       pdf::drawLine(p, QRectF(line.right() - 66, y, 66, kPlanRowHeight),
                                                     Qt::AlignRight | Qt::AlignVCenter, row.at(3), pdf::font(9.5),
                                                     pdf::color::secondary());
                                       y += kPlanRowHeight;
                                   }
                               });
                           }});
            if (rows.isEmpty())
                break;
        }
    }

    pdf::PdfDocument doc(path);
    if (!doc.isOpen())
        return false;
    // All pages are settled before the first is painted, because drawPage is given the total along
    // with the page's number, which counts from 1.
    const QList<QList<pdf::Block>> pages = pdf::paginate(blocks);
    const auto render = pdf::pdfPageRenderer(doc);
    for (qsizetype i = 0; i < pages.size(); ++i)
        render(pdf::pageSize(), [&](QPainter &p) { pdf::drawPage(p, pages.at(i), int(i) + 1, int(pages.size())); });
    // Success is known only once the document is closed, so that result is the answer.
    return doc.close();
}

} // namespace shootdays
