#pragma once

// Reading back the text of the PDFs the application writes, and the table
// of texts every PDF test draws: Chinese characters that CJK fonts share
// with radicals (页 广 户 日 月 目 面 角 门 木 二 行 手 …), common ideographs
// that share a glyph with a rare one (胶), and Latin words that fonts set
// with ligatures (ff, fi, ffi), in Simplified and Traditional Chinese,
// English and mixed.

#include <QList>
#include <QString>
#include <QStringList>

namespace testsupport {

// The text of a PDF as pdftotext reads it in drawing order (-raw), or
// "<pdftotext failed>".
QString pdfText(const QString &path, const QStringList &options = {});

// A copy of a document, for inspection, in the tests' output folder under
// `keptName` (a copy from an earlier run is replaced).
void keepPdf(const QString &path, const QString &keptName);
// pdfText() of a document kept as keepPdf() does.
QString keptPdfText(const QString &path, const QString &keptName);

// The characters of a text that only stand in for others: CJK radicals
// (U+2E80–U+2FDF), Latin ligatures (U+FB00–U+FB06), the rare ideographs of
// the table's shared glyphs (㬵 for 胶). Empty when there are none.
QString standInCharacters(const QString &text);

// The text without any white space (pdftotext puts line breaks where a
// wrapped text breaks, and spaces between wide gaps).
QString withoutSpaces(QString text);

// What is wrong with the text `got` read from a document that draws `text`
// at least `times` times and each of `labels`: stand-in characters, fewer
// exact copies of the text (white space aside), a label missing. Empty
// when nothing is; else the finding and the text read.
QString textLayerFault(const QString &got, const QString &text, int times, const QStringList &labels);

// A word of a document's first page as pdftotext -bbox places it (points
// from the page's left edge).
struct PdfWord
{
    qreal left = 0, right = 0;
    QString text;
};
// The words of the first page whose tops lie strictly between `top` and
// `bottom` (points from the page's top), from left to right.
QList<PdfWord> firstPageWordsBetween(const QString &path, qreal top, qreal bottom);
// The words as lines of "text [left, right]" (for failure messages).
QString describeWords(const QList<PdfWord> &words);

// Adds the table's columns ("language": "zh-Hans", "zh-Hant" or "en";
// "text") and rows to the current test's data.
void addTextLayerRows();

} // namespace testsupport
