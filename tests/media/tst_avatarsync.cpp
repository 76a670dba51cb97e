// KORVANA_TEST_NEEDS_BACKEND
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "support/BackendTestUtil.h"

#include "foundation/Async.h"
#include "media/AvatarSync.h"

#include <QJsonObject>

using namespace backendtest;
using namespace media;

// The profile row and the avatar of the signed-in user against the local
// backend; the square avatar picture; the cancellation test.
class TestAvatarSync : public QObject
{
    Q_OBJECT

    QJsonObject profileRow(const QString &userId)
    {
        const RawReply r = rawRequest(
            "GET", QUrl(api() + QStringLiteral("/rest/v1/profiles?select=*&id=eq.") + userId),
            serviceKey().toUtf8());
        // A body that is not a JSON array parses to an empty array, so a missing row and an
        // unreadable reply both come back as an empty object.
        const QJsonArray rows = QJsonDocument::fromJson(r.body).array();
        return rows.isEmpty() ? QJsonObject() : rows.first().toObject();
    }

    // The reply is not looked at; a caller that depends on the deletion confirms it with
    // profileRow.
    void deleteProfile(const QString &userId)
    {
        rawRequest("DELETE", QUrl(api() + QStringLiteral("/rest/v1/profiles?id=eq.") + userId),
                   serviceKey().toUtf8());
    }

    // Finds out by downloading the whole object. Each BackendError counts as absent, whatever its
    // kind, while an exception of another type leaves the function and fails the test.
    bool objectExists(BackendClient *client, const QString &key)
    {
        try {
            await(client->storage()->download(QStringLiteral("avatars"), key));
            return true;
        } catch (const BackendError &) {
            return false;
        }
    }

    // The 64 x 64 source is smaller than the 512 asked for, so the tests that use it also go
    // through enlarging. The result is dereferenced unchecked, which needs the encoding to
    // succeed.
    static QByteArray jpeg(QColor c)
    {
        QImage img(64, 64, QImage::Format_RGB32);
        img.fill(c);
        return *squareAvatarJPEG(img, 512);
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, including the cases that never talk to the
        // backend.
        if (api().isEmpty())
            QSKIP("no backend fixture");
    }

    void profileRowIsCreatedWhenMissing()
    {
        auto *client = makeClient(this);
        const QString email = uniqueEmail("avatar");
        const BackendSession s = createUser(client, email, QStringLiteral("secret-Passw0rd"));
        // The id is compared as bare text in the query filter, so the braces that QUuid writes by
        // default have to go.
        const QString uid = s.user.id.toString(QUuid::WithoutBraces).toLower();
        // Creating the user may or may not leave a profile row; deleting it and checking gives the
        // fetch below a known start.
        deleteProfile(uid);
        QVERIFY(profileRow(uid).isEmpty());

        AvatarSync sync(client);
        const AvatarSync::ProfileRow first = await(sync.fetchMyProfile());
        // The fetch that creates the row still returns an empty one. The stored values are checked
        // in the backend and then through a second fetch.
        QCOMPARE(first, AvatarSync::ProfileRow{});
        const QJsonObject row = profileRow(uid);
        QCOMPARE(row.value(QLatin1String("display_name")).toString(), email.section(u'@', 0, 0));
        QCOMPARE(row.value(QLatin1String("email")).toString(), email);
        // A key that is absent would be undefined and not null, so this also requires the column
        // to be in the reply.
        QVERIFY(row.value(QLatin1String("avatar_path")).isNull());
        const AvatarSync::ProfileRow second = await(sync.fetchMyProfile());
        QCOMPARE(second.displayName, std::optional<QString>(email.section(u'@', 0, 0)));
        QVERIFY(!second.avatarPath);

        // Renaming trims; a blank name leaves the stored one.
        await(sync.updateDisplayName(QStringLiteral("  导演 小王\n")));
        // The spaces in front and the line break at the end go, the space between the two words
        // stays.
        QCOMPARE(profileRow(uid).value(QLatin1String("display_name")).toString(), QStringLiteral("导演 小王"));
        await(sync.updateDisplayName(QStringLiteral("   ")));
        // No name at all is treated like a blank one; the check below covers both calls.
        await(sync.updateDisplayName(std::nullopt));
        QCOMPARE(profileRow(uid).value(QLatin1String("display_name")).toString(), QStringLiteral("导演 小王"));
    }

    void displayNameFromEmail_data()
    {
        QTest::addColumn<QString>("email"); // "-" = none
        QTest::addColumn<QString>("name");  // "-" = none
        QTest::newRow("plain") << "anna@example.com" << "anna";
        QTest::newRow("leading @") << "@anna@example.com" << "anna";
        QTest::newRow("only @") << "@@" << "-";
        QTest::newRow("no address") << "-" << "-";
    }
    void displayNameFromEmail()
    {
        QFETCH(QString, email);
        QFETCH(QString, name);
        // The dash becomes an empty optional on both sides, so "no name" is told apart from an
        // empty string.
        const auto got = AvatarSync::displayNameFromEmail(email == "-" ? std::nullopt : std::optional<QString>(email));
        QCOMPARE(got, name == "-" ? std::nullopt : std::optional<QString>(name));
    }

