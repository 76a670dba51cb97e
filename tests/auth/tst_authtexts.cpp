// Account failures put into words: the service's errors for any operation,
// for an e-mail change and for a phone binding, and the checks made on this
// device.

#include "auth/AuthTexts.h"
#include "backend/AuthError.h"
#include "foundation/Localization.h"

#include <QTest>

using namespace backend;
using namespace backend::client;
using namespace foundation;

// Checks the wording a user sees for an account failure by handing hand-built errors to the text
// functions and comparing whole strings; no request is made. Qt Test runs a test slot once for
// each row of the slot with the same name plus "_data", so the error and the expected text travel
// from the table to the check by column name. Three pairs feed a BackendError to a function for
// any operation, for an e-mail change or for a phone binding. The last pair builds an AuthError
// from a reason and an operation instead. Rows are independent of each other and share no state.
class TestAuthTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test finds the table by this name alone. Renaming one of the two slots leaves the test
    // without its rows, and its QFETCH then finds no data.
    void friendlyMessage_data();
    void friendlyMessage();
    void emailChangeMessage_data();
    void emailChangeMessage();
    void phoneBindingMessage_data();
    void phoneBindingMessage();
    void localChecks_data();
    void localChecks();
};

namespace {
// Takes the message first because most rows vary only that; the status goes first again in the
// call below. For example, httpError("Bad", "invalid_grant") becomes http(400, "Bad",
// "invalid_grant", {}).
BackendError httpError(const QString &message, const QString &code = {}, int status = 400)
{
    return BackendError::http(status, message, code, {});
}
} // namespace

void TestAuthTexts::friendlyMessage_data()
{
    // Each row must stream its values in the order of these columns, and QFETCH must ask for the
    // same names and types.
    QTest::addColumn<BackendError>("error");
    QTest::addColumn<QString>("text");
    // The message alone would give the credentials text, so this row proves that the kind of error
    // is looked at before its message.
    QTest::newRow("time-out whatever it says")
        << BackendError(BackendError::Kind::TimedOut, QStringLiteral("Invalid login credentials")) << "连接超时，请稍后重试。";
    QTest::newRow("not connected") << BackendError(BackendError::Kind::NotConnected, QStringLiteral("x")) << "网络好像断开了，请检查后重试。";
    QTest::newRow("other network") << BackendError(BackendError::Kind::Network, QStringLiteral("x")) << "网络异常，请稍后重试。";
    QTest::newRow("credentials any case") << httpError(QStringLiteral("Invalid Login Credentials")) << "邮箱或密码不正确。";
    // "Bad" says nothing about credentials, so here the code has to select the text.
    QTest::newRow("legacy grant code") << httpError(QStringLiteral("Bad"), QStringLiteral("invalid_grant")) << "邮箱或密码不正确。";
    QTest::newRow("already registered") << httpError(QStringLiteral("User already registered"), QStringLiteral("user_already_exists"), 422) << "该邮箱已注册，去登录吧。";
    QTest::newRow("not confirmed") << httpError(QStringLiteral("Email not confirmed"), QStringLiteral("email_not_confirmed")) << "邮箱尚未验证，请先查收验证邮件。";
    // Both this message and the weak-password one contain "password should be" when case is
    // ignored. A match on that phrase must not win here, or the user would be told about length.
    QTest::newRow("same password before length")
        << httpError(QStringLiteral("New password should be different from the old password."), QStringLiteral("same_password"), 422)
        << "新密码不能与旧密码相同。";
    QTest::newRow("weak password") << httpError(QStringLiteral("Password should be at least 6 characters."), QStringLiteral("weak_password"), 422) << "密码至少 6 位。";
    QTest::newRow("rate limit") << httpError(QStringLiteral("Email rate limit exceeded"), {}, 429) << "操作太频繁了，请稍后再试。";
    // The message never says "rate limit"; only the code and the status 429 point to it. The code
    // also names SMS, yet the too-frequent text has to win over the SMS failure text.
    QTest::newRow("send frequency code")
        << httpError(QStringLiteral("For security purposes, you can only request this after 59 seconds."), QStringLiteral("over_sms_send_rate_limit"), 429)
        << "操作太频繁了，请稍后再试。";
    QTest::newRow("invalid email") << httpError(QStringLiteral("Unable to validate email address: invalid format")) << "邮箱格式不正确。";
    QTest::newRow("token expired or invalid") << httpError(QStringLiteral("Token has expired or is invalid")) << "验证码错误或已过期，请重新获取。";
    QTest::newRow("invalid token") << httpError(QStringLiteral("Invalid token")) << "验证码错误或已过期，请重新获取。";
    // The word "token" is not enough for the code text: without "expired" or "invalid" the
    // matching goes on and ends at the SMS text because of "Phone".
    QTest::newRow("token without verdict goes on") << httpError(QStringLiteral("Phone token missing")) << "短信发送失败，请稍后重试。";
    QTest::newRow("sms provider") << httpError(QStringLiteral("Error sending confirmation OTP to provider"), QStringLiteral("sms_send_failed"), 422)
                                  << "验证码错误或已过期，请重新获取。";
    QTest::newRow("phone") << httpError(QStringLiteral("Phone not allowed")) << "短信发送失败，请稍后重试。";
    QTest::newRow("anything else") << httpError(QStringLiteral("Database exploded")) << "操作失败，请稍后重试。";
    // A cancelled request has no wording of its own and gets the same fallback as an unknown
    // message.
    QTest::newRow("cancelled") << BackendError::cancelled() << "操作失败，请稍后重试。";
}

