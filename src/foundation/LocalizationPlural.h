#pragma once

// Texts with a count in them, in the grammatical form that goes with the
// count: English "1 shot" but "3 shots"; Chinese has one form for every
// count.
//
//   Ln("%lld 个镜头", n)                          -> "1 shot", "0 shots", "3 shots"
//   Ln("%@ · %lld 个镜头", n, typeLabel, n)       -> the count picks the form,
//                                                   the values fill the text in order
//
// The forms come from the tables' numerus messages (Qt Linguist's
// <message numerus="yes"> with one <numerusform> per form of the language;
// the placeholders stay "%lld" / "%@", as in every other text). A table entry
// that is a plain message answers a counted lookup with its one translation,
// so a language without plural forms (Chinese) keeps plain entries.
// A plain L()/Lf() lookup of a numerus message gets its first form: every
// caller of a counted text goes through Ln().

#include "foundation/Localization.h"

namespace foundation {

// Looks a key up for the given areas in the current language, in the form
// the count `n` asks for.
QString lookupCountedText(const char *areas, const char *zhKey, qint64 n);

namespace {

// The count alone fills the text.
inline QString Ln(const char *zhKey, qint64 n)
{
    return fillPlaceholders(lookupCountedText(KORVANA_TEXT_AREA, zhKey, n), QVariantList{n});
}

// The count picks the form; the values fill the text in order (the count
// among them, where the text shows it).
template <typename... Args>
QString Ln(const char *zhKey, qint64 n, const Args &...values)
{
    return fillPlaceholders(lookupCountedText(KORVANA_TEXT_AREA, zhKey, n),
                            QVariantList{localization::detail::placeholderValue(values)...});
}

} // namespace

} // namespace foundation