    void uploadReplacesAndRemoves()
    {
        auto *client = makeClient(this);
        const BackendSession s = createUser(client, uniqueEmail("avatar-up"), QStringLiteral("secret-Passw0rd"));
        const QString uid = s.user.id.toString(QUuid::WithoutBraces).toLower();
        AvatarSync sync(client);

        const QString first = await(sync.uploadAvatar(jpeg(Qt::red)));
        // The key starts with the user's id as a folder; the fixed key further down is built on
        // the same folder.
        QVERIFY(first.startsWith(uid + u'/'));
        QVERIFY(first.endsWith(QLatin1String(".jpg")));
        QCOMPARE(profileRow(uid).value(QLatin1String("avatar_path")).toString(), first);
        // An upload has two effects, the object in the bucket and the path in the row, and each is
        // checked on its own.
        QVERIFY(objectExists(client, first));

        const QString second = await(sync.uploadAvatar(jpeg(Qt::blue)));
        // Another picture gets another key, so the path in the row changes with it.
        QVERIFY(second != first);
        QCOMPARE(profileRow(uid).value(QLatin1String("avatar_path")).toString(), second);
        QVERIFY(!objectExists(client, first)); // the old key is removed
        const QByteArray stored = await(client->storage()->download(QStringLiteral("avatars"), second));
        QCOMPARE(QImage::fromData(stored).size(), QSize(512, 512));

        // Removing clears the row and both the stored key and the fixed one.
        const QString fixed = uid + QStringLiteral("/avatar.jpg");
        // The uploads above did not use the fixed key, so an object is put there by hand for
        // removeAvatar to find.
        await(client->storage()->upload(QStringLiteral("avatars"), fixed, jpeg(Qt::green), QStringLiteral("image/jpeg"), true));
        await(sync.removeAvatar());
        QVERIFY(profileRow(uid).value(QLatin1String("avatar_path")).isNull());
        QVERIFY(!objectExists(client, second));
        QVERIFY(!objectExists(client, fixed));
        await(sync.removeAvatar()); // nothing stored: still fine
    }

    void noSessionSendsNothing()
    {
        // No user is created for this client, so the fetch has no session to work with and must
        // fail with that kind of error.
        auto *client = makeClient(this);
        AvatarSync sync(client);
        try {
            await(sync.fetchMyProfile());
            QFAIL("expected an error");
        } catch (const BackendError &e) {
            QCOMPARE(e.kind(), BackendError::Kind::NoSession);
        }
    }

    void squareAvatar()
    {
        // 1000 x 600: red | green (the middle 600) | blue.
        QImage img(1000, 600, QImage::Format_RGB32);
        img.fill(Qt::green);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 1000; ++x)
                if (x < 200 || x >= 800)
                    img.setPixel(x, y, x < 200 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
        // The middle square starts at (1000 - 600) / 2 = 200 and ends before 800, which is just
        // the green part.
        const auto data = squareAvatarJPEG(img, 512);
        QVERIFY(data);
        // FF D8 is the marker that opens a JPEG stream.
        QVERIFY(data->startsWith("\xff\xd8"));
        const QImage out = QImage::fromData(*data);
        QCOMPARE(out.size(), QSize(512, 512));
        // The points lie close to the edges, where a shifted crop would show red or blue: x = 509
        // comes from about 200 + 509 x 600 / 512 = 796 in the source. The bounds are loose because
        // JPEG does not keep exact colours.
        for (QPoint p : {QPoint(2, 2), QPoint(509, 256), QPoint(256, 509)}) {
            const QColor c(out.pixel(p));
            QVERIFY2(c.green() > 200 && c.red() < 60 && c.blue() < 60, qPrintable(c.name()));
        }
        QImage small(100, 100, QImage::Format_RGB32);
        small.fill(Qt::gray);
        QCOMPARE(QImage::fromData(*squareAvatarJPEG(small, 512)).size(), QSize(512, 512));
        QVERIFY(!squareAvatarJPEG(QImage(), 512));
    }

    void cancellationErrors()
    {
        // Taking the error by its own type matters: make_exception_ptr stores a copy of the static
        // type, so a base-class parameter would slice it.
        auto ptr = [](auto e) { return std::make_exception_ptr(e); };
        QVERIFY(isCancellationError(ptr(foundation::CancelledError())));
        QVERIFY(isCancellationError(ptr(BackendError::cancelled())));
        // A timeout also ends a request early, but it is a failure to report and not a
        // cancellation.
        QVERIFY(!isCancellationError(ptr(BackendError(BackendError::Kind::TimedOut, QStringLiteral("timed out")))));
        QVERIFY(!isCancellationError(ptr(BackendError::http(400, QStringLiteral("bad"), QStringLiteral("22023"), {}))));
        QVERIFY(!isCancellationError(ptr(std::runtime_error("x"))));
        // A null pointer holds no exception and must not be rethrown to look inside; the answer is
        // simply no.
        QVERIFY(!isCancellationError(nullptr));
    }
};

QTEST_MAIN(TestAvatarSync)
#include "tst_avatarsync.moc"
