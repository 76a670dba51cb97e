// The sign-in identities: the group's rows for each kind of account, the
// digits the phone and code fields keep (any script's decimal digits as
// ASCII), the e-mail sheet's send rule, and both sheets against the local
// backend with the development mailbox and SMS codes: bind, verify and
// unlink a phone; change the address; the refusals (another account's
// number or address, the current number, no verified address, a resend
// inside the server's interval).
// KORVANA_TEST_NEEDS_BACKEND

#include "settings/IdentitySettings.h"

#include "backend/AuthService.h"
#include "support/BackendTestUtil.h"

#include <QTest>

using namespace backendtest;
using namespace settings;
using Stage = PhoneIdentityController::Stage;

namespace {

// Writes ASCII digits in another script's digits (the same values).
QString inScript(const QString &ascii, char32_t zero)
{
    // Each digit becomes zero plus its value, so zero must be the script's digit 0 with the other
    // nine right after it: '7' with U+0660 gives U+0667. The input digits must be ASCII, because
    // u'0' is subtracted. Going through UCS-4 lets a digit outside the BMP come out as a surrogate
    // pair. Spaces, dashes and other non-digits pass through unchanged.
    QString out;
    for (QChar c : ascii) {
        if (c.isDigit())
            out += QString::fromUcs4(std::u32string(1, char32_t(zero + (c.unicode() - u'0'))).data(), 1);
        else
            out += c;
    }
    return out;
}

// The struct frees nothing. Both objects are created with the owner handed to signedIn(), so that
// owner has to outlive every use of these pointers.
struct SignedIn
{
    BackendClient *client = nullptr;
    backend::AuthService *auth = nullptr;
    QString email;
};

// Makes a fresh account for one test. The unique address keeps runs and tests from meeting each
// other's accounts, which matters where a second account must be refused.
SignedIn signedIn(QObject *owner, const char *tag)
{
    SignedIn s;
    s.client = makeClient(owner);
    s.email = uniqueEmail(tag);
    createUser(s.client, s.email, QStringLiteral("secret-123"));
    // The service is built on the client that already holds the new user. This function does not
    // wait for the service to take up the session, so callers wait with QTRY_VERIFY(isSignedIn())
    // before reading anything from it.
    s.auth = new backend::AuthService(s.client, owner);
    return s;
}

} // namespace

// The digit, row, send-rule and stage tests hand the controllers a null service and need no
// server. The other four talk to the local backend, and each creates its own accounts, so no test
// depends on what another one left behind.
class TestIdentitySettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void digits_data();
    void digits();
    void rows_data();
    void rows();
    void emailSendRule_data();
    void emailSendRule();
    void phoneStagesWithoutBackend();
    void bindVerifyAndUnlink();
    void changeNumberOfAPhoneAccount();
    void changeEmail();
    void refusals();
};

void TestIdentitySettings::digits_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("kept");
    QTest::newRow("ascii") << "13800138000" << 11 << "13800138000";
    QTest::newRow("full-width") << inScript("13800138000", U'０') << 11 << "13800138000";
    QTest::newRow("full-width code") << inScript("042917", U'０') << 6 << "042917";
    QTest::newRow("arabic-indic") << inScript("138 0013 8000", U'\u0660') << 11 << "13800138000";
    QTest::newRow("devanagari") << inScript("123456", U'\u0966') << 6 << "123456";
    // One string with ASCII, full-width and Arabic-Indic digits: each character is converted by
    // itself, so the scripts need not agree.
    QTest::newRow("mixed scripts") << QStringLiteral("1３8٠0") << 11 << "13800";
    // Filtering comes before the limit. The text holds 13 digits, 8613800138000, and the first 11
    // are kept. The country code is not stripped, so the result begins with 86.
    QTest::newRow("spaces dashes letters") << "+86 138-0013-8000 abc" << 11 << "86138001380";
    QTest::newRow("13 digits keep the first 11") << "8613800138000" << 11 << "86138001380";
    QTest::newRow("seventh code digit dropped") << "1234567" << 6 << "123456";
    // Numerals that are not decimal digits are no digits at all.
    QTest::newRow("circled and fractions") << QStringLiteral("①②½Ⅻ12") << 6 << "12";
    // These characters mean numbers but are letters to Unicode, so the field stays empty.
    QTest::newRow("chinese numerals") << QStringLiteral("一三八") << 11 << "";
    // Here "42" becomes U+1D7D2 U+1D7D0, each a surrogate pair of two QChars. A filter that looks
    // at single QChars would lose them, so digits must be read by code point.
    QTest::newRow("mathematical bold (outside the BMP)") << inScript("42", U'\U0001D7CE') << 6 << "42";
}

