/*
 * Lets Qt's own markup test decide whether tooltip text needs escaping.
 */
#include "ui/theme/PlainText.h"

#include <QTextDocument>

namespace ui {

QString plainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text;
}

} // namespace ui
