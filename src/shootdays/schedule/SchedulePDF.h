#pragma once

// The shooting-plan PDF: the project's key facts, a summary card of four
// figures, the order heading and every scene of the schedule as a card that
// lists its shots, on A4 pages split by fixed block heights (the call
// sheet's page routine and page frame).
//
//   const auto file = SchedulePDF::exportFile(project, loadSceneOrder(project->remoteId()));
//   if (!file) ... "拍摄计划 PDF 生成失败，请重试"
//   copy(file->path(), destination);   // the file and its folder go with `file`
//
// The file is written to a private scratch folder of its own (owner only,
// foundation::ScratchFile), under "<project>-拍摄计划.pdf" made safe as a file
// name, and removed with it once handed on. Main thread, synchronous.

#include "foundation/FileWrite.h"
#include "foundation/ScratchFile.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace model { class Project; class Shot; }

namespace shootdays::schedule {

class SchedulePDF
{
public:
    // The finished file in its scratch folder (both removed when the handle
    // goes), or none when it could not be written (`failure`, when given,
    // says why the file could not be written, if that was it).
    static std::optional<foundation::ScratchFile> exportFile(const model::Project *project,
                                                             const QStringList &sceneOrder,
                                                             foundation::FileWriteError *failure = nullptr);
    // The same into a given file (tests, the benchmark); `now` is the export
    // time the title block shows.
    static bool write(const model::Project *project, const QStringList &sceneOrder, const QString &filePath,
                      const QDateTime &now = QDateTime::currentDateTime(),
                      foundation::FileWriteError *failure = nullptr);

    // "<name>-拍摄计划.pdf" in the interface language, made safe as a file name.
    static QString fileName(const model::Project *project);

    // ---- the layout, for tests
    static constexpr int rowsPerBlock = 23;
    struct BlockInfo
    {
        enum class Kind { title, summary, heading, scene };
        Kind kind;
        qreal h = 0;
        int sceneNumber = 0;   // scene blocks: 0 for the group without a scene and continuations
        bool continuation = false;
        int firstRow = 0;      // scene blocks: the section row the block starts at
        int rows = 0;
    };
    // The blocks of a project's document, in order.
    static QList<BlockInfo> blocks(const model::Project *project, const QStringList &sceneOrder);
    // The group duration text of a scene card ("%lld 镜 · %@" / "%lld 镜 · 时长未填").
    static QString groupDurationText(int shots, bool hasScene, double totalDuration, bool hasMissingDuration);
    // The summary's duration: "—" when nothing is above 0.
    static QString summaryDurationText(double totalDuration, bool hasMissingDuration);
    // "16:9", "9:16", "1:1", "4:5", "3:4", "4:3", "1.85:1", "2.39:1".
    static QString aspectText(const QString &orientationRawValue);
    // size · movement · focal length, the values that are more than spaces and tabs.
    static QString shotMetaText(const model::Shot *shot);
    // Whole seconds cut toward zero and "s"; "—" without a duration (or one
    // that is not finite or beyond the range).
    static QString shotDurationText(std::optional<double> seconds);
};

} // namespace shootdays::schedule
