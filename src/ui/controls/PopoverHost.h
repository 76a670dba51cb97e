#pragma once

// Shows a control's panel (date calendar, time columns, colour swatches) in
// the shared popover beside its anchor, leading-aligned. The popover closes
// itself on an outside click or Escape and then calls onDismiss; close()
// closes it without calling it.

#include <QObject>
#include <functional>

class QWidget;

namespace ui {

namespace popoverhost {

enum class Edge { Below, Above };

QObject *show(QWidget *anchor, QWidget *content, std::function<void()> onDismiss, Edge edge = Edge::Below);
void close(QObject *popover);

} // namespace popoverhost

} // namespace ui
