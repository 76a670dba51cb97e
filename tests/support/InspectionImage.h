#pragma once

// The quality argument of QImage::save() / QPixmap::save() for the pictures
// tests write for people to look at (testsupport::outputDir()): zlib's
// fastest level (a quality from 80 to 89 gives level 1). A run writes some
// five hundred of them; at the default level their compression took about an
// eighth of the processor time of the whole run, at level 1 about half of
// that, and the files are some 15 % larger.

namespace testsupport {

inline constexpr int inspectionPngQuality = 80;

} // namespace testsupport