void TestAuthTexts::friendlyMessage()
{
    QFETCH(BackendError, error);
    QFETCH(QString, text);
    // The rows hold the untranslated text, so L() is applied here to the expected side.
    QCOMPARE(auth::friendlyMessage(error), L(text));
}

void TestAuthTexts::emailChangeMessage_data()
{
    QTest::addColumn<BackendError>("error");
    QTest::addColumn<QString>("text");
    // What friendlyMessage gives for the same error, to show where the e-mail wording departs from
    // it and where it falls back to it.
    QTest::addColumn<QString>("general");
    // One error, two pieces of advice: someone changing an address needs a different one, while
    // someone signing up can go and sign in.
    QTest::newRow("in use")
        << httpError(QStringLiteral("A user with this email address has already been registered"), QStringLiteral("email_exists"), 422)
        << "该邮箱已被其他账号使用，请更换邮箱。" << "该邮箱已注册，去登录吧。";
    QTest::newRow("hook") << httpError(QStringLiteral("Invalid payload sent to hook"), QStringLiteral("unexpected_failure"), 500)
                          << "确认邮件发送服务暂时异常，请稍后重试。" << "操作失败，请稍后重试。";
    QTest::newRow("network falls back") << BackendError(BackendError::Kind::TimedOut, QStringLiteral("t"))
                                        << "连接超时，请稍后重试。" << "连接超时，请稍后重试。";
}

void TestAuthTexts::emailChangeMessage()
{
    QFETCH(BackendError, error);
    QFETCH(QString, text);
    QFETCH(QString, general);
    QCOMPARE(auth::emailChangeMessage(error), L(text));
    QCOMPARE(auth::friendlyMessage(error), L(general));
}

void TestAuthTexts::phoneBindingMessage_data()
{
    QTest::addColumn<BackendError>("error");
    QTest::addColumn<QString>("text");
    // Rows of this table call L() themselves, because the quota row below must be compared exactly
    // as the service wrote it.
    QTest::newRow("in use") << httpError(QStringLiteral("Identity is already linked to another user"), QStringLiteral("identity_already_exists"), 422)
                            << L("该手机号已绑定其他账号，请更换手机号，或退出后用该手机号登录。");
    // The service's own sentence is passed through whole, including "60" and "(Retry)"; replacing
    // it with the general too-frequent text would lose the waiting time.
    QTest::newRow("quota text as written") << httpError(QStringLiteral("验证码发送太频繁，请 60 秒后再试 (Retry)"))
                                           << QStringLiteral("验证码发送太频繁，请 60 秒后再试 (Retry)");
    // Unlike the e-mail hook row, this one has no code, so the message and the status 500 must be
    // enough.
    QTest::newRow("hook") << httpError(QStringLiteral("Invalid payload sent to hook"), {}, 500) << L("验证码发送服务暂时异常，请稍后重试。");
    QTest::newRow("general") << httpError(QStringLiteral("Token has expired or is invalid")) << L("验证码错误或已过期，请重新获取。");
}

void TestAuthTexts::phoneBindingMessage()
{
    QFETCH(BackendError, error);
    QFETCH(QString, text);
    QCOMPARE(auth::phoneBindingMessage(error), text);
}

void TestAuthTexts::localChecks_data()
{
    using R = AuthError::Reason;
    using Op = AuthError::Operation;
    // The enums travel as int, which Qt Test can store without a metatype for them, and are cast
    // back in localChecks().
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("text");
    // In the first four rows the reason stays NotSignedIn and only the operation changes, so the
    // operation must choose the wording.
    QTest::newRow("no session for a new address") << int(R::NotSignedIn) << int(Op::ChangeEmail) << "请先登录后再修改邮箱。";
    QTest::newRow("no session for a phone") << int(R::NotSignedIn) << int(Op::BindPhone) << "请先登录后再绑定手机号。";
    QTest::newRow("no session for a password") << int(R::NotSignedIn) << int(Op::ChangePassword) << "请先登录后再修改密码。";
    QTest::newRow("no session to delete") << int(R::NotSignedIn) << int(Op::DeleteAccount) << "请先登录后再注销账号。";
    QTest::newRow("recovery link") << int(R::RecoveryLinkInvalid) << int(Op::SetNewPassword)
                                   << "重置链接已失效或已被使用，请回到登录页重新发送重置邮件后再试。";
    QTest::newRow("malformed address") << int(R::InvalidEmail) << int(Op::ChangeEmail) << "邮箱格式不正确。";
    QTest::newRow("same address") << int(R::SameEmail) << int(Op::ChangeEmail) << "新邮箱不能与当前邮箱相同。";
    QTest::newRow("no verified address") << int(R::NeedsVerifiedEmail) << int(Op::General)
                                         << "请先保留一个已验证邮箱，才能解除手机号绑定。";
    QTest::newRow("no phone identity") << int(R::NoPhoneIdentity) << int(Op::General) << "当前账号没有可解除的手机号身份。";
}

void TestAuthTexts::localChecks()
{
    QFETCH(int, reason);
    QFETCH(int, operation);
    QFETCH(QString, text);
    const AuthError e = AuthError::local(AuthError::Reason(reason), AuthError::Operation(operation));
    // A failure found on this device has no backend error behind it, so the text can come only
    // from the reason and the operation.
    QVERIFY(!e.cause);
    QCOMPARE(auth::errorText(e), text);
}

QTEST_GUILESS_MAIN(TestAuthTexts)
#include "tst_authtexts.moc"
