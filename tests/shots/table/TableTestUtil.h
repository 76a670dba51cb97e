/*
 * Lets the shot-table tests drive the real coordinator and model without a window or a reachable
 * backend. A test opens a Fixture, adds shots, then builds a Table on it, which hands the
 * fixture's raw pointers to the coordinator. Table::update() pushes the current inputs through the
 * coordinator, whose requests land in the FakeSurface, where the test reads them or calls the
 * callbacks it kept. The Table borrows everything from the Fixture, so the Fixture must be opened
 * before the Table is built and closed only when the Table is no longer used.
 */
#pragma once

// What the shot-table tests share: a local store with one project and its
// shots, a shot-undo registrar over a shot sync whose backend refuses every
// connection (image adding goes through it too), the window's undo manager,
// a settings file of its own, and a surface that stands in for the view (it
// records what the coordinator asks).

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Settings.h"
#include "foundation/UndoManager.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "shots/editing/ReferenceImageAdding.h"
#include "shots/editing/ShotUndo.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/ShotTableModel.h"
#include "shots/table/TableSurface.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace tabletest {

using model::Project;
using model::Shot;
using shots::table::NativeShotTableCoordinator;
using shots::table::NativeShotTableInputs;
using shots::table::TableMenuEntry;

// Counters and lists grow from construction on and are not reset here, so a test compares them
// with an earlier reading or clears them itself. The optionals show what is open now: a show or
// open call fills them, the matching close or hide call empties them.
class FakeSurface : public shots::table::TableSurface
{
public:
    QRectF visible{0, 0, 1200, 800};
    int resizing = -1;
    QList<int> redrawn;
    int allRedraws = 0;
    int reloads = 0;
    int layouts = 0;
    int headerRedraws = 0;
    bool scroller = false;
    std::optional<shots::table::EditorSpec> editor;
    QRectF editorFrame;
    int editorsOpened = 0;
    QList<TableMenuEntry> menu;
    int menusShown = 0;
    std::optional<model::ShotStatus> statusMenu;
    std::function<void(model::ShotStatus)> pickStatus;
    std::optional<OptionMenu> optionMenu;
    QRectF menuAnchor;
    struct Rename
    {
        QRectF frame;
        QString text;
        QString placeholder;
        std::function<void(const QString &)> commit;
        std::function<void()> finish;
    };
    std::optional<Rename> rename;
    std::function<void(const QStringList &)> chooser;
    int choosers = 0;
    std::optional<QRectF> spinner;
    std::optional<int> dropLine;
    QList<int> scrolledRows;

