// The logging helper: one category per library, the background-failure line.

#include "foundation/Logging.h"

#include <QTest>

using namespace foundation;

namespace {

struct Captured
{
    QtMsgType type;
    QString category;
    QString message;
};
// Global because a Qt message handler is a plain function and gets no pointer to the test's own
// state.
QList<Captured> g_captured;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category is a bare C string of the context, so it is copied into a QString that can be
    // kept.
    g_captured.append({type, QString::fromLatin1(context.category), message});
}

KORVANA_LOGGING_CATEGORY(lcProbe, "korvana.probe")

} // namespace

class TestLogging : public QObject
{
    Q_OBJECT
private slots:
    void categoriesAreNamedAndQuietBelowInfo()
    {
        QCOMPARE(QLatin1String(lcFoundation().categoryName()), QLatin1String("korvana.foundation"));
        QCOMPARE(&lcProbe(), &lcProbe()); // one object per category
        QVERIFY(lcProbe().isInfoEnabled());
        QVERIFY(!lcProbe().isDebugEnabled());
    }

    void failureLine()
    {
        g_captured.clear();
        const QtMessageHandler old = qInstallMessageHandler(capture);
        logFailure(lcProbe(), "Store.save", QStringLiteral("disk full"));
        // Debug is off for this category, so this adds nothing and the count below stays 1.
        qCDebug(lcProbe, "not shown");
        // Put back before the checks, because a failing QCOMPARE returns at once and would leave
        // capture() installed.
        qInstallMessageHandler(old);
        QCOMPARE(g_captured.size(), 1);
        QCOMPARE(g_captured.first().type, QtWarningMsg);
        QCOMPARE(g_captured.first().category, QStringLiteral("korvana.probe"));
        QCOMPARE(g_captured.first().message, QStringLiteral("Store.save error: disk full"));
    }
};

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
