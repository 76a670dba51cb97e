#pragma once

// The text layer of the PDFs the application writes: what copying,
// searching and text extraction read from the pages.
//
// Qt's PDF writer tells, for every glyph of an embedded font, which text it
// stands for by a reverse map of the font: the lowest code point the font
// maps to that glyph. CJK fonts draw a Kangxi or supplementary radical with
// the glyph of its ideograph (⽇ U+2F47 and 日, ⻚ U+2EDA and 页), some
// common ideographs with the glyph of a rare one (胶 and 㬵), and Qt maps a
// tab to the space glyph, so the extracted text of "第二页" read "第⼆⻚" and
// spaces came back as tabs. Besides, Qt spoils the map of a font that needs
// more than a hundred ranges (stale bytes at the start of every later
// block). Once a document is complete, its fonts' maps are read back and
// written anew, every glyph named by the preferred code point the font
// itself maps to that glyph (an ordinary character rather than a rare
// ideograph, a radical, a stroke or a control character; the full-width
// forms of Chinese input first), looked up in the installed font file
// (found by its PostScript name through fontconfig). Ligatures are not
// formed in the first place (pdf::font()).
//
// A glyph that a document uses for both a radical and its ideograph can
// only have one text; it reads as the ideograph. Two ordinary characters
// that a font draws alike (❶ and ➊) read as the lower one, as before.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace shootdays::pdf {

// Code points that only stand in for another: control characters, CJK
// radicals (U+2E80–U+2FDF), CJK strokes (U+31C0–U+31EF), the Hangzhou
// numerals 〸 〹 〺, Latin ligatures and other presentation forms
// (U+FB00–U+FB4F), characters with a singleton canonical decomposition
// (〈 U+2329, Ω U+2126, the CJK compatibility ideographs).
bool isStandInCodePoint(char32_t c);

// The character map (code point -> glyph) of one font face.
class FontCharacterMap
{
public:
    // The installed face with that PostScript name (cached); none when no
    // such face is installed or its map cannot be read.
    static std::shared_ptr<const FontCharacterMap> forPostScriptName(const QByteArray &name);
    // The map of face `faceIndex` of a font file (TrueType, OpenType or a
    // collection of them); none when it cannot be read.
    static std::shared_ptr<const FontCharacterMap> fromFile(const QString &path, int faceIndex);

    // The glyph of a code point as Qt's font engine finds it (a tab and a
    // no-break space without glyphs of their own take the space's); 0: none.
    quint32 glyph(char32_t c) const;
    // The code point to name the glyph of `c` by: among the code points the
    // face maps to that glyph, a full-width form of Chinese input before
    // another ordinary character before a rare ideograph (CJK extensions,
    // compatibility ideographs) before a stand-in; `c` itself unless
    // another is of a better kind.
    char32_t preferredCodePoint(char32_t c) const;

private:
    std::vector<std::pair<char32_t, quint32>> m_map; // sorted by code point
    std::vector<char32_t> m_names;                    // glyph -> its best code point
};

// The tail of a PDF written by Qt, from byte `offset` of the document on
// (at least the embedded fonts, the cross-reference table and the
// trailer), with every font's text map corrected as described above and the
// cross-reference table moved along. A tail that needs no change, or that
// cannot be read as expected, comes back unchanged.
QByteArray correctedTextLayer(const QByteArray &tail, qint64 offset);

} // namespace shootdays::pdf
