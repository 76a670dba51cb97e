#pragma once

// Identifier and text helpers shared by every layer.
//
// Ids: the canonical text of a UUID is upper-case and hyphenated without
// braces ("6F9619FF-8B86-D011-B42D-00C04FC964FF"); requests that want lower
// case use uuidLower(); ids are always compared case-insensitively.
//
// Trimming follows two white-space sets:
//   - trimWhitespace():            Unicode Zs (space separators) and TAB
//   - trimWhitespaceAndNewlines(): the above plus every line break (LF, VT,
//     FF, CR, NEL, LS, PS); this is what QString::trimmed() removes as well.

#include <QString>
#include <QStringView>
#include <QUuid>
#include <optional>

namespace foundation {

namespace text {

// ---- UUIDs -------------------------------------------------------------

// Canonical upper-case text of a UUID (the nil UUID gives its zeros).
QString uuidText(const QUuid &id);
// Lower-case canonical text, for requests that send ids in lower case.
QString uuidLower(const QUuid &id);
// Upper-case canonical text of a new random UUID.
QString newUuidText();
// Parses the hyphenated 8-4-4-4-12 form in any letter case; no braces, no
// white space, nothing around it.
std::optional<QUuid> parseUuid(QStringView s);
std::optional<QUuid> parseUuid(QLatin1StringView s);
bool isUuid(QStringView s);
// Canonical upper-case text of an id text, or the text unchanged when it is
// not a UUID.
QString canonicalUuid(const QString &s);
// Case-insensitive id comparison (ASCII folding; ids are hex and hyphens).
bool sameId(QStringView a, QStringView b);

// ---- white space ---------------------------------------------------------

bool isWhitespace(char32_t c);            // Zs or TAB
bool isWhitespaceOrNewline(char32_t c);   // Zs, TAB, LF..CR, NEL, LS, PS
QString trimWhitespace(const QString &s);
QString trimWhitespaceAndNewlines(const QString &s);
// trimWhitespaceAndNewlines(), none for no text or when nothing is left.
std::optional<QString> trimmedOrNone(const std::optional<QString> &s);
// True when the text is empty after trimWhitespaceAndNewlines().
bool isBlank(QStringView s);
// A text shown on one line (a name pasted from a spreadsheet cell, say):
// each line break (LF, VT, FF, CR, NEL, LS, PS; "\r\n" counts once) reads
// as a space.
QString oneLine(const QString &s);
// A text laid out with QTextLayout, which breaks lines only at a line
// separator: each line break ("\n", "\r\n", "\r") becomes one.
QString withLineSeparators(const QString &s);

// ---- digits ---------------------------------------------------------------

// The decimal digits of `s`, in order, as ASCII 0-9: decimal digits of other
// scripts (full-width ones, say) become their ASCII digit; everything else,
// other numeric characters included, is dropped.
QString asciiDigits(const QString &s);

// ---- graphemes and normal forms -------------------------------------------

// Number of user-perceived characters (extended grapheme clusters).
qsizetype graphemeCount(const QString &s);
// The first n grapheme clusters (the whole text when it has fewer).
QString graphemePrefix(const QString &s, qsizetype n);
// The longest prefix of whole grapheme clusters with at most n clusters and
// at most maxCodePoints code points.
QString graphemePrefix(const QString &s, qsizetype n, qsizetype maxCodePoints);
// The first n grapheme clusters followed by "…" when the text is longer;
// the text itself otherwise.
QString excerpt(const QString &s, qsizetype n);
// Unicode normal form C.
QString nfc(const QString &s);

// A name made safe as a file name for every export: "/", "\\", NUL and
// control characters (C0, DEL, C1) become "_", and leading dots are dropped
// (no hidden or relative names); a name longer than a file system takes
// (255 bytes of UTF-8) loses the end of its stem, whole characters at a
// time, and keeps its extension; nothing else changes.
QString safeFileName(const QString &name);

} // namespace text

} // namespace foundation
