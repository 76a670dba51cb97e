#pragma once

// The client review sheet opened from the share sheet's "客户审阅" row. The
// share sheet and the review sheet know nothing of each other; the
// application installs the review sheet as the share sheet's factory.

#include <functional>

class QWidget;
namespace model { class Project; }

namespace app {

// What the share sheet builds for its "客户审阅" row.
std::function<QWidget *(model::Project *)> clientReviewSheetFactory();

// Hands clientReviewSheetFactory() to the share sheet (once, at start).
void installClientReview();

} // namespace app
