#include "store/StoreCodec.h"

#include "foundation/Text.h"

namespace store {

namespace codec {

QString uuidText(const QUuid &id)
{
    return foundation::text::uuidText(id);
}

QString encodeList(const QStringList &list)
{
    QString out;
    for (const QString &item : list) {
        out += QString::number(item.size());
        out += QLatin1Char(':');
        out += item;
    }
    return out;
}

QStringList decodeList(const QString &text)
{
    QStringList out;
    const qsizetype n = text.size();
    const QChar *data = text.constData();
    qsizetype i = 0;
    while (i < n) {
        qsizetype len = 0;
        bool digits = false;
        while (i < n && data[i] >= u'0' && data[i] <= u'9') {
            len = len * 10 + (data[i].unicode() - u'0');
            ++i;
            digits = true;
        }
        if (!digits || i >= n || data[i] != u':' || len > n - i - 1)
            break; // damaged text: keep what was read
        ++i;
        out.append(QString(data + i, len));
        i += len;
    }
    return out;
}

} // namespace codec

} // namespace store