    QRectF visibleRect() const override { return visible; }
    bool hasWindow() const override { return true; }
    // Moves a content point by the scroll offset and puts the viewport's corner at (100, 200).
    // With visible starting at (50, 0), content (70, 30) becomes (120, 230).
    QPointF mapToGlobal(const QPointF &content) const override { return content - visible.topLeft() + QPointF(100, 200); }
    QPointF cursorPosition() const override { return {10, 10}; }
    int resizingColumn() const override { return resizing; }
    // Reports all rows from 0 to rowCount - 1 whatever the visible rectangle covers, so redraws of
    // rows far down are recorded too.
    QList<int> visibleRows() const override
    {
        QList<int> out;
        for (int i = 0; i < rowCount; ++i)
            out << i;
        return out;
    }
    int rowCount = 0;
    void redrawRow(int row) override { redrawn << row; }
    void redrawAllRows() override { ++allRedraws; }
    void redrawHeader() override { ++headerRedraws; }
    void reloadData() override { ++reloads; }
    void layoutChanged() override { ++layouts; }
    void setHorizontalScrollerShown(bool shown) override { scroller = shown; }
    void scrollRowToVisible(int row) override { scrolledRows << row; }
    // Scrolls sideways only, by the least distance; the vertical position stays. With visible
    // spanning 0 to 1200, a rectangle from 1300 to 1400 moves the left edge to 1400 - 1200 = 200.
    // One already inside moves nothing.
    void scrollRectToVisible(const QRectF &r) override
    {
        if (r.left() < visible.left())
            visible.moveLeft(r.left());
        else if (r.right() > visible.right())
            visible.moveLeft(r.right() - visible.width());
    }
    void scrollToX(double x) override { visible.moveLeft(x); }
    void focusTable() override {}
    void openEditor(const shots::table::EditorSpec &spec) override
    {
        editor = spec;
        ++editorsOpened;
    }
    void placeEditor(const QRectF &frame) override { editorFrame = frame; }
    void closeEditor() override { editor.reset(); }
    // The entries stay readable afterwards because closeMenus() does nothing; menusShown tells a
    // new menu from an old one.
    void showMenu(const QList<TableMenuEntry> &entries, const QPointF &) override
    {
        menu = entries;
        ++menusShown;
    }
    void closeMenus() override {}
    // The status and option menus exclude each other, so showing one clears the other. The last
    // callback is dropped: a test picks through pickStatus, and nothing reports the menu closing.
    void showStatusMenu(const QRectF &anchor, model::ShotStatus current, std::function<void(model::ShotStatus)> onPick,
                        std::function<void()>) override
    {
        optionMenu.reset();
        statusMenu = current;
        pickStatus = onPick;
        menuAnchor = anchor;
    }
    void showOptionMenu(const QRectF &anchor, const OptionMenu &m) override
    {
        statusMenu.reset();
        optionMenu = m;
        menuAnchor = anchor;
    }
    void closeStatusMenu() override
    {
        statusMenu.reset();
        optionMenu.reset();
    }
    void openRenameField(const QRectF &frame, const QString &text, const QString &placeholder,
                         std::function<void(const QString &)> onCommit, std::function<void()> onFinish) override
    {
        rename = Rename{frame, text, placeholder, onCommit, onFinish};
    }
    // Drops the field without running its commit or finish callback; only finishRename() runs
    // them.
    void closeRenameField() override { rename.reset(); }
    void chooseImageFiles(std::function<void(const QStringList &)> done) override
    {
        chooser = done;
        ++choosers;
    }
    void showSpinner(const QRectF &frame) override { spinner = frame; }
    void hideSpinner() override { spinner.reset(); }
    void placeDropLine(int row) override { dropLine = row; }
    void hideDropLine() override { dropLine.reset(); }

    // Finishes an open rename with a text (nothing commits after a cancel).
    void finishRename(const std::optional<QString> &text)
    {
        if (!rename)
            return;
        // Copied and cleared before the callbacks run, so a callback may close the field or open
        // another one without destroying the function being executed or having its new field
        // wiped.
        Rename r = *rename;
        rename.reset();
        // No value means cancel and skips the commit; an empty string is still a value and is
        // committed. The finish callback runs either way.
        if (text && r.commit)
            r.commit(*text);
        if (r.finish)
            r.finish();
    }
};

// A store, a project of `count` shots, undo and sync without a backend.
class Fixture
{
public:
    // Declared first, so destroyed last: the folder outlives the store and settings whose files
    // lie in it.
    QTemporaryDir dir;
    std::unique_ptr<backend::client::BackendClient> client;
    backend::SyncStatus status;
    std::unique_ptr<cloudsync::ShotSync> sync;
    std::unique_ptr<store::Store> store;
    std::unique_ptr<shots::editing::ShotUndo> undo;
    // Over `undo`: uploads of added images meet the refusing backend, not the
    // shared sync's default address (where a developer's backend may listen).
    std::unique_ptr<shots::editing::ReferenceImageAdding> adding;
    foundation::UndoManager manager;
    std::unique_ptr<foundation::Settings> settings;
    // close() leaves this and shots as they were; only a new open() replaces them, so don't follow
    // them in between.
    Project *project = nullptr;
    QList<Shot *> shots;
    // Keeps file names apart when a fixture is opened again: two calls with "a" use a1 and then
    // a2, for the store and the settings alike.
    int files = 0;

