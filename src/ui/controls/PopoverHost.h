#pragma once

// Shows a control's panel (date calendar, time columns) as a popover below its
// anchor, leading-aligned. The popover closes itself on an outside click or
// Escape and then calls onDismiss; close() closes it without calling it.

#include <QObject>
#include <functional>

class QWidget;

namespace popoverhost {

QObject *show(QWidget *anchor, QWidget *content, std::function<void()> onDismiss);
void close(QObject *popover);

} // namespace popoverhost
