#pragma once

// The shooting-plan PDF as the share sheet delivers it: the name it
// suggests, and the export into the place the user chose (the project's
// saved scene order, the PDF written to a private scratch folder and removed
// from it once the chosen file is replaced atomically).

#include "export/SaveFile.h"

#include <QString>

namespace foundation { class Settings; }
namespace model { class Project; }

namespace exporting {

// "<project>-拍摄计划.pdf" in the interface language, made safe as a file name.
QString suggestedPlanPdfName(const model::Project *project);
// Not ok when the PDF could not be made or the chosen file not written (an
// older file there is then left as it was); its failure then says why the
// file could not be written, if that was it.
WriteResult savePlanPdf(const model::Project *project, const QString &destination,
                        foundation::Settings *settings = nullptr);

} // namespace exporting
