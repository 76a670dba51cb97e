#pragma once

// Text lookup. The key of every user-visible text is its Simplified Chinese
// wording; Traditional Chinese and English come from the tables under
// translations/ (compiled to :/i18n/<lang>/<area>.qm). A key missing from a
// table shows as written, and Simplified Chinese needs no table at all.
//
//   L("镜头")                      -> looked-up text in the current language
//   Lf("镜头 %@ 尚未同步：", n)     -> looked-up, then "%@" / "%lld" filled in order
//
// The language is LanguagePreferences::shared().selection() resolved against
// the system's preferred languages (backend/LanguagePreferences.h). When it
// changes, LanguagePreferences emits languageChanged() and every widget gets
// QEvent::LanguageChange, so open windows re-translate.
// Lookups are thread-safe.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

// Every library compiles with KORVANA_TEXT_AREA naming its text areas
// ("workspace", or several separated by spaces): a lookup tries the tables of
// those areas first, then every other area, so two screens may translate one
// source text differently. Code outside a library looks through all areas.
#ifndef KORVANA_TEXT_AREA
#define KORVANA_TEXT_AREA ""
#endif

namespace foundation {

// Looks a key up for the given areas in the current language.
QString lookupText(const char *areas, const char *zhKey);
QString lookupText(const char *areas, const QString &zhKey);

// Fills "%@" (text), "%lld" / "%ld" / "%d" (whole number) and "%lf" (a
// fraction with six decimals, as printf writes it) placeholders in order; "%1$@" style positions are honoured; "%%" gives "%".
QString fillPlaceholders(const QString &format, const QVariantList &values);

namespace localization::detail {
inline QVariant placeholderValue(const char *s) { return QString::fromUtf8(s); }
inline QVariant placeholderValue(const QString &s) { return s; }
template <typename T>
QVariant placeholderValue(const T &v) { return QVariant::fromValue(v); }
} // namespace localization::detail

// L and Lf have internal linkage, so that each library looks up in its own
// text area.
namespace {

inline QString L(const char *zhKey) { return lookupText(KORVANA_TEXT_AREA, zhKey); }
inline QString L(const QString &zhKey) { return lookupText(KORVANA_TEXT_AREA, zhKey); }

template <typename... Args>
QString Lf(const char *zhKey, const Args &...args)
{
    return fillPlaceholders(L(zhKey), QVariantList{localization::detail::placeholderValue(args)...});
}

template <typename... Args>
QString Lf(const QString &zhKey, const Args &...args)
{
    return fillPlaceholders(L(zhKey), QVariantList{localization::detail::placeholderValue(args)...});
}

} // namespace

namespace localization {

// The current language code: "zh-Hans", "zh-Hant" or "en" (cached per
// selection and preferred-language list).
QString resolvedCode();

// Looks a key up in the table of one language code, whatever the current
// language is ("zh-Hans" and codes without a table give the key).
QString lookupTextIn(const char *areas, const QString &code, const QString &zhKey);
namespace {
inline QString lookupIn(const QString &code, const QString &zhKey)
{
    return lookupTextIn(KORVANA_TEXT_AREA, code, zhKey);
}
} // namespace
// True when the code has a table with at least one loaded file.
bool hasTable(const QString &code);

// The locale that goes with a code (zh-Hans -> zh_CN, zh-Hant -> zh_TW, en -> en_US).
QLocale localeFor(const QString &code);
QLocale currentLocale();

// Resource folder searched for a code's tables (default ":/i18n"); each
// language is a subfolder named by the code with "_" for "-" ("zh_Hant").
// Changing it drops the loaded tables (tests).
void setTableRoot(const QString &root);

} // namespace localization

// Date formatting in the interface language (local calendar and time zone).
enum class DateStyle { Omitted, Numeric, Abbreviated, Long, Complete };
enum class TimeStyle { Omitted, Shortened, Standard, Complete };
QString formattedInAppLanguage(const QDateTime &date, DateStyle dateStyle, TimeStyle timeStyle);

} // namespace foundation
