#pragma once

// The rules every part of the application applies to tag text: typing,
// importing, storing, sending, comparing, ranking and suggesting tags.
//
// A tag is compared without regard to case: its key is the Unicode default
// (locale-independent) lower-case form in normal form C, so a precomposed
// letter and its decomposed form are the same tag.
//
// A normalised tag has no white space at either end, one U+0020 space for
// every run of white space or line breaks between words, and at most
// maxTagLength user-perceived characters (and ten code points for each,
// model::textlimits::codePointsPerCharacter). Normalising is idempotent: a cut
// that falls right after a joining space drops that space too, so a
// normalised tag normalises to itself.
//
// A stored tag list holds at most maxStoredTags normalised, non-empty tags,
// no two the same tag (the first spelling met stays).
//
// All functions are pure and may run on any thread (tagsByUsage reads shots,
// so it runs where the store is used).

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace model { class Shot; }

namespace cloudsync {

inline constexpr int maxTagLength = 24;
inline constexpr int maxStoredTags = 10;

// The six characters that separate tags in typed or imported text:
// "," "，" "、" ";" "；" and the line feed. A carriage return is white space.
const QSet<QChar> &tagSeparators();
bool isTagSeparator(QChar c);

// Comparison key of a tag: lower case, normal form C. Not normalised.
QString tagKey(const QString &tag);

QString normalizeTag(const QString &text);
// Splits at the separators; normalised, non-empty tags in text order,
// duplicates kept, no limit.
QStringList parseTagText(const QString &text);
// The stored form of a tag list (see above).
QStringList normalizeTags(const QStringList &tags);
// True when some element equals the tag ignoring case (neither normalised).
bool containsTagIgnoringCase(const QStringList &tags, const QString &tag);
// The distinct tags of the shots (first spelling met), most used first;
// equal counts in the interface locale's order (case-insensitive, digit runs
// by value), then in the order first met.
QStringList tagsByUsage(const QList<model::Shot *> &shots);
// The candidates of the first, then the second list that are not excluded,
// not taken already (ignoring case) and contain the normalised query
// (ignoring case; a blank query matches every candidate), in their own
// spelling.
QStringList filterTagSuggestions(const QStringList &first, const QStringList &second,
                                 const QStringList &excluded, const QString &query);
// "+added / −removed" (U+2212), or the new tags joined with "、" when only
// case or order changed.
QString tagChangeSummary(const QStringList &oldTags, const QStringList &newTags);

} // namespace cloudsync
