/*
 * Both functions cut one grapheme cluster from a name; avatarInitial trims first, so " ann" gives
 * "A" where firstCharacter gives the space.
 */
#include "media/AvatarInitial.h"

#include "foundation/Text.h"

namespace media {

QString avatarInitial(const QString &name)
{
    const QString trimmed = foundation::text::trimWhitespaceAndNewlines(name);
    if (trimmed.isEmpty())
        return QStringLiteral("?");
    return foundation::text::graphemePrefix(trimmed, 1).toUpper();
}

QString firstCharacter(const QString &name)
{
    return foundation::text::graphemePrefix(name, 1);
}

} // namespace media
