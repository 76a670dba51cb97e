#pragma once

// Small pieces the board and card widgets share (and the workspace above
// them): the symbols they need beyond the theme's table, menu rows as theme
// menu entries, and fonts in points.

#include "shots/board/MenuRow.h"

#include <QFont>
#include <QList>

#include <functional>

namespace media { class ImageLightbox; }
namespace model { class Shot; }
namespace ui { struct MenuEntry; }

namespace shots::board {

// Registers "checklist" and "arrow.down.to.line" when the theme lacks them.
void ensureBoardSymbols();

QList<ui::MenuEntry> toMenuEntries(const QList<MenuRow> &rows);

// The interface font at a size in points (fractions kept), weight, tracking.
QFont boardFont(double points, QFont::Weight weight = QFont::Normal, double tracking = 0);

// The lightbox on a shot's reference images, titled with its number, opened
// at `start`. It keeps following the shot's images while it shows (another
// member removes or replaces one, an undo brings one back).
media::ImageLightbox *shotLightbox(model::Shot *shot, std::function<void()> onClose, int start);

} // namespace shots::board
