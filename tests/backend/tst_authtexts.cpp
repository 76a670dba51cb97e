// Account error texts and phone-number rules.

#include "backend/AuthService.h"
#include "foundation/Localization.h"

#include <QTest>

using namespace backend;
using namespace backend::client;
using namespace foundation;

// Checks the user-facing error texts and phone-number helpers of AuthService with Qt Test tables.
// Each _data slot fills a table, and Qt Test then runs the slot of the same name once per row,
// fetching columns by the names declared there. The slots call static AuthService functions and
// keep no state between rows, so rows can be added or reordered freely. The friendlyMessage and
// emailChangeMessage tables hold untranslated text that goes through L() at comparison, while the
// phoneBindingMessage table holds final text.
class TestAuthTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void friendlyMessage_data();
    void friendlyMessage();
    void emailChangeMessage_data();
    void emailChangeMessage();
    void phoneBindingMessage_data();
    void phoneBindingMessage();
    void normalizedPhone_data();
    void normalizedPhone();
    void mainlandDigits_data();
    void mainlandDigits();
    void displayPhone_data();
    void displayPhone();
};

namespace {
// Takes the message first and defaults the rest, because most rows differ only in wording. With
// the code left empty, only the message or the status can decide the result.
BackendError httpError(const QString &message, const QString &code = {}, int status = 400)
{
    return BackendError::http(status, message, code, {});
}
} // namespace

// Lets Qt Test store a BackendError in a table column and fetch it again. The macro has to stand
// outside any namespace and ahead of the first addColumn<BackendError>().
Q_DECLARE_METATYPE(BackendError)

void TestAuthTexts::friendlyMessage_data()
{
    QTest::addColumn<BackendError>("error");
    // Plain literals streamed into a QString column are read as UTF-8, so the Chinese texts need
    // no wrapper.
    QTest::addColumn<QString>("text");
    // The kind outranks the message: these words in an HTTP error would give the wrong-password
    // text, but a time-out must still read as a time-out.
    QTest::newRow("time-out whatever it says")
        << BackendError(BackendError::Kind::TimedOut, QStringLiteral("Invalid login credentials")) << "连接超时，请稍后重试。";
    QTest::newRow("not connected") << BackendError(BackendError::Kind::NotConnected, QStringLiteral("x")) << "网络好像断开了，请检查后重试。";
    QTest::newRow("other network") << BackendError(BackendError::Kind::Network, QStringLiteral("x")) << "网络异常，请稍后重试。";
    QTest::newRow("credentials any case") << httpError(QStringLiteral("Invalid Login Credentials")) << "邮箱或密码不正确。";
    // The message says nothing useful, so the code alone must select the text.
    QTest::newRow("legacy grant code") << httpError(QStringLiteral("Bad"), QStringLiteral("invalid_grant")) << "邮箱或密码不正确。";
    QTest::newRow("already registered") << httpError(QStringLiteral("User already registered"), QStringLiteral("user_already_exists"), 422) << "该邮箱已注册，去登录吧。";
    QTest::newRow("not confirmed") << httpError(QStringLiteral("Email not confirmed"), QStringLiteral("email_not_confirmed")) << "邮箱尚未验证，请先查收验证邮件。";
    // Ignoring case, this message shares "password should be" with the too-short message in the
    // next row. The same-password case must win, or the user would be told to lengthen a password
    // that is long enough.
    QTest::newRow("same password before length")
        << httpError(QStringLiteral("New password should be different from the old password."), QStringLiteral("same_password"), 422)
        << "新密码不能与旧密码相同。";
    QTest::newRow("weak password") << httpError(QStringLiteral("Password should be at least 6 characters."), QStringLiteral("weak_password"), 422) << "密码至少 6 位。";
    QTest::newRow("rate limit") << httpError(QStringLiteral("Email rate limit exceeded"), {}, 429) << "操作太频繁了，请稍后再试。";
    // The 59 seconds in the message are dropped; both rate-limit rows end in the same fixed text.
    QTest::newRow("send frequency code")
        << httpError(QStringLiteral("For security purposes, you can only request this after 59 seconds."), QStringLiteral("over_sms_send_rate_limit"), 429)
        << "操作太频繁了，请稍后再试。";
    QTest::newRow("invalid email") << httpError(QStringLiteral("Unable to validate email address: invalid format")) << "邮箱格式不正确。";
    QTest::newRow("token expired or invalid") << httpError(QStringLiteral("Token has expired or is invalid")) << "验证码错误或已过期，请重新获取。";
    QTest::newRow("invalid token") << httpError(QStringLiteral("Invalid token")) << "验证码错误或已过期，请重新获取。";
    // The word "token" is not enough. Without "expired" or "invalid" the message falls through to
    // the phone case, unlike the two rows above.
    QTest::newRow("token without verdict goes on") << httpError(QStringLiteral("Phone token missing")) << "短信发送失败，请稍后重试。";
    QTest::newRow("sms provider") << httpError(QStringLiteral("Error sending confirmation OTP to provider"), QStringLiteral("sms_send_failed"), 422)
                                  << "验证码错误或已过期，请重新获取。";
    QTest::newRow("phone") << httpError(QStringLiteral("Phone not allowed")) << "短信发送失败，请稍后重试。";
    QTest::newRow("anything else") << httpError(QStringLiteral("Database exploded")) << "操作失败，请稍后重试。";
    // A cancelled call has no text of its own and gets the general one.
    QTest::newRow("cancelled") << BackendError::cancelled() << "操作失败，请稍后重试。";
}

