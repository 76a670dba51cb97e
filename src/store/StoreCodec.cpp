/*
 * Converts UUIDs and string lists to the text kept in store columns and reads lists back, each
 * item written as its decimal length in UTF-16 units, a colon and then the item itself, so items
 * may contain colons or digits.
 */
#include "store/StoreCodec.h"

#include "foundation/Text.h"

#include <algorithm>

namespace store {

namespace codec {

QString uuidText(const QUuid &id)
{
    return foundation::text::uuidText(id);
}

QString encodeList(const QStringList &list)
{
    // Written in one allocation: a shot's tags and images are encoded for
    // every row a listing stages.
    auto digits = [](qsizetype n) {
        int d = 1;
        for (; n >= 10; n /= 10)
            ++d;
        return d;
    };
    qsizetype length = 0;
    for (const QString &item : list)
        length += digits(item.size()) + 1 + item.size();
    // Only an empty list totals zero: an empty item still takes two units ("0:"), so a list
    // holding one empty text reads back as such.
    if (length == 0)
        return QString();
    QString out(length, Qt::Uninitialized);
    char16_t *at = reinterpret_cast<char16_t *>(out.data());
    for (const QString &item : list) {
        const int d = digits(item.size());
        qsizetype n = item.size();
        // Digits are filled from the right: for 12 units, at[1] gets '2', then at[0] gets '1'.
        for (int i = d - 1; i >= 0; --i, n /= 10)
            at[i] = char16_t(u'0' + n % 10);
        at += d;
        *at++ = u':';
        std::copy_n(reinterpret_cast<const char16_t *>(item.constData()), item.size(), at);
        at += item.size();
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
        // After the colon n - i - 1 units remain. In "5:ab" that is 4 - 1 - 1 = 2, less than 5, so
        // reading stops.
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