void TestIdentitySettings::digits()
{
    QFETCH(QString, typed);
    QFETCH(int, limit);
    QFETCH(QString, kept);
    // First the free function is checked by itself, then the controller's setter with the same
    // row.
    QCOMPARE(identityDigits(typed, limit), kept);
    // The fields keep the same.
    PhoneIdentityController c(nullptr, std::nullopt, {}, {});
    // The row's limit also picks the field: phoneLength goes through setPhone, anything else
    // through setCode. A new row must therefore use the limit of one of the two fields.
    if (limit == PhoneIdentityController::phoneLength) {
        c.setPhone(typed);
        QCOMPARE(c.phone(), kept);
    } else {
        c.setCode(typed);
        QCOMPARE(c.code(), kept);
    }
}

void TestIdentitySettings::rows_data()
{
    QTest::addColumn<QVariant>("email"); // null: none
    QTest::addColumn<bool>("emailConfirmed");
    QTest::addColumn<QVariant>("phone");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("verifiedEmail");
    // e-mail row: value | seal | label | enabled | hint; phone row the same and the note.
    QTest::addColumn<QStringList>("emailRow");
    QTest::addColumn<QStringList>("phoneRow");
    // The same dash stands for a missing seal in the second place and for a missing note at the
    // end of the phone row.
    const QString none = QStringLiteral("-");
    QTest::newRow("confirmed e-mail, no phone")
        << QVariant(QStringLiteral("a@b.cn")) << true << QVariant() << true << true
        << QStringList{"a@b.cn", "seal", "管理", "on", "可管理"}
        << QStringList{"+86  未绑定手机号", "-", "绑定", "on", "可绑定", none};
    QTest::newRow("unconfirmed e-mail")
        << QVariant(QStringLiteral("a@b.cn")) << false << QVariant() << true << false
        << QStringList{"a@b.cn", "-", "管理", "on", "可绑定"}
        << QStringList{"+86  未绑定手机号", "-", "绑定", "on", "可绑定", none};
    // The number comes without a plus and is still shown as +86 13800138000. With no verified
    // address the phone button is off and carries a note, while the e-mail button stays on, since
    // binding an address is the way out of this state.
    QTest::newRow("phone with 86, no verified e-mail")
        << QVariant() << false << QVariant(QStringLiteral("8613800138000")) << true << false
        << QStringList{"未绑定邮箱", "-", "绑定", "on", "可绑定"}
        << QStringList{"+86 13800138000", "seal", "管理", "off", "先绑定并验证邮箱后可管理",
                       "先绑定并验证邮箱后，才可更换或解除手机号。"};
    QTest::newRow("the same after the e-mail is verified")
        << QVariant(QStringLiteral("a@b.cn")) << true << QVariant(QStringLiteral("+8613800138000")) << true << true
        << QStringList{"a@b.cn", "seal", "管理", "on", "可管理"}
        << QStringList{"+86 13800138000", "seal", "管理", "on", "可管理", none};
    // A number outside the +86 form is treated by the phone row as if none were bound: the
    // placeholder, no seal, and the button that offers binding.
    QTest::newRow("number without mainland form")
        << QVariant(QStringLiteral("a@b.cn")) << true << QVariant(QStringLiteral("+4915112345678")) << true << true
        << QStringList{"a@b.cn", "seal", "管理", "on", "可管理"}
        << QStringList{"+86  未绑定手机号", "-", "绑定", "on", "可绑定", none};
    // Without a session the e-mail button is off, but the phone button stays on.
    QTest::newRow("signed out")
        << QVariant() << false << QVariant() << false << false
        << QStringList{"未绑定邮箱", "-", "绑定", "off", "先绑定并验证邮箱后可管理"}
        << QStringList{"+86  未绑定手机号", "-", "绑定", "on", "可绑定", none};
    // The variant holds a QString, though an empty one, so rows() sets the optional and the row
    // offers to manage the address instead of binding one. The empty value is shown as it is.
    QTest::newRow("empty address counts as one")
        << QVariant(QString()) << false << QVariant() << true << false
        << QStringList{"", "-", "管理", "on", "可绑定"}
        << QStringList{"+86  未绑定手机号", "-", "绑定", "on", "可绑定", none};
}