void TestAuthTexts::friendlyMessage()
{
    QFETCH(BackendError, error);
    QFETCH(QString, text);
    QCOMPARE(AuthService::friendlyMessage(error), L(text));
}

void TestAuthTexts::emailChangeMessage_data()
{
    QTest::addColumn<BackendError>("error");
    QTest::addColumn<QString>("text");
    // What friendlyMessage() says about the same error, so that each row also pins where the two
    // functions differ or agree.
    QTest::addColumn<QString>("general");
    // The general text suggests logging in, which is no help to someone changing the address of an
    // existing account, so this one asks for another address.
    QTest::newRow("in use")
        << httpError(QStringLiteral("A user with this email address has already been registered"), QStringLiteral("email_exists"), 422)
        << "该邮箱已被其他账号使用，请更换邮箱。" << "该邮箱已注册，去登录吧。";
    QTest::newRow("hook") << httpError(QStringLiteral("Invalid payload sent to hook"), QStringLiteral("unexpected_failure"), 500)
                          << "确认邮件发送服务暂时异常，请稍后重试。" << "操作失败，请稍后重试。";
    // Errors that are not specific to an e-mail change get the friendlyMessage() text, hence two
    // equal columns.
    QTest::newRow("network falls back") << BackendError(BackendError::Kind::TimedOut, QStringLiteral("t"))
                                        << "连接超时，请稍后重试。" << "连接超时，请稍后重试。";
}

void TestAuthTexts::emailChangeMessage()
{
    QFETCH(BackendError, error);
    QFETCH(QString, text);
    QFETCH(QString, general);
    QCOMPARE(AuthService::emailChangeMessage(error), L(text));
    QCOMPARE(AuthService::friendlyMessage(error), L(general));
}

