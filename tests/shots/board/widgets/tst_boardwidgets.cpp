/*
 * Checks what the shot board draws, exports and shows floating, partly as pixels and partly
 * through the text, geometry and state its classes report. Each test function, and each data row,
 * runs between init() and cleanup(), so it may change the project's shots freely. The painter and
 * export tests call their classes directly with a shot; the GIF tests build a whole board through
 * gifBoard() and read its frames from the grid. Results that arrive through the event loop, such
 * as loaded pictures, are polled with the QTRY macros, and coroutines are run to their end with
 * QCoro::waitFor.
 */
#include <QSignalSpy>
#include <QTest>

#include "support/InspectionImage.h"
#include "shots/board/widgets/BoardTestProject.h"

#include "foundation/LanguagePreferences.h"
#include "model/ProjectCustomColumn.h"
#include "shots/board/CardTexts.h"
#include "shots/board/BoardController.h"
#include "shots/board/CommentCounts.h"
#include "shots/board/ShotListController.h"
#include "cloudsync/ShotTableLayoutSync.h"
#include "shots/board/widgets/ShotBoard.h"
#include "media/FrameClock.h"
#include "media/GifFrames.h"
#include "shots/table/RowImageLoader.h"
#include "media/GifTestData.h"
#include "shots/board/ShotCardExport.h"
#include "shots/board/widgets/BoardCardPainter.h"
#include "shots/board/widgets/ShotCardPresenter.h"
#include "shots/board/widgets/ShotCardView.h"
#include "ui/theme/Theme.h"

#include <qcoro/qcorotimer.h>

#include <QAbstractButton>
#include <QFile>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

using namespace shots::board;
using boardtest::near;
using boardtest::save;
using model::Shot;
using ui::Theme;

// The board card's badge, capsules and tooltip, the card export image and
// file, the floating card and its keys, and GIF covers playing on the board.
class TestBoardWidgets : public QObject, protected boardtest::BoardTestProject
{
    Q_OBJECT

    // The first shot's cover becomes a GIF of three frames (red, green,
    // blue, 0.1 s each); a board one card wide shows the first cards.
    struct PlayingBoard
    {
        // The board is given a raw pointer to this controller, so the controller is declared first
        // and destroyed after the board.
        std::unique_ptr<ShotListController> list;
        std::unique_ptr<ShotBoard> board;
    };
    // Changes the first shot, saves, and only then builds the controller and the board. The
    // services are replaced by coroutines that answer at once, so no server is asked. Failures end
    // the program through qFatal because QVERIFY returns without a value and cannot stand in a
    // function that returns one. The result must go before cleanup(), since the controller uses
    // the store, undo and settings of the open project; a local variable in the test sees to that.
    PlayingBoard gifBoard()
    {
        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
        // The last argument of each frame is an index into the colour list, so the frames come out
        // red, green and blue.
        const QList<giftest::Frame> frames{giftest::solid(QRect(0, 0, 320, 180), 0),
                                           giftest::solid(QRect(0, 0, 320, 180), 1),
                                           giftest::solid(QRect(0, 0, 320, 180), 2)};
        const QString path = m_dir.filePath(QStringLiteral("cover-%1.gif").arg(m_files));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(giftest::makeGif(QSize(320, 180), colours, frames)) <= 0)
            qFatal("cannot write the GIF cover");
        // Closing flushes the buffered bytes, so whoever reads the path next finds the whole GIF.
        file.close();
        model::referenceImages::allowUserChosenFile(path);
        m_shots[0]->setRefImagePaths({path});
        if (m_store->save())
            qFatal("cannot save the store");

        ShotListParams params;
        params.project = m_project;
        params.context = m_store.get();
        // The binding points at a member of the test object, not at a local: it is still used
        // after this function has returned.
        params.selectedShot = ui::Binding<QPointer<Shot>>::to(&m_boardSelection);
        ShotListServices services;
        services.fetchPermission = [](model::Project *) -> QCoro::Task<model::PermissionLevel> {
            co_return model::PermissionLevel::canEdit;
        };
        shots::columns::LayoutStorage storage;
        // No stored layout: the board starts from its default columns, and saving one below does
        // nothing.
        storage.fetch = [](QUuid) -> QCoro::Task<std::optional<cloudsync::ShotTableLayoutPreferences>> {
            co_return std::nullopt;
        };
        storage.save = [](QUuid, cloudsync::ShotTableLayoutPreferences) -> QCoro::Task<> { co_return; };
        services.layoutStorage = storage;
        services.undo = m_undo.get();
        services.settings = m_settings.get();
        PlayingBoard b;
        b.list = std::make_unique<ShotListController>(std::move(params), std::move(services));
        b.list->start();
        b.board = std::make_unique<ShotBoard>(b.list.get());
        // An empty answer leaves every card without comments and keeps the board from asking the
        // backend.
        b.board->controller()->commentCounts()->setFetch(
            [](QUuid) -> QCoro::Task<QHash<QUuid, qint64>> { co_return {}; });
        // The width fits one column, so the cards lie one below another and the later ones can be
        // reached only by scrolling.
        b.board->resize(340, 640);
        return b;
    }

    // The colour at the centre of a card's picture area as the board shows it.
    static QColor coverShown(BoardGrid *grid, const QImage &shown, int index)
    {
        // The painter's rectangle is relative to the card. It is moved to the card's place in the
        // grid, then up by the scroll position, as the grab holds only the viewport; the last step
        // turns it into device pixels for screens with a scale other than 1.
        const QRectF image = BoardCardPainter::imageRect(grid->geometry().card, 16.0 / 9.0)
                                 .translated(grid->cardRect(index).topLeft())
                                 .translated(0, -grid->verticalScrollBar()->value());
        return shown.pixelColor((image.center() * shown.devicePixelRatio()).toPoint());
    }

    // What the board's selection binding reads and writes; a QPointer, so it turns null when the
    // shot is deleted.
    QPointer<Shot> m_boardSelection;

