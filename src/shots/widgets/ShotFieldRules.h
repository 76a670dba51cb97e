#pragma once

#include "model/ShotFieldOptions.h"
#include "ui/controls/MacComboField.h"

// The combo-field rules of a shot field with presets; only the focal length
// has a normal form.
ComboFieldRules shotFieldRules(ShotFieldOptions::Category category);
