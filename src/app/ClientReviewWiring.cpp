#include "app/ClientReviewWiring.h"

#include "export/widgets/ShareSheet.h"
#include "review/widgets/ClientReviewSheet.h"

#include <utility>

namespace app {

namespace {

// The share sheet takes its factory through ShareSheet::setReviewSheetFactory;
// a share sheet without that entry point has no review row to serve.
template <typename Sheet>
auto installReviewFactory(int) -> decltype(Sheet::setReviewSheetFactory(clientReviewSheetFactory()), void())
{
    Sheet::setReviewSheetFactory(clientReviewSheetFactory());
}

template <typename Sheet>
void installReviewFactory(long)
{
}

} // namespace

std::function<QWidget *(model::Project *)> clientReviewSheetFactory()
{
    return [](model::Project *project) { return review::makeClientReviewSheet(project); };
}

void installClientReview()
{
    installReviewFactory<exporting::ShareSheet>(0);
}

} // namespace app