void TestIdentitySettings::rows()
{
    QFETCH(QVariant, email);
    QFETCH(bool, emailConfirmed);
    QFETCH(QVariant, phone);
    QFETCH(bool, signedIn);
    QFETCH(bool, verifiedEmail);
    QFETCH(QStringList, emailRow);
    QFETCH(QStringList, phoneRow);
    SignInMethodsState s;
    // A null variant leaves the optional unset, which is how a row says that the account has no
    // address. The phone below works the same way.
    if (!email.isNull())
        s.email = email.toString();
    s.emailConfirmed = emailConfirmed;
    if (!phone.isNull())
        s.verifiedPhone = phone.toString();
    s.signedIn = signedIn;
    s.hasVerifiedEmail = verifiedEmail;
    // Flattens a row to strings so that one QCOMPARE covers all five parts. The order has to match
    // the lists in rows_data().
    const auto flat = [](const SignInMethodRow &r) {
        return QStringList{r.value, r.verified ? "seal" : "-", r.buttonLabel, r.buttonEnabled ? "on" : "off", r.hint};
    };
    QCOMPARE(flat(emailMethodRow(s)), emailRow);
    const SignInMethodRow p = phoneMethodRow(s);
    // The note is appended as a sixth entry because the phone lists carry it and the e-mail lists
    // do not.
    QCOMPARE(flat(p) << p.note.value_or(QStringLiteral("-")), phoneRow);
    // The titles do not depend on the state, so they are checked here for every row instead of
    // being a column.
    QCOMPARE(emailMethodRow(s).title, QStringLiteral("邮箱"));
    QCOMPARE(p.title, QStringLiteral("手机号"));
}

void TestIdentitySettings::emailSendRule_data()
{
    QTest::addColumn<QVariant>("current");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("canSend");
    // A default QVariant is null and becomes nullopt in emailSendRule(), which puts the controller
    // in bind mode. The other value puts it in change mode.
    const QVariant bind;
    const QVariant change(QStringLiteral("Old@Example.com"));
    QTest::newRow("plain") << bind << "new@example.com" << true;
    // The dot is looked for after the last @. The part "example" has none, so the address is
    // refused.
    QTest::newRow("no dot after the last @") << bind << "a@b@example" << false;
    QTest::newRow("dot only before @") << bind << "first.last@example" << false;
    QTest::newRow("ends with @") << bind << "someone.x@" << false;
    // Nothing is required before the @, so this passes the local rule.
    QTest::newRow("starts with @") << bind << "@example.com" << true;
    QTest::newRow("no @") << bind << "example.com" << false;
    QTest::newRow("spaces and capitals") << bind << "  New@Example.COM \n" << true;
    QTest::newRow("current in other case") << change << "old@example.com" << false;
    QTest::newRow("current with spaces") << change << "  OLD@example.com  " << false;
    QTest::newRow("another address") << change << "other@example.com" << true;
}

void TestIdentitySettings::emailSendRule()
{
    QFETCH(QVariant, current);
    QFETCH(QString, typed);
    QFETCH(bool, canSend);
    // The null service is enough here, because the rule, the mode and the title follow from the
    // typed text and the current address.
    EmailIdentityController c(nullptr, current.isNull() ? std::nullopt : std::optional<QString>(current.toString()),
                              {}, {});
    c.setNewEmail(typed);
    QCOMPARE(c.canSend(), canSend);
    QCOMPARE(c.isChangeMode(), !current.isNull());
    QCOMPARE(c.title(), current.isNull() ? QStringLiteral("绑定邮箱") : QStringLiteral("修改邮箱"));
}

