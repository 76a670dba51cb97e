/*
 * Checks how a language choice becomes a language code and how that code picks the text shown,
 * largely through data tables that pair an input with its expected output. The preferred-language
 * override, the table root and the selection held by LanguagePreferences::instance() are
 * process-wide, so tests set what they need first and cleanup() puts all three back. Tests of
 * areas and plural forms switch the root to KORVANA_TEST_I18N, while others read the tables under
 * :/i18n. The Chinese source text is itself the lookup key, so Simplified, or a missing
 * translation, shows the key.
 */
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVariantList>

#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Settings.h"

#include <QTemporaryDir>
#include <QThread>

using namespace foundation;

// Language choice, code resolution and text lookup.
class TestLocalization : public QObject
{
    Q_OBJECT
private:
    // Holds the files of the tests that build their own Settings; the folder goes away with the
    // test object.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // Test mode redirects the QStandardPaths locations, so it has to be on before
        // defaultFilePath() is asked for; a path built from them earlier would name the user's
        // real file.
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(Settings::defaultFilePath());
    }
    // QtTest calls this after every test function and every data row, also after a failure, so a
    // test that returns early from a QCOMPARE still leaves the defaults behind.
    void cleanup()
    {
        // This is std::nullopt and not an empty list, because an empty list is an input of its
        // own, for which code() answers en.
        appLanguage::setPreferredLanguagesOverride(std::nullopt);
        localization::setTableRoot(QStringLiteral(":/i18n"));
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
    }

    void rawValues()
    {
        // The four are System, Simplified, Traditional and English. Adding a language breaks this
        // line, and the checks below that name each choice then need a new case.
        QCOMPARE(appLanguage::allCases().size(), 4);
        for (AppLanguage l : appLanguage::allCases())
            QCOMPARE(appLanguage::fromRawValue(appLanguage::rawValue(l)), std::optional<AppLanguage>(l));
        // Matching is case-sensitive: en is the stored form of English, yet EN gives no value. The
        // empty string is no language either, not another way to say System.
        QVERIFY(!appLanguage::fromRawValue("EN").has_value());
        QVERIFY(!appLanguage::fromRawValue("zh-hans").has_value());
        QVERIFY(!appLanguage::fromRawValue("").has_value());
    }

    // Entries are tried in order of preference and the first one that matches decides. For fr-FR,
    // zh-Hans-CN the first has no match, so the second gives zh-Hans.
    void systemMatching_data()
    {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("code");
        QTest::newRow("zh-Hant-TW, en-US") << QStringList{"zh-Hant-TW", "en-US"} << "zh-Hant";
        // English comes first, so the Chinese entry behind it does not count.
        QTest::newRow("en-GB, zh-Hans-CN") << QStringList{"en-GB", "zh-Hans-CN"} << "en";
        QTest::newRow("fr-FR, zh-Hans-CN") << QStringList{"fr-FR", "zh-Hans-CN"} << "zh-Hans";
        // Without a script the region decides: TW, HK and MO give zh-Hant, CN and SG give zh-Hans.
        QTest::newRow("zh-TW implies Hant") << QStringList{"zh-TW"} << "zh-Hant";
        // The underscore form of a locale name is split in the same way as the hyphenated one.
        QTest::newRow("zh_HK underscore") << QStringList{"zh_HK"} << "zh-Hant";
        QTest::newRow("zh-MO") << QStringList{"zh-MO"} << "zh-Hant";
        QTest::newRow("zh-CN implies Hans") << QStringList{"zh-CN"} << "zh-Hans";
        QTest::newRow("zh-SG") << QStringList{"zh-SG"} << "zh-Hans";
        // A script that is written out beats the region; CN without it would give zh-Hans.
        QTest::newRow("zh-Hant-CN: script wins") << QStringList{"zh-Hant-CN"} << "zh-Hant";
        QTest::newRow("en-US") << QStringList{"en-US"} << "en";
        // Nothing in the list is supported, so English is the fallback. The empty list and the C
        // locale end the same way.
        QTest::newRow("no match") << QStringList{"fr-FR", "de"} << "en";
        QTest::newRow("empty list") << QStringList{} << "en";
        QTest::newRow("C locale") << QStringList{"C"} << "en";
    }
    // The list goes straight into code(), so neither the override nor a stored selection plays a
    // part in the result.
    void systemMatching()
    {
        QFETCH(QStringList, preferred);
        QFETCH(QString, code);
        QCOMPARE(appLanguage::code(AppLanguage::System, preferred), code);
        // A fixed choice ignores the preferred languages.
        QCOMPARE(appLanguage::code(AppLanguage::Traditional, preferred), QStringLiteral("zh-Hant"));
        QCOMPARE(appLanguage::code(AppLanguage::English, preferred), QStringLiteral("en"));
        QCOMPARE(appLanguage::code(AppLanguage::Simplified, preferred), QStringLiteral("zh-Hans"));
    }

    void storedSelection_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid = nothing stored
        // The enum travels as an int, which a failing QCOMPARE prints as a plain number.
        QTest::addColumn<int>("selection");
        QTest::newRow("missing") << QVariant() << int(AppLanguage::System);
        // An unknown code is not an error; it reads as System, just like a missing value.
        QTest::newRow("fr") << QVariant("fr") << int(AppLanguage::System);
        QTest::newRow("en") << QVariant("en") << int(AppLanguage::English);
        QTest::newRow("zh-Hant") << QVariant("zh-Hant") << int(AppLanguage::Traditional);
        QTest::newRow("system") << QVariant("system") << int(AppLanguage::System);
        // An integer under a key that should hold a string counts as absent, so this row ends like
        // the first.
        QTest::newRow("wrong type") << QVariant(3) << int(AppLanguage::System);
    }
    void storedSelection()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, selection);
        Settings d(m_dir.filePath("sel.json"));
        // The rows share one file, so the key is taken out first; otherwise a row that stores
        // nothing would depend on the rows before it.
        d.remove("app.language");
        // The setter follows the type of the row's value. An invalid QVariant reaches neither
        // branch and leaves the key absent.
        if (stored.typeId() == QMetaType::QString)
            d.setString("app.language", stored.toString());
        else if (stored.isValid())
            d.setInt("app.language", stored.toInt());
        // Created only once the value is in place, so the selection has to come from what is
        // stored and not from a later change.
        LanguagePreferences prefs(d);
        QCOMPARE(int(prefs.selection()), selection);
    }

    void selectionWritesEveryTimeNotifiesOnChange()
    {
        Settings d(m_dir.filePath("write.json"));
        LanguagePreferences prefs(d);
        QSignalSpy changed(&prefs, &LanguagePreferences::selectionChanged);
        // Nothing is stored in this file yet, so the selection starts as System and English is a
        // real change: one write and one signal.
        prefs.setSelection(AppLanguage::English);
        QCOMPARE(d.stringValue("app.language"), std::optional<QString>("en"));
        QCOMPARE(changed.count(), 1);
        // Takes the value out without telling prefs. That it is there again after the next call
        // proves that the call wrote it.
        d.remove("app.language");
        prefs.setSelection(AppLanguage::English); // same value: written again, no notification
        QCOMPARE(d.stringValue("app.language"), std::optional<QString>("en"));
        QCOMPARE(changed.count(), 1);
    }

    void lookupFollowsSelection()
    {
        // L() takes no language argument and follows the shared instance, so a local
        // LanguagePreferences would have no effect on the lookups here.
        auto &prefs = LanguagePreferences::instance();
        QSignalSpy languageChanged(&prefs, &LanguagePreferences::languageChanged);
        prefs.setSelection(AppLanguage::Simplified);
        QCOMPARE(L("特写"), QString::fromUtf8("特写"));
        prefs.setSelection(AppLanguage::English);
        QCOMPARE(localization::resolvedCode(), QStringLiteral("en"));
        QCOMPARE(L("特写"), QStringLiteral("Close-up"));
        // A key may also be passed as a QString, with the same result as a literal.
        QCOMPARE(L(QString::fromUtf8("黄昏")), QStringLiteral("Dusk"));
        prefs.setSelection(AppLanguage::Traditional);
        QCOMPARE(L("特写"), QString::fromUtf8("特寫"));
        // The switches to English and to Traditional are sure changes. The one to Simplified adds
        // a signal only if another language was in use before, hence no exact count.
        QVERIFY(languageChanged.count() >= 2);
        // The signal carries the resolved code as its first argument.
        QCOMPARE(languageChanged.last().first().toString(), QStringLiteral("zh-Hant"));
    }

    void systemSelectionFollowsPreferredLanguages()
    {
        auto &prefs = LanguagePreferences::instance();
        prefs.setSelection(AppLanguage::System);
        // Replaces the machine's own list, so the result does not depend on where the test runs.
        // English stands first, hence Night.
        appLanguage::setPreferredLanguagesOverride(QStringList{"en-GB", "zh-Hans-CN"});
        QCOMPARE(L("夜景"), QStringLiteral("Night"));
        // A change of the system's list takes effect at the next lookup.
        appLanguage::setPreferredLanguagesOverride(QStringList{"zh-Hant-TW", "en-US"});
        // No setSelection() comes between the two lists, so a code remembered from the first
        // lookup would still be en here.
        QCOMPARE(localization::resolvedCode(), QStringLiteral("zh-Hant"));
        QCOMPARE(L("黄昏"), QString::fromUtf8("黃昏"));
    }

    void missingKeyShowsKey()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QCOMPARE(L("这句没有翻译"), QString::fromUtf8("这句没有翻译"));
        // The untranslated key still serves as the format: the lookup gives the key back, then 12
        // takes the place of %@.
        QCOMPARE(Lf("镜头 %@ 尚未同步：", QStringLiteral("12")), QString::fromUtf8("镜头 12 尚未同步："));
    }

    void missingTableShowsKeys()
    {
        QTemporaryDir empty;
        // With an empty folder as the root there is no table to read, yet a lookup has to answer
        // with the key and not with an empty text.
        localization::setTableRoot(empty.path());
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QVERIFY(!localization::hasTable("en"));
        QCOMPARE(L("特写"), QString::fromUtf8("特写"));
        // The selection stays English, so this shows that changing the root is enough: a table
        // found missing under the old root must not be remembered as missing under the new one.
        localization::setTableRoot(QStringLiteral(":/i18n"));
        QCOMPARE(L("特写"), QStringLiteral("Close-up"));
        // Simplified Chinese never has a table.
        QVERIFY(!localization::hasTable("zh-Hans"));
    }

    void lookupInAnyLanguage()
    {
        // With Simplified selected, a lookupIn() that followed the selection instead of its
        // argument would return the key and fail the next two checks.
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        QCOMPARE(localization::lookupIn("en", QString::fromUtf8("远景")), QStringLiteral("Wide shot"));
        QCOMPARE(localization::lookupIn("zh-Hant", QString::fromUtf8("摇")), QString::fromUtf8("搖"));
        QCOMPARE(localization::lookupIn("zh-Hans", QString::fromUtf8("摇")), QString::fromUtf8("摇"));
        // For fr the answer is the key, not an error or an empty text.
        QCOMPARE(localization::lookupIn("fr", QString::fromUtf8("摇")), QString::fromUtf8("摇"));
    }

    // Each library looks in its own text area first, then in the others in
    // alphabetical order; an area list may name several.
    void areasComeFirst_data()
    {
        QTest::addColumn<QByteArray>("areas");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // The same key has a different text in each area: Select in beta, Choose in alpha.
        QTest::newRow("own area") << QByteArray("beta") << QString::fromUtf8("选择") << "Select";
        QTest::newRow("other own area") << QByteArray("alpha") << QString::fromUtf8("选择") << "Choose";
        // With no area named, or an unknown one, the alphabetical order decides, and alpha comes
        // before beta.
        QTest::newRow("no area: first table") << QByteArray("") << QString::fromUtf8("选择") << "Choose";
        QTest::newRow("unknown area") << QByteArray("gamma") << QString::fromUtf8("选择") << "Choose";
        // The unknown gamma is passed over, then beta stands before alpha in the list. The written
        // order counts here, not the alphabet.
        QTest::newRow("list, first listed wins") << QByteArray("gamma beta alpha") << QString::fromUtf8("选择") << "Select";
        QTest::newRow("falls back to another area") << QByteArray("beta") << QString::fromUtf8("只在甲") << "Only in alpha";
        QTest::newRow("missing everywhere") << QByteArray("beta") << QString::fromUtf8("没有") << QString::fromUtf8("没有");
    }
    void areasComeFirst()
    {
        QFETCH(QByteArray, areas);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // QStringLiteral accepts nothing but a string literal, so the build has to define
        // KORVANA_TEST_I18N with its quotes.
        localization::setTableRoot(QStringLiteral(KORVANA_TEST_I18N));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QCOMPARE(lookupText(areas.constData(), key), expected);
        // The char pointer overload has to read the key as UTF-8 and agree with the QString one.
        // The temporary from toUtf8() lives until the call has returned.
        QCOMPARE(lookupText(areas.constData(), key.toUtf8().constData()), expected);
        QCOMPARE(localization::lookupTextIn(areas.constData(), "en", key), expected);
        // Under Simplified each row gives its key back, whichever areas it names.
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        QCOMPARE(lookupText(areas.constData(), key), key);
    }

    // A counted text takes the form its count asks for; a plain entry answers
    // for every count; a key missing everywhere shows as written.
    void countedTexts_data()
    {
        QTest::addColumn<QByteArray>("areas");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("expected");
        const QString shots = QString::fromUtf8("%lld 个镜头");
        QTest::newRow("one") << QByteArray("beta") << shots << qint64(1) << "1 shot";
        // English keeps the singular for 1 alone, so 0 takes the plural form.
        QTest::newRow("none") << QByteArray("beta") << shots << qint64(0) << "0 shots";
        QTest::newRow("two") << QByteArray("beta") << shots << qint64(2) << "2 shots";
        // The whole number decides and not its last digit, which would make 21 a singular as in
        // some other languages.
        QTest::newRow("twenty-one") << QByteArray("beta") << shots << qint64(21) << "21 shots";
        // The sum is made in 64 bits: 1 + 2147483647 = 2147483648. A count narrowed to int on the
        // way would come out negative.
        QTest::newRow("beyond int") << QByteArray("beta") << shots << qint64(1) + INT_MAX << "2147483648 shots";
        // The fallback to other areas holds for counted entries too: alpha is asked, and the
        // singular is still found.
        QTest::newRow("from another area") << QByteArray("alpha") << shots << qint64(1) << "1 shot";
        // A plain entry has a single text, so even a count of 1 gives apples.
        QTest::newRow("plain entry, one") << QByteArray("beta") << QString::fromUtf8("%lld 个苹果") << qint64(1)
                                          << "1 apples";
        QTest::newRow("plain entry, many") << QByteArray("alpha") << QString::fromUtf8("%lld 个苹果") << qint64(5)
                                           << "5 apples";
        QTest::newRow("missing") << QByteArray("beta") << QString::fromUtf8("%lld 个梨") << qint64(1)
                                 << QString::fromUtf8("1 个梨");
    }
    void countedTexts()
    {
        QFETCH(QByteArray, areas);
        QFETCH(QString, key);
        QFETCH(qint64, n);
        QFETCH(QString, expected);
        localization::setTableRoot(QStringLiteral(KORVANA_TEST_I18N));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        // Kept in a variable because constData() points into it and both lookups below use that
        // pointer.
        const QByteArray utf8 = key.toUtf8();
        // The count only chooses the form, and the text returns with its placeholder still in it,
        // so n is handed over again to be filled in. For n = 2 the lookup gives %lld shots and the
        // filling 2 shots.
        QCOMPARE(fillPlaceholders(lookupCountedText(areas.constData(), utf8.constData(), n), {n}), expected);
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        // Simplified has no forms to choose from, so the filled key is the expected text for every
        // count.
        QCOMPARE(fillPlaceholders(lookupCountedText(areas.constData(), utf8.constData(), n), {n}),
                 fillPlaceholders(key, {n}));
    }

    void countedTextWithOtherValues()
    {
        localization::setTableRoot(QStringLiteral(KORVANA_TEST_I18N));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        // The argument after the key chooses the form, and the values to fill in follow it. The
        // count therefore appears twice: the first 1 selects the singular text, the second is the
        // number shown in brackets.
        QCOMPARE(Ln("%@：%lld 个镜头", 1, QStringLiteral("Ad"), 1), QStringLiteral("Ad: one shot (1)"));
        QCOMPARE(Ln("%@：%lld 个镜头", 4, QStringLiteral("Ad"), 4), QStringLiteral("Ad: 4 shots"));
        // When no values follow, the count itself fills the placeholder.
        QCOMPARE(Ln("%lld 个镜头", 1), QStringLiteral("1 shot"));
        // A plain lookup of a counted entry gets its first form.
        QCOMPARE(Lf("%lld 个镜头", 3), QStringLiteral("3 shot"));
    }

    // The application's own tables: English has two forms, Traditional
    // Chinese one.
    void countedTextsOfTheApplication()
    {
        // Sets no table root of its own and relies on cleanup() having put :/i18n back after the
        // tests that changed it.
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QCOMPARE(Ln("%lld 个镜头", 1), QStringLiteral("1 shot"));
        QCOMPARE(Ln("%lld 个镜头", 0), QStringLiteral("0 shots"));
        QCOMPARE(Ln("%lld 个镜头", 12), QStringLiteral("12 shots"));
        LanguagePreferences::instance().setSelection(AppLanguage::Traditional);
        // The single form serves 1 and 12 alike, so only the number differs.
        QCOMPARE(Ln("%lld 个镜头", 1), QString::fromUtf8("1 個鏡頭"));
        QCOMPARE(Ln("%lld 个镜头", 12), QString::fromUtf8("12 個鏡頭"));
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        QCOMPARE(Ln("%lld 个镜头", 1), QString::fromUtf8("1 个镜头"));
    }

    // Counted texts of the screens: the English form follows the count.
    void countedTextsOfTheScreens_data()
    {
        QTest::addColumn<QByteArray>("area");
        QTest::addColumn<QString>("key");
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("expected");
        const QString people = QString::fromUtf8("共 %lld 人");
        const QString members = QString::fromUtf8("%lld 位成员");
        // The English text keeps the order number, name, number, so plain placeholders still meet
        // the right values. A translation that changed the order would need positions such as
        // %2$@.
        const QString copied = QString::fromUtf8("已复制 %lld 个镜头到「%@」，%lld 张参考图未能复制");
        // The expected texts keep their placeholders, because this test looks the text up without
        // filling it.
        QTest::newRow("team sheet, one person") << QByteArray("teams") << people << qint64(1) << "%lld person";
        QTest::newRow("team sheet, people") << QByteArray("teams") << people << qint64(3) << "%lld people";
        QTest::newRow("team settings, one member") << QByteArray("teams") << members << qint64(1) << "%lld member";
        QTest::newRow("team settings, members") << QByteArray("teams") << members << qint64(2) << "%lld members";
        QTest::newRow("copy, one shot") << QByteArray("editing") << copied << qint64(1)
                                        << QString::fromUtf8("Copied %lld shot to “%@”; reference images not copied: %lld");
        QTest::newRow("import, one shot") << QByteArray("export") << QString::fromUtf8("使用 %lld 个镜头") << qint64(1)
                                          << "Use %lld shot";
        // The count is passed on its own, so it chooses the form even where another placeholder
        // comes before the number.
        QTest::newRow("export title, shots") << QByteArray("export") << QString::fromUtf8("导出 · %@ %lld 个镜头")
                                             << qint64(7) << "Export · %@ %lld shots";
        QTest::newRow("export title, one shot") << QByteArray("export") << QString::fromUtf8("导出 · %@ %lld 个镜头")
                                                << qint64(1) << "Export · %@ %lld shot";
        QTest::newRow("copy, shots") << QByteArray("editing") << copied << qint64(4)
                                     << QString::fromUtf8("Copied %lld shots to “%@”; reference images not copied: %lld");
    }
    void countedTextsOfTheScreens()
    {
        QFETCH(QByteArray, area);
        QFETCH(QString, key);
        QFETCH(qint64, n);
        QFETCH(QString, expected);
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        const QByteArray utf8 = key.toUtf8();
        // A missing translation would come back as the Chinese key, so this catches an absent
        // entry as well as a wrong form.
        QCOMPARE(lookupCountedText(area.constData(), utf8.constData(), n), expected);
    }

    void lookupFromThreads()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        // All 64 elements exist before a thread starts and each thread writes just its own, so the
        // list is not resized under them.
        QList<QString> results(64);
        QList<QThread *> threads;
        // The index is captured by value because it moves on with the loop. The list is captured
        // by reference and has to outlive the threads, which the wait() below ensures.
        for (qsizetype t = 0; t < results.size(); ++t)
            threads << QThread::create([&results, t] { results[t] = L("特写"); });
        for (QThread *t : threads)
            t->start();
        // Switches the language while lookups may be running. Even rounds choose Traditional and
        // odd ones English, so the last, 19, ends on English.
        for (int i = 0; i < 20; ++i)
            LanguagePreferences::instance().setSelection(i % 2 ? AppLanguage::English : AppLanguage::Traditional);
        for (QThread *t : threads) {
            // The results may be read only after every thread has finished. QThread::create()
            // leaves the thread to its caller, hence the delete.
            t->wait();
            delete t;
        }
        // Timing decides which language a thread meets, so both texts are right; an empty text or
        // the bare key is not.
        for (const QString &s : results)
            QVERIFY(s == QStringLiteral("Close-up") || s == QString::fromUtf8("特寫"));
    }

    void placeholders_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << "镜头 %@ 尚未同步：" << QVariantList{"3A"} << "镜头 3A 尚未同步：";
        QTest::newRow("number") << "删除了 %lld 张参考图" << QVariantList{qint64(2)} << "删除了 2 张参考图";
        // Placeholders without a position take the next value in turn, whatever its type.
        QTest::newRow("in order") << "%@ / %lld / %@" << QVariantList{"a", 7, "b"} << "a / 7 / b";
        // Positions count from 1: %2$@ is the second value, y, although it stands first in the
        // text.
        QTest::newRow("positions") << "%2$@ then %1$@" << QVariantList{"x", "y"} << "y then x";
        // A doubled percent sign becomes a single one and uses up no value.
        QTest::newRow("percent") << "%lld%%" << QVariantList{50} << "50%";
        // With no value left the placeholder becomes empty, which leaves the two spaces around it.
        QTest::newRow("missing value") << "a %@ b" << QVariantList{} << "a  b";
        // A percent sign that begins no known placeholder stays as written, and so does %s.
        QTest::newRow("other percent kept") << "100% %s" << QVariantList{} << "100% %s";
        // A fraction gets six decimals, as with printf, so 2.5 becomes 2.500000.
        QTest::newRow("fraction") << "%lf 秒 · %lld" << QVariantList{2.5, 3} << "2.500000 秒 · 3";
    }
    void placeholders()
    {
        QFETCH(QString, format);
        QFETCH(QVariantList, values);
        QFETCH(QString, expected);
        QCOMPARE(fillPlaceholders(format, values), expected);
    }

    void translatedThenFilled()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QCOMPARE(Lf("%@ / %lld", QStringLiteral("a"), 3), QStringLiteral("a / 3"));
        QCOMPARE(Lf("%@ + %@", "literal", QString::fromUtf8("镜头")), QString::fromUtf8("literal + 镜头"));
        const char *raw = "ptr";
        // A pointer variable, not just a literal, has to arrive as its text and not as an address
        // or a truth value.
        QCOMPARE(Lf("%@", raw), QStringLiteral("ptr"));
    }

    void dates()
    {
        // Built as local time, so the expected hour does not depend on the time zone of the
        // machine.
        const QDateTime dt(QDate(2024, 5, 1), QTime(17, 30), Qt::LocalTime);
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QCOMPARE(formattedInAppLanguage(dt, DateStyle::Long, TimeStyle::Omitted), QStringLiteral("May 1, 2024"));
        QCOMPARE(formattedInAppLanguage(dt, DateStyle::Numeric, TimeStyle::Omitted), QStringLiteral("5/1/2024"));
        // English uses the 12-hour clock, so 17:30 reads 5:30 PM; the Simplified check below keeps
        // 17:30.
        QCOMPARE(formattedInAppLanguage(dt, DateStyle::Abbreviated, TimeStyle::Shortened), QStringLiteral("May 1, 2024, 5:30 PM"));
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        QCOMPARE(formattedInAppLanguage(dt, DateStyle::Long, TimeStyle::Omitted), QString::fromUtf8("2024年5月1日"));
        QCOMPARE(formattedInAppLanguage(dt, DateStyle::Abbreviated, TimeStyle::Shortened), QString::fromUtf8("2024年5月1日 17:30"));
        LanguagePreferences::instance().setSelection(AppLanguage::Traditional);
        // The year comes first here, and month and day have no leading zeros.
        QCOMPARE(formattedInAppLanguage(dt, DateStyle::Numeric, TimeStyle::Omitted), QStringLiteral("2024/5/1"));
    }
};

// Starts a QCoreApplication, so no display is needed. The moc include after it is required because
// the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestLocalization)
#include "tst_localization.moc"
