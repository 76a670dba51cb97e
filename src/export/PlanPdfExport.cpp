#include "export/PlanPdfExport.h"

#include "export/SaveFile.h"
#include "model/Project.h"
#include "shootdays/ScheduleGroups.h"
#include "shootdays/schedule/SchedulePDF.h"

namespace exporting {

QString suggestedPlanPdfName(const model::Project *project)
{
    return shootdays::schedule::SchedulePDF::fileName(project);
}

WriteResult savePlanPdf(const model::Project *project, const QString &destination, foundation::Settings *settings)
{
    WriteResult result;
    if (!project)
        return result;
    const QStringList order = shootdays::loadSceneOrder(project->remoteId(), settings);
    // The rendered copy is removed, with its private folder, as soon as it
    // is handed on (whether the copy succeeds or not).
    const auto file = shootdays::schedule::SchedulePDF::exportFile(project, order, &result.failure);
    if (file)
        result.ok = saveExportedFile(file->path(), destination, &result.failure);
    if (result.failure.failed())
        result.error = result.failure.message();
    return result;
}

} // namespace exporting
