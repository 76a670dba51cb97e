/*
 * Bundles the presets and text conversions of one shot field category into the rule set that a
 * combo field works with.
 */
#include "shots/widgets/ShotFieldRules.h"

using namespace ui;
using namespace model;

namespace shots {

ComboFieldRules shotFieldRules(ShotFieldOptions::Category category)
{
    ComboFieldRules r;
    r.categoryPresets = ShotFieldOptions::presets(category);
    // The category is captured by value, because the callbacks outlive this call.
    r.displayText = [category](const QString &v) { return ShotFieldOptions::displayText(v, category); };
    r.storedValue = [category](const QString &t) { return ShotFieldOptions::storedValue(t, category); };
    if (category == ShotFieldOptions::Category::focalLength)
        r.normalize = [](const QString &t) { return ShotFieldOptions::normalizedFocalLength(t); };
    return r;
}

} // namespace shots
