/*
 * Checks how text typed for a shot is read and offered: durations become seconds, focal lengths
 * get one common spelling, and option lists are built from presets plus the values in use. A slot
 * ending in _data fills the rows that the slot of the same name then runs through, one call per
 * row. The option tests depend on the language selection, which the whole process shares, so it is
 * set to Simplified before the first test and again after the last.
 */
#include <QStandardPaths>
#include <QTest>

#include "foundation/LanguagePreferences.h"
#include "model/ShotFieldOptions.h"
#include "model/ShotInput.h"
#include "model/Shot.h"
#include "foundation/Settings.h"

using namespace model;
using namespace store;
using namespace foundation;

using namespace ShotFieldOptions;
using Values = QList<std::optional<QString>>;

// Duration texts and the preset options of shot fields.
class TestShotFields : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Must come before LanguagePreferences is first used, so that a standard path looked up
        // from here on is a test location and not the user's own.
        QStandardPaths::setTestModeEnabled(true);
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
    }
    // Runs also when mergedOptionsMapsTranslations stops at a failed compare with English still
    // selected.
    void cleanupTestCase() { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); }

    void parseDuration_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("seconds"); // -1 = none
        QTest::newRow("90") << "90" << 90.0;
        QTest::newRow("90s") << "90s" << 90.0;
        QTest::newRow("90 秒") << QString::fromUtf8("90 秒") << 90.0;
        QTest::newRow("90 SEC") << "90 SEC" << 90.0;
        QTest::newRow("90secs") << "90secs" << 90.0;
        QTest::newRow("90 seconds") << "90 seconds" << 90.0;
        QTest::newRow("90 second") << "90 second" << 90.0;
        QTest::newRow("1.5") << "1.5" << 1.5;
        QTest::newRow("surrounding blanks") << "\t 12 \n" << 12.0;
        QTest::newRow("1:30") << "1:30" << 90.0;
        QTest::newRow("full-width colon") << QString::fromUtf8("1：30") << 90.0;
        QTest::newRow("01:02:03") << "01:02:03" << 3723.0;
        // No part is capped at 59: 1 * 60 + 75 = 135.
        QTest::newRow("1:75") << "1:75" << 135.0;
        QTest::newRow("1:30.5") << "1:30.5" << 90.5;
        QTest::newRow("spaces inside") << "1 : 30" << 90.0;
        QTest::newRow("exponent") << "1e2" << 100.0;
        // A unit goes with a plain number, not with the colon form.
        QTest::newRow("1:30s") << "1:30s" << -1.0;
        QTest::newRow("1::30") << "1::30" << -1.0;
        QTest::newRow(":30") << ":30" << -1.0;
        QTest::newRow("1:") << "1:" << -1.0;
        QTest::newRow("1:2:3:4") << "1:2:3:4" << -1.0;
        QTest::newRow("-5") << "-5" << -1.0;
        QTest::newRow("1:-5") << "1:-5" << -1.0;
        QTest::newRow("2min") << "2min" << -1.0;
        QTest::newRow("1m30s") << "1m30s" << -1.0;
        QTest::newRow("bare s") << "s" << -1.0;
        QTest::newRow("bare seconds") << "seconds" << -1.0;
        QTest::newRow("bare 秒") << QString::fromUtf8("秒") << -1.0;
        QTest::newRow("5ss") << "5ss" << -1.0;
        QTest::newRow("empty") << "" << -1.0;
        QTest::newRow("blanks") << "   " << -1.0;
        QTest::newRow("inf") << "inf" << -1.0;
        QTest::newRow("infinity s") << "infinity s" << -1.0;
        QTest::newRow("nan") << "nan" << -1.0;
        // The full-width colon is accepted above, full-width digits are not.
        QTest::newRow("full-width digits") << QString::fromUtf8("９０") << -1.0;
        QTest::newRow("tab inside") << "1:\t30" << -1.0;
        QTest::newRow("comma decimal") << "1,5" << -1.0;
        QTest::newRow("hexadecimal") << "0x10" << -1.0;
        QTest::newRow("hexadecimal seconds") << "0x10s" << -1.0;
        QTest::newRow("hexadecimal float") << "0x1p4" << -1.0;
        QTest::newRow("hexadecimal minutes") << "0x1:30" << -1.0;
        QTest::newRow("upper-case hexadecimal") << "0X1A" << -1.0;
        // Both parts are finite doubles, but 1e308 * 60 passes the double limit of about 1.8e308.
        // The range check has to look at the computed seconds, not just at the parts.
        QTest::newRow("minutes beyond any number") << "1e308:0" << -1.0;
        // 1e306 * 60 is still finite; the second factor of 60, from minutes to seconds, overflows.
        QTest::newRow("hours beyond any number") << "1e306:0:0" << -1.0;
        QTest::newRow("sum beyond any number") << "0:1.7e308:1.7e308" << -1.0;
    }
    void parseDuration()
    {
        QFETCH(QString, text);
        QFETCH(double, seconds);
        const auto v = ShotInput::parseDuration(text);
        // A negative expectation stands for no value. It can't clash with a real result, since
        // negative input is refused too.
        if (seconds < 0) {
            // value_or keeps the message expression valid in a passing row, where there is no
            // value to print.
            QVERIFY2(!v.has_value(), qPrintable(QString::number(v.value_or(0))));
        } else {
            QVERIFY(v.has_value());
            QCOMPARE(*v, seconds);
        }
    }

    // A copied DraftRefImage equals its source until the bytes differ, while two default-made ones
    // differ from the start. So equality covers pendingData and also something set anew at
    // construction and carried along by a copy.
    void inputsHaveOwnIdentity()
    {
        ShotInput a, b;
        QVERIFY(a.id() != b.id());
        QVERIFY(a.shotNumber.isEmpty() && !a.customFields && a.refImages.isEmpty());
        DraftRefImage x;
        DraftRefImage y = x;
        QVERIFY(x == y);
        y.pendingData = QByteArray("GIF89a");
        QVERIFY(!(x == y));
        x.pendingData = QByteArray("GIF89a");
        QVERIFY(x == y);
        QVERIFY(!(DraftRefImage() == DraftRefImage()));
    }

    void normalizedFocalLength_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("spaces") << " 35 " << "35mm";
        QTest::newRow("capital unit") << "35MM" << "35mm";
        QTest::newRow("chinese unit") << QString::fromUtf8("35 毫米") << "35mm";
        QTest::newRow("range") << "24-70" << "24-70mm";
        QTest::newRow("full-width tilde") << QString::fromUtf8("24  ～  70mm") << "24-70mm";
        QTest::newRow("en dash") << QString::fromUtf8("24\u201370mm") << "24-70mm";
        QTest::newRow("tilde") << "24~70 mm" << "24-70mm";
        QTest::newRow("fraction") << "16.5" << "16.5mm";
        // The digits stay as typed; a round trip through a number would lose the zero.
        QTest::newRow("leading zero") << "035" << "035mm";
        // Text that is not a number or a full range, with or without the unit, just loses its
        // outer blanks.
        QTest::newRow("aperture") << "f/2.8" << "f/2.8";
        QTest::newRow("word after unit") << " 35mm lens " << "35mm lens";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("dangling range") << "24-" << "24-";
    }
    void normalizedFocalLength()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The namespace is needed: inside the class the bare name finds this test slot instead.
        QCOMPARE(ShotFieldOptions::normalizedFocalLength(input), expected);
    }

    void focalLengthOptionsSortByLens()
    {
        const Values values{QStringLiteral("24-70mm"), QString::fromUtf8("长焦"), QStringLiteral("100mm"),
                            QStringLiteral("35mm"), std::nullopt, QStringLiteral("35MM"), QStringLiteral("16.5")};
        // Sorted by number, as plain text would put 100mm first. A range goes by its start and
        // follows the single lens, so 24mm, 24-70mm, 35mm; text without a number comes last. 35mm
        // and 35MM merge, and the absent value adds nothing.
        QCOMPARE(focalLengthOptions(values),
                 (QStringList{"16mm", "16.5mm", "24mm", "24-70mm", "35mm", "50mm", "85mm", "100mm", "135mm",
                              QString::fromUtf8("长焦")}));
    }

    void mergedOptionsMapsTranslations()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        const Values values{QString::fromUtf8("近景"), QStringLiteral("   "), QStringLiteral("Close-up"),
                            QStringLiteral("Dutch angle"), QStringLiteral(" Dutch angle ")};
        // The list holds stored texts even in English: "Close-up" maps to a preset already there,
        // the blank value is dropped, and the two spellings of "Dutch angle" trim to one entry
        // after the presets.
        QCOMPARE(mergedOptions(Category::size, values),
                 (QStringList{QString::fromUtf8("远景"), QString::fromUtf8("全景"), QString::fromUtf8("中景"),
                              QString::fromUtf8("近景"), QString::fromUtf8("特写"), QString::fromUtf8("大特写"),
                              "Dutch angle"}));
        QCOMPARE(displayText(QString::fromUtf8("特写"), Category::size), QStringLiteral("Close-up"));
        QCOMPARE(storedValue("Close-up", Category::size), QString::fromUtf8("特写"));
        QCOMPARE(storedValue(QString::fromUtf8("特写"), Category::size), QString::fromUtf8("特写"));
        // Text that matches no translation comes back untouched, outer blanks included.
        QCOMPARE(storedValue(QString::fromUtf8("  远景"), Category::size), QString::fromUtf8("  远景"));
        // Translations belong to their category, so the same word typed as a scene is kept.
        QCOMPARE(storedValue("Close-up", Category::shootingScene), QStringLiteral("Close-up"));
        QCOMPARE(displayText("35mm", Category::focalLength), QStringLiteral("35mm"));
        // A language passed in wins over the selection, which is English here.
        QCOMPARE(displayText(QString::fromUtf8("摇"), Category::movement, "zh-Hant"), QString::fromUtf8("搖"));
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        QCOMPARE(mergedOptions(Category::shootingScene, {}), QStringList());
    }

    void optionsReadTheShots()
    {
        Shot::Values a;
        a.focalLength = QStringLiteral("24-70mm");
        a.shootingScene = QString::fromUtf8("咖啡馆");
        Shot::Values b;
        b.focalLength = QString::fromUtf8("长焦");
        Shot::Values c;
        c.focalLength = QStringLiteral("100");
        c.shootingScene = QString::fromUtf8("  咖啡馆 ");
        Shot::Values d;
        d.focalLength = QStringLiteral("35mm");
        Shot::Values e; // no focal length
        Shot sa(a), sb(b), sc(c), sd(d), se(e);
        const QList<Shot *> shots{&sa, &sb, &sc, &sd, &se};
        QCOMPARE(options(Category::focalLength, shots),
                 (QStringList{"16mm", "24mm", "24-70mm", "35mm", "50mm", "85mm", "100mm", "135mm",
                              QString::fromUtf8("长焦")}));
        // The blanks around the second café are trimmed before comparing, so two shots give one
        // option.
        QCOMPARE(options(Category::shootingScene, shots), QStringList{QString::fromUtf8("咖啡馆")});
        QCOMPARE(options(Category::shootingScene, {}), QStringList());
    }

    void shootingTimeRank_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rank");
        QTest::newRow("日出") << QString::fromUtf8("日出") << 0;
        QTest::newRow("日景") << QString::fromUtf8("日景") << 1;
        QTest::newRow("黄昏") << QString::fromUtf8("黄昏") << 2;
        QTest::newRow("夜景") << QString::fromUtf8("夜景") << 3;
        // No trimming here: one leading blank already gives 4, the rank of unknown text.
        QTest::newRow("leading space") << QString::fromUtf8(" 日出") << 4;
        QTest::newRow("other") << "noon" << 4;
    }
    void shootingTimeRank()
    {
        QFETCH(QString, text);
        QFETCH(int, rank);
        QCOMPARE(ShotFieldOptions::shootingTimeRank(text), rank);
    }

    void categories()
    {
        for (Category c : allCategories())
            QCOMPARE(categoryFromRawValue(rawValue(c)), std::optional<Category>(c));
        QVERIFY(!categoryFromRawValue("Size"));
        // Pins the number of movement presets; adding or removing one means changing it here too.
        QCOMPARE(presets(Category::movement).size(), 9);
        QVERIFY(presets(Category::shootingScene).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestShotFields)
#include "tst_shotfields.moc"
