#pragma once

// Text lookup. The key of every user-visible text is its Simplified Chinese
// wording; Traditional Chinese and English come from the tables under
// translations/. A key missing from a table shows as written.
//
//   L("镜头")                      -> looked-up text in the current language
//   Lf("镜头 %@ 尚未同步：", n)     -> looked-up, then "%@" / "%lld" filled in order

#include <QString>
#include <QStringList>
#include <QVariant>

QString L(const char *zhKey);
QString L(const QString &zhKey);

// Fills "%@" (text) and "%lld" (whole number) placeholders in order.
QString fillPlaceholders(const QString &format, const QVariantList &values);

template <typename... Args>
QString Lf(const char *zhKey, const Args &...args)
{
    return fillPlaceholders(L(zhKey), QVariantList{QVariant::fromValue(args)...});
}
