#include <QTest>

#include "support/InspectionImage.h"
#include "shots/table/TableTestUtil.h"
#include "media/GifTestData.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Text.h"
#include "media/DecodePool.h"
#include "media/GifFrames.h"
#include "model/ReferenceImages.h"
#include "model/TextLimits.h"
#include "shots/columns/TableArrangement.h"
#include "shots/table/ColumnSet.h"
#include "shots/table/RowImageLoader.h"
#include "shots/table/TableStyle.h"
#include "shots/table/TableText.h"
#include "shots/table/widgets/CellEditors.h"
#include "shots/table/widgets/CellPainters.h"
#include "shots/table/widgets/TableDrawing.h"
#include "shots/table/widgets/NativeHeaderView.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "shots/table/widgets/NativeShotTableView.h"
#include "shots/widgets/SelectPicker.h"
#include "support/TestSupport.h"
#include "ui/controls/LengthLimit.h"
#include "ui/controls/TextField.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QClipboard>
#include <QLineEdit>
#include <QTextEdit>
#include <QMimeData>
#include <QDir>
#include <QPainter>
#include <QScrollBar>

#include <atomic>

using namespace shots::table;
using namespace tabletest;
using foundation::AppLanguage;
using foundation::LanguagePreferences;
using shots::columns::ShotColumn;
using shots::columns::TableArrangement;

namespace {

QList<ShotColumn> builtins(const QStringList &raws)
{
    QList<ShotColumn> out;
    for (const QString &r : raws)
        out << *ShotColumn::fromRawValue(r);
    return out;
}

// The table widget over a fixture, sized and shown offscreen.
struct Widget
{
    NativeShotTable table;
    NativeShotTableInputs inputs;
    Shot *selected = nullptr;

    Widget(Fixture &f, const QList<ShotColumn> &columns, QSize size = {1200, 520})
    {
        table.coordinator()->setSettings(f.settings.get());
        table.coordinator()->setShotUndo(f.undo.get());
        table.coordinator()->setImageAdding(f.adding.get());
        table.setStore(f.store.get());
        table.resize(size);
        inputs.project = f.project;
        inputs.columns = columns;
        inputs.modelContext = f.store.get();
        inputs.accountKey = QStringLiteral("a0000000-0000-0000-0000-000000000001");
        inputs.selectedShot = [this] { return selected; };
        inputs.setSelectedShot = [this](Shot *s) { selected = s; };
        table.update(inputs);
        table.show();
        QCoreApplication::processEvents();
    }
    NativeShotTableView *view() const { return table.view(); }
    QImage grab()
    {
        QCoreApplication::processEvents();
        return table.grab().toImage();
    }
    // A point of the viewport in the grabbed image's pixels.
    QPoint atViewport(QPointF p) const { return view()->viewport()->mapTo(&table, p.toPoint()); }
};

QColor pixel(const QImage &img, QPoint p)
{
    return img.pixelColor(int(p.x() * img.devicePixelRatio()), int(p.y() * img.devicePixelRatio()));
}

bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor mixed(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

} // namespace

// The table as a user sees it: header and row geometry, row colours in both
// appearances, pinned columns while scrolled sideways, an open editor, in
// each language. Every case also writes its picture to the test output.
class TestTableView : public QObject
{
    Q_OBJECT
    Fixture m_f;
    QTemporaryDir m_docs;

private Q_SLOTS:
    void initTestCase() { model::referenceImages::setDocumentsFolder(m_docs.filePath("Documents")); }
    void init() { m_f.open(QString::fromLatin1(QTest::currentTestFunction())); }
    void cleanup()
    {
        m_f.close();
        ui::Theme::setAppearanceSetting("light");
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<int>("language");
        for (const QString &a : {QStringLiteral("light"), QStringLiteral("dark")}) {
            QTest::newRow(qPrintable(a + "-zh_Hans")) << a << int(AppLanguage::Simplified);
            QTest::newRow(qPrintable(a + "-zh_Hant")) << a << int(AppLanguage::Traditional);
            QTest::newRow(qPrintable(a + "-en")) << a << int(AppLanguage::English);
        }
    }
    void pictures()
    {
        QFETCH(QString, appearance);
        QFETCH(int, language);
        ui::Theme::setAppearanceSetting(appearance);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        const bool dark = appearance == QLatin1String("dark");

        // Shots with a thumbnail, tags, a status and a long content.
        const QString images = m_docs.filePath("Documents/ReferenceImages");
        QDir().mkpath(images);
        QImage frame(640, 360, QImage::Format_RGB32);
        frame.fill(QColor(70, 120, 170));
        QVERIFY(frame.save(images + "/frame.png"));
        const QList<Shot *> shots = m_f.addShots(5);
        shots.at(0)->setReferenceImagePaths({images + "/frame.png"});
        shots.at(0)->setTags({"夜景", "外景"});
        shots.at(1)->setStatus(model::ShotStatus::shot);
        shots.at(1)->setSize(QStringLiteral("特写"));
        shots.at(2)->setContent(QStringLiteral("很长的画面内容，人物从门口走进房间，停在窗前望向街道，镜头缓慢推进。"));
        (void)m_f.store->save();

        Widget w(m_f, builtins({"size", "movement", "duration", "status", "tags", "note"}));
        w.selected = shots.at(1);
        w.table.update(w.inputs);
        // The thumbnail loads off the main thread, then its row redraws.
        QTRY_VERIFY(w.view()->coordinator()->loader()->pendingLoads() == 0);
        QTRY_VERIFY(w.view()->coordinator()->loader()->isThumbnailCached(images + "/frame.png"));
        const QImage img = w.grab();
        QVERIFY(testsupport::saveInspection(img, QStringLiteral("/shottable_") + QTest::currentDataTag() + ".png"));

        // Header 38 high above rows 100 high.
        QCOMPARE(w.view()->header()->QWidget::height(), 38);
        QCOMPARE(w.view()->coordinator()->rowHeight(), 100.0);
        // Row colours: plain rows the surface, the selected one its tint.
        const QColor surface = TablePalette::surface.resolve(dark);
        const double contentX = w.view()->coordinator()->columnRect(w.view()->coordinator()->columnIndex("content")).right() - 8;
        QVERIFY2(near(pixel(img, w.atViewport({contentX, 300 + 95})), surface),
                 qPrintable(pixel(img, w.atViewport({contentX, 395})).name()));
        const QColor selectedTint = mixed(surface, TablePalette::highlight.resolve(dark), 0.82);
        QVERIFY2(near(pixel(img, w.atViewport({contentX, 100 + 95})), selectedTint, 4),
                 qPrintable(pixel(img, w.atViewport({contentX, 195})).name()));
        // The thumbnail is drawn inside its box: its blue at the box centre.
        const std::optional<QRectF> thumb = w.view()->coordinator()->thumbnailRect(100);
        QVERIFY(thumb);
        const QColor inThumb = pixel(img, w.atViewport(thumb->center()));
        QVERIFY2(near(inThumb, QColor(70, 120, 170), 6), qPrintable(inThumb.name()));
    }

