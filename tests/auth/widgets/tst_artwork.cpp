// The sign-in artwork is compiled into the widgets that show it.

#include "foundation/LanguagePreferences.h"
#include "support/TestSupport.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace ui;
using namespace foundation;

class TestArtwork : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    void cleanup()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    // --- artwork ----------------------------------------------------------------

    void artworkIsCompiledIn()
    {
        const QStringList files{"dawn-crew", "slate", "dolly-track", "blue-hour", "backlot", "gaffer-light",
                                "storyboard", "harbour", "desert-road", "rain-take", "viewfinder", "neon-alley",
                                "first-light", "crane-shot", "snow-field", "red-curtain", "wide-lens", "night-bus",
                                "sea-wall", "magic-hour", "wrap"};
        for (const QString &f : files) {
            const QString path = QStringLiteral(":/resources/login-art/login-art-%1.jpg").arg(f);
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            QVERIFY2(file.size() <= 60 * 1024, qPrintable(path));
            const QImage img(path);
            QCOMPARE(img.size(), QSize(400, 800));
        }
        for (const QString &name : {QStringLiteral("cat-photo"), QStringLiteral("cat-work")}) {
            const QImage img(QStringLiteral(":/resources/images/%1.png").arg(name));
            QVERIFY2(!img.isNull(), qPrintable(name));
            QVERIFY(img.hasAlphaChannel());
            QVERIFY(img.pixelColor(0, 0).alpha() == 0); // transparent background
        }
    }

};

QTEST_MAIN(TestArtwork)
#include "tst_artwork.moc"
