// The product feedback form's rules without a backend: limits, when it may
// be sent, the category hint, and the version text and privacy note built
// from the application's information record.

#include "review/FeedbackComposerController.h"

#include "foundation/LanguagePreferences.h"

#include <QStandardPaths>
#include <QTest>
#include <QVariantHash>

using review::FeedbackComposerController;
using foundation::AppLanguage;
using foundation::LanguagePreferences;

// The language selection is shared by the whole process, so these tests depend on it being put
// back between them.
class TestFeedbackComposer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the first use of the preferences, so that any location they take from
        // QStandardPaths is a test one and not the user's own.
        QStandardPaths::setTestModeEnabled(true);
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
    }
    // Qt Test calls this after each test function even if a check failed, so the switch to English
    // in hintsAndLabels cannot leak into later tests.
    void cleanup() { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); }

    void limitsCutOnChange()
    {
        FeedbackComposerController form;
        form.setTitle(QString(161, QChar(u'题')));
        QCOMPARE(form.title().size(), 160);
        // Three emoji held together by two joiners: 8 UTF-16 units, but one character to the
        // reader.
        const QString family = QStringLiteral("👨‍👩‍👧");
        // 159 plus two families is 161 visible characters, so the second family is dropped whole.
        // The result has 167 units, which shows that the title limit counts visible characters and
        // does not split one.
        form.setTitle(QString(159, QChar(u'题')) + family + family);
        QCOMPARE(form.title(), QString(159, QChar(u'题')) + family);
        form.setDetails(QString(4000, QChar(u'x')));
        QCOMPARE(form.details().size(), 4000);
        form.setDetails(QString(4001, QChar(u'x')));
        QCOMPARE(form.details().size(), 4000);
    }

    // Blanks and line breaks alone do not count as content, but they do no harm around real text.
    void canSubmit_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("details");
        QTest::addColumn<bool>("ok");
        QTest::newRow("both") << "崩溃" << "闪退" << true;
        QTest::newRow("blank title") << "  \t" << "闪退" << false;
        QTest::newRow("line breaks only") << "崩溃" << "\n\n" << false;
        QTest::newRow("padded") << " 崩溃 " << "\n闪退\n" << true;
    }
    void canSubmit()
    {
        QFETCH(QString, title);
        QFETCH(QString, details);
        QFETCH(bool, ok);
        // The rule must not depend on the category, so each one gets a fresh form.
        for (const auto &category : FeedbackComposerController::categories()) {
            FeedbackComposerController form;
            form.setCategory(QString::fromUtf8(category.rawValue));
            form.setTitle(title);
            form.setDetails(details);
            QCOMPARE(form.canSubmit(), ok);
        }
    }

    void hintsAndLabels()
    {
        FeedbackComposerController form;
        QCOMPARE(form.category(), QStringLiteral("问题反馈"));
        QCOMPARE(form.hint(), QStringLiteral("在哪个页面、进行了什么操作？预期结果和实际情况分别是什么？"));
        form.setCategory(QStringLiteral("体验改进"));
        QCOMPARE(form.hint(), QStringLiteral("你希望如何改进？它会帮助你完成什么？"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        // The label follows the language at the time of the call.
        QCOMPARE(FeedbackComposerController::categories().at(1).label(), QStringLiteral("Feature request"));
        form.setTitle(QStringLiteral("t"));
        form.setDetails(QStringLiteral("d"));
        // The category is sent as its stored Chinese value even while the interface is English.
        QCOMPARE(form.params().value("p_category").toString(), QStringLiteral("体验改进"));
    }

    void versionText_data()
    {
        QTest::addColumn<QVariantHash>("info");
        QTest::addColumn<QString>("version");
        QTest::newRow("both") << QVariantHash{{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "27"}}
                              << "1.4 (27)";
        QTest::newRow("no build") << QVariantHash{{"CFBundleShortVersionString", "1.4"}} << "1.4 ()";
        // Missing parts become empty text while the space and parentheses stay.
        QTest::newRow("none") << QVariantHash{} << " ()";
        // The build is the number 27 here, not a string, and is treated as if it were missing.
        QTest::newRow("build not text") << QVariantHash{{"CFBundleShortVersionString", "2.0"}, {"CFBundleVersion", 27}}
                                        << "2.0 ()";
    }
    // The same version has to appear in the form's text, the submitted parameters and the privacy
    // note, so that the user is told what is really sent.
    void versionText()
    {
        QFETCH(QVariantHash, info);
        QFETCH(QString, version);
        review::FeedbackComposerServices services;
        services.info.values = info;
        FeedbackComposerController form(services);
        QCOMPARE(form.versionText(), version);
        QCOMPARE(form.params().value("p_version").toString(), version);
        // A fixed value, whatever system the test runs on.
        QCOMPARE(form.params().value("p_platform").toString(), QStringLiteral("Mac"));
        QVERIFY2(form.privacyNote().contains(QStringLiteral("Mac ") + version), qPrintable(form.privacyNote()));
    }
};

QTEST_GUILESS_MAIN(TestFeedbackComposer)
#include "tst_feedbackcomposer.moc"
