#pragma once

// The theme's colours keyed by the model's values.

#include "model/ShotStatus.h"
#include "ui/theme/Theme.h"

#include <QColor>

namespace shots {

// The status colour of a shot status (the same in both appearances).
inline QColor statusColor(model::ShotStatus status)
{
    return ui::Theme::statusColor(status.rawValue());
}

} // namespace shots
