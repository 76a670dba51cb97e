#pragma once

// A PDF page as a picture, and the ink of a shot row on it (tests that link
// Qt Gui; header only, so that the support library stays on Qt Core).

#include <QImage>
#include <QProcess>
#include <QString>

#include <algorithm>

namespace testsupport {

// The first page rendered at 2 pixels per point (pdftoppm); null on failure.
inline QImage firstPdfPage(const QString &pdf)
{
    const QString prefix = pdf + QStringLiteral("-page");
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-f"),
                                         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                         QStringLiteral("-png"), pdf, prefix});
    p.waitForFinished(60000);
    for (const char *suffix : {"-1.png", "-01.png"})
        if (QImage page(prefix + QString::fromLatin1(suffix)); !page.isNull())
            return page;
    return {};
}

// The ink of a 30-point shot row whose top is at `top` points, between
// `left` and `right`: the darkest grey, and the longest unbroken horizontal
// run of ink through the middle of its text (a strike line runs across the
// gaps between "1 1 1 …").
struct RowInk
{
    int darkest = 255;
    int longestRun = 0;
};

inline RowInk rowInk(const QImage &page, double top, double left, double right)
{
    RowInk ink;
    const int y0 = int(top * 2), x0 = int(left * 2), x1 = int(right * 2);
    for (int y = y0; y < y0 + 60; ++y)
        for (int x = x0; x < x1; ++x)
            ink.darkest = std::min(ink.darkest, qGray(page.pixel(x, y)));
    for (int y = y0 + 24; y < y0 + 36; ++y) {
        int run = 0;
        for (int x = x0; x < x1; ++x) {
            run = qGray(page.pixel(x, y)) < 225 ? run + 1 : 0;
            ink.longestRun = std::max(ink.longestRun, run);
        }
    }
    return ink;
}

} // namespace testsupport