void TestIdentitySettings::phoneStagesWithoutBackend()
{
    int closed = 0;
    QStringList results;
    // With a current number: manage, "更换" and "取消" back, "解除" and back.
    const auto report = [&](const std::function<QString()> &t) { results << t(); };
    PhoneIdentityController c(nullptr, QStringLiteral("+8613800138000"), report, [&] { ++closed; });
    QCOMPARE(c.stage(), Stage::Manage);
    QCOMPARE(c.title(), QStringLiteral("管理手机号"));
    QCOMPARE(c.subtitle(), QStringLiteral("+86 13800138000"));
    // Text left in the field before the change starts must be gone once startChange() opens the
    // entry stage.
    c.setPhone(QStringLiteral("139"));
    c.startChange();
    QCOMPARE(c.stage(), Stage::Enter);
    QVERIFY(c.phone().isEmpty());
    QCOMPARE(c.title(), QStringLiteral("更换手机号"));
    QCOMPARE(c.subtitle(), QStringLiteral("验证码将发送到新的中国大陆手机号"));
    QVERIFY(c.wantsFieldFocus());
    // Eleven digits are not enough; the first one has to be 1.
    c.setPhone(QStringLiteral("23800138000"));
    QVERIFY(!c.canSendCode()); // does not begin with 1
    // The 13 pasted digits are cut to 86138001380, which starts with 8 and so fails the same rule.
    // The cut number must not be sent, as it is not the one the user meant.
    c.setPhone(QStringLiteral("8613800138000"));
    QVERIFY(!c.canSendCode()); // a paste with 86 keeps 11 digits beginning 86
    c.setPhone(QStringLiteral("13800138000"));
    QVERIFY(c.canSendCode());
    // With a current number, cancel() returns to the manage stage from both entry and unlink. It
    // does not call the close callback, which the zero below confirms.
    c.cancel();
    QCOMPARE(c.stage(), Stage::Manage);
    c.startUnlink();
    QCOMPARE(c.stage(), Stage::Unlink);
    QCOMPARE(c.title(), QStringLiteral("解除手机号绑定？"));
    QVERIFY(c.subtitle().isEmpty());
    c.cancel();
    QCOMPARE(c.stage(), Stage::Manage);
    QCOMPARE(closed, 0);
    c.close();
    QCOMPARE(closed, 1);
    QVERIFY(results.isEmpty());

    // Without one: enter, "取消" closes; a number without mainland form has no subtitle.
    PhoneIdentityController fresh(nullptr, std::nullopt, {}, [&] { ++closed; });
    QCOMPARE(fresh.stage(), Stage::Enter);
    QCOMPARE(fresh.title(), QStringLiteral("绑定手机号"));
    // The countdown stands at its full 60 seconds before any code has been sent.
    QCOMPARE(fresh.secondsLeft(), 60);
    QCOMPARE(fresh.resendLabel(), QStringLiteral("60 秒后可重新发送"));
    // Without a current number there is no manage stage to return to, so cancel() closes the sheet
    // and the shared counter goes from 1 to 2.
    fresh.cancel();
    QCOMPARE(closed, 2);
    // The first stage depends on whether a number is present, not on its form. This one opens in
    // the manage stage, but it has no +86 form to show, so the subtitle is empty.
    PhoneIdentityController foreign(nullptr, QStringLiteral("+4915112345678"), {}, {});
    QCOMPARE(foreign.stage(), Stage::Manage);
    QVERIFY(foreign.subtitle().isEmpty());
}

