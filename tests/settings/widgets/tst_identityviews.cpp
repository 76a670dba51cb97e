// The profile page's "登录方式" group and the e-mail and phone identity
// sheets as a person sees them: the rows for a made-up account (values,
// seal, note, buttons and where they sit), the sheets' parts and geometry
// in every stage, rendered in light and dark and in the three languages,
// and a phone bound through the sheet against the local backend (full-width
// digits typed by an input method, the code from the development SMS box),
// after which the page's row shows the number.
// KORVANA_TEST_NEEDS_BACKEND

#include "support/InspectionImage.h"
#include "settings/widgets/IdentityViews.h"
#include "settings/widgets/ProfilePage.h"

#include "backend/AuthService.h"
#include "foundation/LanguagePreferences.h"
#include "support/BackendTestUtil.h"
#include "support/TestSupport.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/PlainButton.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QInputMethodEvent>
#include <QJsonObject>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

using namespace settings;
using foundation::AppLanguage;
using foundation::LanguagePreferences;
using Stage = PhoneIdentityController::Stage;

namespace {

// Builds a signed-in session without asking a backend. The account has an e-mail address and an
// e-mail identity in every case; the flag decides only whether the address counts as confirmed. A
// given phone number is stored as confirmed, so this helper cannot produce an unverified one.
backend::client::BackendSession madeUpSession(bool emailConfirmed, const std::optional<QString> &phone)
{
    backend::client::BackendSession s;
    s.accessToken = QStringLiteral("token");
    s.refreshToken = QStringLiteral("refresh");
    // Ten hours ahead, in seconds, so the session does not expire while a test runs.
    s.expiresAt = QDateTime::currentSecsSinceEpoch() + 36000;
    // A fresh id per call: setting a second made-up session switches to another account and does
    // not merely update the first.
    s.user.id = QUuid::createUuid();
    s.user.email = QStringLiteral("director.with.a.rather.long.address@studio-example.com");
    if (emailConfirmed)
        s.user.emailConfirmedAt = QDateTime::currentDateTimeUtc();
    backend::client::BackendIdentity mail;
    mail.provider = QStringLiteral("email");
    s.user.identities = QList<backend::client::BackendIdentity>{mail};
    if (phone) {
        s.user.phone = *phone;
        s.user.phoneConfirmedAt = QDateTime::currentDateTimeUtc();
    }
    s.user.raw = QJsonObject{{QStringLiteral("id"), s.user.id.toString()},
                             {QStringLiteral("confirmed"), emailConfirmed},
                             {QStringLiteral("phone"), phone.value_or(QString())}};
    return s;
}

// A window with a sheet presenter holding the profile page.
struct PageWindow
{
    // Owns the presenter and the page as its child widgets, which is why those two are plain
    // pointers that nobody deletes.
    QWidget root;
    ui::SheetPresenter *presenter;
    ProfilePage *page;
    // Filled by the page's toast callback, in the order the messages were raised.
    QStringList toasts;

