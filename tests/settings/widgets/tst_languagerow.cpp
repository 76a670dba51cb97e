// The language row: the picker writes the preference and the row follows
// the interface language.

#include "support/InspectionImage.h"
#include "settings/widgets/LanguageSettingsRow.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/Settings.h"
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

using namespace settings;
using namespace ui;
using namespace foundation;

namespace {

// The name goes into the output folder as it stands, so two pictures saved under one name
// overwrite each other.
QString outPath(const QString &name)
{
    return testsupport::outputDir() + QLatin1Char('/') + name + QStringLiteral(".png");
}

// QVERIFY returns from the function it stands in. A failed save marks the test as failed, but the
// calling test goes on with its next line.
void save(QWidget *w, const QString &name)
{
    QVERIFY(w->grab().save(outPath(name), nullptr, testsupport::inspectionPngQuality));
}

} // namespace

class TestLanguageRow : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Test mode comes first, so that the folders QStandardPaths names from here on are the test
    // ones and not the user's own.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    // Runs after each data row as well as after each plain test. The shared preferences outlive a
    // test, and languageRowFollowsLanguage() leaves them on System.
    void cleanup()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    // --- language row ---------------------------------------------------------

    void languageRowPickWrites_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("language");
        QTest::newRow("english") << "en" << int(AppLanguage::English);
        QTest::newRow("simplified") << "zh-Hans" << int(AppLanguage::Simplified);
        QTest::newRow("traditional") << "zh-Hant" << int(AppLanguage::Traditional);
        QTest::newRow("system") << "system" << int(AppLanguage::System);
    }
    void languageRowPickWrites()
    {
        QFETCH(QString, raw);
        QFETCH(int, language);
        Settings settings(m_dir.filePath("lang-" + raw + ".json"));
        // The stored value starts out different from the one picked: "zh-Hans" for the "en" row,
        // "en" for the other three. A picker that wrote nothing would therefore fail.
        settings.setString(QStringLiteral("app.language"), raw == "en" ? "zh-Hans" : "en");
        LanguagePreferences prefs(settings);
        LanguageSettingsRow row(false, prefs);
        row.show();
        QCOMPARE(row.picker()->selectedTitle(), raw == "en" ? QStringLiteral("简体中文") : QStringLiteral("English"));
        row.picker()->press();
        QVERIFY(row.picker()->isMenuOpen());
        row.picker()->pick(raw);
        QCOMPARE(int(prefs.selection()), language);
        QCOMPARE(settings.stringValue(QStringLiteral("app.language")), std::optional<QString>(raw));
        QTRY_VERIFY(row.picker());
        // The enum's number serves as the position in options(), so the list has to keep the order
        // of the AppLanguage values.
        QCOMPARE(row.picker()->selectedTitle(), LanguageSettingsRow::options().at(language).second);
    }

    void languageRowFollowsLanguage()
    {
        auto &prefs = LanguagePreferences::instance();
        prefs.setSelection(AppLanguage::English);
        QWidget page;
        page.resize(560, 80);
        auto *v = new QVBoxLayout(&page);
        auto *row = new LanguageSettingsRow(true, prefs);
        v->addWidget(row);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Reads the labels anew at each call, so QTRY_VERIFY sees the new texts once the row has
        // changed them. A label inside a hidden parent still counts, unless it was hidden itself.
        auto titles = [row] {
            QStringList t;
            for (QLabel *l : row->findChildren<QLabel *>())
                if (l->isVisible() || !l->isHidden())
                    t << l->text();
            return t;
        };
        QVERIFY(titles().contains(QStringLiteral("Interface language")));
        QVERIFY(titles().contains(QStringLiteral("Doesn't change project content.")));
        QCOMPARE(LanguageSettingsRow::options().at(0).second, QStringLiteral("Follow system"));
        QCOMPARE(row->picker()->selectedTitle(), QStringLiteral("English"));
        QVERIFY(row->picker()->minimumWidth() >= 150 || row->picker()->sizeHint().width() >= 150);
        save(&page, QStringLiteral("appextras_language_row_en"));

        row->picker()->press();
        row->picker()->pick(QStringLiteral("zh-Hans"));
        QTRY_VERIFY(titles().contains(QStringLiteral("界面语言")));
        QVERIFY(titles().contains(QStringLiteral("不改变项目内容。")));
        QCOMPARE(row->picker()->selectedTitle(), QStringLiteral("简体中文"));
        // A language is listed under its own name, so "English" stays as it is in the Chinese
        // interface, while the system choice at position 0 is translated.
        QCOMPARE(LanguageSettingsRow::options().at(3).second, QStringLiteral("English"));
        // Lets pending layout and paint events run, so that the picture shows the row after its
        // texts changed.
        QCoreApplication::processEvents();
        save(&page, QStringLiteral("appextras_language_row_zh"));

        // The system choice with Traditional Chinese first.
        appLanguage::setPreferredLanguagesOverride(QStringList{"zh-Hant-TW", "en-US"});
        // The override is already in place, so System resolves to Traditional Chinese from
        // "zh-Hant-TW" and not from the languages of the machine running the test.
        prefs.setSelection(AppLanguage::System);
        QTRY_VERIFY(titles().contains(QStringLiteral("介面語言")));
        QCOMPARE(row->picker()->selectedTitle(), QStringLiteral("跟隨系統"));
        // cleanup() resets the selection and the appearance but not this override, so the test
        // lifts it itself.
        appLanguage::setPreferredLanguagesOverride(std::nullopt);
    }
};

QTEST_MAIN(TestLanguageRow)
#include "tst_languagerow.moc"
