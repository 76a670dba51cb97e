#pragma once

// Pictures tests write for people to look at, under testsupport::outputDir().
// They are saved at zlib's fastest level (a quality from 80 to 89 gives
// level 1): a run writes some five hundred of them; at the default level
// their compression took about an eighth of the processor time of the whole
// run, at level 1 about half of that, and the files are some 15 % larger.

#include "support/TestSupport.h"

#include <QImage>
#include <QPixmap>
#include <QString>

namespace testsupport {

inline constexpr int inspectionPngQuality = 80;

// Saves `picture` as outputDir() + `suffix` (which starts with the "/").
inline bool saveInspection(const QImage &picture, const QString &suffix)
{
    return picture.save(outputDir() + suffix, nullptr, inspectionPngQuality);
}
inline bool saveInspection(const QPixmap &picture, const QString &suffix)
{
    return picture.save(outputDir() + suffix, nullptr, inspectionPngQuality);
}

} // namespace testsupport
