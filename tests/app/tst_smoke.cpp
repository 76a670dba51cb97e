#include <QTest>

// Builds and starts: the library links and a widget renders offscreen.
class TestSmoke : public QObject
{
    Q_OBJECT
private slots:
    void widgetRenders()
    {
        QWidget w;
        w.resize(40, 30);
        QVERIFY(!w.grab().isNull());
    }
};

QTEST_MAIN(TestSmoke)
#include "tst_smoke.moc"
