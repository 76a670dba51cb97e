#pragma once

// A second signed-in window beside the application's own (tests that need
// two people): its own user, store, shot sync, realtime listener and undo
// stack, with the application's shot workspace, against the local backend;
// and the plumbing of typing into the native table's cell editors and of
// reading the backend's row of a shot.

#include "cloudsync/CloudSyncTestUtil.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "app/ShotAreaWiring.h"
#include "backend/AuthService.h"
#include "backend/SyncStatus.h"
#include "cloudsync/RealtimeSync.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Settings.h"
#include "foundation/UndoManager.h"
#include "shots/table/NativeShotTableCoordinator.h"
#include "shots/table/widgets/CellEditors.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "shots/table/widgets/NativeShotTableView.h"
#include "window/RootController.h"
#include "window/widgets/Overlays.h"
#include "window/widgets/RootView.h"
#include "workspace/widgets/ShotArea.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace apptest {

struct SecondWindow
{
    synctest::TestUser user;
    synctest::TestStore store;
    QTemporaryDir dir;
    // A child of the user's client, which the test owns and which outlives
    // this window: syncs this window started and that still wait for the
    // client end (cancelled) when it goes, and report to this status then.
    backend::SyncStatus &status;
    std::unique_ptr<foundation::Settings> settings;
    backend::AuthService *auth = nullptr;
    cloudsync::ShotSync *shots = nullptr;
    cloudsync::RealtimeSync *realtime = nullptr;
    foundation::UndoManager undo;
    window::RootView *view = nullptr;

    explicit SecondWindow(const synctest::TestUser &u) : user(u), status(*new backend::SyncStatus(u.client))
    {
        settings = std::make_unique<foundation::Settings>(dir.filePath(QStringLiteral("defaults.json")));
        auth = new backend::AuthService(user.client);
        QTRY_VERIFY(!auth->isLoading());
        auth->setSession(user.session);
        shots = new cloudsync::ShotSync(user.client, &status);
        realtime = new cloudsync::RealtimeSync(user.client);
        window::RootServices s;
        s.auth = auth;
        s.store = store.get();
        s.client = user.client;
        s.status = &status;
        s.shots = shots;
        s.realtime = realtime;
        s.settings = settings.get();
        s.clipboardText = [] { return std::optional<QString>(); };
        s.setClipboardText = [](const QString &) {};
        view = new window::RootView(s);
        view->setShotAreaFactory(app::shotWorkspaceFactory(&undo));
        view->resize(1400, 900);
        view->show();
    }
    ~SecondWindow()
    {
        delete view;
        delete realtime;
        delete shots;
        delete auth;
    }
    window::RootController *controller() const { return view->controller(); }
};

// Makes the second window's user an editor of a project of the main
// window's user (on the backend already) and waits until the second window
// holds it with its `shots` shots; its copy there, else null.
inline model::Project *shareAsEditor(model::Project *project, SecondWindow &b, int shots, int timeoutMs)
{
    backendtest::await(backend::client::BackendClient::instance()
                           ->from(QStringLiteral("memberships"))
                           .insert(QJsonObject{{"project_id", synctest::lower(project->remoteId())},
                                               {"user_id", synctest::lower(b.user.id())},
                                               {"permission", "editor"}})
                           .execute());
    backendtest::await(b.controller()->refresh(true));
    model::Project *copy = nullptr;
    (void)QTest::qWaitFor([&] { return (copy = b.store.project(project->remoteId())) && copy->liveShots().size() == shots; },
                    timeoutMs);
    return copy && copy->liveShots().size() == shots ? copy : nullptr;
}

// The shot table a window shows, else null.
inline shots::table::NativeShotTable *tableIn(window::RootView *root)
{
    auto *area = root ? qobject_cast<workspace::ShotArea *>(root->detail()->current()) : nullptr;
    return area ? area->findChild<shots::table::NativeShotTable *>() : nullptr;
}

inline QJsonObject backendShot(const QUuid &id)
{
    const QJsonArray rows = synctest::serviceSelect(QStringLiteral("shots"), QStringLiteral("id=eq.") + synctest::lower(id));
    return rows.isEmpty() ? QJsonObject() : rows.first().toObject();
}

inline QString backendText(const QUuid &id, const char *field)
{
    return backendShot(id).value(QLatin1String(field)).toString();
}

// The widget that takes the keys of the table's open cell editor.
inline QWidget *editorInput(shots::table::NativeShotTable *table)
{
    QWidget *host = table->view()->editorHost();
    if (!host || !host->isVisible())
        return nullptr;
    QWidget *focus = table->window()->focusWidget();
    if (focus && host->isAncestorOf(focus))
        return focus;
    return nullptr;
}

// Opens the cell editor of the shot's column; the widget that takes its keys.
inline QWidget *openEditor(shots::table::NativeShotTable *table, const QUuid &shot, const QString &column)
{
    auto *c = table->coordinator();
    c->beginEditing(c->rowOf(shot), column);
    QElapsedTimer t;
    t.start();
    while (!editorInput(table) && t.elapsed() < 10000)
        QTest::qWait(20);
    QWidget *input = editorInput(table);
    if (input)
        QTest::keyClick(input, Qt::Key_End, Qt::ControlModifier);
    return input;
}

// Escape in the cell editor. In a window that is not the active one the
// editor never had the keyboard focus to give up: the edit is ended as its
// loss of focus would.
inline void leaveEditor(shots::table::NativeShotTable *table, QWidget *input)
{
    QTest::keyClick(input, Qt::Key_Escape);
    if (!table->window()->isActiveWindow())
        table->coordinator()->endEditing();
}

inline QString editorText(QWidget *input)
{
    if (auto *e = qobject_cast<QTextEdit *>(input))
        return e->toPlainText();
    if (auto *e = qobject_cast<QPlainTextEdit *>(input))
        return e->toPlainText();
    if (auto *e = qobject_cast<QLineEdit *>(input))
        return e->text();
    return QString();
}

} // namespace apptest
