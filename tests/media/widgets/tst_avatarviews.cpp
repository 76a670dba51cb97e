// KORVANA_TEST_NEEDS_BACKEND
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "support/BackendTestUtil.h"

#include "media/AvatarCache.h"
#include "media/AvatarSync.h"
#include "media/widgets/AvatarCropView.h"
#include "media/widgets/AvatarImage.h"
#include "media/widgets/AvatarViews.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QDir>
#include <QTemporaryDir>

using namespace backendtest;
using namespace media;
namespace Palette = ui::Palette;

// The avatar views: AvatarImage against the local backend's "avatars"
// bucket (memory, disk, download, replacement, failures, one download per
// path), the initials discs, and the crop view driven as a user would.
class TestAvatarViews : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    BackendClient *m_client = nullptr;
    BackendClient *m_offline = nullptr; // a port where nothing listens
    QString m_uid;

    static QByteArray jpegOf(QColor c)
    {
        QImage img(64, 64, QImage::Format_RGB32);
        img.fill(c);
        return *squareAvatarJPEG(img, 512);
    }

    QString upload(const QString &name, const QByteArray &bytes, const char *type = "image/jpeg")
    {
        const QString path = m_uid + u'/' + name;
        await(m_client->storage()->upload(QStringLiteral("avatars"), path, bytes, QString::fromLatin1(type), true));
        return path;
    }

    static QColor centre(QWidget *w)
    {
        const QImage img = w->grab().toImage();
        return img.pixelColor(img.width() / 2, img.height() / 2);
    }

    static bool near(QColor a, QColor b, int tolerance = 24)
    {
        return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
               && qAbs(a.blue() - b.blue()) <= tolerance;
    }

    static void clearDisk()
    {
        QDir d(AvatarCache::instance().diskDirectory());
        for (const QString &f : d.entryList(QDir::Files))
            d.remove(f);
    }