    explicit PageWindow(backend::AuthService *auth)
    {
        presenter = new ui::SheetPresenter(&root);
        auto *v = new QVBoxLayout(&root);
        v->setContentsMargins(32, 32, 32, 32);
        // The callback receives a function that makes the text. It is called at once, so the list
        // keeps the wording of the language in force at that moment. The lambda holds this, so the
        // struct must stay where it was built.
        page = new ProfilePage(
            QStringLiteral("导演"), {}, {}, [this](const std::function<QString()> &t) { toasts << t(); }, {}, auth,
            &root);
        v->addWidget(page);
        v->addStretch();
        root.resize(760, 620);
        root.show();
    }
    // Returns the topmost sheet, or null when none is open or the top one is of another type;
    // callers therefore verify the pointer before using it.
    template <typename T>
    T *sheet() const
    {
        return presenter->stack().isEmpty() ? nullptr : qobject_cast<T *>(presenter->stack().last().content.data());
    }
};

// Brings widgets with different parents into one coordinate system so that their edges can be
// compared.
QRect inWindow(const QWidget *w, const QWidget *window)
{
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// What an input method does: commit the text into the field.
void commit(QLineEdit *field, const QString &text)
{
    // The text arrives in one piece and without key presses, a different path into the field than
    // QTest::keyClicks. sendEvent delivers it synchronously, so the caller can check the field on
    // the next line.
    QInputMethodEvent e;
    e.setCommitString(text);
    QCoreApplication::sendEvent(field, &e);
}

// Sizes a sheet shown on its own as the window's sheet presenter does: its
// width, and the height that width needs.
void fit(QWidget *sheet)
{
    // Lets pending layout and show events run first; otherwise the height would be worked out from
    // an outdated layout.
    QCoreApplication::processEvents();
    if (QLayout *l = sheet->layout())
        l->activate();
    // Wrapped labels make the height depend on the width, so the size hint serves only for sheets
    // without height-for-width.
    sheet->resize(sheet->width(), sheet->hasHeightForWidth() ? sheet->heightForWidth(sheet->width())
                                                             : sheet->sizeHint().height());
    QCoreApplication::processEvents();
}

// No wrapped text is cut: every visible label is as tall as its width needs.
bool textFits(const QWidget *sheet)
{
    for (const QLabel *l : sheet->findChildren<QLabel *>()) {
        if (!l->isVisibleTo(sheet) || l->text().isEmpty())
            continue;
        // A wrapped label is measured at the width it really has, a single-line one by its hint.
        // Only heights are compared, so a line shortened sideways does not count as cut.
        const int needed = l->wordWrap() ? l->heightForWidth(l->width()) : l->sizeHint().height();
        if (l->height() < needed) {
            qWarning() << "cut:" << l->text() << l->size() << needed;
            return false;
        }
    }
    return true;
}

// Takes decimal digits only, since it moves each character by its distance from '0': '7' is 7
// above '0' and becomes the character 7 above the full-width zero. A plus sign would turn into
// something unrelated, so callers strip the country code first.
QString fullWidth(const QString &ascii)
{
    QString out;
    for (QChar c : ascii)
        out += QChar(u'０' + (c.unicode() - u'0'));
    return out;
}

} // namespace

// Two kinds of tests share this class. The layout tests use m_auth, whose client has no backend,
// and put made-up sessions into it; the binding tests create their own client and service against
// the local backend and skip themselves when there is none. Both open sheets through PageWindow,
// while sheetsLook also shows sheets on their own and sizes them with fit.
class TestIdentityViews : public QObject
{
    Q_OBJECT

    std::unique_ptr<backend::client::BackendClient> m_offline;
    // Holds a plain pointer to the client in m_offline. Members are destroyed in reverse order, so
    // the service goes before the client it uses; keep this order.
    std::unique_ptr<backend::AuthService> m_auth;

