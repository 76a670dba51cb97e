// The profile page's rules against the local backend: which pictures are
// taken (local regular files within the limits, nothing fetched), the
// upload with its immediate preview, onProfileChanged also after the page
// closed, removal, and the nickname save.
// KORVANA_TEST_NEEDS_BACKEND

#include "settings/ProfileSettings.h"

#include "backend/client/BackendError.h"
#include "media/AvatarSync.h"
#include "support/BackendTestUtil.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace backendtest;
using settings::ProfileController;
using settings::ProfileServices;

// All tests share one client and one account, so the stored profile carries over from one to the
// next. Each test therefore gives its controller the name and avatar it starts with and checks
// just the fields it changed itself.
class TestProfileSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<BackendClient> m_client;
    // Its user id selects the profile row in profile() and names the folder that the avatar path
    // must start with.
    BackendSession m_session;
    QTemporaryDir m_dir;

    ProfileServices services() const
    {
        // The lambdas capture the plain client pointer, not this. In a coroutine lambda the
        // captures live in the lambda object and not in the coroutine, so each body uses the
        // client before its first co_await. The AvatarSync and the arguments taken by value live
        // in the coroutine and last until it ends, even if the controller has gone.
        BackendClient *client = m_client.get();
        ProfileServices s;
        s.uploadAvatar = [client](QByteArray jpeg) -> QCoro::Task<QString> {
            media::AvatarSync sync(client);
            co_return co_await sync.uploadAvatar(jpeg);
        };
        s.removeAvatar = [client]() -> QCoro::Task<> {
            media::AvatarSync sync(client);
            co_await sync.removeAvatar();
        };
        s.updateDisplayName = [client](std::optional<QString> name) -> QCoro::Task<> {
            media::AvatarSync sync(client);
            co_await sync.updateDisplayName(name);
        };
        // Shortens the time the saved tick is shown. It is too brief to poll for, so
        // nicknameSave() listens to the changed signal.
        s.savedTickMs = 50;
        return s;
    }

    // Reads the stored row from the REST interface with the service key, so the checks see what
    // the server holds and not what the controller believes. If no row comes back the object is
    // empty: its values are undefined, toString() gives an empty string and isNull() is false.
    QJsonObject profile() const
    {
        const RawReply r = rawRequest(
            "GET",
            QUrl(api() + QStringLiteral("/rest/v1/profiles?id=eq.") + m_session.user.id.toString(QUuid::WithoutBraces)),
            serviceKey().toUtf8());
        return QJsonDocument::fromJson(r.body).array().at(0).toObject();
    }

    QString picture(const QString &name, QSize size) const
    {
        // Writes a plain one-colour PNG into the temporary folder, which is deleted together with
        // the test object. Use a new name for each picture, since an equal name overwrites the
        // file.
        QImage img(size, QImage::Format_RGB32);
        img.fill(QColor(0x33, 0x66, 0x99));
        const QString path = m_dir.filePath(name);
        img.save(path, "PNG");
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips every test of the class. They could not run without it,
        // because m_client would stay null.
        if (api().isEmpty())
            QSKIP("no backend fixture");
        m_client.reset(makeClient());
        m_session = createUser(m_client.get(), uniqueEmail("settings-profile"), QStringLiteral("secret-123"));
    }

    void picturesTaken_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("taken");
        QTest::newRow("local picture") << "local" << true;
        QTest::newRow("web address") << "web" << false;
        QTest::newRow("missing file") << "missing" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("not a picture") << "text" << false;
        QTest::newRow("too many pixels") << "huge" << false;
    }
    void picturesTaken()
    {
        QFETCH(QString, what);
        QFETCH(bool, taken);
        QUrl url;
        if (what == QLatin1String("local")) {
            url = QUrl::fromLocalFile(picture(QStringLiteral("a.png"), {64, 48}));
        } else if (what == QLatin1String("web")) {
            url = QUrl(QStringLiteral("https://example.com/a.png"));
        } else if (what == QLatin1String("missing")) {
            url = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("none.png")));
        } else if (what == QLatin1String("folder")) {
            url = QUrl::fromLocalFile(m_dir.path());
        } else if (what == QLatin1String("text")) {
            // The name ends in .png but the content is text, so a check by suffix alone would let
            // it through. The file is closed at the end of this block, which writes its content
            // out before dropUrls() reads it.
            QFile f(m_dir.filePath(QStringLiteral("t.png")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture");
            url = QUrl::fromLocalFile(f.fileName());
        } else {
            // A PNG whose header claims 20000 x 20000 pixels: refused from
            // its header, before any decoding.
            QImage small(8, 8, QImage::Format_RGB32);
            small.fill(Qt::red);
            QByteArray png;
            QBuffer b(&png);
            b.open(QIODevice::WriteOnly);
            small.save(&b, "PNG");
            // Writes a number as four bytes with the highest first, as PNG stores them: 20000 is
            // 0x4E20 and becomes 00 00 4E 20.
            auto put32 = [&png](int at, quint32 v) {
                for (int i = 0; i < 4; ++i)
                    png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
            };
            // Width and height sit at bytes 16 and 20, after the 8-byte signature and the length
            // and type of the first chunk.
            put32(16, 20000);
            put32(20, 20000);
            QFile f(m_dir.filePath(QStringLiteral("huge.png")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(png);
            url = QUrl::fromLocalFile(f.fileName());
        }
        ProfileController c(QStringLiteral("导演"), {}, {}, {}, services());
        QCOMPARE(c.dropUrls({url}), taken);
        // The return value and the state must agree: an accepted picture opens the crop step, a
        // refused one leaves it closed.
        QCOMPARE(bool(c.cropping()), taken);
    }

    void initialOfTheName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("chinese") << QStringLiteral("导演") << QStringLiteral("导");
        QTest::newRow("latin") << QStringLiteral("anna") << QStringLiteral("A");
        // The letter and its accent are two code points but one visible character. Both are kept
        // and the letter is raised, so taking the first QChar would lose the accent.
        QTest::newRow("combining mark") << QStringLiteral("e\u0301lodie") << QStringLiteral("E\u0301");
        // A flag is two regional indicators, four QChars in all, and half of it would not show as
        // a flag.
        QTest::newRow("flag") << QStringLiteral("🇨🇳上海组") << QStringLiteral("🇨🇳");
        // Three emoji held together by joiners: 8 QChars that must stay one initial.
        QTest::newRow("family emoji") << QStringLiteral("👨‍👩‍👧组") << QStringLiteral("👨‍👩‍👧");
        QTest::newRow("empty") << QString() << QStringLiteral("?");
    }

    void initialOfTheName()
    {
        QFETCH(QString, name);
        ProfileController c(name, {}, {}, {}, services());
        QTEST(c.initial(), "initial");
    }

    void avatarUploadAndRemoval()
    {
        int changed = 0;
        QStringList toasts;
        ProfileController c(QStringLiteral("导演"), {}, [&] { ++changed; },
                            [&](const std::function<QString()> &t) { toasts << t(); },
                            services());
        QCOMPARE(c.initial(), QStringLiteral("导"));
        QVERIFY(c.pickFile(picture(QStringLiteral("b.png"), {300, 200})));
        const QImage picked = c.cropping()->image;
        // The picked image is passed on uncropped, standing in for the result of the crop step.
        await(c.uploadCropped(picked));
        QVERIFY2(toasts.isEmpty(), qPrintable(toasts.join(u'|')));
        QCOMPARE(changed, 1);
        // The 300 x 200 picture ends up as the 512 x 512 avatar.
        QCOMPARE(c.avatar().size(), QSize(512, 512));
        QVERIFY(!c.isUploading());
        const QString path = profile().value(QLatin1String("avatar_path")).toString();
        QVERIFY2(path.startsWith(m_session.user.id.toString(QUuid::WithoutBraces).toLower() + QLatin1Char('/')),
                 qPrintable(path));

        await(c.removeAvatar());
        QCOMPARE(changed, 2);
        QVERIFY(c.avatar().isNull());
        // This also proves that the row is there, since a missing row would give an undefined
        // value, which is not null.
        QVERIFY(profile().value(QLatin1String("avatar_path")).isNull());
    }

    // The page closed while the upload ran: the main window still hears of it.
    void uploadEndingAfterThePageClosed()
    {
        int changed = 0;
        // Held by pointer so that the test can destroy the controller while its upload is still
        // running.
        auto c = std::make_unique<ProfileController>(QStringLiteral("导演"), QImage(), [&] { ++changed; },
                                                     [](const std::function<QString()> &) {}, services());
        QVERIFY(c->pickFile(picture(QStringLiteral("c.png"), {80, 80})));
        const QImage picked = c->cropping()->image;
        bool done = false;
        // The task and the flag are passed as parameters because these are kept in the coroutine.
        // Captures would be lost with the temporary lambda at the end of the statement.
        [](QCoro::Task<> t, bool *d) -> QCoro::Task<> {
            co_await std::move(t);
            *d = true;
        }(c->uploadCropped(picked), &done);
        // The upload has already started, as QCoro tasks run from the call on. The counter and the
        // flag live on this stack, so the wait below must see the task end before the function
        // returns.
        c.reset();
        QTRY_VERIFY(done);
        QCOMPARE(changed, 1);
        QVERIFY(!profile().value(QLatin1String("avatar_path")).toString().isEmpty());
    }

    // A failed upload: the message, and the disc shows the avatar the
    // account still has (or the initial), not the picture that did not go up.
    void failedUploadShowsTheAvatarStillStored_data()
    {
        QTest::addColumn<bool>("hadAvatar");
        QTest::newRow("replacing") << true;
        QTest::newRow("first") << false;
    }
    void failedUploadShowsTheAvatarStillStored()
    {
        QFETCH(bool, hadAvatar);
        QImage stored;
        if (hadAvatar) {
            stored = QImage(64, 64, QImage::Format_RGB32);
            stored.fill(Qt::red);
        }
        ProfileServices s = services();
        // The co_return is not reached but makes the lambda a coroutine. Without it the exception
        // would leave the call itself instead of arriving through the awaited task.
        s.uploadAvatar = [](QByteArray) -> QCoro::Task<QString> {
            throw backend::client::BackendError::http(500, QStringLiteral("storage unavailable"), QString(), QByteArray());
            co_return QString();
        };
        int changed = 0;
        QStringList toasts;
        ProfileController c(QStringLiteral("导演"), stored, [&] { ++changed; },
                            [&](const std::function<QString()> &t) { toasts << t(); }, s);
        QVERIFY(c.pickFile(picture(QStringLiteral("failed.png"), {120, 90})));
        await(c.uploadCropped(c.cropping()->image));
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(changed, 0);
        QVERIFY(!c.isUploading());
        QCOMPARE(c.avatar().isNull(), !hadAvatar);
        // Equal cache keys mean the very same image data, so the old avatar was put back and not a
        // copy that merely looks alike.
        if (hadAvatar)
            QCOMPARE(c.avatar().cacheKey(), stored.cacheKey());
    }

    void nicknameSave()
    {
        int changed = 0;
        ProfileController c(QString(), {}, [&] { ++changed; }, {}, services());
        QCOMPARE(c.initial(), QStringLiteral("?"));
        c.setName(QStringLiteral("   "));
        QVERIFY(!c.canSaveName());
        c.setName(QStringLiteral("  小周 "));
        QVERIFY(c.canSaveName());
        // The initial comes from the text as typed, so the leading space is the first character.
        // Trimming happens when saving: the field keeps its spaces, while the server stores the
        // bare name.
        QCOMPARE(c.initial(), QStringLiteral(" "));
        // The tick shows for a moment only: seen as it changes, not by polling.
        bool sawTick = false;
        bool busyDuringTick = false;
        connect(&c, &ProfileController::changed, this, [&] {
            if (c.savedNameTick() && !sawTick) {
                sawTick = true;
                // While the tick shows, the save still counts as running and a second one is
                // blocked.
                busyDuringTick = c.isSavingName() && !c.canSaveName();
            }
        });
        bool done = false;
        [](QCoro::Task<> t, bool *d) -> QCoro::Task<> {
            co_await std::move(t);
            *d = true;
        }(c.saveName(), &done);
        // Covers the request to the server as well as the tick, hence more than the default five
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QVERIFY(sawTick);
        QVERIFY(busyDuringTick);
        QVERIFY(!c.savedNameTick() && !c.isSavingName());
        QCOMPARE(changed, 1);
        QCOMPARE(c.name(), QStringLiteral("  小周 "));
        QCOMPARE(profile().value(QLatin1String("display_name")).toString(), QStringLiteral("小周"));
    }
};

QTEST_MAIN(TestProfileSettings)
#include "tst_profilesettings.moc"