    // Scrolled sideways, the pinned columns stay at the left edge, drawn as
    // they were; the scrolled columns move.
    void pinnedColumnsScrolledSideways()
    {
        m_f.addShots(4);
        TableArrangement a;
        a.pinned = {"thumb"};
        TableArrangement::save(a, foundation::text::uuidLower(m_f.project->remoteId()),
                               QStringLiteral("a0000000-0000-0000-0000-000000000001"), *m_f.settings);
        Widget w(m_f, builtins({"size", "movement", "focalLength", "dialogue", "note", "takeNote", "tags"}), {700, 420});
        QVERIFY(w.view()->coordinator()->overflow());
        const QImage before = w.grab();
        QScrollBar *bar = w.view()->horizontalScrollBar();
        QVERIFY(bar->maximum() > 100);
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        QCOMPARE(w.view()->coordinator()->hOffset(), double(bar->maximum()));
        const QImage after = w.grab();
        QVERIFY(testsupport::saveInspection(after, "/shottable_pinned_scrolled.png"));
        // The number cell of row 1 is the same picture before and after.
        const QRect num = QRect(w.atViewport({42, 100}), QSize(48, 99));
        const qreal dpr = before.devicePixelRatio();
        const QRect px(num.topLeft() * dpr, num.size() * dpr);
        QCOMPARE(after.copy(px), before.copy(px));
        // The header's pinned titles stay too, and the scrolled part changed.
        const double frozen = w.view()->coordinator()->frozenWidth();
        const QRect scrolled(QPoint(int(frozen + 20), 0) * dpr, QSize(200, 300) * dpr);
        QVERIFY(after.copy(scrolled) != before.copy(scrolled));
    }

    // An editor over a content cell sits on the cell, less the separator.
    void editorOverCell_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QRectF>("inset"); // dx, dy, dw, dh against the cell
        QTest::newRow("content") << "content" << QRectF(6, 0, -18, -1);
        QTest::newRow("number") << "num" << QRectF(2, 0, -4, -1);
        QTest::newRow("size") << "col.size" << QRectF(0, 0, 0, -1);
        QTest::newRow("note") << "col.note" << QRectF(6, 0, -6, -1);
    }
    void editorOverCell()
    {
        QFETCH(QString, column);
        QFETCH(QRectF, inset);
        m_f.addShots(3);
        Widget w(m_f, builtins({"size", "note"}));
        NativeShotTableCoordinator *c = w.view()->coordinator();
        c->beginEditing(1, column);
        QCoreApplication::processEvents();
        QVERIFY(w.view()->editorHost());
        const QRectF cell = c->cellFrame(c->columnIndex(column), 1);
        const QRectF want(cell.x() + inset.x(), cell.y(), cell.width() + inset.width(), cell.height() + inset.height());
        QCOMPARE(c->editorFrame(), want);
        QVERIFY(w.view()->editorHost()->isVisible());
        // What the editor shows sits in the middle of the cell, not at its top.
        QWidget *inner = w.view()->editorHost()->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(inner);
        const QRect shown(inner->mapTo(w.view()->viewport(), QPoint(0, 0)), inner->size());
        QVERIFY2(std::abs(shown.center().y() - cell.center().y()) <= 2,
                 qPrintable(QStringLiteral("%1 vs %2").arg(shown.center().y()).arg(cell.center().y())));
        QVERIFY(testsupport::saveInspection(w.grab(), QStringLiteral("/shottable_editor_") + column.replace(':', '_') + ".png"));
    }

