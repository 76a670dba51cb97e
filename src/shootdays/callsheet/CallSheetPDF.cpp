/*
 * Lays out one shoot day's call sheet and writes it as a PDF. Control runs from write through
 * pages to makeBlocks, which builds the list of blocks; paginate shares them out over pages and
 * drawPage paints each page. A block is a height fixed up front plus a closure that paints later.
 * The closures hold copies of their text, but scene cards keep plain pointers to the project's
 * shots. Crew and notes come last because the way they are cut depends on the room the earlier
 * blocks leave. Heights and drawing code repeat the same numbers and have to change together.
 */
#include "shootdays/callsheet/CallSheetPDF.h"

#include "foundation/FileWrite.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "model/Shot.h"
#include "model/ShotFieldOptions.h"
#include "shootdays/DayOrder.h"
#include "shootdays/ScheduleGroups.h"
#include "shootdays/callsheet/CallSheetText.h"
#include "shootdays/callsheet/SunTimes.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>

using foundation::L;
using foundation::Lf;
using foundation::Ln;
using namespace shootdays::pdf;

namespace shootdays::callsheet {

namespace {

// A device where one unit is one point, for measuring without a document.
QPaintDevice *pointDevice()
{
    // Made on the first call, then kept and shared for the life of the program. 72 dots per inch
    // is 72 / 0.0254 = 2834.6 dots per metre, rounded to 2835.
    static QImage *image = [] {
        auto *i = new QImage(1, 1, QImage::Format_ARGB32);
        i->setDotsPerMeterX(qRound(72 / 0.0254));
        i->setDotsPerMeterY(qRound(72 / 0.0254));
        return i;
    }();
    return image;
}

// A note of nothing but white space comes back empty, which drops the notes card and gives the
// crew the full width.
QString trimmedNote(const model::ShootDay &day)
{
    return foundation::text::trimWhitespaceAndNewlines(day.note().value_or(QString()));
}

// ---- blocks of the page's top

Block headerBlock(const model::Project &project, const model::ShootDay &day, int dayNumber, int sceneCount,
                  int shotCount)
{
    const QString name = project.name();
    const QString dateLine = Lf("%@（%@）",
                                foundation::formattedInAppLanguage(day.dayStart(), foundation::DateStyle::Long,
                                                                   foundation::TimeStyle::Omitted),
                                text::formatDate(day.dayStart(), QStringLiteral("EEE")));
    const QString dayPill = Lf("第 %lld 拍摄日", qint64(dayNumber));
    const QString counts = Lf("共 %lld 个场次 · %lld 个镜头", qint64(sceneCount), qint64(shotCount));
    return Block{CallSheetPDF::headerHeight, [=](QPainter &p, const QRectF &r) {
                     qreal y = r.y();
                     drawLine(p, QRectF(r.x(), y, r.width(), lineBox(8.5)), Qt::AlignLeft | Qt::AlignVCenter,
                              L("CALL SHEET"), font(8.5, QFont::Bold, 2), color::muted());
                     y += lineBox(8.5) + 4;
                     const QFont title = font(26, QFont::Bold, -0.5);
                     const QString titleText = L("通告单");
                     // Title and project name differ in size, so both are set on the title's
                     // baseline instead of being centred in the row.
                     const qreal baseline = baselineIn(p, title, y, lineBox(26));
                     drawAtBaseline(p, r.x(), baseline, r.width(), titleText, title, color::ink());
                     const qreal nameX = r.x() + textWidth(p, title, titleText) + 10;
                     drawAtBaseline(p, nameX, baseline, r.right() - nameX, name, font(13, QFont::DemiBold),
                                    color::muted());
                     y += lineBox(26) + 6;
                     const qreal row = lineBox(12);
                     const QFont countsFont = font(10);
                     const qreal countsWidth = textWidth(p, countsFont, counts);
                     drawLine(p, QRectF(r.right() - countsWidth, y, countsWidth, row), Qt::AlignRight | Qt::AlignVCenter,
                              counts, countsFont, color::muted());
                     const QFont dateFont = font(12, QFont::Bold);
                     const qreal pillW = pillSize(p, dayPill).width();
                     // The 24 points are 8 before the pill and 16 between pill and counts. With a
                     // width of 527, counts of 120 and a pill of 60, the date may take 527 - 120 -
                     // 60 - 24 = 323.
                     const qreal dateMax = std::max<qreal>(0, r.width() - countsWidth - pillW - 24);
                     const qreal dateW = std::min(dateMax, textWidth(p, dateFont, dateLine));
                     drawLine(p, QRectF(r.x(), y, dateW, row), Qt::AlignLeft | Qt::AlignVCenter, dateLine, dateFont,
                              color::secondary());
                     drawPill(p, r.x() + dateW + 8, y + row / 2, dayPill);
                     y += row + 12;
                     drawRule(p, r.x(), y, r.width());
                 }};
}

Block infoBlock(const model::ShootDay &day)
{
    // Stays empty without a coordinate, and the last cell then shows a dash. hasCoordinate is
    // asked before latitude and longitude are dereferenced.
    std::optional<SunTimes> sun;
    if (day.hasCoordinate())
        sun = sunriseSunset(day.date(), *day.latitude(), *day.longitude());
    const QString weather = day.weatherNote() && !day.weatherNote()->isEmpty() ? *day.weatherNote() : QStringLiteral("—");
    const QList<FigureCell> cells{
        {L("日期"), text::formatDate(day.dayStart(), QStringLiteral("MM/dd")), text::formatDate(day.dayStart(), QStringLiteral("EEE"))},
        {L("集合时间"), text::timeText(day.callTime()), L("全员到场")},
        {L("现场开机"), text::timeText(day.onSetTime()), L("正式拍摄")},
        {L("天气"), weather, QStringLiteral(" ")},
        {L("日出 · 日落"), sun ? text::timeText(sun->sunrise) : QStringLiteral("—"),
         sun ? text::timeText(sun->sunset) : QStringLiteral(" ")},
    };
    return Block{CallSheetPDF::infoHeight, [cells](QPainter &p, const QRectF &r) {
                     drawFigureCard(p, r, cells);
                 }};
}

Block locationBlock(const model::ShootDay &day)
{
    // makeBlocks adds this card when either the name or the address is there, so an address alone
    // prints with a dash for its name.
    const QString name = day.locationName() && !day.locationName()->isEmpty() ? *day.locationName() : QStringLiteral("—");
    const QString address = day.locationAddress().value_or(QString());
    return Block{CallSheetPDF::locationHeight, [name, address](QPainter &p, const QRectF &r) {
                     drawCard(p, r, [&] {
                         const qreal top = r.y() + 12;
                         drawLine(p, QRectF(r.x() + 16, top + 3, 64, lineBox(8)), Qt::AlignLeft | Qt::AlignVCenter,
                                  L("拍摄场地"), font(8, QFont::Bold, 0.6), color::muted());
                         const qreal x = r.x() + 16 + 64;
                         const qreal w = r.right() - 16 - x;
                         drawLine(p, QRectF(x, top, w, lineBox(13)), Qt::AlignLeft | Qt::AlignVCenter, name,
                                  font(13, QFont::Bold), color::ink());
                         drawLine(p, QRectF(x, top + lineBox(13) + 2, w, lineBox(10.5)), Qt::AlignLeft | Qt::AlignVCenter,
                                  address, font(10.5), color::muted());
                     });
                 }};
}

Block sectionTitleBlock(const QString &title)
{
    return Block{CallSheetPDF::sectionTitleHeight,
                 [title](QPainter &p, const QRectF &r) { drawSectionTitle(p, r, title); }};
}

// ---- scene cards

void shotRow(QPainter &p, const QRectF &row, const model::Shot &shot, bool tinted)
{
    if (tinted)
        p.fillRect(row, color::fill(0.4));
    // A cancelled shot prints as the screen shows it: faded, struck through.
    const bool cancelled = shot.status() == model::ShotStatus::cancelled;
    const qreal left = row.x() + 14;
    const qreal right = row.right() - 14;
    const QRectF badge = drawShotNumberBadge(p, left, row.center().y(), right - left, shot.shotNumber(), cancelled);
    const QFont sizeFont = font(9.5);
    const QString size = model::ShotFieldOptions::displayText(shot.size(), model::ShotFieldOptions::Category::size);
    // A long size may take at most half the space after the badge. In a row from 0 to 527, right
    // is 513; with a badge ending at 50 the limit is 231.5, and a size 40 wide leaves the content
    // 513 - 40 - 8 - 60 = 405.
    const qreal sizeW = std::min(textWidth(p, sizeFont, size), (right - badge.right()) / 2);
    drawLine(p, QRectF(right - sizeW, row.y(), sizeW, row.height()), Qt::AlignRight | Qt::AlignVCenter, size,
             sizeFont, faded(color::muted(), cancelled));
    const qreal contentX = badge.right() + 10;
    const qreal contentW = std::max<qreal>(0, right - sizeW - 8 - contentX);
    const QString content = shot.content().isEmpty() ? L("（未填写画面内容）") : shot.content();
    drawLine(p, QRectF(contentX, row.y(), contentW, row.height()), Qt::AlignLeft | Qt::AlignVCenter, content,
             struckOut(font(10.5), cancelled), faded(color::secondary(), cancelled));
}

// Builds one card of a scene. total counts the whole scene while shots holds this card's part, and
// rowBase is the index of its first shot in the scene. The closure copies the list but not the
// shots it points to, so they must still exist when the page is painted.
Block sceneCard(int number, const QString &scene, bool continued, const QString &summary, int total,
                QList<model::Shot *> shots, int rowBase)
{
    // Header 36, 30 a row and 2 at the bottom: a full card of 23 rows is 36 + 690 + 2 = 728
    // points, and a scene without shots still takes 38.
    const qreal h = 36 + 30 * shots.size() + 2;
    const QString title = Lf("场次 %lld · %@%@", qint64(number), scene, continued ? L("（续）") : QString());
    const QString count = Ln("%lld 镜", qint64(total));
    const QString pill = continued ? QString() : summary;
    return Block{h, [=](QPainter &p, const QRectF &r) {
                     drawCard(p, r, [&] {
                         const QRectF header(r.x() + 14, r.y(), r.width() - 28, 36);
                         const QFont countFont = font(9.5);
                         const qreal countW = textWidth(p, countFont, count);
                         drawLine(p, QRectF(header.right() - countW, header.y(), countW, 36),
                                  Qt::AlignRight | Qt::AlignVCenter, count, countFont, color::muted());
                         const QFont titleFont = font(12, QFont::Bold);
                         // Long times of day never push the scene's title out of its card.
                         const TitleAndPill fit = fitTitleAndPill(p, titleFont, title, pill, header.width() - countW - 8);
                         drawLine(p, QRectF(header.x(), header.y(), fit.title, 36), Qt::AlignLeft | Qt::AlignVCenter,
                                  title, titleFont, color::ink());
                         if (fit.pill > 0)
                             drawPill(p, header.x() + fit.title + 8, header.y() + 18, pill, fit.pill);
                         drawRule(p, r.x(), r.y() + 35, r.width());
                         // rowBase keeps the stripes running across cards: the first full card
                         // ends with row 22, plain, and the next begins with row 23, tinted.
                         for (int i = 0; i < shots.size(); ++i)
                             shotRow(p, QRectF(r.x(), r.y() + 36 + 30 * i, r.width(), 30), *shots.at(i),
                                     (rowBase + i) % 2 == 1);
                     });
                 }};
}

// ---- crew and notes

constexpr qreal cardHeaderHeight = 34;
constexpr qreal crewBandHeight = 20;
constexpr qreal crewRowHeight = 28;
constexpr qreal noteLineSpacing = 4;

struct CrewLine
{
    QString name, role, time;
};

// The note laid out in lines at a width, one paragraph per line of it.
struct NoteLayout
{
    // Held by pointer because a QTextLayout cannot be copied; the blocks therefore share one
    // NoteLayout through a shared_ptr.
    std::vector<std::unique_ptr<QTextLayout>> paragraphs;
    struct Line
    {
        int paragraph;
        int line;
        qreal height; // with the spacing below it
    };
    // The lines of all paragraphs in reading order. The from and to of the notes functions are
    // positions in this list, so a card can begin in the middle of a paragraph.
    QList<Line> lines;