void TestIdentitySettings::bindVerifyAndUnlink()
{
    // Declared first, so it is destroyed last, after the controllers below that use its service.
    QObject owner;
    SignedIn s = signedIn(&owner, "identity-phone");
    QTRY_VERIFY(s.auth->isSignedIn());
    QVERIFY(s.auth->hasVerifiedEmail());
    const QString phone = uniquePhone();
    // Drops the "+86" in front, leaving the 11 digits the field holds. The controller puts the
    // prefix back before sending, as pendingPhone() shows.
    const QString digits = phone.mid(3);

    QStringList results;
    int closed = 0;
    PhoneIdentityController bind(
        s.auth, s.auth->verifiedPhone(), [&](const std::function<QString()> &t) { results << t(); },
        [&] { ++closed; });
    // The countdown starts at 60, and in real seconds it would outlast the five seconds
    // QTRY_COMPARE waits by default. A short tick lets it reach 0 within that wait.
    bind.setTickInterval(5);
    QCOMPARE(bind.stage(), Stage::Enter);
    // Typed with an input method's full-width digits.
    bind.setPhone(inScript(digits, U'０'));
    QCOMPARE(bind.phone(), digits);
    QVERIFY(bind.canSendCode());
    await(bind.sendCode());
    QVERIFY2(!bind.errorText(), qPrintable(bind.errorText().value_or(QString())));
    QCOMPARE(bind.stage(), Stage::Otp);
    QCOMPARE(bind.pendingPhone().value_or(QString()), phone);
    QCOMPARE(bind.title(), QStringLiteral("验证手机号"));
    // The digits are grouped three, four, four: 13800138000 reads as 138 0013 8000.
    QCOMPARE(bind.subtitle(), QStringLiteral("验证码已发送至 +86 %1 %2 %3")
                                  .arg(digits.left(3), digits.mid(3, 4), digits.mid(7)));
    QVERIFY(bind.wantsFieldFocus());
    const QString code = latestCode(phone);
    QCOMPARE(code.size(), 6);

    // The countdown runs down to the link's own words.
    QVERIFY(!bind.canResend());
    QTRY_COMPARE(bind.secondsLeft(), 0);
    QCOMPARE(bind.resendLabel(), QStringLiteral("重新发送验证码"));
    QVERIFY(bind.canResend());
    // The server's own interval has not passed: refused, the link stays usable.
    await(bind.resendCode());
    // The shortened tick speeds up the local countdown but not the server's interval, and that
    // difference is what makes this refusal come about.
    QVERIFY(bind.errorText());
    // A refused resend does not start the countdown again. Otherwise the user would wait another
    // minute for a code that was not sent.
    QCOMPARE(bind.secondsLeft(), 0);
    QVERIFY(bind.canResend());
    QVERIFY(!bind.resendNotice());

    // A wrong code: the error shows, the code stays for correction; editing clears it.
    const QString wrong = code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    // The wrong code is chosen to differ from the real one even when the real one happens to be
    // 000000, so the refusal does not depend on luck.
    bind.setCode(wrong);
    await(bind.verifyCode());
    QCOMPARE(bind.errorText().value_or(QString()), QStringLiteral("验证码错误或已过期，请重新获取。"));
    QCOMPARE(bind.code(), wrong);
    QCOMPARE(bind.stage(), Stage::Otp);
    QVERIFY(!bind.wantsFieldFocus());
    // The right one, typed in full-width digits, binds the number.
    bind.setCode(inScript(code, U'０'));
    QVERIFY(!bind.errorText());
    QCOMPARE(bind.code(), code);
    await(bind.verifyCode());
    // The list holds this one text, so neither the refused resend nor the wrong code reported a
    // result. Success reports once and closes the sheet once.
    QCOMPARE(results, QStringList{QStringLiteral("手机号已绑定。")});
    QCOMPARE(closed, 1);
    // Compares the bare digits, because the account's number may come with or without the plus, as
    // the rows above allow.
    QCOMPARE(backend::AuthService::mainlandDigits(s.auth->verifiedPhone().value_or(QString())).value_or(QString()),
             digits);

    // Unlink: the account keeps its verified address.
    PhoneIdentityController unlink(
        s.auth, s.auth->verifiedPhone(), [&](const std::function<QString()> &t) { results << t(); },
        [&] { ++closed; });
    // A new controller, because the first one has closed and was built before the number existed.
    // This one gets the number just bound and so can reach the unlink stage.
    unlink.startUnlink();
    await(unlink.unlinkPhone());
    // The list and the counter are shared with the bind sheet, so the new text is the last entry
    // and the count goes on to 2.
    QCOMPARE(results.last(), QStringLiteral("手机号已解除绑定。"));
    QCOMPARE(closed, 2);
    QVERIFY(!s.auth->verifiedPhone());
    QCOMPARE(phoneMethodRow(SignInMethodsState::of(s.auth)).buttonLabel, QStringLiteral("绑定"));
}

