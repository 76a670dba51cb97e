#pragma once

// The longest texts the backend stores, in characters, for the fields that
// write them. The backend refuses a longer value (it counts code points; a
// field counts UTF-16 code units, never fewer), so every field that writes
// one of these texts keeps within its limit and says so when a paste or a
// typed character would go past it. The limits lie far beyond what anybody
// types. Limits counted as the user sees characters (a tag's 24, a custom
// column's or an option's 20, a table title's 20, a review title's 100) stay
// with the rules that cut those texts.

#include <QString>

namespace model::textlimits {

// Names: a project, its client, a team, a display name or nickname, a role
// label, a person on a call sheet, a shot number.
inline constexpr int name = 200;
// One-line texts of a shoot day: the location's name and address, the
// weather note.
inline constexpr int line = 1000;
// A shot's texts (content, dialogue, notes, the five short fields, custom
// values), a shoot day's note, a scene name.
inline constexpr int text = 10000;
// A comment on a shot.
inline constexpr int comment = 5000;
// The reason given when reporting a comment.
inline constexpr int reportReason = 500;

// A text limited in characters as the user sees them (grapheme clusters:
// a tag's 24, a custom column's, an option's and a table title's 20) has at
// most this many code points per such character besides, on the backend as
// here: no character a person types is made of more (the longest emoji
// sequences have ten), so only a pasted text of many joined marks is cut
// further.
inline constexpr int codePointsPerCharacter = 10;

// The text cut to at most `limit` UTF-16 code units, never in the middle of
// a character; for texts the application makes itself (a default name from
// a file name), not for what the user typed.
inline QString within(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    QString cut = text.left(limit);
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

} // namespace model::textlimits
