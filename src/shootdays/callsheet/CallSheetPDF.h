#pragma once

// The call sheet of one shoot day as an A4 PDF: a column of blocks (header,
// info card, location card, "今日场次" and the scene cards, crew and notes)
// with fixed heights, filled greedily onto pages, every page with its footer.
//
//   const QString name = CallSheetPDF::fileName(*project, *day);  // "通告单-新品TVC-0621.pdf", made safe
//   if (!CallSheetPDF::write(*project, *day, path)) report();
//
// Scene cards hold at most 23 shot rows; a longer scene goes on in cards
// marked "（续）". The crew and the notes stand side by side in one block as
// tall as the taller of the two (never less than the layout's estimate); a
// block that would be taller than a page is cut into several, so every
// person and every line of the note lands inside a page, above its footer.
//
// Every text is in the interface language. Main thread (fonts).

#include "shootdays/PdfPages.h"

#include <QList>
#include <QString>

namespace foundation { struct FileWriteError; }
namespace model { class Project; class ShootDay; class Shot; }

namespace shootdays::callsheet {

class CallSheetPDF
{
public:
    // Layout constants of the blocks (points).
    static constexpr qreal headerHeight = 80;
    static constexpr qreal infoHeight = 66;
    static constexpr qreal locationHeight = 58;
    static constexpr qreal sectionTitleHeight = 16;
    static constexpr int rowsPerSceneCard = 23;
    static constexpr qreal crewWidthBeside = 284.35;
    static constexpr qreal notesWidthBeside = 232.65;

    // The blocks of the day, in order.
    static QList<pdf::Block> makeBlocks(const model::Project &project, const model::ShootDay &day);
    // The pages the blocks fill.
    static QList<QList<pdf::Block>> pages(const model::Project &project, const model::ShootDay &day);
    // Writes the document; false when the file could not be created or
    // written completely (nothing is left behind then; `failure`, when
    // given, says why the file could not be written, if it could not).
    static bool write(const model::Project &project, const model::ShootDay &day, const QString &path,
                      foundation::FileWriteError *failure = nullptr);
    // "通告单-<project>-<MMdd>.pdf" in the interface language, made safe as
    // a file name.
    static QString fileName(const model::Project &project, const model::ShootDay &day);

    // 1 + the day's place among the project's days by dayOrder (1 when it
    // is not among them).
    static int dayNumber(const model::Project &project, const model::ShootDay &day);
    // The first two distinct times of day of the shots, joined by " / ".
    static QString timeOfDaySummary(const QList<model::Shot *> &shots);
    // The estimated printed lines of a note: each "\n"-piece counts
    // max(1, ceil(characters / 19)); the sum, from 1 to 30.
    static int noteLineCount(const QString &note);
    // The shots of the project whose trimmed scene is the name (in either
    // Unicode form), in order.
    static QList<model::Shot *> sceneShots(const model::Project &project, const QString &sceneName);
};

} // namespace shootdays::callsheet
