#include "app/ClientReviewWiring.h"

#include "export/widgets/ShareSheet.h"
#include "review/widgets/ClientReviewSheet.h"

#include <utility>

namespace app {

std::function<QWidget *(model::Project *)> clientReviewSheetFactory()
{
    return [](model::Project *project) { return review::makeClientReviewSheet(project); };
}

void installClientReview()
{
    // The share sheet's "客户审阅" row opens the review sheet.
    exporting::ShareSheet::setReviewSheetFactory(clientReviewSheetFactory());
}

} // namespace app