// Rows apply L() themselves, because one of them expects the service's own words, which must be
// compared without a lookup.
void TestAuthTexts::phoneBindingMessage_data()
{
    QTest::addColumn<BackendError>("error");
    QTest::addColumn<QString>("text");
    QTest::newRow("in use") << httpError(QStringLiteral("Identity is already linked to another user"), QStringLiteral("identity_already_exists"), 422)
                            << L("该手机号已绑定其他账号，请更换手机号，或退出后用该手机号登录。");
    // The whole message must come through unchanged, including the 60 seconds and the capital R of
    // "(Retry)". A lower-cased copy used for matching must not leak into the result.
    QTest::newRow("quota text as written") << httpError(QStringLiteral("验证码发送太频繁，请 60 秒后再试 (Retry)"))
                                           << QStringLiteral("验证码发送太频繁，请 60 秒后再试 (Retry)");
    QTest::newRow("hook") << httpError(QStringLiteral("Invalid payload sent to hook"), {}, 500) << L("验证码发送服务暂时异常，请稍后重试。");
    QTest::newRow("general") << httpError(QStringLiteral("Token has expired or is invalid")) << L("验证码错误或已过期，请重新获取。");
}

void TestAuthTexts::phoneBindingMessage()
{
    QFETCH(BackendError, error);
    QFETCH(QString, text);
    QCOMPARE(AuthService::phoneBindingMessage(error), text);
}

void TestAuthTexts::normalizedPhone_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");  // empty = none
    // Eleven digits starting with 1 count as a mainland number and gain +86 once the surrounding
    // blanks are gone.
    QTest::newRow("mainland with spaces around") << "  13800138000\t" << "+8613800138000";
    QTest::newRow("groups of 3 4 4") << "138 0013 8000" << "+8613800138000";
    // A leading plus means the country code is already there: punctuation goes, the digits stay
    // and no +86 is added.
    QTest::newRow("plus with punctuation") << "+1 (555) 123-4567" << "+15551234567";
    QTest::newRow("lone plus") << "+" << "";
    // This row and the next each break one half of the mainland rule: 11 digits with the wrong
    // first digit, then the right first digit with only 10 digits.
    QTest::newRow("11 digits starting with 2") << "23800138000" << "";
    QTest::newRow("10 digits starting with 1") << "1380013800" << "";
    // Only ASCII digits reach the backend.
    QTest::newRow("full-width digits") << QStringLiteral("１３８００１３８０００") << "+8613800138000";
    QTest::newRow("arabic-indic digits") << QStringLiteral("+٨٦١٣٨٠٠١٣٨٠٠٠") << "+8613800138000";
    // The full-width zero becomes 0, while ½ and Ⅻ have numeric values but are not decimal digits
    // and are dropped. That leaves 86 and 1380013800; after a plus, the short length is accepted.
    QTest::newRow("other numerals are not digits") << QStringLiteral("+86 138001380０½Ⅻ") << "+861380013800";
}

void TestAuthTexts::normalizedPhone()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    // A missing result becomes a null QString, which compares equal to the "" in the table.
    QCOMPARE(AuthService::normalizedPhone(typed).value_or(QString()), expected);
}

void TestAuthTexts::mainlandDigits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("display form") << "+86 138 0013 8000" << "13800138000";
    QTest::newRow("13 digits") << "8613800138000" << "13800138000";
    QTest::newRow("11 digits") << "13800138000" << "13800138000";
    // Without its plus this would be 11 digits starting with 1, just like a mainland number. The
    // plus has to be considered before the digits are counted.
    QTest::newRow("other country") << "+15551234567" << "";
    QTest::newRow("backend form without plus") << "8613800138000" << "13800138000";
}

void TestAuthTexts::mainlandDigits()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(AuthService::mainlandDigits(text).value_or(QString()), expected);
}

void TestAuthTexts::displayPhone_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("international") << "+8613800138000" << "+86 138 0013 8000";
    // A bare number is shown with +86 too, so both stored forms look alike, grouped 3-4-4.
    QTest::newRow("bare") << "13800138000" << "+86 138 0013 8000";
    QTest::newRow("not mainland") << "+15551234567" << "";
}

void TestAuthTexts::displayPhone()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(AuthService::displayPhone(text).value_or(QString()), expected);
}

// Supplies a main() with a QCoreApplication, so the tests need no display. The .moc include below
// is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAuthTexts)
#include "tst_authtexts.moc"
