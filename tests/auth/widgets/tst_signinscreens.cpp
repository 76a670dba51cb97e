// The sign-in screens as a user meets them: the code boxes (paste, too many
// digits, letters, Backspace), typing that goes on after the eye button or
// "resend" was clicked, and the login screen in light and dark in the three
// languages (pictures kept; colours sampled: text lighter than its field in
// dark, darker in light).

#include "support/InspectionImage.h"
#include "auth/widgets/AuthKit.h"
#include "auth/widgets/LoginView.h"
#include "auth/widgets/OtpBoxField.h"
#include "auth/widgets/SetNewPasswordView.h"
#include "backend/AuthService.h"
#include "backend/client/BackendClient.h"
#include "foundation/LanguagePreferences.h"
#include "support/TestSupport.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

using namespace auth;
using namespace ui;
using namespace foundation;
using namespace backend;
using namespace backend::client;

namespace {

// A client that reaches nothing: the screens need no backend to show.
BackendClient *offlineClient(QObject *owner)
{
    // Points at a loopback port and keeps the session in memory only, so a test run leaves no
    // stored session behind.
    BackendConfig c;
    c.apiUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
    c.publicKey = QStringLiteral("test");
    c.memoryOnlySession = true;
    return new BackendClient(c, owner);
}

// Shows a widget and waits until its window is active. Qt gives keyboard focus only within the
// active window, so the tests' focusWidget checks depend on this wait.
void show(QWidget *w)
{
    w->show();
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
}

} // namespace