    // A focal length or a duration is one token: at its column's least
    // width it stays on one line (cut with "…"), never broken between
    // "35" and "mm"; at the default width it shows whole.
    void tokensStayOnOneLine_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<double>("width");
        QTest::newRow("focal narrow") << "focalLength" << 40.0;
        QTest::newRow("focal default") << "focalLength" << 64.0;
        QTest::newRow("duration narrow") << "duration" << 40.0;
    }
    void tokensStayOnOneLine()
    {
        QFETCH(QString, column);
        QFETCH(double, width);
        const QList<Shot *> shots = m_f.addShots(1);
        shots.at(0)->setFocalLength(QStringLiteral("35mm"));
        shots.at(0)->setDurationSec(125);
        Widget w(m_f, builtins({column}));
        NativeShotTableCoordinator *c = w.view()->coordinator();
        const int index = c->columnIndex(QStringLiteral("col.") + column);
        QVERIFY(index >= 0);
        c->columnDidResize(index, width, true);
        QCoreApplication::processEvents();
        const QRectF cell = c->columnRect(index);
        QCOMPARE(cell.width(), width);
        const ShotColumn builtin = *ShotColumn::fromRawValue(column);
        const CellTextPlan plan = builtinCellText(builtin, *shots.at(0), QRectF(cell.x(), 0, cell.width(), c->rowHeight() - 1), false);
        const QString whole = plan.text;
        QVERIFY(!whole.isEmpty());
        const QStringList lines = drawnLines(plan.text, plan.style, plan.maxLines, plan.rect);
        QCOMPARE(lines.size(), 1);
        if (QFontMetricsF(plan.style.font).horizontalAdvance(whole) <= plan.rect.width())
            QCOMPARE(lines.first(), whole);
        else
            QVERIFY2(lines.first().endsWith(u'…') && whole.startsWith(lines.first().chopped(1)), qPrintable(lines.first()));
        QVERIFY(testsupport::saveInspection(w.grab(), QStringLiteral("/shottable_token_") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".png"));
    }

    // Every column title of a new project's table reads whole in its header,
    // in each language: on one line where the column is wide enough, else on
    // two lines within the header's height (an English title over a portrait
    // project's picture column).
    void headerTitlesReadWhole_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("orientation");
        for (const auto &[tag, language] : {std::pair{"zh_Hans", AppLanguage::Simplified},
                                            std::pair{"zh_Hant", AppLanguage::Traditional},
                                            std::pair{"en", AppLanguage::English}}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 landscape").arg(QLatin1String(tag))))
                << int(language) << int(model::ProjectOrientation::landscape);
            QTest::newRow(qPrintable(QStringLiteral("%1 portrait").arg(QLatin1String(tag))))
                << int(language) << int(model::ProjectOrientation::portrait);
        }
    }
    void headerTitlesReadWhole()
    {
        QFETCH(int, language);
        QFETCH(int, orientation);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        m_f.project->setOrientation(model::ProjectOrientation(model::ProjectOrientation::Value(orientation)));
        m_f.addShots(1);
        Widget w(m_f, ShotColumn::allCases());
        NativeShotTableCoordinator *c = w.view()->coordinator();
        const double lineHeight = std::ceil(tableLineHeight(tableHeaderFont()));
        int titled = 0;
        for (const TableColumnInfo &col : c->columns()) {
            if (col.title.isEmpty())
                continue;
            ++titled;
            const QStringList lines = headerTitleLines(col.title, tableHeaderFont(), col.width - col.leadingInset);
            QVERIFY2(lines.join(u' ') == col.title, qPrintable(col.id + ": " + lines.join(u'|')));
            QVERIFY(lines.size() * lineHeight <= NativeHeaderView::height);
        }
        QCOMPARE(titled, 2 + 1 + ShotColumn::allCases().size());
    }

    // The rename field keeps 20 characters of the title as typed; the white
    // space around it, which the rename trims, does not count.
    void renameFieldLimit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("committed"); // trimmed, as the rename keeps it
        const QString long22 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUV");
        QTest::newRow("long title") << long22 << long22.left(20);
        QTest::newRow("spaces before a long title") << QStringLiteral("   ") + long22 << long22.left(20);
        QTest::newRow("spaces before a short title") << QStringLiteral("   Scene") << QStringLiteral("Scene");
        QTest::newRow("space after a full title")
            << long22.left(20) + QStringLiteral(" X") << long22.left(20);
    }
    void renameFieldLimit()
    {
        QFETCH(QString, typed);
        QFETCH(QString, committed);
        QWidget host;
        host.resize(400, 60);
        auto *field = new HeaderRenameField(QString(), QString(), QRectF(10, 10, 300, 24), false, &host);
        QString value;
        field->onCommit = [&value](const QString &v) { value = v; };
        host.show();
        QTest::keyClicks(field, typed);
        field->finish();
        QCOMPARE(foundation::text::trimWhitespaceAndNewlines(value), committed);
    }

    // Typing into the open content editor writes the shot; Tab moves on.
    void typingAndTab()
    {
        const QList<Shot *> shots = m_f.addShots(2);
        Widget w(m_f, builtins({"size"}));
        NativeShotTableCoordinator *c = w.view()->coordinator();
        // In a real window (xcb) keys need the active window.
        w.table.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.table));
        c->beginEditing(0, "content");
        QCoreApplication::processEvents();
        QVERIFY(w.view()->editorHost());
        QTRY_VERIFY(QApplication::focusWidget());
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(w.view()->editorHost()->isAncestorOf(focus));
        QTest::keyClicks(focus, QStringLiteral("ab"));
        QTRY_COMPARE(shots.at(0)->content(), QStringLiteral("画面 1ab"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(c->editing() && c->editing()->second == QStringLiteral("col.size"));
    }

    // A paste past what the backend stores, into the table's editors: the
    // shot takes what fits, keeps what it held, and the editor says why.
    void pasteKeepsToTheStoredLimit_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("limit");
        QTest::newRow("content") << "content" << model::textlimits::text;
        QTest::newRow("note") << "col.note" << model::textlimits::text;
        QTest::newRow("framing") << "col.size" << model::textlimits::text;
        QTest::newRow("shot number") << "num" << model::textlimits::name;
    }
    void pasteKeepsToTheStoredLimit()
    {
        QFETCH(QString, column);
        QFETCH(int, limit);
        const QList<Shot *> shots = m_f.addShots(1);
        Shot *shot = shots.at(0);
        shot->setNote(QStringLiteral("备注"));
        shot->setSize(QStringLiteral("中景"));
        (void)m_f.store->save();
        auto valueOf = [shot, column] {
            if (column == QLatin1String("content"))
                return shot->content();
            if (column == QLatin1String("col.note"))
                return shot->note().value_or(QString());
            if (column == QLatin1String("col.size"))
                return shot->size();
            return shot->shotNumber();
        };
        const QString before = valueOf();
        Widget w(m_f, builtins({"size", "note"}));
        NativeShotTableCoordinator *c = w.view()->coordinator();
        w.table.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.table));
        c->beginEditing(0, column);
        QTRY_VERIFY(QApplication::focusWidget() && w.view()->editorHost()
                    && w.view()->editorHost()->isAncestorOf(QApplication::focusWidget()));
        QWidget *editor = QApplication::focusWidget();
        if (auto *text = qobject_cast<QTextEdit *>(editor))
            text->moveCursor(QTextCursor::End);
        else if (auto *line = qobject_cast<QLineEdit *>(editor))
            line->end(false);
        QApplication::clipboard()->setText(QString(limit + 50, QChar(0x955C)));
        QTest::keySequence(editor, QKeySequence::Paste);
        QTRY_COMPARE(valueOf().size(), qsizetype(limit));
        QVERIFY(valueOf().startsWith(before));
        QVERIFY(ui::shownLengthLimitNotice(editor));
    }

    // Scrolling away from rows whose thumbnails are still loading cancels
    // their decoding; the rows now on screen load theirs.
    void scrolledAwayRowsStopLoading()
    {
        const QString images = m_docs.filePath("Documents/ReferenceImages");
        QDir().mkpath(images);
        QImage big(3000, 3000, QImage::Format_RGB32);
        big.fill(QColor(120, 60, 30));
        const QList<Shot *> shots = m_f.addShots(30);
        QStringList top;
        QStringList bottom;
        for (int i = 0; i < 5; ++i) {
            top << images + QStringLiteral("/top%1.png").arg(i);
            bottom << images + QStringLiteral("/bottom%1.png").arg(i);
            QVERIFY(i == 0 ? big.save(top.last()) : QFile::copy(top.first(), top.last()));
            QVERIFY(QFile::copy(top.first(), bottom.last()));
            shots.at(i)->setReferenceImagePaths({top.last()});
            shots.at(25 + i)->setReferenceImagePaths({bottom.last()});
        }
        (void)m_f.store->save();
        Widget w(m_f, builtins({"size"}));
        RowImageLoader *loader = w.view()->coordinator()->loader();
        QVERIFY(loader->pendingLoads() > 0);
        // The user scrolls to the end at once.
        w.view()->verticalScrollBar()->setValue(w.view()->verticalScrollBar()->maximum());
        QVERIFY(loader->cancelledLoads() >= 1);
        for (const QString &p : bottom)
            QTRY_VERIFY_WITH_TIMEOUT(loader->isThumbnailCached(p), 20000);
        QTRY_COMPARE(media::decodePool().activeThreadCount(), 0);
        // Each top thumbnail either came before the scroll or was cancelled.
        int topCached = 0;
        for (const QString &p : top)
            topCached += loader->isThumbnailCached(p) ? 1 : 0;
        QCOMPARE(topCached + loader->cancelledLoads(), 5);
    }

    // Large animations take every decode thread for seconds (here held
    // until the test lets them end); the table's thumbnails, the plain
    // image's and the GIFs' first frames, are ready meanwhile: they run
    // between two frames of an animation, never after it.
    void thumbnailsDoNotWaitForLargeGifs()
    {
        const QString images = m_docs.filePath("Documents/ReferenceImages");
        QDir().mkpath(images);
        // Full-HD frames of a few kilobytes each (about 660 KB): within the
        // decoder's limits, seconds of decoding.
        const QByteArray heavy =
            giftest::hostileGif(QSize(1920, 1080), giftest::frameRecord(QSize(1920, 1080)), 240);
        const int threads = media::decodePool().maxThreadCount();
        struct Held
        {
            std::atomic<bool> released{false};
            std::atomic<int> running{0};
            int ended = 0;
        };
        auto held = std::make_shared<Held>();
        // Also when a check fails: the decode threads are freed for the next test.
        auto release = qScopeGuard([held, threads] {
            held->released = true;
            (void)QTest::qWaitFor([&] { return held->ended == threads; }, 60000);
        });
        auto animation = [](std::shared_ptr<Held> held, QByteArray data) -> QCoro::Task<> {
            const auto job = [held, data] {
                ++held->running;
                while (!held->released)
                    media::GifFrames::loadData(data, RowImageLoader::gifPixels, [held] { return held->released.load(); });
                --held->running;
            };
            co_await media::runDecoding(job, foundation::TaskPriority::Utility);
            ++held->ended;
        };
        for (int i = 0; i < threads; ++i)
            animation(held, heavy);
        QTRY_COMPARE_WITH_TIMEOUT(held->running.load(), threads, 60000);

        const auto write = [&](const QString &name, const QByteArray &data) {
            QFile f(images + u'/' + name);
            f.open(QIODevice::WriteOnly);
            f.write(data);
            return f.fileName();
        };
        QStringList gifs;
        for (int i = 0; i < 3; ++i)
            gifs << write(QStringLiteral("capture%1.gif").arg(i), heavy);
        QImage frame(640, 360, QImage::Format_RGB32);
        frame.fill(QColor(70, 120, 170));
        const QString plain = images + QStringLiteral("/plain.png");
        QVERIFY(frame.save(plain));
        const QList<Shot *> shots = m_f.addShots(4);
        for (int i = 0; i < 3; ++i)
            shots.at(i)->setReferenceImagePaths({gifs.at(i)});
        shots.at(3)->setReferenceImagePaths({plain});
        (void)m_f.store->save();
        Widget w(m_f, builtins({"size"}), QSize(1200, 700));
        RowImageLoader *loader = w.view()->coordinator()->loader();

        QTRY_VERIFY_WITH_TIMEOUT(loader->isThumbnailCached(plain), 60000);
        for (const QString &g : std::as_const(gifs))
            QTRY_VERIFY_WITH_TIMEOUT(loader->isThumbnailCached(g), 60000);
        // The animations still run, and the table's own frame sets wait.
        QCOMPARE(held->running.load(), threads);
        for (const QString &g : std::as_const(gifs)) {
            QVERIFY(loader->isLoading(g));
            QVERIFY(!loader->gifFrames(g));
        }
        QVERIFY(testsupport::saveInspection(w.grab(), "/shottable_thumbnails_beside_gifs.png"));

        // Let go, the table's frame sets come too (each within its time).
        release.dismiss();
        held->released = true;
        QTRY_COMPARE_WITH_TIMEOUT(held->ended, threads, 60000);
        for (const QString &g : std::as_const(gifs))
            QTRY_VERIFY_WITH_TIMEOUT(loader->gifFrames(g), 60000);
    }

    // Rows showing GIFs beyond the decoder's limits: a refused one shows the
    // empty thumbnail box, a costly one its first frame without playing; the
    // table keeps answering meanwhile.
    void hostileGifsInRows()
    {
        const QString images = m_docs.filePath("Documents/ReferenceImages");
        QDir().mkpath(images);
        const auto write = [&](const QString &name, const QByteArray &data) {
            QFile f(images + u'/' + name);
            f.open(QIODevice::WriteOnly);
            f.write(data);
            return f.fileName();
        };
        const QString huge = write(QStringLiteral("huge.gif"),
                                   giftest::hostileGif(QSize(65535, 65535), giftest::frameRecord(QSize(1, 1)), 1));
        const QString costly = write(QStringLiteral("costly.gif"),
                                     giftest::hostileGif(QSize(4096, 4096), giftest::frameRecord(QSize(64, 64)), 2000));
        // Two 1 x 1 frames on an 8192 x 4880 screen: a 160 MB canvas for
        // under 1 KiB of file.
        const QString tiny = write(QStringLiteral("tiny.gif"),
                                   giftest::hostileGif(QSize(8192, 4880), giftest::frameRecord(QSize(1, 1)), 2));
        QVERIFY(QFileInfo(tiny).size() < 1024);
        const QList<Shot *> shots = m_f.addShots(3);
        shots.at(0)->setReferenceImagePaths({huge});
        shots.at(1)->setReferenceImagePaths({costly});
        shots.at(2)->setReferenceImagePaths({tiny});
        (void)m_f.store->save();
        // Counted before the table exists: it starts decoding as it is made.
        const media::DecodeCounts decodedBefore = media::decodeCounts();
        Widget w(m_f, builtins({"size"}));
        RowImageLoader *loader = w.view()->coordinator()->loader();
        QTRY_VERIFY_WITH_TIMEOUT(RowImageLoader::isFailedGif(huge), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(RowImageLoader::isFailedGif(tiny), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(loader->gifFrames(costly), 20000);
        QCOMPARE(loader->gifFrames(costly)->images.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(loader->isThumbnailCached(costly), 20000);
        QVERIFY(!loader->isThumbnailCached(huge));
        QVERIFY(!loader->isThumbnailCached(tiny));
        // Every decoding ran off the main thread.
        const media::DecodeCounts decoded = media::decodeCounts();
        QCOMPARE(decoded.onMainThread, decodedBefore.onMainThread);
        QVERIFY(decoded.elsewhere > decodedBefore.elsewhere);
        QVERIFY(testsupport::saveInspection(w.grab(), "/shottable_hostile_gifs.png"));
    }

    // The row under the pointer is marked; the pointer moving straight from
    // a row onto the table's scroll bar leaves no row marked.
    void hoverGoesWhenThePointerMovesOntoTheScrollBar()
    {
        m_f.addShots(30);
        Widget w(m_f, builtins({"size"}));
        NativeShotTableCoordinator *c = w.view()->coordinator();
        QScrollBar *bar = w.view()->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        QTest::mouseMove(w.view()->viewport(), QPoint(300, int(1.5 * c->rowHeight())));
        QTRY_COMPARE(c->hoveredRow(), 1);
        QTest::mouseMove(bar, bar->rect().center());
        QTRY_COMPARE(c->hoveredRow(), -1);
    }

    // A user's session in a window: drag the first row below the last (a drop
    // carrying the row as the view's own drag makes it), paste an image into
    // a clicked thumbnail. Run once under Xvfb with QT_QPA_PLATFORM=xcb too.
    void dragRowAndPasteImage()
    {
        const QList<Shot *> shots = m_f.addShots(3);
        Widget w(m_f, builtins({"size"}));
        NativeShotTableCoordinator *c = w.view()->coordinator();
        QWidget *viewport = w.view()->viewport();
        m_f.manager.removeAllActions();

        std::unique_ptr<QMimeData> mime(w.view()->rowDragData(0));
        QVERIFY(mime);
        c->dragBegan(0);
        const QPoint below(200, int(3 * c->rowHeight()) - 10);
        QDragEnterEvent enter(below, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(w.view()->dropLine() && !w.view()->dropLine()->isHidden());
        QDropEvent drop(QPointF(below), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        c->dragEnded();
        QCOMPARE(c->ids(), (QList<QUuid>{shots.at(1)->remoteId(), shots.at(2)->remoteId(), shots.at(0)->remoteId()}));
        QCOMPARE(shots.at(0)->shotNumber(), QStringLiteral("03"));
        QVERIFY(w.view()->dropLine()->isHidden());
        QVERIFY(testsupport::saveInspection(w.grab(), "/shottable_after_drag.png"));

        // Paste: a click on a thumbnail that has images makes its shot the
        // target (a click on an empty one opens the file chooser instead).
        const QString images = m_docs.filePath("Documents/ReferenceImages");
        QDir().mkpath(images);
        QImage first(400, 300, QImage::Format_RGB32);
        first.fill(QColor(40, 90, 200));
        QVERIFY(first.save(images + "/first.png"));
        shots.at(1)->setReferenceImagePaths({images + "/first.png"});
        QVERIFY(!w.table.canPaste());
        const std::optional<QRectF> thumb = c->thumbnailRect(c->rowHeight());
        QVERIFY(thumb);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, thumb->center().toPoint());
        QTRY_VERIFY(w.table.canPaste());
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(QColor(200, 80, 40));
        QGuiApplication::clipboard()->setImage(image);
        QTest::keyClick(w.view(), Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(shots.at(1)->referenceImageCount(), 2, 10000);
        QTRY_VERIFY(!c->uploadingId());
        QVERIFY(w.table.canPaste());
        QVERIFY(testsupport::saveInspection(w.grab(), "/shottable_after_paste.png"));
    }

    // A row dragged to the top or bottom edge of a long table scrolls the
    // rows while the pointer rests there, so it can be dropped on a place
    // that was out of sight when the drag began.
    void dragAtAnEdgeScrollsTheRows_data()
    {
        QTest::addColumn<bool>("down");
        QTest::newRow("first row to the end") << true;
        QTest::newRow("last row to the front") << false;
    }
    void dragAtAnEdgeScrollsTheRows()
    {
        QFETCH(bool, down);
        const QList<Shot *> shots = m_f.addShots(40);
        Widget w(m_f, builtins({"size"}));
        NativeShotTableCoordinator *c = w.view()->coordinator();
        QWidget *viewport = w.view()->viewport();
        QScrollBar *bar = w.view()->verticalScrollBar();
        QVERIFY(bar->maximum() > 10 * c->rowHeight());
        if (!down)
            bar->setValue(bar->maximum());
        const int row = down ? 0 : 39;
        Shot *moving = shots.at(row);

        std::unique_ptr<QMimeData> mime(w.view()->rowDragData(row));
        QVERIFY(mime);
        c->dragBegan(row);
        const QPoint middle(200, viewport->height() / 2);
        QDragEnterEvent enter(middle, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        QVERIFY(enter.isAccepted());
        const QPoint edge(200, down ? viewport->height() - 3 : 3);
        QDragMoveEvent move(edge, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &move);
        QVERIFY(move.isAccepted());
        // The pointer rests at the edge: the rows scroll to the far end.
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), down ? bar->maximum() : 0, 20000);
        QDropEvent drop(QPointF(edge), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &drop);
        c->dragEnded();
        QCOMPARE(down ? c->ids().last() : c->ids().first(), moving->remoteId());
        QCOMPARE(moving->shotNumber(), down ? QStringLiteral("40") : QStringLiteral("01"));
    }

    // A screen reader reads each row and each cell; pressing a cell does what
    // a click does.
    void accessibility()
    {
        const QList<Shot *> shots = m_f.addShots(2);
        shots.at(1)->setStatus(model::ShotStatus::shot);
        Widget w(m_f, builtins({"size", "status"}));
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(w.view());
        QVERIFY(table);
        QCOMPARE(table->role(), QAccessible::Table);
        QCOMPARE(table->childCount(), 2);
        QAccessibleInterface *row = table->child(1);
        QVERIFY(row);
        QCOMPARE(row->role(), QAccessible::Row);
        const QString label = row->text(QAccessible::Name);
        QVERIFY2(label.startsWith(QStringLiteral("镜头 02，画面 2，")), qPrintable(label));
        QVERIFY2(label.contains(QStringLiteral("已拍")), qPrintable(label));
        // The cells: the number reads its value; pressing content opens the editor.
        QAccessibleInterface *number = nullptr;
        QAccessibleInterface *content = nullptr;
        for (int i = 0; i < row->childCount(); ++i) {
            QAccessibleInterface *cell = row->child(i);
            if (!cell)
                continue;
            const QString name = cell->text(QAccessible::Name);
            if (name.startsWith(QStringLiteral("镜号")))
                number = cell;
            if (name.contains(QStringLiteral("画面 2")) && !name.startsWith(QStringLiteral("镜头")))
                content = cell;
        }
        QVERIFY(number);
        QVERIFY2(number->text(QAccessible::Name).contains(QStringLiteral("02")), qPrintable(number->text(QAccessible::Name)));
        QVERIFY(content);
        QAccessibleActionInterface *press = content->actionInterface();
        QVERIFY(press);
        press->doAction(QAccessibleActionInterface::pressAction());
        QCoreApplication::processEvents();
        QVERIFY(w.view()->coordinator()->editing());
        QCOMPARE(w.view()->coordinator()->editing()->first, shots.at(1)->remoteId());
        QCOMPARE(w.view()->coordinator()->editing()->second, QStringLiteral("content"));
    }

    // A tag typed into the tags cell but not yet added with Return is kept
    // when the edit ends, also when the table goes away with it, and the
    // edit's one undo step takes it away again.
    void typedTagKeptWhenTheEditEnds_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("click on another row") << "click";
        QTest::newRow("ended by the table") << "table";
        QTest::newRow("table closed") << "closed";
    }
    void typedTagKeptWhenTheEditEnds()
    {
        QFETCH(QString, end);
        const QList<Shot *> shots = m_f.addShots(2);
        shots.at(0)->setTags({QStringLiteral("日景")});
        (void)m_f.store->save();
        auto w = std::make_unique<Widget>(m_f, builtins({"tags"}));
        NativeShotTableCoordinator *c = w->view()->coordinator();
        w->table.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w->table));
        m_f.manager.removeAllActions();
        c->beginEditing(0, QStringLiteral("col.tags"));
        QTRY_VERIFY(w->view()->editorHost() && w->view()->editorHost()->lineEdit());
        QTest::keyClicks(w->view()->editorHost()->lineEdit(), QStringLiteral("night"));
        if (end == "click") {
            const QRectF other = c->cellFrame(c->columnIndex(QStringLiteral("content")), 1);
            QTest::mouseClick(w->view()->viewport(), Qt::LeftButton, {},
                              (other.center() - w->view()->visibleRect().topLeft()).toPoint());
        } else if (end == "table") {
            c->endEditing();
        } else {
            w.reset();
        }
        const QStringList typed{QStringLiteral("日景"), QStringLiteral("night")};
        QCOMPARE(shots.at(0)->tags(), typed);
        settle();
        QCOMPARE(shots.at(0)->tags(), typed);
        QCOMPARE(m_f.manager.undoCount(), 1);
        m_f.manager.undo();
        QCOMPARE(shots.at(0)->tags(), QStringList{QStringLiteral("日景")});
    }

    // A press on a row's handle holds on to its shot: when another member's
    // shot arrives above it before the button is let go, the release selects
    // the shot pressed, not the one that moved into its place.
    void handlePressKeepsItsShot()
    {
        const QList<Shot *> shots = m_f.addShots(3);
        Widget w(m_f, builtins({"size"}));
        NativeShotTableCoordinator *c = w.view()->coordinator();
        const QRectF handle = c->cellFrame(c->columnIndex(columnId::lead()), 1);
        const QPoint at = (handle.center() - w.view()->visibleRect().topLeft()).toPoint();
        QTest::mousePress(w.view()->viewport(), Qt::LeftButton, {}, at);
        auto *arrived = new Shot({.order = 0, .shotNumber = QStringLiteral("00"), .content = QStringLiteral("新到")});
        arrived->setProject(m_f.project);
        m_f.store->insert(arrived);
        (void)m_f.store->save();
        QTRY_COMPARE(c->rowOf(shots.at(1)->remoteId()), 2);
        QTest::mouseRelease(w.view()->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(w.selected, shots.at(1));
    }

    // A column edge dragged while another member removes a custom column to
    // its left: the drag keeps resizing the column it took, not the one that
    // moved into its place.
    void columnResizeKeepsItsColumn()
    {
        m_f.addShots(2);
        Widget w(m_f, builtins({"size"}));
        auto text = [](const QString &id) {
            return model::ProjectCustomColumn{id, id.toUpper(), QStringLiteral("text"), std::nullopt, std::nullopt};
        };
        w.inputs.customColumns = {text("x"), text("y")};
        w.table.update(w.inputs);
        NativeShotTableCoordinator *c = w.view()->coordinator();
        auto width = [&](const QString &id) {
            const int i = c->columnIndex(id);
            return i >= 0 ? c->columns().at(i).width : -1.0;
        };
        const QRectF y = c->columnRect(c->columnIndex(QStringLiteral("custom:y")));
        const QPoint edge(int(std::round(y.right())), 19);
        const double start = y.width();
        QTest::mousePress(w.view()->header(), Qt::LeftButton, {}, edge);
        QCOMPARE(w.view()->resizingColumn(), c->columnIndex(QStringLiteral("custom:y")));
        w.inputs.customColumns = {text("y")};
        w.table.update(w.inputs);
        QCOMPARE(c->columnIndex(QStringLiteral("custom:x")), -1);
        QTest::mouseMove(w.view()->header(), edge + QPoint(30, 0));
        QTest::mouseRelease(w.view()->header(), Qt::LeftButton, {}, edge + QPoint(30, 0));
        QCOMPARE(width(QStringLiteral("custom:y")), start + 30);
    }

    // A title moved to the right or left edge of a table wider than its
    // view scrolls the columns sideways while the pointer rests there, so
    // the column can go to a place that was out of sight.
    void columnMoveAtAnEdgeScrollsTheColumns_data()
    {
        QTest::addColumn<bool>("right");
        QTest::newRow("to the right") << true;
        QTest::newRow("to the left") << false;
    }
    void columnMoveAtAnEdgeScrollsTheColumns()
    {
        QFETCH(bool, right);
        m_f.addShots(2);
        const QStringList raws{"size", "movement", "focalLength", "shootingTime", "shootingScene", "duration",
                               "tags", "dialogue", "note", "takeNote"};
        Widget w(m_f, builtins(raws), QSize(760, 400));
        NativeShotTableCoordinator *c = w.view()->coordinator();
        NativeHeaderView *header = w.view()->header();
        QScrollBar *bar = w.view()->horizontalScrollBar();
        QTRY_VERIFY(bar->maximum() > 300);
        if (!right)
            bar->setValue(bar->maximum());
        const QString moving = right ? QStringLiteral("col.size") : QStringLiteral("col.takeNote");
        const QString farEnd = right ? QStringLiteral("col.takeNote") : QStringLiteral("col.size");
        QTRY_VERIFY(c->columnIndex(moving) >= 0);
        const QRectF title = c->columnRect(c->columnIndex(moving));
        const QPoint start(int(title.center().x() - bar->value()), 19);
        QVERIFY(start.x() > 0 && start.x() < header->width());
        QTest::mousePress(header, Qt::LeftButton, {}, start);
        QTest::mouseMove(header, start + QPoint(right ? 20 : -20, 0));
        // Into the band along the edge (left of the pinned titles' right edge when scrolled).
        const int leftEdge = int(std::ceil(c->hOffset() > 0 ? c->frozenWidth() : 0));
        const QPoint edge(right ? header->width() - 3 : leftEdge + 3, 19);
        QTest::mouseMove(header, edge);
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), right ? bar->maximum() : 0, 20000);
        // Out of the band, over the column at the far end, and let go there.
        const QRectF target = c->columnRect(c->columnIndex(farEnd));
        const QPoint drop(int(target.center().x() - bar->value()), 19);
        QTest::mouseMove(header, drop);
        QTest::mouseRelease(header, Qt::LeftButton, {}, drop);
        QTRY_VERIFY(c->columnIndex(moving) >= 0);
        if (right)
            QVERIFY(c->columnIndex(moving) > c->columnIndex(farEnd));
        else
            QVERIFY(c->columnIndex(moving) < c->columnIndex(farEnd));
    }

    // Row clicks select; keys move the selection.

    // Escape leaves the option menu of a select cell with the cell as it is:
    // another member's choice that arrived while the menu was open (and an
    // empty cell they filled meanwhile) stays. Escape wrote back the value
    // the menu had opened with, over theirs.
    void optionMenuEscapeKeepsAnotherMembersChoice_data()
    {
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("theirs");
        QTest::newRow("changed") << "a" << "b";
        QTest::newRow("filled") << "" << "b";
        QTest::newRow("cleared") << "a" << "";
    }
    void optionMenuEscapeKeepsAnotherMembersChoice()
    {
        QFETCH(QString, opened);
        QFETCH(QString, theirs);
        Shot *s = m_f.addShots(1).first();
        if (!opened.isEmpty())
            s->setCustomFields({{QStringLiteral("s"), opened}});
        QVERIFY(!m_f.store->save());
        Widget w(m_f, builtins({"size"}));
        using model::ProjectCustomColumn;
        w.inputs.customColumns = {ProjectCustomColumn{
            QStringLiteral("s"), QStringLiteral("S"), QStringLiteral("select"), std::nullopt,
            QList<ProjectCustomColumn::Option>{{QStringLiteral("a"), QStringLiteral("A"), {}},
                                               {QStringLiteral("b"), QStringLiteral("B"), {}}}}};
        w.table.update(w.inputs);
        NativeShotTableCoordinator *c = w.view()->coordinator();
        QTRY_VERIFY(c->columnIndex(QStringLiteral("custom:s")) >= 0);
        m_f.manager.removeAllActions();
        const QRectF cell = c->cellFrame(c->columnIndex(QStringLiteral("custom:s")), 0);
        QTest::mouseClick(w.view()->viewport(), Qt::LeftButton, {}, cell.center().toPoint());
        QTRY_VERIFY(w.view()->statusMenuHandle());
        auto *picker = qobject_cast<shots::SelectPicker *>(w.view()->statusMenuHandle()->content());
        QVERIFY(picker);
        QTRY_COMPARE(QApplication::focusWidget(), picker->searchField());

        // Another member's choice is pulled in.
        s->setCustomFields(theirs.isEmpty() ? QMap<QString, QString>() : QMap<QString, QString>{{QStringLiteral("s"), theirs}});
        QTest::keyClick(picker->searchField(), Qt::Key_Escape);
        QTRY_VERIFY(!c->isStatusMenuOpen());
        QCOMPARE(s->customFieldValue(QStringLiteral("s")), theirs);
        QCoreApplication::processEvents();
        QCOMPARE(m_f.manager.undoCount(), 0);
    }


    // A custom column's title left as it was in the rename field (Return,
    // or a click elsewhere) renames nothing: another member's new name for
    // the column, pulled in while the field was open, stays. The field's
    // old text was saved over it, for the whole team. A title typed anew is
    // still saved.
    void renameLeftAsItWasKeepsAnotherMembersName_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("renamed");
        QTest::newRow("left as it was") << QString() << QStringList();
        QTest::newRow("typed anew") << QStringLiteral("2") << QStringList{QStringLiteral("机位2")};
    }
    void renameLeftAsItWasKeepsAnotherMembersName()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, renamed);
        using model::ProjectCustomColumn;
        m_f.addShots(1);
        Widget w(m_f, builtins({"size"}));
        ProjectCustomColumn column{QStringLiteral("c1"), QStringLiteral("机位"), QStringLiteral("text"), std::nullopt,
                                   std::nullopt};
        QStringList names;
        w.inputs.customColumns = {column};
        w.inputs.onRenameCustomColumn = [&names](const QString &, const QString &name) { names << name; };
        w.table.update(w.inputs);
        w.table.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.table));
        NativeShotTableCoordinator *c = w.view()->coordinator();
        QTRY_VERIFY(c->columnIndex(QStringLiteral("custom:c1")) >= 0);
        c->beginRename(QStringLiteral("custom:c1"));
        QPointer<HeaderRenameField> field = w.view()->header()->renameField();
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("机位"));

        // Another member's name arrives.
        column.name = QStringLiteral("A 机位");
        w.inputs.customColumns = {column};
        w.table.update(w.inputs);
        QVERIFY(field);
        field->setFocus();
        field->end(false);
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(!field);
        QCOMPARE(names, renamed);
    }

    void clickAndKeys()
    {
        const QList<Shot *> shots = m_f.addShots(3);
        Widget w(m_f, builtins({"size"}));
        NativeShotTableCoordinator *c = w.view()->coordinator();
        const QRectF lead = c->cellFrame(c->columnIndex("lead"), 1);
        QTest::mouseClick(w.view()->viewport(), Qt::LeftButton, {}, lead.center().toPoint());
        QTRY_COMPARE(w.selected, shots.at(1));
        w.table.update(w.inputs);
        QTest::keyClick(w.view(), Qt::Key_Down);
        QTRY_COMPARE(w.selected, shots.at(2));
    }
};

QTEST_MAIN(TestTableView)
#include "tst_tableview.moc"