    static void save(QWidget *w, const QString &name)
    {
        // QVERIFY returns from this helper alone: a failed save marks the test as failed, but the
        // calling test carries on.
        QVERIFY(testsupport::saveInspection(w->grab(), QStringLiteral("/identity_") + name + QStringLiteral(".png")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
        backend::client::BackendConfig config;
        // A loopback address, so requests from the offline service never leave this machine.
        config.apiUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.publicKey = QStringLiteral("test");
        config.memoryOnlySession = true;
        m_offline.reset(new backend::client::BackendClient(config));
        m_auth.reset(new backend::AuthService(m_offline.get()));
        // The service's own start-up has to be over before a test puts a session into it.
        QTRY_VERIFY(!m_auth->isLoading());
    }
    // Runs after every test function and every data row, also after a failure, and puts back the
    // two process-wide settings that sheetsLook changes.
    void cleanup()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    void groupFollowsTheAccount()
    {
        // The phone is confirmed and the address is not: the phone can then be shown but not
        // managed.
        m_auth->setSession(madeUpSession(false, QStringLiteral("+8613800138000")));
        PageWindow w(m_auth.get());
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        SignInMethodsGroup *g = w.page->signInMethods();
        QVERIFY(g);
        // The number is stored without a gap; the row separates the country code from the rest.
        QCOMPARE(g->phoneValue(), QStringLiteral("+86 13800138000"));
        QVERIFY(g->phoneSealShown());
        QVERIFY(!g->emailSealShown());
        QCOMPARE(g->phoneNote(), QStringLiteral("先绑定并验证邮箱后，才可更换或解除手机号。"));
        QCOMPARE(g->phoneButton()->text(), QStringLiteral("管理"));
        QVERIFY(!g->phoneButton()->isEnabled());
        QCOMPARE(g->phoneButton()->accessibleDescription(), QStringLiteral("先绑定并验证邮箱后可管理"));
        // An address that exists but is unconfirmed is offered for binding, as if there were none.
        QCOMPARE(g->emailButton()->accessibleDescription(), QStringLiteral("可绑定"));

        // The group sits under the profile group, its rows over the page's width.
        auto *first = w.page->findChild<ui::SettingsGroup *>();
        QVERIFY(first);
        const QRect group = inWindow(g, &w.root);
        // QRect::bottom() is the last pixel row inside the rectangle, so this asks for at least 33
        // free pixels between the groups.
        QVERIFY(group.top() >= inWindow(first, &w.root).bottom() + 34);
        const QRect emailRow = inWindow(g->emailRow(), &w.root);
        const QRect phoneRow = inWindow(g->phoneRow(), &w.root);
        QCOMPARE(emailRow.width(), w.page->width());
        QVERIFY(phoneRow.top() >= emailRow.bottom());
        QVERIFY(emailRow.height() >= 54);
        // The buttons at the rows' trailing edge, centred.
        for (auto [row, button] : {std::pair{g->emailRow(), (QWidget *)g->emailButton()},
                                   std::pair{g->phoneRow(), (QWidget *)g->phoneButton()}}) {
            const QRect b = inWindow(button, &w.root);
            const QRect r = inWindow(row, &w.root);
            QCOMPARE(b.right(), r.right());
            // Centres are whole pixels, so an odd and an even height can differ by one from
            // rounding.
            QVERIFY(qAbs(b.center().y() - r.center().y()) <= 1);
        }

        // The e-mail gets verified: the note goes and "管理" is enabled.
        m_auth->setSession(madeUpSession(true, QStringLiteral("+8613800138000")));
        // The same group object must follow the new session, and must do so at once: nothing here
        // waits for the event loop.
        QVERIFY(g->emailSealShown());
        QVERIFY(g->phoneNote().isEmpty());
        QVERIFY(g->phoneButton()->isEnabled());
        QCOMPARE(g->phoneButton()->accessibleDescription(), QStringLiteral("可管理"));

        // The buttons open the sheets over the window; a backdrop click leaves them.
        g->emailButton()->click();
        auto *mail = w.sheet<EmailIdentitySheet>();
        QVERIFY(mail);
        // The address is verified now, so the sheet changes it instead of binding one.
        QVERIFY(mail->controller()->isChangeMode());
        QVERIFY(!w.presenter->stack().last().dismissOnBackdrop);
        mail->cancelButton()->click();
        // The sheet may leave the stack only after the event loop has run, hence the waiting
        // check.
        QTRY_VERIFY(w.presenter->stack().isEmpty());
        // The page keeps its own presented state beside the presenter's stack; were it left set,
        // the two would disagree about whether a sheet is open.
        QVERIFY(!w.page->emailIdentitySheet()->isPresented());
        g->phoneButton()->click();
        auto *phone = w.sheet<PhoneIdentitySheet>();
        QVERIFY(phone);
        QCOMPARE(phone->controller()->stage(), Stage::Manage);
        // "完成" is the default action.
        QTest::keyClick(phone, Qt::Key_Return);
        QTRY_VERIFY(w.presenter->stack().isEmpty());
        // Neither cancelling nor finishing without a change may raise a message.
        QVERIFY(w.toasts.isEmpty());
        m_auth->setSession(std::nullopt);
    }

    // Three languages times two appearances give six rows, each repeating the whole walk through
    // the sheets.
    void sheetsLook_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("appearance");
        for (int lang : {int(AppLanguage::Simplified), int(AppLanguage::Traditional), int(AppLanguage::English)})
            for (const char *look : {"light", "dark"})
                QTest::addRow("%d-%s", lang, look) << lang << QString::fromLatin1(look);
    }
    void sheetsLook()
    {
        QFETCH(int, language);
        QFETCH(QString, appearance);
        // Language and appearance are set before any widget is built, so that everything below is
        // created with them.
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        ui::Theme::setAppearanceSetting(appearance);
        const QString tag = QStringLiteral("%1_%2").arg(language).arg(appearance);
        // The number comes without its plus sign here, unlike in the group test.
        m_auth->setSession(madeUpSession(false, QStringLiteral("8613800138000")));

        {
            // The inner scope closes this window before the sheets are shown on their own.
            PageWindow w(m_auth.get());
            QVERIFY(QTest::qWaitForWindowExposed(&w.root));
            save(w.page, QStringLiteral("page_") + tag);
            // The long address is shortened to end before the button.
            SignInMethodsGroup *g = w.page->signInMethods();
            const QRect button = inWindow(g->emailButton(), &w.root);
            // Counting the matches keeps the loop honest: with no matching child the position
            // check would never run and the test would still pass. The child is found by its
            // accessible name, which starts with the full address's first word.
            int lines = 0;
            for (QWidget *child : g->emailRow()->findChildren<QWidget *>())
                if (child->accessibleName().startsWith(QStringLiteral("director"))) {
                    ++lines;
                    QVERIFY(inWindow(child, &w.root).right() < button.left());
                }
            QCOMPARE(lines, 1);
        }

        // The e-mail sheet, change mode, then sent.
        EmailIdentitySheet mail(m_auth.get(), QStringLiteral("old@example.com"), {});
        mail.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mail));
        QCOMPARE(mail.width(), 420);
        QVERIFY(mail.currentBox());
        QCOMPARE(mail.currentBox()->x(), 20);
        // The sheet's 420 pixels less a margin of 20 on either side.
        QCOMPARE(mail.currentBox()->width(), 420 - 40);
        // Measured on the field's parent, which spans the sheet's content width, and not on the
        // line edit inside it.
        const QRect field = QRect(mail.emailField()->parentWidget()->mapTo(&mail, QPoint(0, 0)),
                                  mail.emailField()->parentWidget()->size());
        QCOMPARE(field.left(), 20);
        QCOMPARE(field.width(), 380);
        QVERIFY(field.top() >= mail.currentBox()->geometry().bottom() + 14);
        // With no new address typed there is nothing to send.
        QVERIFY(!mail.primaryButton()->isEnabled());
        // Four pixels from the left edge lies inside the 20-pixel margin, where no content can
        // cover the background.
        QCOMPARE(mail.grab().toImage().pixelColor(4, mail.height() / 2).rgb(), ui::Theme::card().rgb());
        fit(&mail);
        QVERIFY(textFits(&mail));
        save(&mail, QStringLiteral("mail_change_") + tag);
        // No address given means binding: the sheet then has no box for a current one.
        EmailIdentitySheet bind(m_auth.get(), std::nullopt, {});
        bind.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bind));
        QVERIFY(!bind.currentBox());
        fit(&bind);
        QVERIFY(textFits(&bind));
        save(&bind, QStringLiteral("mail_bind_") + tag);

        // Every phone stage.
        PhoneIdentitySheet phone(m_auth.get(), QStringLiteral("+8613800138000"), {});
        phone.show();
        QVERIFY(QTest::qWaitForWindowExposed(&phone));
        QCOMPARE(phone.width(), 420);
        QCOMPARE(phone.header()->subtitleLabel()->text(), QStringLiteral("+86 13800138000"));
        // The manage stage has no secondary button at all, so the accessor gives null; it may be
        // used only after the stage has changed.
        QVERIFY(!phone.secondaryButton());
        fit(&phone);
        QVERIFY(textFits(&phone));
        save(&phone, QStringLiteral("phone_manage_") + tag);
        phone.changeButton()->click();
        QTRY_COMPARE(phone.controller()->stage(), Stage::Enter);
        QVERIFY(phone.phoneBox());
        // The controller's stage can change before the view shows it, so visibility is waited for
        // separately.
        QTRY_VERIFY(phone.phoneBox()->isVisible());
        const QRect box(phone.phoneBox()->mapTo(&phone, QPoint(0, 0)), phone.phoneBox()->size());
        QCOMPARE(box.left(), 20);
        QCOMPARE(box.width(), 380);
        auto *prefix = phone.phoneBox()->findChild<QLabel *>(QStringLiteral("identityPhonePrefix"));
        auto *bar = phone.phoneBox()->findChild<QWidget *>(QStringLiteral("identityPhoneBar"));
        QCOMPARE(prefix->x(), 11);
        QCOMPARE(bar->size(), QSize(1, 16));
        // QRect::right() is the last pixel inside, so + 1 gives the first one after it and 9 is
        // the gap. A prefix 30 pixels wide covers 11 to 40, which puts the bar at 50 and the field
        // at 60.
        QCOMPARE(bar->x(), prefix->geometry().right() + 1 + 9);
        QCOMPARE(phone.field()->x(), bar->geometry().right() + 1 + 9);
        QVERIFY(!phone.primaryButton()->isEnabled());
        commit(phone.field(), fullWidth(QStringLiteral("13900139000")));
        // The full-width digits were turned into ASCII on entry, so what the field holds can be
        // compared directly with the plain number.
        QCOMPARE(phone.field()->text(), QStringLiteral("13900139000"));
        QVERIFY(phone.primaryButton()->isEnabled());
        // The footer's secondary button comes before the primary.
        QVERIFY(phone.secondaryButton()->x() < phone.primaryButton()->x());
        fit(&phone);
        QVERIFY(textFits(&phone));
        save(&phone, QStringLiteral("phone_enter_") + tag);
        // Unlinking is reached from the manage stage, so the test goes back there first.
        phone.secondaryButton()->click();
        QTRY_COMPARE(phone.controller()->stage(), Stage::Manage);
        phone.unlinkButton()->click();
        QTRY_COMPARE(phone.controller()->stage(), Stage::Unlink);
        QTRY_VERIFY(phone.primaryButton()->isVisible());
        // Unlinking removes a way to sign in, so the button is marked destructive and, as checked
        // next, Return does not trigger it.
        QVERIFY(phone.primaryButton()->isDestructive());
        // Return confirms nothing here.
        QTest::keyClick(&phone, Qt::Key_Return);
        QCOMPARE(phone.controller()->stage(), Stage::Unlink);
        fit(&phone);
        QVERIFY(textFits(&phone));
        save(&phone, QStringLiteral("phone_unlink_") + tag);
        m_auth->setSession(std::nullopt);
    }

    // Binding through the page and the sheet against the backend.
    void bindPhoneThroughTheSheet()
    {
        using namespace backendtest;
        if (api().isEmpty())
            QSKIP("no backend fixture");
        // Declared first and so destroyed last: the window and the service are gone before the
        // client's owner.
        QObject owner;
        BackendClient *client = makeClient(&owner);
        createUser(client, uniqueEmail("identity-sheet"), QStringLiteral("secret-123"));
        // Created after the account, so the service finds a client that already has a session.
        backend::AuthService auth(client);
        QTRY_VERIFY(auth.isSignedIn());
        PageWindow w(&auth);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        SignInMethodsGroup *g = w.page->signInMethods();
        QCOMPARE(g->phoneButton()->text(), QStringLiteral("绑定"));
        g->phoneButton()->click();
        auto *sheet = w.sheet<PhoneIdentitySheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->controller()->stage(), Stage::Enter);
        QCOMPARE(sheet->header()->titleLabel()->text(), QStringLiteral("绑定手机号"));
        QTRY_VERIFY(sheet->field()->hasFocus());

        const QString phone = uniquePhone();
        // mid(3) drops the "+86", which the sheet shows as a fixed prefix and which fullWidth
        // could not convert.
        commit(sheet->field(), fullWidth(phone.mid(3)));
        QCOMPARE(sheet->field()->text(), phone.mid(3));
        QTest::keyClick(sheet->field(), Qt::Key_Return);
        // While it runs: busy, no closing, no second request.
        QVERIFY(auth.isWorking());
        // These checks follow the key press without waiting, because the reply could end the busy
        // state once the event loop runs.
        QVERIFY(sheet->primaryButton()->isBusy());
        QVERIFY(!sheet->primaryButton()->isEnabled());
        QVERIFY(!sheet->secondaryButton()->isEnabled());
        QVERIFY(!sheet->header()->isEnabled());
        // Escape does not close it either, from the field or from the backdrop.
        QTest::keyClick(sheet->field(), Qt::Key_Escape);
        QCOMPARE(w.presenter->stack().size(), 1);
        // The layer is the presenter's widget for this sheet. With the focus on it, Escape reaches
        // the presenter without passing through the field, so this path must be blocked too.
        QWidget *layer = w.presenter->layerOf(w.presenter->stack().last().id);
        QVERIFY(layer);
        layer->setFocus();
        QTest::keyClick(layer, Qt::Key_Escape);
        QCOMPARE(w.presenter->stack().size(), 1);
        QTRY_COMPARE(sheet->controller()->stage(), Stage::Otp);
        QCOMPARE(sheet->header()->titleLabel()->text(), QStringLiteral("验证手机号"));
        QTRY_VERIFY(sheet->field()->hasFocus());
        QVERIFY(!sheet->resendLink()->isEnabled());
        // Compared with the full 60 seconds, so it must be read before the countdown's first step;
        // slow work such as saving the image belongs after it.
        QCOMPARE(sheet->resendLink()->label(), QStringLiteral("60 秒后可重新发送"));
        QCOMPARE(sheet->resendLink()->labelColor(), ui::Theme::muted());
        // The presenter resizes the sheet to its new stage a little later, so the fit is waited
        // for.
        QTRY_VERIFY(textFits(sheet));
        save(sheet, QStringLiteral("phone_otp"));

        // A seventh digit is dropped; Return verifies.
        commit(sheet->field(), fullWidth(latestCode(phone)) + QStringLiteral("9"));
        // With a code of 123456 the field receives seven digits and keeps the first six. No new
        // code has been sent in between, so latestCode gives the same one again.
        QCOMPARE(sheet->field()->text(), latestCode(phone));
        QTest::keyClick(sheet->field(), Qt::Key_Return);
        QTRY_VERIFY(w.presenter->stack().isEmpty());
        // Comparing the whole list also shows that sending the code raised no message of its own.
        QCOMPARE(w.toasts, QStringList{QStringLiteral("手机号已绑定。")});
        // The page follows the refreshed session.
        QTRY_COMPARE(g->phoneValue(), QStringLiteral("+86 ") + phone.mid(3));
        QVERIFY(g->phoneSealShown());
        QCOMPARE(g->phoneButton()->text(), QStringLiteral("管理"));

        // The e-mail sheet's sent stage, then "完成".
        g->emailButton()->click();
        auto *mail = w.sheet<EmailIdentitySheet>();
        QVERIFY(mail);
        QTRY_VERIFY(mail->emailField()->hasFocus());
        const QString next = uniqueEmail("identity-sheet-next");
        // Typed in capitals: the address must be accepted all the same.
        QTest::keyClicks(mail->emailField(), next.toUpper());
        QTest::keyClick(mail->emailField(), Qt::Key_Return);
        QVERIFY(auth.isWorking());
        // As with the phone sheet, Escape must not close it while the request runs.
        QTest::keyClick(mail->emailField(), Qt::Key_Escape);
        QCOMPARE(w.presenter->stack().size(), 1);
        QTRY_VERIFY(mail->controller()->isSent());
        // The label belongs to the sent stage and may still be null, so the pointer is tested
        // before its visibility.
        QTRY_VERIFY(mail->sentLabel() && mail->sentLabel()->isVisible());
        QCOMPARE(mail->header()->titleLabel()->text(), QStringLiteral("确认邮件已发送"));
        QVERIFY(!mail->header()->subtitleLabel());
        QTRY_VERIFY(textFits(mail)); // the presenter fits the sheet to its new stage
        auto *tile = mail->findChild<QWidget *>(QStringLiteral("identityMailTile"));
        QVERIFY(tile);
        QCOMPARE(tile->size(), QSize(34, 34));
        const QRect t(tile->mapTo(mail, QPoint(0, 0)), tile->size());
        const QRect m(mail->sentLabel()->mapTo(mail, QPoint(0, 0)), mail->sentLabel()->size());
        QCOMPARE(t.left(), 20);
        // The 34-pixel tile starts at 20 and ends at pixel 53, so the text begins at 53 + 1 + 12 =
        // 66.
        QCOMPARE(m.left(), t.right() + 1 + 12);
        QCOMPARE(m.top(), t.top());
        save(mail, QStringLiteral("mail_sent"));
        mail->primaryButton()->click();
        QTRY_VERIFY(w.presenter->stack().isEmpty());
        // Only the last message is compared, since the first is the one about the phone.
        QCOMPARE(w.toasts.last(), QStringLiteral("确认邮件已发送。"));
    }

    // An account signed up by phone has no address: the page offers to bind
    // one, and the sheet binds instead of "changing" an empty address.
    void phoneAccountBindsAnAddress()
    {
        using namespace backendtest;
        if (api().isEmpty())
            QSKIP("no backend fixture");
        QObject owner;
        BackendClient *client = makeClient(&owner);
        backend::AuthService auth(client);
        // Signing in starts only once the service has finished loading whatever session the client
        // had.
        QTRY_VERIFY(!auth.isLoading());
        const QString phone = uniquePhone();
        QVERIFY(await(auth.sendPhoneCode(phone)));
        // The code exists only after the sending above has completed, so the two calls cannot be
        // merged or swapped.
        QVERIFY(await(auth.verifyPhoneCode(phone, latestCode(phone))));
        // The page is built after the verified phone is known, so its rows start out in their
        // final state.
        QTRY_VERIFY(auth.verifiedPhone());
        PageWindow w(&auth);
        QVERIFY(QTest::qWaitForWindowExposed(&w.root));
        SignInMethodsGroup *g = w.page->signInMethods();
        QCOMPARE(g->emailValue(), QStringLiteral("未绑定邮箱"));
        QCOMPARE(g->emailButton()->text(), QStringLiteral("绑定"));
        QVERIFY(g->emailButton()->isEnabled());
        g->emailButton()->click();
        auto *mail = w.sheet<EmailIdentitySheet>();
        QVERIFY(mail);
        QVERIFY(!mail->controller()->isChangeMode());
        QCOMPARE(mail->header()->titleLabel()->text(), QStringLiteral("绑定邮箱"));
        // Looked up by object name, so this proves that the box was not created, not merely that
        // it is hidden.
        QVERIFY(!mail->findChild<QWidget *>(QStringLiteral("identityCurrentEmail")));
        mail->cancelButton()->click();
        QTRY_VERIFY(w.presenter->stack().isEmpty());
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestIdentityViews)
#include "tst_identityviews.moc"