private slots:
    void initTestCase()
    {
        if (api().isEmpty())
            QSKIP("no backend fixture");
        QVERIFY(m_dir.isValid());
        AvatarCache::instance().setDiskDirectory(m_dir.filePath(QStringLiteral("KorvanaAvatars")));
        m_client = makeClient(this);
        const BackendSession s = createUser(m_client, uniqueEmail("avatarview"), QStringLiteral("secret-123"));
        m_uid = s.user.id.toString(QUuid::WithoutBraces).toLower();
        BackendConfig dead;
        dead.apiUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        dead.publicKey = anon();
        dead.memoryOnlySession = true;
        m_offline = new BackendClient(dead, this);
        AvatarCache::instance().setClient(m_client);
    }

    void init()
    {
        AvatarCache::instance().setClient(m_client);
        AvatarCache::instance().clearMemory();
    }

    // No path: the disc with its initial; nothing is loaded; a shown
    // picture goes away.
    void emptyPathShowsTheDisc()
    {
        const int downloads = AvatarCache::instance().downloadsStarted();
        AvatarImage view(std::nullopt, 40, QStringLiteral("王"), Palette::avatarBackground[2],
                         Palette::avatarForeground[2]);
        view.show();
        QCOMPARE(AvatarCache::instance().downloadsStarted(), downloads);
        QVERIFY(view.image().isNull());
        const QImage img = view.grab().toImage();
        // The disc's colour away from the glyph and the ring near the edge.
        QVERIFY(near(img.pixelColor(8, 20), Palette::avatarBackground[2].color(), 6));
        QVERIFY(near(img.pixelColor(1, 20), ui::Theme::border(), 40));

        const QString path = upload(QStringLiteral("empty.jpg"), jpegOf(Qt::red));
        view.setPath(path);
        QTRY_VERIFY(!view.image().isNull());
        view.setPath(QString());
        QVERIFY(view.image().isNull());
    }

    // A picture in memory draws from the first frame; the view still
    // downloads and replaces the picture and both cache entries.
    void memoryHitThenDownloadReplaces()
    {
        const QString path = upload(QStringLiteral("replace.jpg"), jpegOf(QColor(0, 0, 255)));
        QImage stale(100, 100, QImage::Format_RGB32);
        stale.fill(QColor(0, 255, 0));
        AvatarCache::instance().storeInMemory(path, stale);
        AvatarImage view(path, 40, QStringLiteral("A"), Palette::monogramBackground, Palette::monogramInk);
        QCOMPARE(view.image().cacheKey(), stale.cacheKey()); // before any event
        QVERIFY(near(centre(&view), QColor(0, 255, 0)));
        QSignalSpy changed(&view, &AvatarImage::imageChanged);
        view.show();
        QTRY_VERIFY(near(centre(&view), QColor(0, 0, 255)));
        QVERIFY(near(AvatarCache::instance().memoryImage(path)->pixelColor(50, 50), QColor(0, 0, 255)));
        QFile f(*AvatarCache::instance().diskFilePath(path));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), jpegOf(QColor(0, 0, 255)));
    }

    // Offline: a path seen in an earlier run shows from its disk file; the
    // failed download changes nothing. Not cached and not reachable: the
    // initial stays.
    void offlineFromDiskOrInitial()
    {
        const QString path = upload(QStringLiteral("disk.jpg"), jpegOf(QColor(255, 128, 0)));
        QVERIFY(AvatarCache::instance().writeToDisk(path, jpegOf(QColor(255, 128, 0))));
        AvatarCache::instance().setClient(m_offline);
        const int downloads = AvatarCache::instance().downloadsStarted();
        AvatarImage view(path, 40, QStringLiteral("B"), Palette::monogramBackground, Palette::monogramInk);
        view.show();
        QTRY_VERIFY(!view.image().isNull());
        QTRY_COMPARE(AvatarCache::instance().downloadsStarted(), downloads + 1);
        QTRY_VERIFY(!view.isLoading());
        QVERIFY(near(centre(&view), QColor(255, 128, 0)));

        AvatarImage none(m_uid + QStringLiteral("/never.jpg"), 40, QStringLiteral("C"), Palette::monogramBackground,
                         Palette::monogramInk);
        none.show();
        QTRY_VERIFY(!none.isLoading());
        QVERIFY(none.image().isNull());
    }

    // One path at two sizes: one disk read, a circle for each size, each
    // view drawing its own; a view gone before its picture arrives takes
    // nothing (no circle is made for it) and the picture still reaches
    // the memory cache for the next view.
    void twoSizesAndAViewGoneEarly()
    {
        AvatarCache &cache = AvatarCache::instance();
        cache.setClient(m_offline);
        const QString path = m_uid + QStringLiteral("/sizes.jpg");
        QVERIFY(cache.writeToDisk(path, jpegOf(QColor(0, 160, 90))));
        const int reads = cache.diskReadsStarted(), circles = cache.circlesMade();
        QWidget host;
        auto *small = new AvatarImage(path, 24, QStringLiteral("S"), Palette::monogramBackground, Palette::monogramInk,
                                      &host);
        auto *large = new AvatarImage(path, 40, QStringLiteral("L"), Palette::monogramBackground, Palette::monogramInk,
                                      &host);
        large->move(30, 0);
        host.show();
        QTRY_VERIFY(!small->image().isNull() && !large->image().isNull());
        QCOMPARE(cache.diskReadsStarted(), reads + 1);
        QCOMPARE(small->image().cacheKey(), large->image().cacheKey());
        QCOMPARE(cache.circlesMade(), circles + 2);
        QVERIFY(near(centre(small), QColor(0, 160, 90)));
        QVERIFY(near(centre(large), QColor(0, 160, 90)));
        QTRY_VERIFY(!small->isLoading() && !large->isLoading());

        const QString later = m_uid + QStringLiteral("/gone.jpg");
        QVERIFY(cache.writeToDisk(later, jpegOf(QColor(90, 0, 160))));
        const int laterReads = cache.diskReadsStarted(), laterCircles = cache.circlesMade();
        auto *gone = new AvatarImage(later, 32, QStringLiteral("G"), Palette::monogramBackground, Palette::monogramInk);
        gone->show();
        QCoreApplication::sendPostedEvents(); // the loads of the views shown start
        QCOMPARE(cache.diskReadsStarted(), laterReads + 1);
        delete gone; // while the read decodes
        QTRY_VERIFY(cache.memoryImage(later));
        QTest::qWait(50); // the turns that would have made its circle
        QCOMPARE(cache.circlesMade(), laterCircles);
        AvatarImage next(later, 32, QStringLiteral("N"), Palette::monogramBackground, Palette::monogramInk);
        QVERIFY(!next.image().isNull()); // from memory, before any event
        QVERIFY(near(centre(&next), QColor(90, 0, 160)));

        // A size changed while the picture loads: the picture fills the new
        // circle (the circle made for the old size is not taken for it).
        const QString resized = m_uid + QStringLiteral("/resized.jpg");
        QVERIFY(cache.writeToDisk(resized, jpegOf(QColor(160, 90, 0))));
        AvatarImage view(resized, 24, QStringLiteral("R"), Palette::monogramBackground, Palette::monogramInk);
        view.show();
        QCoreApplication::sendPostedEvents(); // its load starts at 24
        view.setDiameter(40);
        QTRY_VERIFY(!view.image().isNull());
        QTRY_VERIFY(near(view.grab().toImage().pixelColor(33, 20), QColor(160, 90, 0)));
    }

    // Downloads wait for a turn among the few that talk to the network at
    // once; a failed one gives its turn back, so a screen of more paths
    // than turns still ends every load.
    void failingDownloadsGiveBackTheirTurns()
    {
        AvatarCache &cache = AvatarCache::instance();
        cache.setClient(m_offline);
        const int downloads = cache.downloadsStarted();
        QWidget host;
        QList<AvatarImage *> views;
        const int n = AvatarCache::downloadsAtOnce * 2 + 1;
        for (int i = 0; i < n; ++i)
            views << new AvatarImage(m_uid + QStringLiteral("/turn-%1.jpg").arg(i), 24, QStringLiteral("T"),
                                     Palette::monogramBackground, Palette::monogramInk, &host);
        host.show();
        for (AvatarImage *v : std::as_const(views))
            QTRY_VERIFY(!v->isLoading());
        QCOMPARE(cache.downloadsStarted(), downloads + n);
    }

    // Bytes that are no picture are neither shown nor written; a team
    // picture is kept as teams_<id>_<uuid>.jpg.
    void badBytesAndTeamFileName()
    {
        clearDisk();
        const QString junk = upload(QStringLiteral("junk.jpg"), QByteArray("<html>not a picture</html>"));
        AvatarImage bad(junk, 32, QStringLiteral("D"), Palette::monogramBackground, Palette::monogramInk);
        bad.show();
        QTRY_VERIFY(!bad.isLoading());
        QVERIFY(bad.image().isNull());
        QVERIFY(!QFile::exists(*AvatarCache::instance().diskFilePath(junk)));

        // Team pictures: written by the team's owner; here a user's own team.
        QJsonObject args{{QStringLiteral("p_name"), QStringLiteral("Crew")},
                         {QStringLiteral("p_default_permission"), QStringLiteral("viewer")}};
        const QString teamId = await(m_client->rpc(QStringLiteral("create_team"), args)).toString().toLower();
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        const QString path = QStringLiteral("teams/") + teamId + u'/' + uuid + QStringLiteral(".jpg");
        await(m_client->storage()->upload(QStringLiteral("avatars"), path, jpegOf(Qt::magenta),
                                          QStringLiteral("image/jpeg"), true));
        AvatarImage team(path, 32, QStringLiteral("C"), Palette::accent, Palette::onAccent);
        team.show();
        QTRY_VERIFY(!team.image().isNull());
        QTRY_VERIFY(QFile::exists(AvatarCache::instance().diskDirectory() + QStringLiteral("/teams_") + teamId + u'_'
                                  + uuid + QStringLiteral(".jpg")));
    }

    // A new path keeps the old picture until the new download arrives;
    // several views of one path share one download.
    void pathChangeAndSharedDownloads()
    {
        const QString first = upload(QStringLiteral("first.jpg"), jpegOf(QColor(200, 0, 0)));
        const QString second = upload(QStringLiteral("second.jpg"), jpegOf(QColor(0, 0, 200)));
        AvatarImage view(first, 40, QStringLiteral("E"), Palette::monogramBackground, Palette::monogramInk);
        view.show();
        QTRY_VERIFY(near(centre(&view), QColor(200, 0, 0)));
        AvatarCache::instance().setClient(m_offline);
        view.setPath(second);
        QTRY_VERIFY(!view.isLoading());
        QVERIFY(near(centre(&view), QColor(200, 0, 0))); // the download failed: the old picture stays
        AvatarCache::instance().setClient(m_client);
        view.hide();
        view.show(); // a new appearance loads again
        QTRY_VERIFY(near(centre(&view), QColor(0, 0, 200)));

        const QString shared = upload(QStringLiteral("shared.jpg"), jpegOf(Qt::yellow));
        const int downloads = AvatarCache::instance().downloadsStarted();
        QWidget host;
        QList<AvatarImage *> views;
        for (int i = 0; i < 6; ++i)
            views << new AvatarImage(shared, 24, QStringLiteral("F"), Palette::monogramBackground, Palette::monogramInk,
                                     &host);
        host.show();
        for (AvatarImage *v : views)
            QTRY_VERIFY(!v->image().isNull());
        QCOMPARE(AvatarCache::instance().downloadsStarted(), downloads + 1);
    }

    // A view handed another person's path (a list showing its rows for
    // other people after one left it) shows that person's picture as soon
    // as it is known here, also offline: not the previous person's face.
    void pathOfAnotherPersonShowsTheirKnownPicture_data()
    {
        QTest::addColumn<bool>("inMemory");
        QTest::newRow("known in memory") << true;
        QTest::newRow("known on disk") << false;
    }
    void pathOfAnotherPersonShowsTheirKnownPicture()
    {
        QFETCH(bool, inMemory);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const QString first = m_uid + QStringLiteral("/first-") + tag + QStringLiteral(".jpg");
        const QString second = m_uid + QStringLiteral("/second-") + tag + QStringLiteral(".jpg");
        AvatarCache &cache = AvatarCache::instance();
        QVERIFY(cache.storeAhead(first, jpegOf(QColor(200, 0, 0))));
        QVERIFY(cache.storeAhead(second, jpegOf(QColor(0, 0, 200))));
        cache.setClient(m_offline);
        AvatarImage view(first, 40, QStringLiteral("A"), Palette::monogramBackground, Palette::monogramInk);
        view.show();
        QTRY_VERIFY(!view.isLoading());
        QVERIFY(near(centre(&view), QColor(200, 0, 0)));
        if (!inMemory)
            cache.clearMemory(); // as after a restart: the files stay
        view.setPath(second);
        view.setInitial(QStringLiteral("B"));
        QTRY_VERIFY(!view.isLoading());
        QVERIFY(near(centre(&view), QColor(0, 0, 200)));
    }

    void initialsDiscs()
    {
        MemberAvatar member(QStringLiteral("  ßeta"), 30);
        QCOMPARE(member.initial(), QStringLiteral("SS"));
        QCOMPARE(member.size(), QSize(30, 30));
        const QImage m = member.grab().toImage();
        QVERIFY(near(m.pixelColor(15, 0), ui::Theme::background(), 30));   // the 2-pt ring
        QVERIFY(near(m.pixelColor(15, 4), ui::Theme::monogramBackground(), 6));
        MemberAvatar blank(QStringLiteral("  "), 30);
        QCOMPARE(blank.initial(), QStringLiteral("?"));

        TeamMonogram plain(QStringLiteral("crew"), 36, QString());
        QVERIFY(!plain.avatarImage()); // an empty path is no picture
        QCOMPARE(plain.initial(), QStringLiteral("C"));
        const QImage t = plain.grab().toImage();
        QVERIFY(near(t.pixelColor(6, 18), ui::Theme::accent(), 6));
        AvatarCache::instance().setClient(m_offline);
        TeamMonogram pictured(QString(), 36, QStringLiteral("teams/none/none.jpg"));
        QVERIFY(pictured.avatarImage());
        QCOMPARE(pictured.avatarImage()->initial(), QStringLiteral("?"));
        pictured.show();
        QTRY_VERIFY(!pictured.avatarImage()->isLoading());
        const QImage p = pictured.grab().toImage();
        QVERIFY(near(p.pixelColor(8, 18), ui::Theme::accent(), 6)); // AvatarImage's own disc on the accent
        pictured.setTeam(QStringLiteral("x"), std::nullopt);
        QVERIFY(!pictured.avatarImage());
    }

    // The crop view as a user drives it: a 2000 x 1000 picture opens 600 x
    // 300, moves at most 150 sideways and springs back, zooms with the
    // slider and Ctrl+wheel, and confirms the square under the circle.
    void cropView()
    {
        QImage picture(2000, 1000, QImage::Format_RGB32);
        picture.fill(Qt::white);
        for (int x = 0; x < 2000; ++x)
            for (int y = 0; y < 1000; ++y)
                if (x < 500)
                    picture.setPixelColor(x, y, Qt::red);
        int cancels = 0;
        QList<QImage> crops;
        AvatarCropView view(picture, [&] { ++cancels; }, [&](const QImage &img) { crops << img; });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.width(), 420);
        QCOMPARE(view.canvas()->size(), QSize(420, 360));
        QCOMPARE(view.state().fittedSize(), QSizeF(600, 300));

        // Drag far right with the mouse: follows freely, springs back to 150.
        QWidget *canvas = view.canvas();
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(canvas, QPoint(105, 100)); // under the 10-pt start distance
        QCOMPARE(view.state().offset(), QPointF());
        QTest::mouseMove(canvas, QPoint(400, 150));
        QCOMPARE(view.state().offset(), QPointF(300, 50));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(400, 150));
        QTRY_VERIFY(!view.isSettling());
        QCOMPARE(view.state().offset(), QPointF(150, 0));
        view.confirmButton()->click();
        QCOMPARE(crops.size(), 1);
        QCOMPARE(crops.last().size(), QSize(1000, 1000));
        QCOMPARE(crops.last().pixelColor(10, 10), QColor(Qt::red)); // the left edge of the picture

        // The slider re-limits the offset at once.
        view.setZoom(2);
        QCOMPARE(view.slider()->value(), 2.0);
        QCOMPARE(view.state().offset(), QPointF(150, 0));
        // Ctrl+wheel zooms like the slider; a plain wheel does not.
        const QPointF c(210, 180);
        QWheelEvent plainWheel(c, canvas->mapToGlobal(c), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &plainWheel);
        QCOMPARE(view.state().scale(), 2.0);
        QWheelEvent ctrlWheel(c, canvas->mapToGlobal(c), QPoint(), QPoint(0, -1200), Qt::NoButton,
                              Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &ctrlWheel);
        QCOMPARE(view.state().scale(), 1.0);
        QCOMPARE(view.slider()->value(), 1.0);
        QCOMPARE(view.state().offset(), QPointF(150, 0));

        // Back to the centre, confirm: the centred 1000 x 1000.
        view.dragChanged(QPointF(-150, 0));
        view.dragEnded();
        QTRY_VERIFY(!view.isSettling());
        view.confirmButton()->click();
        QCOMPARE(crops.last().size(), QSize(1000, 1000));
        QCOMPARE(crops.last().pixelColor(10, 10), QColor(Qt::white));
        QCOMPARE(cancels, 0);
        view.cancelButton()->click();
        QCOMPARE(cancels, 1);
        QCOMPARE(crops.size(), 2);
        QVERIFY(view.isVisible()); // it never closes itself

        // The slider by mouse: the far right end is zoom 6.
        QWidget *slider = view.slider();
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 1, slider->height() / 2));
        QCOMPARE(view.state().scale(), 6.0);
    }
};

QTEST_MAIN(TestAvatarViews)
#include "tst_avatarviews.moc"
