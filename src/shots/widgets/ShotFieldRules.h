#pragma once

#include "model/ShotFieldOptions.h"
#include "ui/controls/ComboField.h"

namespace shots {

// The combo-field rules of a shot field with presets; only the focal length
// has a normal form.
ui::ComboFieldRules shotFieldRules(model::ShotFieldOptions::Category category);

} // namespace shots