    void open(const QString &name, model::ProjectOrientation orientation = model::ProjectOrientation::landscape)
    {
        backend::client::BackendConfig c{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true};
        client = std::make_unique<backend::client::BackendClient>(c);
        sync = std::make_unique<cloudsync::ShotSync>(client.get(), &status);
        sync->setRetryDelay(std::chrono::milliseconds(1));
        store = std::make_unique<store::Store>();
        const QString file = dir.filePath(name + QString::number(++files) + QStringLiteral(".sqlite"));
        // On failure this returns from open() only, not from the calling test, and the steps below
        // are skipped.
        QVERIFY(!model::openModelStore(*store, file));
        project = new Project(QStringLiteral("P"), model::ProjectType::film, orientation, QString(), std::nullopt,
                              QDateTime::currentDateTimeUtc());
        store->insert(project);
        undo = std::make_unique<shots::editing::ShotUndo>(sync.get());
        adding = std::make_unique<shots::editing::ReferenceImageAdding>(undo.get());
        // The manager outlives each open(), so actions recorded against an earlier store must go
        // before it serves the new one.
        manager.removeAllActions();
        undo->setManager(&manager);
        settings = std::make_unique<foundation::Settings>(dir.filePath(name + QString::number(files) + ".json"));
        shots.clear();
    }

    // Numbering continues from the shots already added: after three, addShots(2) makes orders 4
    // and 5, numbered "04" and "05". Returns just the new shots.
    QList<Shot *> addShots(int n)
    {
        QList<Shot *> out;
        const int base = int(shots.size());
        for (int i = 1; i <= n; ++i) {
            const int k = base + i;
            auto *s = new Shot({.order = k, .shotNumber = QStringLiteral("%1").arg(k, 2, 10, QLatin1Char('0')),
                                .content = QStringLiteral("画面 %1").arg(k)});
            s->setProject(project);
            out << s;
        }
        // The project is in the store: its new shots join it with the save.
        for (Shot *s : out)
            store->insert(s);
        (void)store->save();
        shots += out;
        return out;
    }

    void close()
    {
        // Waits for running tasks while their objects still exist. The null check lets close() run
        // before open() or twice. On a timeout the macro returns here and nothing below is
        // released.
        if (undo && undo->runningTasks() > 0)
            QTRY_COMPARE_WITH_TIMEOUT(undo->runningTasks(), 0, 20000);
        // Users go before what they point to: adding uses undo, undo uses sync, and sync uses
        // client.
        adding.reset();
        undo.reset();
        sync.reset();
        store.reset();
        client.reset();
        settings.reset();
    }
};

// A coordinator over a fixture, with a fake surface.
struct Table
{
    shots::table::ShotTableModel rows;
    NativeShotTableCoordinator coordinator{&rows};
    FakeSurface surface;
    NativeShotTableInputs inputs;
    QList<QString> denied;
    int deniedCount = 0;
    Shot *selected = nullptr;
    QSet<QUuid> checked;

    // The callbacks capture this, so selection and checks live in this object and it must stay at
    // its address.
    explicit Table(Fixture &f, const QList<shots::columns::ShotColumn> &columns = {})
    {
        rows.setStore(f.store.get());
        rows.setProject(f.project);
        coordinator.setSettings(f.settings.get());
        coordinator.setShotUndo(f.undo.get());
        coordinator.setImageAdding(f.adding.get());
        coordinator.setSurface(&surface);
        inputs.project = f.project;
        inputs.columns = columns;
        inputs.modelContext = f.store.get();
        inputs.accountKey = QStringLiteral("a0000000-0000-0000-0000-000000000001");
        inputs.onDenied = [this] { ++deniedCount; };
        inputs.selectedShot = [this] { return selected; };
        inputs.setSelectedShot = [this](Shot *s) { selected = s; };
        inputs.checked = [this] { return checked; };
        inputs.setChecked = [this](const QSet<QUuid> &c) { checked = c; };
    }
    // surface is declared after coordinator and so destroyed before it; the coordinator must let
    // go of the pointer first.
    ~Table() { coordinator.setSurface(nullptr); }

    void update()
    {
        // Set beforehand so visibleRows() has rows to offer during the update, then again from the
        // coordinator, whose count may differ afterwards.
        surface.rowCount = rows.rowCount();
        coordinator.update(inputs);
        surface.rowCount = coordinator.rowCount();
    }
    QStringList columnIds() const
    {
        QStringList out;
        for (const auto &c : coordinator.columns())
            out << c.id;
        return out;
    }
    // Gives -1 for a column that is not shown.
    double width(const QString &id) const
    {
        const int i = coordinator.columnIndex(id);
        return i >= 0 ? coordinator.columns().at(i).width : -1;
    }
};

// The second pass gives a turn to work the first one started, such as a zero timer. It doesn't
// wait for other threads or longer timers.
inline void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace tabletest
