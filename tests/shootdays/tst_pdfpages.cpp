// The A4 pages shared by the call sheet and the shooting plan: the greedy
// pagination by block heights, the document and its page routine (checked
// with pdfinfo and pdftotext), the page frame with its footer, and the
// one-line texts that must stay inside their rectangles.

#include "shootdays/PdfPages.h"

#include "foundation/FileWrite.h"
#include "support/PdfText.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace shootdays;

namespace {

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of a PDF, as laid out on the page.
QString pdfText(const QString &path)
{
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
}

// A page-sized image where one unit is one point.
QImage pageImage()
{
    QImage image(595, 842, QImage::Format_ARGB32);
    image.setDotsPerMeterX(qRound(72 / 0.0254));
    image.setDotsPerMeterY(qRound(72 / 0.0254));
    image.fill(Qt::transparent);
    return image;
}

bool isInk(QRgb c)
{
    return qAlpha(c) > 0 && (qRed(c) < 200 || qGreen(c) < 200 || qBlue(c) < 200);
}

} // namespace

class TestPdfPages : public QObject
{
    Q_OBJECT
private slots:
    void pagination_data()
    {
        QTest::addColumn<QList<qreal>>("heights");
        QTest::addColumn<QList<qsizetype>>("starts");
        QTest::newRow("no blocks, one page") << QList<qreal>{} << QList<qsizetype>{0};
        QTest::newRow("exactly the budget stays") << QList<qreal>{700, 38} << QList<qsizetype>{0};
        QTest::newRow("a hundredth more moves") << QList<qreal>{700, 38.01} << QList<qsizetype>{0, 1};
        QTest::newRow("a tall first block stands alone") << QList<qreal>{756, 10, 20} << QList<qsizetype>{0, 1};
        QTest::newRow("header blocks and a full scene card")
            << QList<qreal>{80, 66, 58, 16, 728, 38} << QList<qsizetype>{0, 4, 5};
        QTest::newRow("full cards never share") << QList<qreal>{728, 728, 728} << QList<qsizetype>{0, 1, 2};
        QTest::newRow("running height restarts on the new page")
            << QList<qreal>{500, 300, 400, 38} << QList<qsizetype>{0, 1, 3};
    }
    void pagination()
    {
        QFETCH(QList<qreal>, heights);
        QFETCH(QList<qsizetype>, starts);
        QCOMPARE(pdf::pageStarts(heights), starts);
        QList<pdf::Block> blocks;
        for (qreal h : heights)
            blocks.append(pdf::Block{h, {}});
        const auto pages = pdf::paginate(blocks);
        QCOMPARE(pages.size(), starts.size());
        qsizetype total = 0;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            QVERIFY(!pages.at(i).isEmpty() || heights.isEmpty());
            total += pages.at(i).size();
        }
        QCOMPARE(total, heights.size());
    }

    void documentPagesAndFooter()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("页面.pdf"));
        pdf::PdfDocument doc(path);
        QVERIFY(doc.isOpen());
        const auto render = pdf::pdfPageRenderer(doc);
        const pdf::Block block{40, [](QPainter &p, const QRectF &r) {
                                   pdf::drawLine(p, r, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("第一块 Block"),
                                                 pdf::font(12, QFont::Bold), pdf::color::ink());
                               }};
        for (int page = 1; page <= 3; ++page)
            render(QSizeF(10, 10), [&](QPainter &p) { pdf::drawPage(p, {block}, page, 3); });
        QCOMPARE(doc.pagesBegun(), 3);
        QVERIFY(!QFile::exists(path)); // written on close only
        QVERIFY(doc.close());
        QVERIFY(!doc.isOpen());

        const QString info = run(QStringLiteral("pdfinfo"), {path});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))), qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595 x 842 pts"))), qPrintable(info));
        const QString text = pdfText(path);
        QVERIFY2(text.contains(QStringLiteral("第一块 Block")), qPrintable(text));
        QCOMPARE(text.count(QStringLiteral("Velotide · Korvana")), 3);
        // pdftotext may drop the narrow spaces around the slash.
        for (int page = 1; page <= 3; ++page)
            QVERIFY2(text.contains(QRegularExpression(QStringLiteral("Korvana\\s+%1 ?/ ?3").arg(page))), qPrintable(text));
    }

    // Every text is read back exactly as drawn, one line per line: no
    // radical for 页 or 日, no ligature for "ff" or "fi", spaces as spaces.
    void textLayer_data() { testsupport::addTextLayerRows(); }
    void textLayer()
    {
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("text.pdf"));
        pdf::PdfDocument doc(path);
        QVERIFY(doc.isOpen());
        const QList<QFont> fonts{pdf::font(12), pdf::font(10.5, QFont::DemiBold), pdf::font(26, QFont::Bold, -0.5)};
        pdf::pdfPageRenderer(doc)(pdf::pageSize(), [&](QPainter &p) {
            for (int i = 0; i < fonts.size(); ++i)
                pdf::drawLine(p, QRectF(34, 40 + 60 * i, 527, 40), Qt::AlignLeft | Qt::AlignVCenter, text, fonts.at(i),
                              pdf::color::ink());
        });
        QVERIFY(doc.close());
        QStringList lines = testsupport::pdfText(path).split(u'\n');
        lines.removeAll(QString());
        lines.removeAll(QStringLiteral("\f"));
        QCOMPARE(lines.size(), fonts.size());
        for (const QString &line : std::as_const(lines))
            QCOMPARE(line, text);
    }

    // A font with many glyphs drawn in runs (Qt writes its text map in
    // blocks of a hundred ranges and spoils every block after the first):
    // every character reads back as drawn, and the document stays sound.
    void largeFontMap()
    {
        QStringList lines;
        QString line;
        for (int run = 0; run < 160; ++run) {
            for (char32_t c = 0x4E00 + run * 120; c < char32_t(0x4E00 + run * 120 + 12); ++c) {
                line += QString::fromUcs4(&c, 1);
                if (line.size() == 36) {
                    lines << line;
                    line.clear();
                }
            }
        }
        if (!line.isEmpty())
            lines << line;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("large.pdf"));
        pdf::PdfDocument doc(path);
        QVERIFY(doc.isOpen());
        const auto render = pdf::pdfPageRenderer(doc);
        for (qsizetype first = 0; first < lines.size(); first += 40) {
            render(pdf::pageSize(), [&](QPainter &p) {
                for (qsizetype i = first; i < std::min(first + 40, lines.size()); ++i)
                    pdf::drawLine(p, QRectF(34, 40 + 18 * (i - first), 527, 16), Qt::AlignLeft | Qt::AlignVCenter,
                                  lines.at(i), pdf::font(10), pdf::color::ink());
            });
        }
        QVERIFY(doc.close());
        const QString info = run(QStringLiteral("pdfinfo"), {path});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg((lines.size() + 39) / 40))),
                 qPrintable(info));
        const QString got = testsupport::pdfText(path);
        QVERIFY2(testsupport::standInCharacters(got).isEmpty(), qPrintable(testsupport::standInCharacters(got)));
        QCOMPARE(testsupport::withoutSpaces(got), lines.join(QString()));
    }

    // A document is never written over something that is not a regular
    // file: nothing is drawn, the pipe stays a pipe.
    void refusesWhatIsNotARegularFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pipe.pdf"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        pdf::PdfDocument doc(path);
        QVERIFY(!doc.isOpen());
        QCOMPARE(int(doc.writeError().kind), int(foundation::FileWriteError::Kind::notRegularFile));
        QVERIFY(!doc.close());
        QVERIFY(!QFileInfo(path).isFile());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("pipe.pdf")});
    }

    void unwritableDocument()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing/folder/x.pdf"));
        pdf::PdfDocument doc(path);
        QVERIFY(!doc.isOpen());
        int drawn = 0;
        pdf::pdfPageRenderer(doc)(pdf::pageSize(), [&](QPainter &) { ++drawn; });
        QCOMPARE(drawn, 0);
        QVERIFY(!doc.close());
        QVERIFY(!QFile::exists(path));
    }

    void abandonedDocumentLeavesNoFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.pdf"));
        {
            pdf::PdfDocument doc(path);
            QVERIFY(doc.isOpen());
            pdf::pdfPageRenderer(doc)(pdf::pageSize(), [](QPainter &p) { pdf::drawPage(p, {}, 1, 1); });
        }
        QVERIFY(!QFile::exists(path));
        QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }

    void pageFrame()
    {
        QImage image = pageImage();
        QPainter p(&image);
        const auto fillBlock = [](QColor c) {
            return [c](QPainter &p, const QRectF &r) { p.fillRect(r, c); };
        };
        pdf::drawPage(p, {pdf::Block{100, fillBlock(Qt::red)}, pdf::Block{50, fillBlock(Qt::blue)}}, 2, 3);
        p.end();
        // Blocks start at the top-left of the content area, 10 apart.
        QCOMPARE(image.pixel(34, 34), qRgb(255, 0, 0));
        QCOMPARE(image.pixel(560, 133), qRgb(255, 0, 0));
        QCOMPARE(image.pixel(33, 34), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(100, 139), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(100, 144), qRgb(0, 0, 255));
        QCOMPARE(image.pixel(100, 194), qRgb(255, 255, 255));
        // The footer's rule sits at footerTop(), across the content width,
        // below the greatest page budget; its texts below it.
        const int rule = int(pdf::footerTop());
        QVERIFY(rule >= 34 + 748);
        QCOMPARE(image.pixel(34, rule), pdf::color::line().rgb());
        QCOMPARE(image.pixel(560, rule), pdf::color::line().rgb());
        QCOMPARE(image.pixel(561, rule), qRgb(255, 255, 255));
        bool left = false, right = false;
        for (int y = rule + 2; y < 808; ++y)
            for (int x = 34; x < 561; ++x)
                if (isInk(image.pixel(x, y)))
                    (x < 200 ? left : right) = true;
        QVERIFY(left && right);
        for (int y = 808; y < 842; ++y)
            for (int x = 0; x < 595; ++x)
                QVERIFY2(!isInk(image.pixel(x, y)), "ink below the content area");
    }

    void linesStayInTheirRectangle_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fitted");
        QTest::newRow("short") << "晴 12~25°C" << false;
        QTest::newRow("long, cut") << QString(QStringLiteral("很长的天气描述文本 ")).repeated(8) << false;
        QTest::newRow("long, shrunk then cut") << QString(QStringLiteral("多云转小雨 ")).repeated(8) << true;
    }
    void linesStayInTheirRectangle()
    {
        QFETCH(QString, text);
        QFETCH(bool, fitted);
        QImage image = pageImage();
        image.fill(Qt::white);
        QPainter p(&image);
        const QRectF rect(100, 100, 120, 24);
        const QFont f = pdf::font(16, QFont::Bold);
        if (fitted)
            pdf::drawFittedLine(p, rect, Qt::AlignLeft | Qt::AlignVCenter, text, f, Qt::black, 0.55);
        else
            pdf::drawLine(p, rect, Qt::AlignLeft | Qt::AlignVCenter, text, f, Qt::black);
        p.end();
        int inkRight = 0;
        for (int y = 90; y < 134; ++y)
            for (int x = 90; x < 400; ++x)
                if (isInk(image.pixel(x, y)))
                    inkRight = std::max(inkRight, x);
        QVERIFY(inkRight > 100);
        QVERIFY2(inkRight <= 220, qPrintable(QString::number(inkRight)));
    }

    // A fitted line that its smallest size lets fit is shrunk, never cut:
    // the summary's "≥ 511 分 25 秒" read "≥ 511 分 25 …" at 90 %.
    void fittedLinesShrinkBeforeTheyAreCut()
    {
        const QStringList texts{QStringLiteral("≥ 511 分 25 秒"), QStringLiteral("≥ 511 min 25 s"),
                                QStringLiteral("某某影视文化传播有限公司")};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fitted.pdf"));
        pdf::PdfDocument doc(path);
        QVERIFY(doc.isOpen());
        const QFont f = pdf::font(16, QFont::Bold);
        int lines = 0;
        pdf::pdfPageRenderer(doc)(pdf::pageSize(), [&](QPainter &p) {
            for (const QString &text : texts)
                for (int percent = 98; percent >= 60; percent -= 2) {
                    const qreal w = pdf::textWidth(p, f, text) * percent / 100;
                    pdf::drawFittedLine(p, QRectF(34 + (lines % 3) * 180, 30 + (lines / 3) * 20, w, 19),
                                        Qt::AlignLeft | Qt::AlignVCenter, text, f, pdf::color::ink(), 0.55);
                    ++lines;
                }
        });
        QVERIFY(doc.close());
        const QString read = testsupport::pdfText(path);
        QVERIFY2(!read.contains(QChar(0x2026)), qPrintable(read));
    }

    // A text with line breaks is measured and drawn on one line as the same
    // text with spaces: a rectangle as wide as the measure holds all of it.
    void lineBreaksReadAsSpaces()
    {
        auto drawn = [](const QString &gap) {
            QImage image = pageImage();
            image.fill(Qt::white);
            QPainter p(&image);
            const QFont f = pdf::font(12, QFont::Bold);
            const QString text = QStringLiteral("码头外景") + gap + QStringLiteral("second line");
            pdf::drawLine(p, QRectF(100, 100, pdf::textWidth(p, f, text), 20), Qt::AlignLeft | Qt::AlignVCenter, text, f,
                          Qt::black);
            pdf::drawAtBaseline(p, 100, 160, 400, text, f, Qt::black);
            pdf::drawShotNumberBadge(p, 100, 200, 200, QStringLiteral("8") + gap + QStringLiteral("9"));
            pdf::drawPill(p, 100, 240, QStringLiteral("午后") + gap + QStringLiteral("逆光"));
            return image;
        };
        QVERIFY(drawn(QStringLiteral("\n")) == drawn(QStringLiteral(" ")));
        QVERIFY(drawn(QStringLiteral("\r\n")) == drawn(QStringLiteral(" ")));
    }

    // The figure card of both documents: equal columns with a 1-pt line
    // between two, every text inside its column; a shot number's badge never
    // grows past the room it is given.
    void figureCardAndBadge_data()
    {
        QTest::addColumn<int>("columns");
        QTest::newRow("call sheet, five") << 5;
        QTest::newRow("shooting plan, four") << 4;
    }
    void figureCardAndBadge()
    {
        QFETCH(int, columns);
        QImage image = pageImage();
        image.fill(Qt::white);
        QPainter p(&image);
        const QRectF card(34, 100, 527, 66);
        QList<pdf::FigureCell> cells;
        for (int i = 0; i < columns; ++i)
            cells.append({QStringLiteral("标题"), QString(QStringLiteral("很长的数值")).repeated(6), QStringLiteral("说明")});
        pdf::drawFigureCard(p, card, cells);
        const QRectF badge = pdf::drawShotNumberBadge(p, 40, 300, 30, QStringLiteral("12345678901234567890"));
        p.end();
        QVERIFY(badge.width() <= 30);
        QCOMPARE(badge.center().y(), 300.0);
        // The lines between the columns, one point wide, at equal steps.
        const qreal step = (card.width() - (columns - 1)) / columns;
        for (int i = 1; i < columns; ++i) {
            const int x = int(card.x() + i * step + (i - 1));
            // Drawn at a fraction of a point: blended over two pixels at most.
            int found = 0;
            QString seen;
            for (int dx = -1; dx <= 2; ++dx) {
                const QRgb c = image.pixel(x + dx, 133);
                seen += QString::number(c, 16) + QLatin1Char(' ');
                found += c != qRgb(255, 255, 255) && qRed(c) >= qRed(pdf::color::line().rgb()) - 1;
            }
            QVERIFY2(found >= 1 && found <= 2, qPrintable(seen));
        }
        // Every value is cut inside its column: no ink 4 points on either side of a line.
        for (int i = 1; i < columns; ++i) {
            const int x = int(card.x() + i * step + (i - 1));
            for (int y = 105; y < 160; ++y) {
                QVERIFY2(!isInk(image.pixel(x - 4, y)), qPrintable(QStringLiteral("%1,%2").arg(x - 4).arg(y)));
                QVERIFY2(!isInk(image.pixel(x + 5, y)), qPrintable(QStringLiteral("%1,%2").arg(x + 5).arg(y)));
            }
        }
    }
};

QTEST_MAIN(TestPdfPages)
#include "tst_pdfpages.moc"