// Appearance and language are process-wide and there is no reset between tests: what one test sets
// carries over to the next, in declaration order, until it is set again.
class TestSignInScreens : public QObject
{
    Q_OBJECT
private slots:
    // Test mode comes first, so that files located through QStandardPaths go to the test folders
    // and not to the user's own.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Theme::setAppearanceSetting(QStringLiteral("light"));
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
    }
    void cleanupTestCase()
    {
        Theme::setAppearanceSetting(QStringLiteral("light"));
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
    }

    void codeBoxes()
    {
        QWidget host;
        auto *v = new QVBoxLayout(&host);
        auto *field = new OtpBoxField(6);
        v->addWidget(field);
        show(&host);
        QSignalSpy filled(field, &OtpBoxField::filled);
        field->input()->setFocus();

        // Pasting "12 34-56": one code, one verification.
        QApplication::clipboard()->setText(QStringLiteral("12 34-56"));
        // The space and the hyphen are dropped, and the six digits arrive as one change, so filled
        // fires once and not once per digit.
        field->input()->paste();
        QCOMPARE(field->code(), QStringLiteral("123456"));
        QCOMPARE(filled.count(), 1);

        // Seven digits keep six; the seventh starts no second verification.
        field->setCode(QString());
        // Cleared after the code is emptied, so that the count covers the typing alone.
        filled.clear();
        QTest::keyClicks(field->input(), QStringLiteral("1234567"));
        QCOMPARE(field->code(), QStringLiteral("123456"));
        QCOMPARE(filled.count(), 1);

        // Letters are ignored; Backspace takes the last digit back.
        field->setCode(QString());
        filled.clear();
        QTest::keyClicks(field->input(), QStringLiteral("a1b2c3"));
        QCOMPARE(field->code(), QStringLiteral("123"));
        // The active box is the index of the next digit to enter: three digits in, box 3 (the
        // fourth) is active. A full code has no next box and gives -1.
        QCOMPARE(field->activeBox(), 3);
        QTest::keyClick(field->input(), Qt::Key_Backspace);
        QCOMPARE(field->code(), QStringLiteral("12"));
        QCOMPARE(field->activeBox(), 2);
        QTest::keyClicks(field->input(), QStringLiteral("3456"));
        QCOMPARE(field->code(), QStringLiteral("123456"));
        // Counted over the letters, the Backspace and the last four digits together: the partial
        // codes on the way must not have fired filled.
        QCOMPARE(filled.count(), 1);
        QCOMPARE(field->activeBox(), -1);
    }

    void typingGoesOnAfterTheEyeButton()
    {
        QWidget host;
        auto *v = new QVBoxLayout(&host);
        auto *box = new FieldBox(QStringLiteral("lock"), QStringLiteral("密码"), true);
        QAbstractButton *eye = box->addEyeButton(14);
        // The box does not reveal itself here; the click handler does it, as an owner of the box
        // would.
        QObject::connect(eye, &QAbstractButton::clicked, box, [box] { box->setRevealed(true); });
        v->addWidget(box);
        v->addWidget(new QLineEdit);  // somewhere else focus could go
        show(&host);
        box->edit()->setFocus();
        QTest::keyClicks(box->edit(), QStringLiteral("abc"));
        QTest::mouseClick(eye, Qt::LeftButton);
        QTRY_COMPARE(QApplication::focusWidget(), box->edit());
        // Typed into whatever holds the focus, as a real keyboard would. The result "abcdef" also
        // shows that the returning focus neither selected the old text, which "def" would then
        // replace, nor moved the caret to the front.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("def"));
        QCOMPARE(box->edit()->text(), QStringLiteral("abcdef"));
        QCOMPARE(box->edit()->echoMode(), QLineEdit::Normal);
    }

    void typingGoesOnAfterResend()
    {
        QWidget host;
        auto *v = new QVBoxLayout(&host);
        auto *field = new OtpBoxField(6);
        auto *resend = new LinkButton(QStringLiteral("重新发送"), 13, QFont::Medium);
        // Called before the slot that moves the focus is connected. Slots run in connection order,
        // so the focus theft comes after anything connected to clicked in here.
        keepFocusOnClick(resend);
        auto *other = new QLineEdit;
        // A resend whose action moves the focus away (a window manager, a
        // notice appearing) still gives it back.
        QObject::connect(resend, &QAbstractButton::clicked, other, [other] { other->setFocus(); });
        v->addWidget(field);
        v->addWidget(resend);
        v->addWidget(other);
        show(&host);
        field->input()->setFocus();
        QTest::keyClicks(field->input(), QStringLiteral("12"));
        QTest::mouseClick(resend, Qt::LeftButton);
        // Polled, since the focus may come back only after the click has been handled.
        QTRY_COMPARE(QApplication::focusWidget(), field->input());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("34"));
        QCOMPARE(field->code(), QStringLiteral("1234"));
    }

    // Six rows, two appearances times three languages, tagged like the pictures they produce.
    void loginScreenInBothAppearancesAndThreeLanguages_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<int>("language");
        for (const char *a : {"light", "dark"})
            for (AppLanguage l : {AppLanguage::Simplified, AppLanguage::Traditional, AppLanguage::English})
                QTest::addRow("%s-%s", a, qPrintable(appLanguage::rawValue(l))) << QString::fromLatin1(a) << int(l);
    }
    void loginScreenInBothAppearancesAndThreeLanguages()
    {
        QFETCH(QString, appearance);
        QFETCH(int, language);
        const bool dark = appearance == QLatin1String("dark");
        // Appearance and language are set before the view exists, so it is built in them; a change
        // under a showing view is tested separately below.
        Theme::setAppearanceSetting(appearance);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        // Declared before the service and the view and therefore destroyed after them, so the
        // client handed this owner is not torn down first.
        QObject owner;
        AuthService auth(offlineClient(&owner));
        LoginView view(&auth);
        view.resize(880, 600);
        show(&view);
        view.emailEdit()->setText(QStringLiteral("director@example.com"));
        QApplication::processEvents();
        const QImage img = view.grab().toImage();
        testsupport::saveInspection(img, QStringLiteral("/signin_%1_%2.png")
                                                .arg(appearance, appLanguage::rawValue(AppLanguage(language))));

        // The typed address: its pixels inside the field against the field.
        QLineEdit *edit = view.emailEdit();
        // The edit's rectangle in the view's coordinates, because the picture is of the whole
        // view.
        const QRect r(edit->mapTo(&view, QPoint(0, 0)), edit->size());
        const QColor field = Palette::fieldBackground.resolve(dark);
        // Starts at the end opposite to the text, so the first counted pixel replaces it: in dark
        // the search is for the lightest pixel, in light for the darkest.
        int strongest = dark ? 0 : 255, count = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Skips the ground and the faint edges of the letters. With a field lightness of
                // 250, for example, only pixels of 200 or darker count as text.
                if (qAbs(c.lightness() - field.lightness()) < 50)
                    continue;
                ++count;
                strongest = dark ? std::max(strongest, c.lightness()) : std::min(strongest, c.lightness());
            }
        // Tells missing text apart from text of the wrong colour: with nothing drawn, the
        // lightness checks below would fail without saying why.
        QVERIFY2(count > 30, qPrintable(QString::number(count)));
        // Beyond the text the edit shows the field itself (no panel of its own).
        const QColor beyond = img.pixelColor(r.right() - 3, r.center().y());
        // Sampled three pixels inside the right edge at mid-height, which the short address does
        // not reach. The tolerance of 12 allows a slight difference in shade.
        QVERIFY2(qAbs(beyond.lightness() - field.lightness()) < 12,
                 qPrintable(beyond.name() + QLatin1Char(' ') + field.name()));
        // The text must differ in the right direction, not just differ: on a dark field of
        // lightness 30 it has to reach beyond 180.
        if (dark)
            QVERIFY2(strongest > field.lightness() + 150, qPrintable(QString::number(strongest)));
        else
            QVERIFY2(strongest < field.lightness() - 150, qPrintable(QString::number(strongest)));
        // The text colours of the field are the appearance's.
        QCOMPARE(edit->palette().color(QPalette::Text), Palette::ink.resolve(dark));
        // The placeholder and selection colours do not appear in the picture, as the field is
        // filled and nothing is selected, so the palette is asked.
        QCOMPARE(edit->palette().color(QPalette::PlaceholderText), Palette::muted.resolve(dark));
        QCOMPARE(edit->palette().color(QPalette::Highlight), Palette::textSelection.resolve(dark));
    }

    void newPasswordPlaceholdersShowWhole_data()
    {
        QTest::addColumn<int>("language");
        for (AppLanguage l : {AppLanguage::Simplified, AppLanguage::English})
            QTest::addRow("%s", qPrintable(appLanguage::rawValue(l))) << int(l);
    }
    void newPasswordPlaceholdersShowWhole()
    {
        QFETCH(int, language);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        QObject owner;
        AuthService auth(offlineClient(&owner));
        SetNewPasswordView view(&auth);
        view.resize(880, 600);
        show(&view);
        const auto edits = view.findChildren<QLineEdit *>();
        // The search goes through all levels of the view; a different number would mean the loop
        // measures other fields than the two for the password.
        QCOMPARE(edits.size(), 2);
        for (QLineEdit *edit : edits) {
            const QString text = edit->placeholderText();
            // The width the text takes in the edit's own font. A content width of 200, for
            // instance, leaves room for 196 after the margins.
            const int needed = edit->fontMetrics().horizontalAdvance(text);
            // QLineEdit keeps a few pixels of margin on each side.
            QVERIFY2(edit->contentsRect().width() - 4 >= needed,
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(text).arg(edit->contentsRect().width()).arg(needed)));
        }
        // Puts the language back for the tests that follow.
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
    }

    // The view is already showing when the appearance changes. No events are processed before the
    // comparisons, so the palette must be up to date by the time setAppearanceSetting returns.
    void placeholderFollowsAFlipOfTheAppearance()
    {
        Theme::setAppearanceSetting(QStringLiteral("light"));
        QObject owner;
        AuthService auth(offlineClient(&owner));
        LoginView view(&auth);
        view.resize(880, 600);
        show(&view);
        Theme::setAppearanceSetting(QStringLiteral("dark"));
        QCOMPARE(view.emailEdit()->palette().color(QPalette::PlaceholderText), Palette::muted.resolve(true));
        QCOMPARE(view.emailEdit()->palette().color(QPalette::Text), Palette::ink.resolve(true));
        // The way back is checked too, and it leaves the light appearance in place.
        Theme::setAppearanceSetting(QStringLiteral("light"));
        QCOMPARE(view.emailEdit()->palette().color(QPalette::Text), Palette::ink.resolve(false));
    }
};

// Supplies main with a QApplication, which the widgets, the clipboard and the focus checks rely
// on.
QTEST_MAIN(TestSignInScreens)
#include "tst_signinscreens.moc"
