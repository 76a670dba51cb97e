/*
 * Runs the external pdftotext program on a PDF and turns its output into plain text, positioned
 * words or a failure message for tests to compare. Whatever reads a document here goes through
 * pdfText(), so a failed run reaches callers as its marker string, not as an error.
 * textLayerFault() starts no process: it judges text already read, using standInCharacters() and
 * withoutSpaces().
 */
#include "PdfText.h"

#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

namespace testsupport {

QString pdfText(const QString &path, const QStringList &options)
{
    QProcess p;
    // The caller's options come before the path, and the final "-" sends the text to standard
    // output, where it is read below.
    p.start(QStringLiteral("pdftotext"), QStringList{QStringLiteral("-raw")} + options + QStringList{path, QStringLiteral("-")});
    // waitForFinished() also returns false when the program could not be started, so a machine
    // without pdftotext gets the marker too.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed>");
    return QString::fromUtf8(p.readAllStandardOutput());
}

QList<PdfWord> firstPageWordsBetween(const QString &path, qreal top, qreal bottom)
{
    const QString xhtml = pdfText(path, {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                         QStringLiteral("-l"), QStringLiteral("1")});
    // yMax is matched but not captured, which makes the word's text group 4. The failure marker
    // matches nothing and so gives an empty list.
    static const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                                                        "yMax=\"[0-9.]+\">([^<]*)</word>"));
    QList<PdfWord> out;
    for (auto it = word.globalMatch(xhtml); it.hasNext();) {
        const auto m = it.next();
        const qreal y = m.captured(2).toDouble();
        // Only the top edge decides: with a band of 100 to 120, a word at 100 is left out and one
        // at 119.5 is kept, even if it reaches below 120.
        if (y > top && y < bottom)
            out.append({m.captured(1).toDouble(), m.captured(3).toDouble(), m.captured(4)});
    }
    // Sorting looks at the left edge alone, so a band that spans several lines mixes their words.
    std::sort(out.begin(), out.end(), [](const PdfWord &a, const PdfWord &b) { return a.left < b.left; });
    return out;
}

QString describeWords(const QList<PdfWord> &words)
{
    QString out;
    for (const PdfWord &w : words)
        out += QStringLiteral("%1 [%2, %3]\n").arg(w.text).arg(w.left).arg(w.right);
    return out;
}

void keepPdf(const QString &path, const QString &keptName)
{
    const QString kept = outputDir() + u'/' + keptName;
    // QFile::copy() does not overwrite an existing file, so the earlier copy has to go first.
    QFile::remove(kept);
    QFile::copy(path, kept);
}

QString keptPdfText(const QString &path, const QString &keptName)
{
    keepPdf(path, keptName);
    return pdfText(path);
}

QString standInCharacters(const QString &text)
{
    QString out;
    for (const char32_t c : text.toUcs4()) {
        if ((c >= 0x2E80 && c <= 0x2FDF) || (c >= 0xFB00 && c <= 0xFB06) || c == 0x3B35)
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

QString withoutSpaces(QString text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.remove(space);
}

QString textLayerFault(const QString &got, const QString &text, int times, const QStringList &labels)
{
    QString fault;
    if (const QString standIns = standInCharacters(got); !standIns.isEmpty())
        fault = QStringLiteral("stand-ins %1").arg(standIns);
    else if (const qsizetype n = withoutSpaces(got).count(withoutSpaces(text)); n < times)
        fault = QStringLiteral("\"%1\" read %2 times, not %3").arg(text).arg(n).arg(times);
    // Labels must match with their spaces intact, and only the first finding is kept.
    for (const QString &label : labels)
        if (fault.isEmpty() && !got.contains(label))
            fault = QStringLiteral("\"%1\" missing").arg(label);
    return fault.isEmpty() ? fault : fault + QStringLiteral(" in:\n") + got;
}

void addTextLayerRows()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    const struct
    {
        const char *name;
        const char *language;
        const char *text;
    } rows[] = {
        {"页 (⻚)", "zh-Hans", "第1页"},
        {"广 (⼴)", "zh-Hans", "广告片"},
        {"户 (⼾)", "zh-Hans", "客户"},
        {"日 月 (⽇ ⽉)", "zh-Hans", "日月"},
        {"目 (⽬)", "zh-Hans", "项目"},
        {"面 (⾯)", "zh-Hans", "画面内容"},
        {"角 (⻆)", "zh-Hans", "角色"},
        {"门 (⻔)", "zh-Hans", "门口"},
        {"木 (⽊)", "zh-Hans", "木屋"},
        {"二 (⼆)", "zh-Hans", "第二场"},
        {"行 (⾏)", "zh-Hans", "行李"},
        {"手 (⼿)", "zh-Hans", "手机"},
        {"一 十 (⼀ ⼗)", "zh-Hans", "一十"},
        {"胶 (㬵)", "zh-Hans", "胶片"},
        {"mixed sentence", "zh-Hans", "日月广告 · 第二页项目"},
        {"頁 (⾴)", "zh-Hant", "第二頁"},
        {"門 長 (⾨ ⻑)", "zh-Hant", "門口長鏡頭"},
        {"廣 戶 (⼴ ⼾)", "zh-Hant", "廣告客戶"},
        {"ff (ﬀ)", "en", "Gaffer"},
        {"fi (ﬁ)", "en", "Final fit"},
        {"ffi (ﬃ)", "en", "Office staff"},
        {"ffl fl (ﬄ ﬂ)", "en", "Waffle flight"},
        {"mixed English and Chinese", "en", "Gaffer 灯光师 · office 办公室"},
    };
    // Values are streamed in the order the columns were added, language before text.
    for (const auto &row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.language) << QString::fromUtf8(row.text);
}

} // namespace testsupport