void TestIdentitySettings::changeEmail()
{
    QObject owner;
    SignedIn s = signedIn(&owner, "identity-mail");
    QTRY_VERIFY(s.auth->isSignedIn());
    QStringList results;
    int closed = 0;
    EmailIdentityController c(
        s.auth, s.auth->session()->user.email, [&](const std::function<QString()> &t) { results << t(); },
        [&] { ++closed; });
    QVERIFY(c.isChangeMode());
    const QString next = uniqueEmail("identity-next");
    // The typed text has capitals and outer spaces, while sentEmail() below must equal the plain
    // address: it is trimmed and lowered before sending. The comparison needs uniqueEmail() to
    // return lower case.
    c.setNewEmail(QStringLiteral("  ") + next.toUpper() + QStringLiteral(" "));
    QVERIFY(c.canSend());
    await(c.send());
    QVERIFY2(c.isSent(), qPrintable(c.errorText().value_or(QString())));
    QCOMPARE(c.sentEmail().value_or(QString()), next);
    QCOMPARE(c.title(), QStringLiteral("确认邮件已发送"));
    QVERIFY(c.subtitle().isEmpty());
    QCOMPARE(c.sentMessage(),
             QStringLiteral("请检查新邮箱；如果当前邮箱也收到安全确认邮件，请一并完成。确认前账号仍使用原邮箱。"));
    // The confirmation went to the new address; the account keeps the old one.
    QVERIFY(!latestLink(next).isEmpty() || !latestCode(next).isEmpty());
    // Sending changes nothing in the session. The address changes after the mail is confirmed,
    // which this test does not do.
    QCOMPARE(s.auth->session()->user.email.value_or(QString()), s.email);
    // Reaching the sent stage reports nothing yet. The text and the closing come with finish().
    QVERIFY(results.isEmpty());
    c.finish();
    QCOMPARE(results, QStringList{QStringLiteral("确认邮件已发送。")});
    QCOMPARE(closed, 1);

    // Bind mode words the sent stage with the address (another account: the
    // server allows one mail per account and minute).
    SignedIn t = signedIn(&owner, "identity-mail-bind");
    QTRY_VERIFY(t.auth->isSignedIn());
    // The mode follows the address passed in, not the account. This account has one, but nullopt
    // still gives the bind wording.
    EmailIdentityController bind(t.auth, std::nullopt, {}, {});
    const QString other = uniqueEmail("identity-bind");
    bind.setNewEmail(other);
    // A QCoro task starts running when it is called, so the request is already under way here and
    // isWorking() is true before anything is awaited.
    auto sending = bind.send();
    // Typed while the request runs: the sent stage names the address the
    // mail went to, not the edited field.
    QVERIFY(bind.isWorking());
    bind.setNewEmail(QStringLiteral("typo-") + other);
    // A QCoro task can be moved but not copied, so it is handed over with std::move.
    await(std::move(sending));
    QVERIFY2(bind.isSent(), qPrintable(bind.errorText().value_or(QString())));
    QCOMPARE(bind.sentEmail().value_or(QString()), other);
    QCOMPARE(bind.sentMessage(), QStringLiteral("请前往 %1 完成确认。确认后即可使用该邮箱登录。").arg(other));
}

void TestIdentitySettings::refusals()
{
    QObject owner;
    SignedIn a = signedIn(&owner, "identity-a");
    SignedIn b = signedIn(&owner, "identity-b");
    QTRY_VERIFY(a.auth->isSignedIn() && b.auth->isSignedIn());
    const QString phone = uniquePhone();
    // The first account binds the number straight through the service: bindPhone has the code
    // sent, and confirmPhoneBinding needs that code with the same number.
    QVERIFY(await(a.auth->bindPhone(phone)));
    QVERIFY(await(a.auth->confirmPhoneBinding(phone, latestCode(phone))));

    // Another account's number: the text says so, the sheet stays where it is.
    PhoneIdentityController taken(b.auth, std::nullopt, {}, {});
    // The field takes the 11 digits without "+86".
    taken.setPhone(phone.mid(3));
    await(taken.sendCode());
    QCOMPARE(taken.errorText().value_or(QString()),
             QStringLiteral("该手机号已绑定其他账号，请更换手机号，或退出后用该手机号登录。"));
    QCOMPARE(taken.stage(), Stage::Enter);
    QCOMPARE(taken.phone(), phone.mid(3));
    QVERIFY(!taken.wantsFieldFocus());
    // Hiding the sheet clears the error, so it does not greet the user when the sheet is shown
    // again.
    taken.hidden();
    QVERIFY(!taken.errorText());

    // Another account's address.
    EmailIdentityController mail(b.auth, b.email, {}, {});
    mail.setNewEmail(a.email);
    await(mail.send());
    QVERIFY(!mail.isSent());
    QCOMPARE(mail.errorText().value_or(QString()), QStringLiteral("该邮箱已被其他账号使用，请更换邮箱。"));
    QCOMPARE(mail.newEmail(), a.email);
    // One more character is a different address, and the edit alone removes the old refusal
    // without another request.
    mail.setNewEmail(a.email + QStringLiteral("x"));
    QVERIFY(!mail.errorText());
}