private slots:
    // Runs once, before the first init(), so that even the first project opens in the light look
    // and in Chinese.
    void initTestCase()
    {
        resetLook();
    }
    // Qt Test calls this before each test function and again for each of its data rows, so no row
    // sees another row's changes.
    void init()
    {
        openProject();
    }
    // Runs after a failed test too, which is why tests may leave the appearance and the shots
    // changed.
    void cleanup()
    {
        closeProject();
    }

    // ---- board card

    void boardCard()
    {
        BoardCardLook look;
        look.fields = {shots::columns::ShotColumn::size, shots::columns::ShotColumn::duration,
                       shots::columns::ShotColumn::status, shots::columns::ShotColumn::tags};
        // The badge: ＋(n − 1) for n ≥ 2 images; none for one.
        QCOMPARE(BoardCardPainter::badgeText(2), QStringLiteral("＋2"));
        QVERIFY(BoardCardPainter::badgeRect(*m_shots[0], 280, look).isEmpty()); // one image
        const QRectF badge = BoardCardPainter::badgeRect(*m_shots[2], 280, look);  // three images
        QVERIFY(!badge.isEmpty());
        const QRectF image = BoardCardPainter::imageRect(280, look.aspectRatio);
        // A picture 280 wide at 16:9 is 157.5 high; the height is not rounded to whole pixels.
        QCOMPARE(image.height(), 280 / (16.0 / 9.0));
        // The badge keeps 8 units from the right and the bottom edge of the picture, not of the
        // card.
        QCOMPARE(badge.right(), image.right() - 8);
        QCOMPARE(badge.bottom(), image.bottom() - 8);
        QVERIFY(BoardCardPainter::badgeSize(QStringLiteral("＋12")).width()
                > BoardCardPainter::badgeSize(QStringLiteral("＋2")).width());
        // The width depends on how many digits the number has, not on which ones, so 12 and 88
        // take the same room.
        QCOMPARE(BoardCardPainter::badgeSize(QStringLiteral("＋12")).width(),
                 BoardCardPainter::badgeSize(QStringLiteral("＋88")).width());
        // A long shot number ends before the status capsule, or before the
        // card's edge without one; a short one keeps its own width.
        const QString shortNumber = m_shots[0]->shotNumber();
        // Far wider than the card, so the number's rectangle has to be cut short. The gap to the
        // status capsule must be at least 6.
        m_shots[0]->setShotNumber(QStringLiteral("A").repeated(64));
        const QRectF status = BoardCardPainter::statusRect(*m_shots[0], 280, look);
        QVERIFY(!status.isEmpty());
        QCOMPARE(status.right(), 280 - 8.0);
        QVERIFY(BoardCardPainter::numberRect(*m_shots[0], 280, look).right() <= status.left() - 6);
        BoardCardLook bare = look;
        // Without the status field its rectangle is empty, and the number may run on until 8
        // before the card's edge.
        bare.fields.remove(shots::columns::ShotColumn::status);
        QVERIFY(BoardCardPainter::statusRect(*m_shots[0], 280, bare).isEmpty());
        QVERIFY(BoardCardPainter::numberRect(*m_shots[0], 280, bare).right() <= 280 - 8);
        // With the short number back, a card of 280 and one of 1000 give the same rectangle:
        // nothing is cut or stretched.
        m_shots[0]->setShotNumber(shortNumber);
        QCOMPARE(BoardCardPainter::numberRect(*m_shots[0], 280, look),
                 BoardCardPainter::numberRect(*m_shots[0], 1000, look));
        // The comment bubble's tooltip.
        QCOMPARE(BoardCardPainter::bubbleTooltip(0), QStringLiteral("添加评论"));
        QCOMPARE(BoardCardPainter::bubbleTooltip(12), QStringLiteral("查看 12 条评论"));
        // Duration capsule text.
        QCOMPARE(durationShort(3), QStringLiteral("3s"));
        QCOMPARE(durationShort(2.5), QStringLiteral("2.5s"));
        // The content keeps to its two lines whatever its length: English
        // words are not cut in the middle, the rest ends in an ellipsis.
        const QString english = QStringLiteral("The heroine pushes the door open while rain drips from the umbrella "
                                               "and neon flickers through the window behind her");
        const auto [first, second] = BoardCardPainter::contentLines(english, 280);
        QVERIFY(!first.isEmpty() && english.startsWith(first));
        // Needs the first line to come back without its trailing space; the character after it is
        // then the space at which the text broke.
        QVERIFY2(english.at(first.size()).isSpace(), qPrintable(first)); // the line ends at a word's end
        QVERIFY(second.endsWith(QChar(0x2026)));
        // Strips the ellipsis and compares the first eight characters: the second line takes up
        // the text just where the first one stopped.
        QVERIFY(english.mid(first.size()).trimmed().startsWith(second.chopped(1).trimmed().left(8)));
        const auto [short1, short2] = BoardCardPainter::contentLines(QStringLiteral("Wide shot"), 280);
        QCOMPARE(short1, QStringLiteral("Wide shot"));
        QVERIFY(short2.isEmpty());
        const auto [line1, line2] = BoardCardPainter::contentLines(QStringLiteral("推门\n回头"), 280);
        QCOMPARE(line1, QStringLiteral("推门"));
        QCOMPARE(line2, QStringLiteral("回头"));
        // Chinese text fills its first line (breaks between characters).
        const QString chinese = QString(60, QChar(0x96E8));
        const auto [zh1, zh2] = BoardCardPainter::contentLines(chinese, 280);
        // Sixty equal characters without a space: a break by words alone would find no place to
        // end the first line. The bounds allow 11 to 24 characters and leave room for font
        // differences.
        QVERIFY(zh1.size() > 10 && zh1.size() < 25 && !zh2.isEmpty());

        // Looks: the accent border when highlighted, a half-strength cancelled card.
        auto paint = [&](const Shot &shot, const BoardCardLook &l) {
            // The card's height can be a fraction, so it is rounded up; the image would otherwise
            // lose the last row of pixels. The transparent fill lets the checks below read the
            // card's own strength from the alpha value.
            const double h = BoardCardPainter::cardHeight(280, l);
            QImage img(QSize(280, int(std::ceil(h))), QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            BoardCardPainter::paint(p, shot, 280, l, QImage(), false);
            p.end();
            return img;
        };
        BoardCardLook selected = look;
        selected.selected = true;
        const QImage plain = paint(*m_shots[0], look);
        const QImage sel = paint(*m_shots[0], selected);
        // Lies 20 pixels above the bottom edge, below the picture. At x = 0 it meets the left
        // border, at x = 140 the inside of the card.
        const int midY = plain.height() - 20;
        // The wide tolerance allows for a border smoothed into its surroundings; the plain card
        // must still fall outside it.
        QVERIFY2(near(sel.pixelColor(0, midY), Theme::accent(), 40), qPrintable(sel.pixelColor(0, midY).name()));
        QVERIFY(!near(plain.pixelColor(0, midY), Theme::accent(), 40));
        const QImage cancelled = paint(*m_shots[3], look);
        // Half strength is an alpha of about 128, so 160 is a loose upper bound, while a normal
        // card must stay above 240.
        QVERIFY2(cancelled.pixelColor(140, midY).alpha() < 160, qPrintable(QString::number(cancelled.pixelColor(140, midY).alpha())));
        QVERIFY(plain.pixelColor(140, midY).alpha() > 240);
        testsupport::saveInspection(sel, QStringLiteral("/boardcard-selected.png"));
        testsupport::saveInspection(cancelled, QStringLiteral("/boardcard-cancelled.png"));
    }

    // A value row stays one line: line breaks in the value read as spaces.
    void valueRowsAreOneLine_data()
    {
        QTest::addColumn<QString>("dialogue");
        QTest::newRow("LF") << QStringLiteral("Line one\nline two");
        // The pair "\r\n" must give one space, not two: both rows expect the same text.
        QTest::newRow("CRLF") << QStringLiteral("Line one\r\nline two");
    }
    void valueRowsAreOneLine()
    {
        QFETCH(QString, dialogue);
        Shot *shot = m_shots[1];
        shot->setDialogue(dialogue);
        // The second field has a break as well, so the rule is checked on more than the dialogue.
        shot->setNote(QStringLiteral("A\nB"));
        const QStringList rows = BoardCardPainter::valueRows(
            *shot, {shots::columns::ShotColumn::dialogue, shots::columns::ShotColumn::note});
        QCOMPARE(rows, (QStringList{QStringLiteral("台词：Line one line two"), QStringLiteral("备注：A B")}));
    }

    // ---- card export

    void exportGeometry_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<double>("picture");
        // The exported card is 420 points wide, and the picture's height is that width divided by
        // the aspect ratio: 420 / (16 / 9) = 236.25.
        QTest::newRow("landscape") << int(model::ProjectOrientation::landscape) << 236.25;
        QTest::newRow("portrait") << int(model::ProjectOrientation::portrait) << 420 / (9.0 / 16.0);
        QTest::newRow("square") << int(model::ProjectOrientation::square) << 420.0;
        QTest::newRow("cinema") << int(model::ProjectOrientation::cinema) << 420 / 2.39;
    }
    void exportGeometry()
    {
        QFETCH(int, orientation);
        QFETCH(double, picture);
        // The data column carries a plain int, so the value is turned back into the enum and then
        // into the orientation type.
        m_project->setOrientation(model::ProjectOrientation(model::ProjectOrientation::Value(orientation)));
        Shot *shot = m_shots[1];
        // A cover would hide the background colour that the pixel check below looks for.
        shot->setRefImagePaths({});
        const ShotCardSnapshot card = ShotCardSnapshot::capture(*shot, m_project);
        const ShotCardGeometry g = measureShotCard(card);
        QCOMPARE(g.pictureHeight, picture);
        const QImage img = renderShotCard(card);
        // The image has three pixels for each point: 420 * 3 = 1260. The height is multiplied
        // first and rounded up after, so no part of a line is lost.
        QCOMPARE(img.width(), 1260);
        QCOMPARE(img.height(), int(std::ceil(g.height() * 3)));
        // The picture area without a cover: thumbBG with "无参考图"; the card white below.
        QCOMPARE(img.pixelColor(10, 10), cardColors::thumbBackground());
        // Ten pixels below the picture's end: in landscape 236.25 * 3 = 708.75, cut to 708, so row
        // 718.
        QCOMPARE(img.pixelColor(10, int(picture * 3) + 10), cardColors::cardBackground());
        QCOMPARE(card.noCoverText, QStringLiteral("无参考图"));
    }

    void exportTexts()
    {
        Shot *shot = m_shots[0];
        // The spaces must be gone in the meta line, which joins the values that are set and leaves
        // out focal length and shooting time without a stray separator.
        shot->setSize(QStringLiteral(" 中景 "));
        shot->setMovement(QStringLiteral("推"));
        shot->setFocalLength(std::nullopt);
        shot->setShootingTime(std::nullopt);
        // A whole number of seconds is written without decimals; 2.5 further down keeps its one.
        shot->setDurationSec(3.0);
        // A single space is not empty: the dialogue keeps its section, and its text is not
        // trimmed, unlike the size above.
        shot->setDialogue(QStringLiteral(" "));
        const ShotCardSnapshot card = ShotCardSnapshot::capture(*shot, m_project);
        QCOMPARE(card.title, QStringLiteral("镜头 1"));
        QCOMPARE(card.metaLine, QStringLiteral("中景 · 推 · 3 秒"));
        QCOMPARE(card.footer, QStringLiteral("雨夜 · Velotide"));
        QStringList labels;
        for (const auto &s : card.sections)
            labels << s.first;
        QCOMPARE(labels, (QStringList{"画面", "台词", "标签"}));
        QCOMPARE(card.sections[1].second, QStringLiteral(" "));
        QCOMPARE(card.sections[2].second, QStringLiteral("外景、夜"));
        // The picture section stays first even without content and shows a dash. Without a project
        // the footer keeps its separator and has nothing before it.
        shot->setContent(QString());
        QCOMPARE(ShotCardSnapshot::capture(*shot, nullptr).sections[0].second, QStringLiteral("—"));
        QCOMPARE(ShotCardSnapshot::capture(*shot, nullptr).footer, QStringLiteral(" · Velotide"));
        shot->setDurationSec(2.5);
        QCOMPARE(ShotCardSnapshot::capture(*shot, m_project).metaLine, QStringLiteral("中景 · 推 · 2.5 秒"));
    }

    // A long shot number wraps the title beside the status: the card grows
    // by its further lines and nothing is drawn in the right margin.
    void exportLongNumberWraps()
    {
        Shot *shot = m_shots[1];
        const QString before = shot->shotNumber();
        // A one-character number gives the height of a one-line title, against which the long
        // number is measured.
        shot->setShotNumber(QStringLiteral("1"));
        const double shortTitle = measureShotCard(ShotCardSnapshot::capture(*shot, m_project)).textHeight;
        shot->setShotNumber(QStringLiteral("SC12-A-ALTERNATE-WIDE-MASTER-TAKE-VERSION-0003"));
        const ShotCardSnapshot card = ShotCardSnapshot::capture(*shot, m_project);
        const ShotCardGeometry g = measureShotCard(card);
        // The number can go back before the drawing, since measuring and rendering take only the
        // captured card, not the shot.
        shot->setShotNumber(before);
        const double lineHeight = QFontMetricsF(QFont(QStringLiteral("Noto Sans")), nullptr).height();
        // Half a line is enough to prove a further line and leaves room for rounding and for title
        // and text fonts of different heights.
        QVERIFY2(g.textHeight > shortTitle + lineHeight / 2,
                 qPrintable(QStringLiteral("%1 vs %2").arg(g.textHeight).arg(shortTitle)));
        const QImage img = renderShotCard(card);
        // The right padding (18 points) of the text column stays white.
        const int from = int(std::ceil(g.pictureHeight * 3)) + 3;
        // Looks at every pixel of the right padding below the picture: columns 1209 to 1259, as 18
        // points are 54 pixels and one point of slack is left. The rows too start one point below
        // the picture, whose last row may be blended with the white.
        for (int y = from; y < img.height(); ++y)
            for (int x = 1260 - 18 * 3 + 3; x < 1260; ++x)
                if (img.pixelColor(x, y) != cardColors::cardBackground())
                    QFAIL(qPrintable(QStringLiteral("drawn at %1,%2").arg(x).arg(y)));
    }

    // A line break in a value starts a new line of the card (one line more
    // than the same words on one line), "\r\n" counting once.
    void exportKeepsLineBreaks_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::newRow("LF") << QStringLiteral("Line one\nline two");
        QTest::newRow("CRLF") << QStringLiteral("Line one\r\nline two");
        QTest::newRow("CR") << QStringLiteral("Line one\rline two");
    }
    void exportKeepsLineBreaks()
    {
        QFETCH(QString, broken);
        Shot *shot = m_shots[1];
        // The same words on one line set the base height, so the break is the only difference
        // between the two cards.
        shot->setDialogue(QStringLiteral("Line one line two"));
        const double oneLine = measureShotCard(ShotCardSnapshot::capture(*shot, m_project)).textHeight;
        shot->setDialogue(broken);
        const ShotCardSnapshot card = ShotCardSnapshot::capture(*shot, m_project);
        const double twoLines = measureShotCard(card).textHeight;
        const double lineHeight = QFontMetricsF(QFont(QStringLiteral("Noto Sans")), nullptr).height();
        QVERIFY2(twoLines > oneLine + lineHeight / 2, qPrintable(QStringLiteral("%1 vs %2").arg(twoLines).arg(oneLine)));
        // The upper bound catches "\r\n" counted as two breaks: that would add about two lines,
        // while one break adds about one.
        QVERIFY2(twoLines < oneLine + lineHeight * 2, qPrintable(QStringLiteral("%1 vs %2").arg(twoLines).arg(oneLine)));
    }

    // The name is made of the project's name, a hyphen and the shot's label. A slash and a NUL
    // become underscores, leading dots are dropped, and spaces and colons stay; without a project
    // a fixed word takes the name's place.
    void exportFileName_data()
    {
        QTest::addColumn<QString>("project");
        QTest::addColumn<bool>("hasProject");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no project") << QString() << false << QStringLiteral("镜头-镜头3.png");
        QTest::newRow("plain") << QStringLiteral("雨夜") << true << QStringLiteral("雨夜-镜头3.png");
        QTest::newRow("slash") << QStringLiteral("A/B") << true << QStringLiteral("A_B-镜头3.png");
        QTest::newRow("leading dots") << QStringLiteral("..隐藏") << true << QStringLiteral("隐藏-镜头3.png");
        QTest::newRow("nul") << QStringLiteral("A") + QChar(0) + QStringLiteral("B") << true
                             << QStringLiteral("A_B-镜头3.png");
        QTest::newRow("spaces and colons kept") << QStringLiteral("第 1 集: 雨") << true
                                                << QStringLiteral("第 1 集: 雨-镜头3.png");
    }
    void exportFileName()
    {
        QFETCH(QString, project);
        QFETCH(bool, hasProject);
        QFETCH(QString, expected);
        m_shots[2]->setShotNumber(QStringLiteral("3"));
        // In the row without a project the name is set all the same, but the function gets a null
        // pointer, so the expected name shows the fallback.
        m_project->setName(project);
        QCOMPARE(shotCardFileName(*m_shots[2], hasProject ? m_project : nullptr), expected);
    }

    void exportWritesTheFile()
    {
        ShotCardExporter exporter;
        QString suggested;
        const QString target = m_dir.filePath(QStringLiteral("card.png"));
        // The chooser stands in for the save dialog: it notes the suggested name and answers with
        // a path. Its captures are references to locals, which is fine here because each export is
        // waited for before the function ends.
        exporter.setChooser([&](QString name) -> QCoro::Task<std::optional<QString>> {
            suggested = name;
            co_return target;
        });
        QElapsedTimer clock;
        clock.start();
        auto task = exporter.exportShotCard(m_shots[2], m_project);
        // waitFor runs an event loop until the coroutine ends, so work that needs events can go on
        // in the meantime.
        const auto outcome = QCoro::waitFor(task);
        qInfo("card export: %lld ms from the click to the file written", clock.elapsed());
        QCOMPARE(int(outcome), int(ShotCardExporter::Outcome::Saved));
        QCOMPARE(suggested, QStringLiteral("雨夜-镜头3.png"));
        QImage written(target);
        QCOMPARE(written.width(), 1260);
        // The cover fills the picture area.
        QVERIFY(near(written.pixelColor(30, 30), QColor(60, 120, 90), 3));
        testsupport::saveInspection(written, QStringLiteral("/card-export.png"));

        // Cancelled: nothing written.
        QFile::remove(target);
        exporter.setChooser([](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
        QCOMPARE(int(QCoro::waitFor(exporter.exportShotCard(m_shots[2], m_project))),
                 int(ShotCardExporter::Outcome::Cancelled));
        QVERIFY(!QFile::exists(target));

        // A failed write is reported.
        QSignalSpy failed(&exporter, &ShotCardExporter::failed);
        exporter.setChooser([](QString) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("/nonexistent-folder/x/card.png");
        });
        QCOMPARE(int(QCoro::waitFor(exporter.exportShotCard(m_shots[2], m_project))),
                 int(ShotCardExporter::Outcome::WriteFailed));
        QCOMPARE(failed.size(), 1);
    }

    void oneExportDialogAtATime()
    {
        ShotCardExporter exporter;
        QEventLoop *loop = nullptr;
        int asked = 0;
        bool release = false;
        // Acts as a dialog that stays open: it looks at the flag every 10 ms and gives no answer
        // until the test sets it, while the event loop keeps running.
        exporter.setChooser([&](QString) -> QCoro::Task<std::optional<QString>> {
            ++asked;
            while (!release)
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            co_return std::nullopt;
        });
        Q_UNUSED(loop);
        auto first = exporter.exportShotCard(m_shots[0], m_project);
        // The second export may start only once the first has its dialog open; otherwise it could
        // not be refused as busy.
        QTRY_VERIFY(exporter.isDialogOpen());
        QCOMPARE(int(QCoro::waitFor(exporter.exportShotCard(m_shots[1], m_project))),
                 int(ShotCardExporter::Outcome::Busy));
        release = true;
        QCOMPARE(int(QCoro::waitFor(first)), int(ShotCardExporter::Outcome::Cancelled));
        // The refused export never reached the chooser. Cancelling the first one also clears the
        // open state, so a later export is possible.
        QCOMPARE(asked, 1);
        QVERIFY(!exporter.isDialogOpen());
    }

    // ---- floating card

    void cardView()
    {
        // The card is 380 wide and the picture's height is capped at 240: 16:9 gives 380 / (16 /
        // 9) = 213.75, a square would need 380 and 4:3 would need 285, so both end at 240.
        QCOMPARE(ShotCardView::pictureHeight(16.0 / 9.0), 213.75);
        QCOMPARE(ShotCardView::pictureHeight(1), 240.0);
        QCOMPARE(ShotCardView::pictureHeight(9.0 / 16.0), 240.0);
        QCOMPARE(ShotCardView::pictureHeight(4.0 / 3.0), 240.0);
        QVERIFY(std::abs(ShotCardView::pictureHeight(2.39) - 380 / 2.39) < 1e-9);

        // The fourth argument says whether the card can step between shots and adds the ↑↓ hint;
        // the ←→ hint needs more than one image. The second card has neither, so only the space
        // key is named.
        ShotCardView three(m_shots[2], 16.0 / 9.0, std::nullopt, true, {});
        QCOMPARE(three.keyHints(), QStringLiteral("空格关闭 · ↑↓ 切换镜头 · ←→ 切换参考图"));
        ShotCardView one(m_shots[0], 16.0 / 9.0, std::nullopt, false, {});
        QCOMPARE(one.keyHints(), QStringLiteral("空格关闭"));
        // Asks isHidden() because a button in a window that is not yet shown never counts as
        // visible.
        QVERIFY(one.fullscreenButton() && !one.fullscreenButton()->isHidden());
        // Three images: → twice and ← three times end at index 2.
        for (int d : {1, 1, -1, -1, -1})
            three.stepImage(d);
        QCOMPARE(three.index(), 2);
        // With a single image a step wraps onto the same one.
        one.stepImage(1);
        QCOMPARE(one.index(), 0);
        // With the text area collapsed only the picture and the footer remain.
        ShotCardView chrome(m_shots[2], 16.0 / 9.0, 0.0, true, {});
        QVERIFY(chrome.cardHeight() < three.cardHeight());
        QVERIFY(chrome.cardHeight() >= 213);
        // The loop ends in the dark appearance; cleanup() brings the light one back for the next
        // test.
        for (const char *appearance : {"light", "dark"}) {
            Theme::setAppearanceSetting(appearance);
            ShotCardView v(m_shots[2], 16.0 / 9.0, std::nullopt, true, {});
            v.resize(ShotCardView::width, v.cardHeight());
            v.show();
            QVERIFY(QTest::qWaitForWindowExposed(&v));
            // The picture can arrive after the window is on screen, so the look is saved only once
            // the image is there.
            QTRY_VERIFY(!v.picture()->image().isNull());
            save(&v, QStringLiteral("shotcard-%1").arg(appearance));
        }
    }

    // The shot loses images while its card shows the last one (another
    // member removes them): the card moves to the image that is now last,
    // its dot is the one marked, a step moves on from it and the full-screen
    // view opens there. The position stayed past the end: no dot was marked
    // and the first step showed the same image again. With every image gone
    // the card shows none and offers no full-screen view; it kept showing
    // the first one.
    void cardViewFollowsFewerImages()
    {
        Shot *shot = m_shots[2];
        const QStringList paths = shot->refImagePaths();
        QCOMPARE(paths.size(), 3);
        int fullscreenAt = -1;
        ShotCardView::Handlers h;
        h.onFullscreen = [&fullscreenAt](int i) { fullscreenAt = i; };
        ShotCardView card(shot, 16.0 / 9.0, std::nullopt, true, h);
        // One step back from the first image wraps to the last, so the card stands on the image
        // that is about to go.
        card.stepImage(-1);
        QCOMPARE(card.index(), 2);
        // Index 2 no longer exists with two images left, so the card has to fall back to 1, the
        // new last one. The full-screen handler then reports the index it was given.
        shot->setReferenceImagePaths(paths.mid(0, 2));
        QCOMPARE(card.index(), 1);
        card.requestFullscreen();
        QCOMPARE(fullscreenAt, 1);
        // From 1 a step forward wraps to 0 and a step back returns to 1: both count with two
        // images, not with the former three.
        card.stepImage(1);
        QCOMPARE(card.index(), 0);
        card.stepImage(-1);
        QCOMPARE(card.index(), 1);
        // Each reference image is one flat colour, so a single pixel shows which file is on
        // screen.
        const QColor second = QImage(paths.at(1)).pixelColor(0, 0);
        QTRY_VERIFY(!card.picture()->image().isNull() && card.picture()->image().pixelColor(0, 0) == second);
        // With no images left the index goes to 0 and not to -1, so callers must look at
        // imageCount() before they use it as a position.
        shot->setReferenceImagePaths({});
        QCOMPARE(card.index(), 0);
        QCOMPARE(card.imageCount(), 0);
        QVERIFY(card.fullscreenButton()->isHidden());
        QTRY_VERIFY(card.picture()->image().isNull());
    }

    // The card on screen follows what it shows besides the shot's own values:
    // the project's column and option names of its custom sections, and the
    // language chosen while it is open.
    void cardViewFollowsColumnNamesAndLanguage()
    {
        // The language applies to the whole program, and a failed check returns early, so a scope
        // guard restores it on every way out.
        auto back = qScopeGuard(
            [] { foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified); });
        model::ProjectCustomColumn place;
        // The id ties the project's column to the shot's value: the same key is used in the custom
        // fields below, while the name is only what the card shows.
        place.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        place.name = QStringLiteral("地点");
        place.type = QStringLiteral("text");
        m_project->setCustomColumns({place});
        m_shots[0]->setCustomFields({{place.id, QStringLiteral("码头")}});
        ShotCardView card(m_shots[0], 16.0 / 9.0, std::nullopt, false, {});
        // Gathers the texts anew on each call, so the polling checks below see labels that the
        // card has rebuilt since.
        const auto labels = [&card] {
            QStringList out;
            for (QLabel *l : card.findChildren<QLabel *>())
                out << l->text();
            return out;
        };
        const auto footer = [&card] {
            return QStringList{static_cast<QAbstractButton *>(card.fullscreenButton())->text(),
                               static_cast<QAbstractButton *>(card.downloadButton())->text()};
        };
        QTRY_VERIFY(labels().contains(QStringLiteral("地点")));
        QVERIFY(labels().contains(QStringLiteral("码头")));

        // Keeps the id and changes only the name. The shot is not touched, so the card must react
        // to the project itself.
        place.name = QStringLiteral("拍摄地点");
        m_project->setCustomColumns({place});
        QTRY_VERIFY(labels().contains(QStringLiteral("拍摄地点")));
        // The list is searched for whole texts, so the new name does not count as the old one
        // although it contains it.
        QTRY_VERIFY(!labels().contains(QStringLiteral("地点")));

        QVERIFY(labels().contains(QStringLiteral("画面内容")));
        QCOMPARE(footer(), (QStringList{QStringLiteral("全屏"), QStringLiteral("下载卡片")}));
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::English);
        QTRY_VERIFY(labels().contains(QStringLiteral("Picture content")));
        QTRY_VERIFY(!labels().contains(QStringLiteral("画面内容")));
        QVERIFY(labels().contains(QStringLiteral("Shot 1")));
        QCOMPARE(footer(), (QStringList{QStringLiteral("Full screen"), QStringLiteral("Download card")}));
        // A name the user gave to a column is data and stays as it is when the language changes.
        QVERIFY(labels().contains(QStringLiteral("拍摄地点")));
    }

    // ---- GIF covers on the board

    // The GIF cover plays frame after frame at the GIF's pace; the still
    // cover beside it stays as it is.
    void gifCoverPlays()
    {
        // The board plays on the frame clock, which the test moves: the
        // cover starts playing at `start`, when the clock stands still.
        media::FrameClock &clock = media::FrameClock::instance();
        // Must come before the board is built, so that the cover starts at a time the test knows.
        // The guard hands the clock back to real time even when a check fails.
        clock.setManual(true);
        auto realTime = qScopeGuard([&clock] { clock.setManual(false); });
        const double start = clock.now();
        // Times in this test are milliseconds after the start; the clock takes a distance, so the
        // time already passed is subtracted.
        const auto advanceTo = [&](double at) { clock.advance(start + at - clock.now()); };

        PlayingBoard b = gifBoard();
        b.board->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.board.get()));
        BoardGrid *grid = b.board->grid();
        // A frame number of -1 means that the card has no playing cover, as for the second card
        // below; the first card reaches 0 once its GIF is loaded.
        QTRY_VERIFY_WITH_TIMEOUT(grid->coverFrameOf(0) >= 0, 10000);
        QCOMPARE(grid->coverFrameOf(1), -1);
        QCOMPARE(grid->animatedCovers(), 1);

        const QImage first = grid->viewport()->grab().toImage();
        QCOMPARE(grid->coverFrameOf(0), 0);
        QVERIFY(grid->coverFrameScheduled());
        // The first frame lasts 0.1 s, so the next one is due 100 ms after the start.
        QCOMPARE(grid->coverFrameDeadline(), start + 100);
        // Created after the first grab, so it counts only paints that come from moving the clock.
        QSignalSpy painted(grid, &BoardGrid::cardsPainted);
        // The frame due draws itself: the clock's call asks for the paint.
        advanceTo(150);
        QTRY_COMPARE(grid->coverFrameOf(0), 1);
        const QImage second = grid->viewport()->grab().toImage();
        testsupport::saveInspection(first, QStringLiteral("/board-gif-cover-1.png"));
        testsupport::saveInspection(second, QStringLiteral("/board-gif-cover-2.png"));

        const QList<QColor> colours{Qt::red, Qt::green, Qt::blue};
        const QColor a = coverShown(grid, first, 0), c = coverShown(grid, second, 0);
        QVERIFY2(!near(a, c, 20), qPrintable(a.name() + QLatin1Char(' ') + c.name()));
        // Each is a frame of the GIF (under the card's shading).
        QVERIFY(std::any_of(colours.begin(), colours.end(), [&](const QColor &k) { return near(a, k, 90); }));
        QVERIFY(std::any_of(colours.begin(), colours.end(), [&](const QColor &k) { return near(c, k, 90); }));
        // Only the playing card was drawn anew: the still cover is unchanged.
        QVERIFY(!painted.isEmpty());
        QCOMPARE(coverShown(grid, second, 1), coverShown(grid, first, 1));
        QCOMPARE(grid->coverFrameOf(1), -1);

        // The playing card is the card drawn with that frame as its cover
        // (capsules and shading over the frame).
        {
            const QImage shown = grid->viewport()->grab().toImage();
            const int frame = grid->coverFrameOf(0);
            // Takes the frames from the cache under the loader's own key, so the expected card is
            // drawn from the images the board itself uses.
            const auto frames = media::gifFramesCache().object(
                grid->coverLoader()->gifKeyOf(*m_shots[0]->coverImagePath()));
            QVERIFY(frames && frame >= 0 && frame < (*frames)->images.size());
            const QRectF card = grid->cardRect(0).translated(0, -grid->verticalScrollBar()->value());
            const double dpr = shown.devicePixelRatio();
            QImage expected(shown.size(), QImage::Format_ARGB32_Premultiplied);
            // With the same pixel ratio as the grab, the painter can work in the widget's units
            // and both images match pixel for pixel.
            expected.setDevicePixelRatio(dpr);
            expected.fill(Theme::background());
            {
                QPainter p(&expected);
                p.translate(card.topLeft());
                BoardCardLook look;
                // Fields and aspect ratio come from the board's controller; a different set would
                // move the capsules and make the images differ.
                look.fields = b.board->controller()->fields();
                look.aspectRatio = b.board->controller()->aspectRatio();
                BoardCardPainter::paint(p, *m_shots[0], card.width(), look, (*frames)->images.at(frame), false);
            }
            int differing = 0, compared = 0;
            // Leaves out three pixels on each side, where the card's edge blends with the
            // background. Every third pixel in both directions is compared after that.
            const QRect inside = QRectF(card.topLeft() * dpr, card.size() * dpr).toAlignedRect().adjusted(3, 3, -3, -3);
            for (int y = inside.top(); y < inside.bottom(); y += 3) {
                for (int x = inside.left(); x < inside.right(); x += 3) {
                    ++compared;
                    if (!near(shown.pixelColor(x, y), expected.pixelColor(x, y), 8))
                        ++differing;
                }
            }
            // One sampled pixel in a hundred may differ, which allows for small differences at the
            // edges of text and capsules.
            QVERIFY2(differing <= compared / 100, qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(compared)));
        }

        // Frames follow the GIF's delays (0.1 s each, 0.3 s a cycle) on the
        // frame clock: each shows until its own end, and only then is the
        // next one due, not one frame per clock tick.
        struct Step
        {
            double at;
            int frame;
            double nextDue;
        };
        // The frame is the number of whole 100 ms passed, modulo 3: at 1050 ten have passed, 10 %
        // 3 = 1, and the next is due at 1100. Times just before and after a change check its
        // edges, and the jump from 401 to 1050 checks that skipped frames are not played one by
        // one.
        const QList<Step> steps{{160, 1, 200}, {199, 1, 200}, {201, 2, 300}, {299, 2, 300}, {301, 0, 400},
                                {399, 0, 400}, {401, 1, 500}, {1050, 1, 1100}, {1190, 2, 1200}};
        for (const Step &step : steps) {
            advanceTo(step.at);
            QTRY_COMPARE(grid->coverFrameOf(0), step.frame);
            // Forces a paint at once while the clock stands still: painting again must not move
            // the animation on.
            grid->viewport()->repaint();
            QCOMPARE(grid->coverFrameOf(0), step.frame);
            QVERIFY(grid->coverFrameScheduled());
            QVERIFY2(qAbs(grid->coverFrameDeadline() - (start + step.nextDue)) < 0.01,
                     qPrintable(QStringLiteral("at %1: next frame due at %2")
                                    .arg(step.at)
                                    .arg(grid->coverFrameDeadline() - start)));
        }
    }

    // The animation stops when its card leaves the view, the board is
    // hidden or the window minimised, and goes on when it comes back.
    void gifCoverStops_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("scrolled out") << QStringLiteral("scroll");
        QTest::newRow("board hidden") << QStringLiteral("hide");
        QTest::newRow("window minimised") << QStringLiteral("minimise");
    }
    void gifCoverStops()
    {
        QFETCH(QString, how);
        PlayingBoard b = gifBoard();
        b.board->show();
        QVERIFY(QTest::qWaitForWindowExposed(b.board.get()));
        BoardGrid *grid = b.board->grid();
        QTRY_VERIFY_WITH_TIMEOUT(grid->coverFrameOf(0) >= 0, 10000);
        QVERIFY(grid->coverFrameScheduled());

        if (how == QLatin1String("scroll")) {
            // Makes sure the scroll range reaches past the top of the second card, so that
            // scrolling to the end takes the first card fully out of view.
            QVERIFY(grid->verticalScrollBar()->maximum() > grid->cardRect(1).top());
            grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
            QTRY_COMPARE(grid->animatedCovers(), 0);
        } else if (how == QLatin1String("hide")) {
            b.board->hide();
        } else {
            b.board->showMinimized();
            QTRY_VERIFY(b.board->isMinimized());
        }
        // The frame due then finds nothing to draw, and nothing more is due.
        QTRY_VERIFY(!grid->coverFrameScheduled());
        QSignalSpy painted(grid, &BoardGrid::cardsPainted);
        // wait() returns false when no signal comes in time. The frame clock runs on real time in
        // this test, so a cover still playing would have painted by then.
        QVERIFY(!painted.wait(400)); // four frames' time
        QVERIFY(!grid->coverFrameScheduled());

        if (how == QLatin1String("scroll"))
            grid->verticalScrollBar()->setValue(0);
        else if (how == QLatin1String("hide"))
            b.board->show();
        else
            b.board->showNormal();
        QTRY_VERIFY(grid->coverFrameOf(0) >= 0);
        // The frame number may be the same as before the stop, so playing is proved by a change
        // from the one read here.
        const int frame = grid->coverFrameOf(0);
        QTRY_VERIFY(grid->coverFrameOf(0) != frame);
    }

    void floatingCardKeys()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *field = new QLineEdit(&window);
        auto *other = new QWidget(&window);
        // A plain widget takes no focus by default; this one needs it to receive the key presses
        // that are not typed into the field.
        other->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(field);
        layout->addWidget(other);
        window.resize(600, 400);
        window.show();
        window.activateWindow(); // no window manager under a bare X server
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), other);

        ShotCardPresenter presenter;
        QList<int> steps;
        ShotCardPresenter::Request r;
        r.shot = m_shots[2];
        r.project = m_project;
        r.anchor = window.mapToGlobal(QPoint(100, 100));
        // Notes each step between shots. The presenter only reports the direction, 1 for ↓ and -1
        // for ↑; which shot comes next is up to the caller.
        r.onStep = [&](int d) { steps << d; };
        presenter.show(r);
        QVERIFY(presenter.isShown());
        QCOMPARE(presenter.shotId(), m_shots[2]->remoteId());
        QCOMPARE(presenter.view()->imageCount(), 3);

        // The keys go to a widget of the window, not to the card: the presenter has to catch them
        // there. One → and two ← lead from 0 over 1 and 0 to 2, the last of three images.
        QTest::keyClick(other, Qt::Key_Right);
        QCOMPARE(presenter.view()->index(), 1);
        QTest::keyClick(other, Qt::Key_Left);
        QTest::keyClick(other, Qt::Key_Left);
        QCOMPARE(presenter.view()->index(), 2);
        QTest::keyClick(other, Qt::Key_Down);
        QTest::keyClick(other, Qt::Key_Up);
        QCOMPARE(steps, (QList<int>{1, -1}));
        // Arrows with a modifier are left to others: neither the list of steps nor the image
        // changes.
        QTest::keyClick(other, Qt::Key_Down, Qt::ControlModifier); // passes on
        QTest::keyClick(other, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(steps.size(), 2);
        QCOMPARE(presenter.view()->index(), 2);
        QTest::keyClick(other, Qt::Key_Space);
        QVERIFY(!presenter.isShown());
        // Closing must also stop the watching of keys, or the window would go on losing its space
        // and arrow keys.
        QVERIFY(!presenter.hasKeyMonitor());

        // A board card (no stepping): ↓ passes on; typing in a field is never taken.
        r.onStep = {};
        r.mode = ShotCardPresenter::Mode::Hover;
        presenter.show(r);
        QTest::keyClick(other, Qt::Key_Down);
        QVERIFY(steps.size() == 2 && presenter.isShown());
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // The space that closes the card elsewhere belongs to the field while it has the focus: it
        // is typed, and the card stays.
        QTest::keyClick(field, Qt::Key_Space);
        QVERIFY(presenter.isShown());
        QCOMPARE(field->text(), QStringLiteral(" "));
        // With the focus out of the field again, Escape closes the card as the space key did
        // before.
        other->setFocus();
        QTest::keyClick(other, Qt::Key_Escape);
        QVERIFY(!presenter.isShown());

        // A pinned card ends the editing of a field.
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // Unlike the hover card above, which left the field its focus, the pinned one takes it
        // away as soon as it is shown, so its keys do not end up as text.
        r.mode = ShotCardPresenter::Mode::Pinned;
        presenter.show(r);
        QVERIFY(!field->hasFocus());
        presenter.close();
    }
};

// Creates the application object the widgets need and runs the private slots as tests. The class
// is declared in a source file, so its moc output is included below, after the full definition.
QTEST_MAIN(TestBoardWidgets)
#include "tst_boardwidgets.moc"
