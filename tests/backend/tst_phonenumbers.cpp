// Phone-number rules of the account service, and how its failures keep
// their kind.

#include "backend/AuthError.h"
#include "backend/AuthService.h"

#include <QTest>

using namespace backend;
using namespace backend::client;

// Checks the phone-number helpers of AuthService and the conversion of a BackendError into an
// AuthError. Every test is a table: a _data slot adds the rows, and its partner slot runs once for
// each. The phone slots compare optional results with plain strings, where an empty string stands
// for no result. The failure slot rebuilds a BackendError from simple columns, passes it to
// AuthError::fromBackend() with the operation under way, and checks the reason, the kept cause and
// the network flag.
class TestPhoneNumbers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void normalizedPhone_data();
    void normalizedPhone();
    void mainlandDigits_data();
    void mainlandDigits();
    void displayPhone_data();
    void displayPhone();
    void failuresKeepTheirKind_data();
    void failuresKeepTheirKind();
};

void TestPhoneNumbers::normalizedPhone_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");  // empty = none
    QTest::newRow("mainland with spaces around") << "  13800138000\t" << "+8613800138000";
    QTest::newRow("groups of 3 4 4") << "138 0013 8000" << "+8613800138000";
    // The typed plus marks a complete international number, so 1 stays the country code and only
    // the punctuation is removed.
    QTest::newRow("plus with punctuation") << "+1 (555) 123-4567" << "+15551234567";
    QTest::newRow("lone plus") << "+" << "";
    QTest::newRow("11 digits starting with 2") << "23800138000" << "";
    QTest::newRow("10 digits starting with 1") << "1380013800" << "";
    // Only ASCII digits reach the backend.
    QTest::newRow("full-width digits") << QStringLiteral("１３８００１３８０００") << "+8613800138000";
    // Digits of other scripts are folded to ASCII by their value, so this equals the typed
    // +8613800138000.
    QTest::newRow("arabic-indic digits") << QStringLiteral("+٨٦١٣٨٠٠١٣٨٠٠٠") << "+8613800138000";
    QTest::newRow("other numerals are not digits") << QStringLiteral("+86 138001380０½Ⅻ") << "+861380013800";
}

void TestPhoneNumbers::normalizedPhone()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QCOMPARE(AuthService::normalizedPhone(typed).value_or(QString()), expected);
}

void TestPhoneNumbers::mainlandDigits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The plus, the blanks and the 86 are removed, leaving the 11 national digits.
    QTest::newRow("display form") << "+86 138 0013 8000" << "13800138000";
    QTest::newRow("13 digits") << "8613800138000" << "13800138000";
    QTest::newRow("11 digits") << "13800138000" << "13800138000";
    // The digits alone, 15551234567, would pass as a mainland number; the plus is what rules them
    // out.
    QTest::newRow("other country") << "+15551234567" << "";
    QTest::newRow("backend form without plus") << "8613800138000" << "13800138000";
}

void TestPhoneNumbers::mainlandDigits()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(AuthService::mainlandDigits(text).value_or(QString()), expected);
}

void TestPhoneNumbers::displayPhone_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("international") << "+8613800138000" << "+86 138 0013 8000";
    QTest::newRow("bare") << "13800138000" << "+86 138 0013 8000";
    // A foreign number has no display form here, so a caller must handle the empty result.
    QTest::newRow("not mainland") << "+15551234567" << "";
}

void TestPhoneNumbers::displayPhone()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(AuthService::displayPhone(text).value_or(QString()), expected);
}

// Enum values travel as int, which Qt Test can store without a meta-type declaration; the test
// slot casts them back.
void TestPhoneNumbers::failuresKeepTheirKind_data()
{
    using R = AuthError::Reason;
    using Op = AuthError::Operation;
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("reason");
    const int http = int(BackendError::Kind::Http);
    QTest::newRow("no network") << int(BackendError::Kind::NotConnected) << "offline" << "" << int(Op::General) << int(R::NotConnected);
    QTest::newRow("time-out") << int(BackendError::Kind::TimedOut) << "slow" << "" << int(Op::General) << int(R::TimedOut);
    QTest::newRow("other transport") << int(BackendError::Kind::Network) << "reset" << "" << int(Op::General) << int(R::Network);
    QTest::newRow("wrong password") << http << "Invalid login credentials" << "invalid_credentials" << int(Op::General) << int(R::InvalidCredentials);
    // The words "too soon" carry no known phrase, so the code must decide the reason.
    QTest::newRow("send limit") << http << "too soon" << "over_sms_send_rate_limit" << int(Op::General) << int(R::RateLimited);
    // The same error is read differently by operation: here it is Other, while in the next row,
    // when binding a phone, it means the number is already taken.
    QTest::newRow("taken identity, general") << http << "taken" << "identity_already_exists" << int(Op::General) << int(R::Other);
    QTest::newRow("taken identity, binding") << http << "taken" << "identity_already_exists" << int(Op::BindPhone) << int(R::AlreadyRegistered);
    QTest::newRow("hook, e-mail change") << http << "Invalid payload sent to hook" << "" << int(Op::ChangeEmail) << int(R::HookFailed);
    // For a password change, an unrecognised HTTP message is kept for the user instead of becoming
    // Other.
    QTest::newRow("password change keeps unknown words") << http << "Password update refused by policy" << "" << int(Op::ChangePassword) << int(R::ServiceMessage);
    // A recognised failure still gets its own reason; the service's words are only the last
    // resort.
    QTest::newRow("password change, same password") << http << "New password should be different from the old password." << "same_password" << int(Op::ChangePassword) << int(R::SamePassword);
    // Keeping the service's words applies to HTTP answers only. A lost connection must stay
    // NotConnected, or "offline" would be shown as if the service had said it.
    QTest::newRow("password change, no network") << int(BackendError::Kind::NotConnected) << "offline" << "" << int(Op::ChangePassword) << int(R::NotConnected);
}

void TestPhoneNumbers::failuresKeepTheirKind()
{
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(QString, code);
    QFETCH(int, operation);
    QFETCH(int, reason);
    // Only the HTTP form carries a status and a code, so the code column is ignored for the other
    // kinds. The status is 400 in every HTTP row, so the reasons here come from message, code and
    // operation.
    const BackendError error = BackendError::Kind(kind) == BackendError::Kind::Http
                                   ? BackendError::http(400, message, code, {})
                                   : BackendError(BackendError::Kind(kind), message);
    const AuthError e = AuthError::fromBackend(error, AuthError::Operation(operation));
    QCOMPARE(int(e.reason), reason);
    // Must precede the next check: a failed QVERIFY leaves the slot, so an empty cause is never
    // dereferenced.
    QVERIFY(e.cause.has_value());
    QCOMPARE(e.cause->kind(), BackendError::Kind(kind));
    // Both types must agree on what counts as a network failure, whatever reason was chosen.
    QCOMPARE(e.isNetwork(), error.isNetwork());
    // Other reasons have texts of their own; only this one must repeat the backend message word
    // for word.
    if (e.reason == AuthError::Reason::ServiceMessage)
        QCOMPARE(e.message(), message);
}

QTEST_GUILESS_MAIN(TestPhoneNumbers)
#include "tst_phonenumbers.moc"
