#pragma once

// The theme's colours keyed by the model's values.

#include "model/ShotStatus.h"
#include "ui/theme/MacTheme.h"

#include <QColor>

// The status colour of a shot status (the same in both appearances).
inline QColor statusColor(ShotStatus status)
{
    return MacTheme::statusColor(status.rawValue());
}
