#pragma once

// A scroll area that draws no background of its own: what lies behind it (a
// sheet's card, a panel, a page) shows through the area, its viewport and
// the widget it scrolls, in either appearance.
//
//   auto *area = new QScrollArea;
//   area->setWidget(content);
//   ui::clearScrollBackground(area);   // a widget set later is cleared too
//
// No style sheet is involved: a style sheet on a container restyles every
// widget below it, and Qt's built-in rules then paint the fields and lists
// inside with the application palette (the system's light one) instead of
// the theme's.

class QScrollArea;

namespace ui {

void clearScrollBackground(QScrollArea *area);

} // namespace ui