void TestIdentitySettings::changeNumberOfAPhoneAccount()
{
    // An account signed up by phone: it has no verified address, so the
    // number is its one way in and cannot be unlinked; it can be replaced.
    QObject owner;
    BackendClient *client = makeClient(&owner);
    // A stack object with the owner passed to it, so it must be declared after the owner and go
    // first. An owner destroyed earlier would delete its children, this one included.
    backend::AuthService only(client, &owner);
    // Waits until the service has finished loading, so that the sign-in below does not run into
    // its start-up.
    QTRY_VERIFY(!only.isLoading());
    const QString own = uniquePhone();
    // Asking for a code and verifying it is the whole sign-up here; no address or password is
    // given.
    QVERIFY(await(only.sendPhoneCode(own)));
    QVERIFY(await(only.verifyPhoneCode(own, latestCode(own))));
    QTRY_VERIFY(only.verifiedPhone());
    QVERIFY(!only.hasVerifiedEmail());
    // It has no address (the backend sends an empty one): one can be bound.
    QVERIFY(!SignInMethodsState::of(&only).email);
    const SignInMethodRow mail = emailMethodRow(SignInMethodsState::of(&only));
    QCOMPARE(mail.value, QStringLiteral("未绑定邮箱"));
    QCOMPARE(mail.buttonLabel, QStringLiteral("绑定"));
    QVERIFY(mail.buttonEnabled);
    const SignInMethodRow row = phoneMethodRow(SignInMethodsState::of(&only));
    // The row keeps the button off, but the steps below drive the controller directly, so its own
    // refusal is tested as well.
    QVERIFY(!row.buttonEnabled);
    QCOMPARE(row.note.value_or(QString()), QStringLiteral("先绑定并验证邮箱后，才可更换或解除手机号。"));
    QStringList results;
    int closed = 0;
    PhoneIdentityController keep(
        &only, only.verifiedPhone(), [&](const std::function<QString()> &t) { results << t(); },
        [&] { ++closed; });
    keep.startUnlink();
    await(keep.unlinkPhone());
    QCOMPARE(keep.errorText().value_or(QString()), QStringLiteral("请先保留一个已验证邮箱，才能解除手机号绑定。"));
    QCOMPARE(keep.stage(), Stage::Unlink);
    QVERIFY(only.verifiedPhone());
    // "取消" goes back to manage and takes the text away.
    keep.cancel();
    QCOMPARE(keep.stage(), Stage::Manage);
    QVERIFY(!keep.errorText());

    // The current number is refused without asking the server.
    const QString digits = own.mid(3);
    QCOMPARE(keep.subtitle(), QStringLiteral("+86 ") + digits);
    keep.startChange();
    // Typed in full-width digits: the comparison with the current number works on the converted
    // ASCII digits, so another script does not get round it.
    keep.setPhone(inScript(digits, U'０'));
    await(keep.sendCode());
    QCOMPARE(keep.errorText().value_or(QString()), QStringLiteral("新手机号不能与当前手机号相同。"));
    QCOMPARE(keep.stage(), Stage::Enter);
    // The number has to be retyped here, so the field asks for focus. After the refusal of another
    // account's number in refusals() it does not.
    QVERIFY(keep.wantsFieldFocus());
    // An edit takes the text away; another number goes through.
    keep.setPhone(digits.left(10));
    QVERIFY(!keep.errorText());
    const QString next = uniquePhone();
    keep.setPhone(next.mid(3));
    await(keep.sendCode());
    QVERIFY2(!keep.errorText(), qPrintable(keep.errorText().value_or(QString())));
    QCOMPARE(keep.stage(), Stage::Otp);
    // The code is read from the new number's messages, since that is the number being proved.
    keep.setCode(latestCode(next));
    await(keep.verifyCode());
    // One entry in all: the refused unlink and the refused number reported nothing. The text
    // speaks of a change, not a binding, because the sheet started with a number.
    QCOMPARE(results, QStringList{QStringLiteral("手机号已更换。")});
    QCOMPARE(closed, 1);
    QCOMPARE(backend::AuthService::mainlandDigits(only.verifiedPhone().value_or(QString())).value_or(QString()),
             next.mid(3));
}

// Supplies main() and runs the private slots in the order they are declared. The moc include below
// is needed because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TestIdentitySettings)
#include "tst_identitysettings.moc"