    NoteLayout(const QString &note, qreal width)
    {
        const QFont f = font(10.5);
        // A note written elsewhere may end its lines with "\r\n" or "\r":
        // each is a line break, as "\n" is.
        QString text = note;
        // The pair goes first; replacing "\r" first would turn "a\r\nb" into "a\n\nb" and add an
        // empty line.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
        int index = 0;
        for (const QString &piece : text.split(u'\n')) {
            auto layout = std::make_unique<QTextLayout>(piece, f, pointDevice());
            QTextOption option;
            // A word too long for the width is broken inside instead of running out of the card.
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout->setTextOption(option);
            // Qt allows lines to be created only between beginLayout and endLayout. An empty piece
            // still yields one line, which keeps the blank lines of the note.
            layout->beginLayout();
            int n = 0;
            for (;;) {
                QTextLine line = layout->createLine();
                if (!line.isValid())
                    break;
                // The width decides how much text the line takes, so it has to be set before the
                // height is read and before the next line is created.
                line.setLineWidth(width);
                line.setPosition(QPointF(0, 0));
                lines.append(Line{index, n++, line.height() + noteLineSpacing});
            }
            layout->endLayout();
            paragraphs.push_back(std::move(layout));
            ++index;
        }
    }

    // Height of the lines from `from` up to but not including `to`. The spacing after the last one
    // is dropped: three lines of 18, each with its 4 of spacing, give 54 - 4 = 50.
    qreal height(qsizetype from, qsizetype to) const
    {
        qreal h = 0;
        for (qsizetype i = from; i < to; ++i)
            h += lines.at(i).height;
        return to > from ? h - noteLineSpacing : 0;
    }
};

void cardHeader(QPainter &p, const QRectF &card, const QString &title)
{
    drawLine(p, QRectF(card.x() + 14, card.y(), card.width() - 28, cardHeaderHeight), Qt::AlignLeft | Qt::AlignVCenter,
             title, font(11, QFont::Bold), color::secondary());
    drawRule(p, card.x(), card.y() + cardHeaderHeight - 1, card.width());
}

void crewCard(QPainter &p, const QRectF &card, const QList<CrewLine> &rows, qsizetype from, qsizetype to, bool continued)
{
    drawCard(p, card, [&] {
        cardHeader(p, card, continued ? L("人员到场") + L("（续）") : L("人员到场"));
        const qreal x = card.x() + 14;
        const qreal w = card.width() - 28;
        const qreal gap = 8;
        // The name takes what the fixed columns leave: beside notes the card is 284.35 wide, so
        // 256.35 inside the padding, less 90 for the role, 44 for the time and two gaps of 8,
        // gives 106.35.
        const qreal nameW = std::max<qreal>(0, w - 90 - 44 - 2 * gap);
        const QRectF band(card.x(), card.y() + cardHeaderHeight, card.width(), crewBandHeight);
        p.fillRect(band, color::fill(0.4));
        const QFont bandFont = font(8.5, QFont::Bold);
        drawLine(p, QRectF(x, band.y(), nameW, band.height()), Qt::AlignLeft | Qt::AlignVCenter, L("姓名"), bandFont,
                 color::muted());
        drawLine(p, QRectF(x + nameW + gap, band.y(), 90, band.height()), Qt::AlignLeft | Qt::AlignVCenter, L("职位"),
                 bandFont, color::muted());
        drawLine(p, QRectF(x + nameW + 90 + 2 * gap, band.y(), 44, band.height()), Qt::AlignRight | Qt::AlignVCenter,
                 L("到场"), bandFont, color::muted());
        for (qsizetype i = from; i < to; ++i) {
            const qreal y = band.bottom() + (i - from) * crewRowHeight;
            if (i > from)
                drawRule(p, card.x(), y, card.width(), 0.6);
            const CrewLine &row = rows.at(i);
            drawLine(p, QRectF(x, y, nameW, crewRowHeight), Qt::AlignLeft | Qt::AlignVCenter, row.name,
                     font(10.5, QFont::DemiBold), color::ink());
            drawLine(p, QRectF(x + nameW + gap, y, 90, crewRowHeight), Qt::AlignLeft | Qt::AlignVCenter, row.role,
                     font(10.5), color::secondary());
            drawLine(p, QRectF(x + nameW + 90 + 2 * gap, y, 44, crewRowHeight), Qt::AlignRight | Qt::AlignVCenter,
                     row.time, font(10.5, QFont::Bold), color::ink());
        }
    });
}

void notesCard(QPainter &p, const QRectF &card, const std::shared_ptr<NoteLayout> &layout, qsizetype from,
               qsizetype to, bool continued)
{
    drawCard(p, card, [&] {
        cardHeader(p, card, continued ? L("拍摄备注") + L("（续）") : L("拍摄备注"));
        p.save();
        // QTextLine paints with the painter's pen, so the colour is set here and put back by
        // restore.
        p.setPen(color::secondary());
        qreal y = card.y() + cardHeaderHeight + 10;
        for (qsizetype i = from; i < to; ++i) {
            const NoteLayout::Line &line = layout->lines.at(i);
            const QTextLine textLine = layout->paragraphs.at(line.paragraph)->lineAt(line.line);
            // Each line is drawn where it belongs on this card.
            textLine.draw(&p, QPointF(card.x() + 14, y) - QPointF(0, textLine.y()));
            y += line.height;
        }
        p.restore();
    });
}

// Zero rows give 0 instead of the height of an empty card, so a finished or absent crew adds
// nothing to the block. Five rows take 34 + 20 + 140 + 2 = 196.
qreal crewHeight(qsizetype rows)
{
    return rows > 0 ? cardHeaderHeight + crewBandHeight + crewRowHeight * rows + 2 : 0;
}

// Has to match what notesCard draws: 50 points of text give 34 + 10 + 50 + 10 + 2 = 106.
qreal notesHeight(const NoteLayout &layout, qsizetype from, qsizetype to)
{
    return to > from ? cardHeaderHeight + 10 + layout.height(from, to) + 10 + 2 : 0;
}

// The crew and the notes, cut into blocks that each fit a page. `room` is
// the height left on the page the first block would share.
QList<Block> crewAndNotesBlocks(const model::ShootDay &day, qreal room)
{
    QList<CrewLine> crew;
    for (const model::ShootDayMember *m : day.sortedMembers()) {
        if (!m->isLive())
            continue;
        crew.append(CrewLine{m->name().isEmpty() ? L("未命名") : m->name(), m->role().isEmpty() ? QStringLiteral("—") : m->role(),
                             text::timeText(m->callTime())});
    }
    const QString note = trimmedNote(day);
    if (crew.isEmpty() && note.isEmpty())
        return {};
    // Side by side the two take 284.35 + 10 + 232.65 = 527 points; when one is missing the other
    // gets the whole contentWidth.
    const qreal crewW = note.isEmpty() ? contentWidth : CallSheetPDF::crewWidthBeside;
    const qreal notesW = crew.isEmpty() ? contentWidth : CallSheetPDF::notesWidthBeside;
    // The text width is the card's less 14 points of padding on both sides. The closures of the
    // blocks keep the layout alive until they are painted.
    auto layout = std::make_shared<NoteLayout>(note.isEmpty() ? QString() : note, notesW - 28);
    // Even an empty text is laid out as one line, so the count is forced to 0 when there is no
    // note.
    const qsizetype lineCount = note.isEmpty() ? 0 : layout->lines.size();

    // The layout's estimate keeps its place when the content fits in it.
    const qreal crewEstimate = crew.isEmpty() ? 0 : crewRowHeight * crew.size() + 54 + 2;
    // Can differ from the measured height: 3 estimated lines give 17 * 3 + 34 + 20 + 2 = 107, and
    // since noteLineCount stops at 30, the estimate never exceeds 566.
    const qreal notesEstimate = note.isEmpty() ? 0 : 17 * CallSheetPDF::noteLineCount(note) + 34 + 20 + 2;

    // Makes a block of one range of crew rows and one of note lines; an empty range draws nothing.
    // The inner closure copies what it uses, as the locals here are gone when it runs.
    const auto makeBlock = [&](qsizetype crewFrom, qsizetype crewTo, qsizetype lineFrom, qsizetype lineTo, qreal h) {
        const bool crewContinued = crewFrom > 0;
        const bool notesContinued = lineFrom > 0;
        return Block{h, [=](QPainter &p, const QRectF &r) {
                         if (crewTo > crewFrom)
                             crewCard(p, QRectF(r.x(), r.y(), crewW, crewHeight(crewTo - crewFrom)), crew, crewFrom, crewTo,
                                      crewContinued);
                         if (lineTo > lineFrom) {
                             // Tested on the whole crew, not on this block's rows, so the notes
                             // stay in the right column after the crew has run out.
                             const qreal x = crew.isEmpty() ? r.x() : r.x() + crewW + 10;
                             notesCard(p, QRectF(x, r.y(), notesW, notesHeight(*layout, lineFrom, lineTo)), layout,
                                       lineFrom, lineTo, notesContinued);
                         }
                     }};
    };

    // The largest of estimates and measured heights, so the block is never lower than what is
    // drawn in it.
    const qreal whole = std::max({crewEstimate, notesEstimate, crewHeight(crew.size()), notesHeight(*layout, 0, lineCount)});
    if (whole <= pageBudget)
        return {makeBlock(0, crew.size(), 0, lineCount, whole)};

    // Too tall for one page: as many rows and lines as each page holds.
    QList<Block> blocks;
    qsizetype crewAt = 0, lineAt = 0;
    // Header, column band and one crew row: 34 + 20 + 28 + 2 = 84 points. With less room, or a
    // negative one, the first block is cut for a full page.
    constexpr qreal smallest = cardHeaderHeight + crewBandHeight + crewRowHeight + 2;
    qreal budget = room >= smallest ? room : pageBudget;
    // Crew and lines advance separately, each as far as the budget allows, so one may finish
    // blocks before the other. Every turn either moves at least one of them on or raises the
    // budget to a full page, which happens at most once, so the loop ends.
    while (crewAt < crew.size() || lineAt < lineCount) {
        qsizetype crewTo = crewAt;
        // With a budget of 200, 5 rows need 196 and 6 need 224, so 5 are taken.
        while (crewTo < crew.size() && crewHeight(crewTo + 1 - crewAt) <= budget)
            ++crewTo;
        qsizetype lineTo = lineAt;
        while (lineTo < lineCount && notesHeight(*layout, lineAt, lineTo + 1) <= budget)
            ++lineTo;
        if (crewTo == crewAt && lineTo == lineAt) {
            if (budget >= pageBudget) {
                // A single line taller than a page: it goes alone.
                if (lineAt < lineCount)
                    ++lineTo;
                else
                    ++crewTo;
            } else {
                // Not even one line fits in the rest of the shared page, so the same position is
                // tried again with a full page.
                budget = pageBudget;
                continue;
            }
        }
        const qreal h = std::max(crewHeight(crewTo - crewAt), notesHeight(*layout, lineAt, lineTo));
        blocks.append(makeBlock(crewAt, crewTo, lineAt, lineTo, h));
        crewAt = crewTo;
        lineAt = lineTo;
        budget = pageBudget;
    }
    return blocks;
}

} // namespace

// ---- public --------------------------------------------------------------------------------

int CallSheetPDF::dayNumber(const model::Project &project, const model::ShootDay &day)
{
    const QList<model::ShootDay *> days = daysInOrder(project);
    for (qsizetype i = 0; i < days.size(); ++i)
        if (days.at(i)->id() == day.id())
            return int(i) + 1;
    return 1;
}

QString CallSheetPDF::timeOfDaySummary(const QList<model::Shot *> &shots)
{
    // Repeats are judged by the text shown, so two stored values that display alike count once.
    // Shown times A, A, B and C give "A / B", and C is never looked at.
    QStringList taken;
    for (const model::Shot *shot : shots) {
        const QString time = foundation::text::trimWhitespace(shot->shootingTime().value_or(QString()));
        if (time.isEmpty())
            continue;
        // In the interface's language, as the editor and the shot table show it.
        const QString shown = model::ShotFieldOptions::displayText(time, model::ShotFieldOptions::Category::shootingTime);
        if (taken.contains(shown))
            continue;
        taken.append(shown);
        if (taken.size() == 2)
            break;
    }
    return pdf::joinedPieces(taken, QStringLiteral(" / "));
}

int CallSheetPDF::noteLineCount(const QString &note)
{
    qint64 lines = 0;
    for (const QString &piece : note.split(u'\n')) {
        const qint64 chars = foundation::text::graphemeCount(piece);
        // Adding 18 before dividing rounds up: 19 characters give 37 / 19 = 1, 20 give 38 / 19 =
        // 2, and an empty piece gives 0, lifted to 1.
        lines += std::max<qint64>(1, (chars + 18) / 19);
        if (lines >= 30)
            break;
    }
    return int(std::clamp<qint64>(lines, 1, 30));
}

QList<model::Shot *> CallSheetPDF::sceneShots(const model::Project &project, const QString &sceneName)
{
    QList<model::Shot *> out;
    const QString match = sceneMatchKey(sceneName);
    for (model::Shot *shot : project.orderedShots()) {
        // Matched by the trimmed scene, as the editor lists them: the same
        // text in either Unicode form is the one scene.
        const QString scene = foundation::text::trimWhitespaceAndNewlines(shot->shootingScene().value_or(QString()));
        // A shot without a scene is never matched, even if the name asked for is empty. The plain
        // comparison comes first and spares building a key when the texts are already equal.
        if (!scene.isEmpty() && (scene == sceneName || sceneMatchKey(scene) == match))
            out.append(shot);
    }
    return out;
}

QList<pdf::Block> CallSheetPDF::makeBlocks(const model::Project &project, const model::ShootDay &day)
{
    struct Group
    {
        QString name;
        QList<model::Shot *> shots;
    };
    QList<Group> groups;
    int shotCount = 0;
    for (const QString &name : day.sceneNames()) {
        // A scene without shots is kept as well: it counts in the header and gets its own card.
        groups.append(Group{name, sceneShots(project, name)});
        shotCount += int(groups.last().shots.size());
    }

    QList<Block> blocks;
    blocks.append(headerBlock(project, day, dayNumber(project, day), int(groups.size()), shotCount));
    blocks.append(infoBlock(day));
    const auto present = [](const std::optional<QString> &s) { return s && !s->isEmpty(); };
    if (present(day.locationName()) || present(day.locationAddress()))
        blocks.append(locationBlock(day));
    if (!groups.isEmpty())
        blocks.append(sectionTitleBlock(L("今日场次")));
    for (int g = 0; g < groups.size(); ++g) {
        const Group &group = groups.at(g);
        const QString summary = timeOfDaySummary(group.shots);
        const int total = int(group.shots.size());
        if (group.shots.isEmpty()) {
            blocks.append(sceneCard(g + 1, group.name, false, summary, 0, {}, 0));
            continue;
        }
        // A scene of 50 shots makes cards from 0, 23 and 46, holding 23, 23 and 4 rows.
        for (int from = 0; from < total; from += rowsPerSceneCard) {
            const QList<model::Shot *> chunk = group.shots.mid(from, rowsPerSceneCard);
            blocks.append(sceneCard(g + 1, group.name, from > 0, summary, total, chunk, from));
        }
    }

    // The room left on the page the crew and notes would join.
    QList<qreal> heights;
    for (const Block &b : blocks)
        heights.append(b.h);
    const qsizetype lastStart = pageStarts(heights).last();
    qreal used = 0;
    for (qsizetype i = lastStart; i < heights.size(); ++i)
        used += heights.at(i) + (i > lastStart ? blockSpacing : 0);
    // One more spacing comes off for the gap before the crew and notes. The result may be small or
    // negative, which crewAndNotesBlocks answers with a block cut for a full page.
    blocks.append(crewAndNotesBlocks(day, pageBudget - used - blockSpacing));
    return blocks;
}

QList<QList<pdf::Block>> CallSheetPDF::pages(const model::Project &project, const model::ShootDay &day)
{
    return paginate(makeBlocks(project, day));
}

bool CallSheetPDF::write(const model::Project &project, const model::ShootDay &day, const QString &path,
                        foundation::FileWriteError *failure)
{
    const QList<QList<Block>> pageList = pages(project, day);
    PdfDocument document(path);
    bool written = document.isOpen();
    if (written) {
        const PageRenderer render = pdfPageRenderer(document);
        const int total = int(pageList.size());
        for (int i = 0; i < total; ++i)
            render(pageSize(), [&](QPainter &p) { drawPage(p, pageList.at(i), i + 1, total); });
        // The answer of close replaces that of isOpen, so a failure after opening is reported as
        // well.
        written = document.close();
    }
    if (!written && failure)
        *failure = document.writeError();
    return written;
}

QString CallSheetPDF::fileName(const model::Project &project, const model::ShootDay &day)
{
    // Made safe after formatting, so that the characters of the project's name are covered too.
    return foundation::text::safeFileName(
        Lf("通告单-%@-%@.pdf", project.name(), text::formatDate(day.dayStart(), QStringLiteral("MMdd"))));
}

} // namespace shootdays::callsheet
