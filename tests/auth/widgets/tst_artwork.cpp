// The sign-in artwork is compiled into the widgets that show it, and the
// brand panel's texts stand on a dark, calm ground over every picture.

#include "support/InspectionImage.h"
#include "auth/widgets/AuthContentScroll.h"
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

#include <cmath>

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

    // Under the tagline and the headline the ground is dark enough for the
    // white letters (contrast at least 4.5:1 against its brightest pixels)
    // and calm: what the picture holds there (a row of frames, snow, a
    // lamp) shows only faintly. Every picture, both appearances, the
    // window's full and minimum heights, the three languages.
    void textsStandOnACalmGround_data()
    {
        QTest::addColumn<int>("art");
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("language");
        const QList<auth::LoginArt> &all = auth::LoginArt::table();
        for (int i = 0; i < all.size(); ++i)
            for (const char *appearance : {"light", "dark"})
                for (int height : {900, 600})
                    for (auto l : {AppLanguage::Simplified, AppLanguage::Traditional, AppLanguage::English})
                        QTest::addRow("%s %s %d %d", qPrintable(all.at(i).file), appearance, height, int(l))
                            << i << QString::fromLatin1(appearance) << height << int(l);
    }
    void textsStandOnACalmGround()
    {
        QFETCH(int, art);
        QFETCH(QString, appearance);
        QFETCH(int, height);
        QFETCH(int, language);
        Theme::setAppearanceSetting(appearance);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        auth::AuthBrandPanel panel(auth::LoginArt::table().at(art));
        panel.resize(400, height);
        const auth::AuthBrandPanel::TextRects texts = panel.textRects();
        QVERIFY(texts.headline.bottom() < texts.credit.top() && texts.tagline.bottom() < texts.headline.top());
        const QImage ground = panel.backdrop();
        // Relative luminance of each pixel under the tagline and the headline.
        QList<qreal> lum;
        for (const QRect &r : {texts.tagline, texts.headline})
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c = ground.pixelColor(x, y);
                    auto lin = [](qreal v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
                    lum << 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
                }
        std::sort(lum.begin(), lum.end());
        const qreal brightest = lum.at(int(lum.size() * 0.995));
        const qreal darkest = lum.at(int(lum.size() * 0.005));
        const qreal contrast = 1.05 / (brightest + 0.05);
        QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("contrast %1").arg(contrast)));
        // Calm: the ground's own contrast stays far below the letters'.
        const qreal spread = (brightest + 0.05) / (darkest + 0.05);
        QVERIFY2(spread <= 1.6, qPrintable(QStringLiteral("spread %1").arg(spread)));
        if (height == 900 && language == int(AppLanguage::English))
            testsupport::saveInspection(panel.grab(), QLatin1Char('/') + QStringLiteral("brand-%1-%2.png")
                                                .arg(auth::LoginArt::table().at(art).file, appearance));
    }
};

QTEST_MAIN(TestArtwork)
#include "tst_artwork.moc"
