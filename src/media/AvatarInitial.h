#pragma once

// The initial shown on an avatar disc while there is no picture: the first
// user-perceived character (a whole grapheme cluster: an emoji or a letter
// with its combining marks stays whole) of the name trimmed of white space
// and line breaks, upper-cased with the full case mapping ("ß" gives "SS");
// "?" for a blank name. Shown verbatim, never looked up for translation.

#include <QString>

namespace media {

QString avatarInitial(const QString &name);

// The first grapheme cluster of the name as it is (no trimming, no case
// change); empty for an empty name. The member rows of a project draw this.
QString firstCharacter(const QString &name);

} // namespace media
