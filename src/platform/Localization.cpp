/*
 * Passes text keys through unchanged and fills placeholders from a list of values.
 */
#include "platform/Localization.h"

// Interim: shows every key as written until the lookup tables are wired in.
QString L(const char *zhKey) { return QString::fromUtf8(zhKey); }
QString L(const QString &zhKey) { return zhKey; }

// Both placeholder kinds draw on the same list, left to right. Once it runs out they become empty
// text, and inserted text is not scanned again.
QString fillPlaceholders(const QString &format, const QVariantList &values)
{
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        if (format.at(i) == u'%' && format.mid(i, 2) == QLatin1String("%@")) {
            out += next < values.size() ? values.at(next++).toString() : QString();
            i += 1;
        } else if (format.at(i) == u'%' && format.mid(i, 4) == QLatin1String("%lld")) {
            out += next < values.size() ? QString::number(values.at(next++).toLongLong()) : QString();
            i += 3;
        } else {
            out += format.at(i);
        }
    }
    return out;
}
