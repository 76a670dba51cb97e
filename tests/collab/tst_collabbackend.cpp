// Activity and comments against the local backend: real edits read back as
// feed entries (a status change, an edit with its raw old values, a
// deletion), a restore brings the same shot back for an editor and is
// refused to a viewer (whose entry offers "恢复" again) and, for one's own
// deletion, comes back without a notice of someone else's edit; undoing an
// edit puts its old status back on the backend as well and leaves what
// another member changed since (one the backend refuses is told and taken
// back), a post with
// mentions goes out once however often it is asked for, a failed post keeps
// the draft, and deleting another member's comment follows the rights; a
// block that ends while a load is on its way stays. An open feed follows
// other members' changes.
// KORVANA_TEST_NEEDS_BACKEND

#include "support/BackendTestUtil.h"
#include "cloudsync/RelayTestUtil.h"

#include "backend/SyncStatus.h"
#include "cloudsync/ShotCommentSync.h"
#include "cloudsync/ShotSync.h"
#include "collab/ActivityFeed.h"
#include "collab/ActivitySync.h"
#include "collab/CommentsController.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/NotificationBus.h"
#include "model/Membership.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"
#include "support/InterfaceLanguage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace backendtest;
using namespace collab;

namespace {

struct User
{
    BackendClient *client = nullptr;
    QUuid id;
    QString idText() const { return id.toString(QUuid::WithoutBraces).toUpper(); }
};

QJsonArray serviceRows(const QString &table, const QString &filter)
{
    const RawReply r = rawRequest("GET", QUrl(api() + QStringLiteral("/rest/v1/") + table + QLatin1Char('?') + filter),
                                  serviceKey().toUtf8());
    return QJsonDocument::fromJson(r.body).array();
}

} // namespace

class TestCollabBackend : public QObject
{
    Q_OBJECT

    QHash<QString, User> m_users;
    QUuid m_projectId;
    std::unique_ptr<model::Project> m_project;
    backend::SyncStatus m_status;

    User newUser(const char *tag, const QString &name)
    {
        User u;
        u.client = makeClient(this);
        const BackendSession s = createUser(u.client, uniqueEmail(tag), QStringLiteral("secret-123"));
        u.id = s.user.id;
        await(u.client->from(QStringLiteral("profiles"))
                  .update({{QStringLiteral("display_name"), name}})
                  .eq(QStringLiteral("id"), u.id.toString(QUuid::WithoutBraces))
                  .execute());
        return u;
    }

    const User &user(const char *role) const { return m_users.find(QLatin1String(role)).value(); }

    QUuid newShot(const QString &number)
    {
        const QUuid id = QUuid::createUuid();
        await(user("owner").client->from(QStringLiteral("shots"))
                  .insert(QJsonObject{{"id", id.toString(QUuid::WithoutBraces)},
                                      {"project_id", m_projectId.toString(QUuid::WithoutBraces)},
                                      {"order", 1}, {"shot_number", number}, {"size", "中景"},
                                      {"content", "原来的画面"}, {"status", "pending"}})
                  .execute());
        return id;
    }

    // `role` writes `values` into the shot's row straight over REST.
    void editShot(const char *role, const QUuid &shot, const QJsonObject &values)
    {
        await(user(role).client->from(QStringLiteral("shots"))
                  .update(values)
                  .eq(QStringLiteral("id"), shot.toString(QUuid::WithoutBraces))
                  .execute());
    }

    // The owner's own copy of the project: a local store with the shots
    // pulled from the backend.
    struct OwnerCopy
    {
        QTemporaryDir dir;
        store::Store store;
        model::Project *project = nullptr;
        std::unique_ptr<cloudsync::ShotSync> sync;
        model::Shot *shot(const QUuid &id) const
        {
            for (model::Shot *s : project->liveShots())
                if (s->remoteId() == id)
                    return s;
            return nullptr;
        }
    };

    // `role` names whose copy it is (the project stays the owner's).
    void openOwnerCopy(OwnerCopy &copy, const char *role = "owner")
    {
        QVERIFY(!model::openModelStore(copy.store, copy.dir.filePath(QStringLiteral("s.sqlite"))));
        copy.project = new model::Project(QStringLiteral("Demo"), model::ProjectType::film,
                                          model::ProjectOrientation::landscape, QString(), std::nullopt,
                                          QDateTime::currentDateTimeUtc());
        copy.project->setRemoteId(m_projectId);
        copy.project->setOwnerId(user("owner").idText());
        copy.project->setNeedsSync(false);
        copy.store.insert(copy.project);
        QVERIFY(!copy.store.save());
        copy.sync = std::make_unique<cloudsync::ShotSync>(user(role).client, &m_status);
        await(copy.sync->pull(copy.project, &copy.store, true));
    }

    model::Shot *localShot(const QUuid &id)
    {
        auto *s = new model::Shot({.order = 1, .shotNumber = QStringLiteral("L")});
        s->setRemoteId(id);
        s->setProject(m_project.get());
        return s;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (testsupport::backendFixture().isEmpty())
            QSKIP("no backend fixture");
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
        m_users.insert(QStringLiteral("owner"), newUser("collab-owner", QStringLiteral("Owner")));
        m_users.insert(QStringLiteral("editor"), newUser("collab-editor", QStringLiteral("Crew")));
        m_users.insert(QStringLiteral("lead"), newUser("collab-lead", QStringLiteral("Crew Lead")));
        m_users.insert(QStringLiteral("viewer"), newUser("collab-viewer", QStringLiteral("Grip")));
        m_projectId = QUuid::createUuid();
        BackendClient *owner = user("owner").client;
        await(owner->from(QStringLiteral("projects"))
                  .insert(QJsonObject{{"id", m_projectId.toString(QUuid::WithoutBraces)}, {"name", "Demo"}, {"type", "film"}})
                  .execute());
        m_project = std::make_unique<model::Project>(QStringLiteral("Demo"), model::ProjectType::film,
                                                     model::ProjectOrientation::landscape, QString(), std::nullopt,
                                                     QDateTime::currentDateTimeUtc());
        m_project->setRemoteId(m_projectId);
        m_project->setOwnerId(user("owner").idText());
        const std::pair<const char *, const char *> members[] = {{"editor", "editor"}, {"lead", "editor"}, {"viewer", "viewer"}};
        for (const auto &[role, permission] : members) {
            const User &u = user(role);
            const QString name = role == QLatin1String("editor") ? QStringLiteral("Crew")
                                 : role == QLatin1String("lead") ? QStringLiteral("Crew Lead")
                                                                 : QStringLiteral("Grip");
            await(owner->from(QStringLiteral("memberships"))
                      .insert(QJsonObject{{"project_id", m_projectId.toString(QUuid::WithoutBraces)},
                                          {"user_id", u.id.toString(QUuid::WithoutBraces)},
                                          {"permission", permission}, {"display_name", name}})
                      .execute());
            auto *m = new model::Membership(QUuid::createUuid(), u.idText(), name, std::nullopt, model::RoleTag::other,
                                            std::nullopt, *model::PermissionLevel::fromRawValue(
                                                              QLatin1String(permission) == QLatin1String("editor") ? 2 : 0),
                                            QDateTime());
            m->setProject(m_project.get());
        }
    }

    void cleanupTestCase()
    {
        if (m_project) {
            qDeleteAll(QList<model::Shot *>(m_project->shots()));
            qDeleteAll(QList<model::Membership *>(m_project->members()));
        }
    }

    // Real edits read back as entries, newest first, with raw old values.
    void activityOfRealEdits()
    {
        BackendClient *editor = user("editor").client;
        const QUuid shot = newShot(QStringLiteral("12"));
        await(editor->rpc(QStringLiteral("set_shot_status"),
                          QJsonObject{{"shot_id", shot.toString(QUuid::WithoutBraces)}, {"new_status", "shot"}}));
        editShot("editor", shot, {{"content", "新的画面"}, {"duration_sec", 2.5}});
        await(editor->rpc(QStringLiteral("delete_shot"), QJsonObject{{"p_id", shot.toString(QUuid::WithoutBraces)}}));

        const auto items = await(ActivitySync::fetchItems(m_project.get(), 60, user("viewer").client));
        QVERIFY(items);
        QList<ActItem> mine;
        for (const ActItem &i : *items)
            if (i.sentenceText().contains(QStringLiteral("镜号 12")))
                mine.append(i);
        QCOMPARE(mine.size(), 4);
        QCOMPARE(mine.at(0).type, ActType::del);
        QCOMPARE(mine.at(0).sentenceText(), QStringLiteral("Crew 删除了 镜号 12"));
        QVERIFY(mine.at(0).restoreEventID);
        QCOMPARE(mine.at(1).type, ActType::edit);
        QCOMPARE(mine.at(1).revertEntityID, std::optional<QUuid>(shot));
        QCOMPARE(mine.at(1).revertChanges,
                 (QList<ActRevert>{{"content", QStringLiteral("原来的画面"), std::nullopt},
                                   {"duration_sec", std::nullopt, std::nullopt}}));
        QCOMPARE(mine.at(1).sentenceText(), QStringLiteral("Crew 修改了 镜号 12 的 画面内容、时长"));
        QCOMPARE(mine.at(2).type, ActType::status);
        QCOMPARE(mine.at(2).sentenceText(), QStringLiteral("Crew 把 镜号 12 的状态改为 已拍"));
        QCOMPARE(mine.at(3).type, ActType::add);
        QCOMPARE(mine.at(3).sentenceText(), QStringLiteral("Owner 添加了 镜号 12"));
    }

    // An open feed follows another member's change once the window posts
    // "kvRefresh" (as it does after the change feed brought it).
    void feedFollowsOthers()
    {
        ActivityFeed feed(m_project.get(), user("viewer").idText(), {nullptr, user("viewer").client, {}, {}});
        await(feed.load());
        const auto hasShot = [&feed](const QString &number) {
            return std::any_of(feed.items().begin(), feed.items().end(),
                               [&](const ActItem &i) { return i.sentenceText().contains(number); });
        };
        QVERIFY(!hasShot(QStringLiteral("镜号 LV")));
        newShot(QStringLiteral("LV"));
        foundation::NotificationBus::instance().post(QString::fromLatin1(foundation::notes::kvRefresh));
        QTRY_VERIFY_WITH_TIMEOUT(hasShot(QStringLiteral("镜号 LV")), 20000);
    }

    // Restore: the editor brings back the same shot; a viewer is offered
    // nothing, and a refused restore gives "恢复" back.
    void restoreThroughTheFeed()
    {
        const QUuid shot = newShot(QStringLiteral("R1"));
        const QJsonObject before = serviceRows(QStringLiteral("shots"), QStringLiteral("id=eq.") + shot.toString(QUuid::WithoutBraces)).at(0).toObject();
        await(user("owner").client->rpc(QStringLiteral("delete_shot"), QJsonObject{{"p_id", shot.toString(QUuid::WithoutBraces)}}));

        cloudsync::ShotSync viewerSync(user("viewer").client, &m_status);
        ActivityFeed viewerFeed(m_project.get(), user("viewer").idText(), {&viewerSync, user("viewer").client, {}, {}});
        await(viewerFeed.load());
        auto deleted = std::find_if(viewerFeed.items().begin(), viewerFeed.items().end(), [&](const ActItem &i) {
            return i.type == ActType::del && i.sentenceText().contains(QStringLiteral("R1"));
        });
        QVERIFY(deleted != viewerFeed.items().end());
        const ActItem entry = *deleted;
        QVERIFY(!viewerFeed.canEdit());
        viewerFeed.restore(entry);
        QVERIFY(!viewerFeed.isRestored(entry.id)); // nothing offered, nothing sent

        // The viewer's restore, sent anyway (a stale permission), is refused:
        // the entry is marked while it runs and offers "恢复" again after.
        model::Membership *viewerMember = nullptr;
        for (auto *m : m_project->members())
            if (m->userId() == user("viewer").idText())
                viewerMember = m;
        viewerMember->setPermission(model::PermissionLevel::canEdit);
        QSignalSpy refused(&viewerFeed, &ActivityFeed::restoreFinished);
        viewerFeed.restore(entry);
        QVERIFY(viewerFeed.isRestored(entry.id));
        QVERIFY(refused.wait(20000));
        QCOMPARE(refused.at(0).at(1).toBool(), false);
        QVERIFY(!viewerFeed.isRestored(entry.id));
        QVERIFY(m_status.lastError().value_or(QString()).contains(QStringLiteral("恢复镜头失败")));
        viewerMember->setPermission(model::PermissionLevel::viewOnly);

        cloudsync::ShotSync editorSync(user("editor").client, &m_status);
        ActivityFeed editorFeed(m_project.get(), user("editor").idText(), {&editorSync, user("editor").client, {}, {}});
        QVERIFY(editorFeed.canEdit());
        QSignalSpy done(&editorFeed, &ActivityFeed::restoreFinished);
        QSignalSpy refresh(&foundation::NotificationBus::instance(), &foundation::NotificationBus::posted);
        editorFeed.restore(entry);
        QVERIFY(done.wait(20000));
        QCOMPARE(done.at(0).at(1).toBool(), true);
        QVERIFY(editorFeed.isRestored(entry.id));
        QVERIFY(refresh.count() >= 1);
        const QJsonObject after = serviceRows(QStringLiteral("shots"), QStringLiteral("id=eq.") + shot.toString(QUuid::WithoutBraces)).at(0).toObject();
        for (const char *key : {"id", "project_id", "shot_number", "size", "content", "status", "created_at"})
            QCOMPARE(after.value(QLatin1String(key)), before.value(QLatin1String(key)));
    }

    // Undoing an edit that changed the status along with other fields puts
    // the old status back on the backend too, not only on this screen.
    void revertBringsBackTheStatus()
    {
        const QUuid shotId = newShot(QStringLiteral("UV"));
        const QString idText = shotId.toString(QUuid::WithoutBraces);
        editShot("editor", shotId, {{"content", "改过的画面"}, {"status", "shot"}});

        OwnerCopy copy;
        openOwnerCopy(copy);
        model::Shot *local = copy.shot(shotId);
        QVERIFY(local);
        QCOMPARE(local->status(), model::ShotStatus::shot);

        ActivityFeed feed(copy.project, user("owner").idText(), {copy.sync.get(), user("owner").client, {}, {}});
        await(feed.load());
        const auto entry = std::find_if(feed.items().begin(), feed.items().end(), [&](const ActItem &i) {
            return i.revertEntityID == std::optional<QUuid>(shotId);
        });
        QVERIFY(entry != feed.items().end());
        QCOMPARE(entry->revertChanges,
                 (QList<ActRevert>{{"content", QStringLiteral("原来的画面"), std::nullopt},
                                   {"status", QStringLiteral("pending"), std::nullopt}}));
        QSignalSpy done(&feed, &ActivityFeed::revertFinished);
        feed.revert(*entry);
        QCOMPARE(local->status(), model::ShotStatus::pending);
        QVERIFY(done.wait(20000));

        const QJsonObject row = serviceRows(QStringLiteral("shots"), QStringLiteral("id=eq.") + idText).at(0).toObject();
        QCOMPARE(row.value("content").toString(), QStringLiteral("原来的画面"));
        QCOMPARE(row.value("status").toString(), QStringLiteral("pending"));
        QVERIFY(!local->hasUnsyncedChanges());
        // The next pull keeps the status that was put back.
        await(copy.sync->pull(copy.project, &copy.store, true));
        QCOMPARE(local->status(), model::ShotStatus::pending);
    }

    // Undoing an edit takes back what that edit set and leaves what another
    // member changed afterwards: a field edited again since (pulled here)
    // keeps the newer value, on this machine and on the backend, and the
    // notice counts it; the other fields of the edit go back.
    void revertKeepsLaterEditsOfOthers()
    {
        const QUuid shotId = newShot(QStringLiteral("LE"));
        const QString idText = shotId.toString(QUuid::WithoutBraces);
        editShot("editor", shotId, {{"content", "改过的画面"}, {"size", "特写"}});
        editShot("lead", shotId, {{"content", "后来的画面"}});

        OwnerCopy copy;
        openOwnerCopy(copy);
        model::Shot *local = copy.shot(shotId);
        QVERIFY(local);
        QCOMPARE(local->content(), QStringLiteral("后来的画面"));

        ActivityFeed feed(copy.project, user("owner").idText(), {copy.sync.get(), user("owner").client, {}, {}});
        await(feed.load());
        const auto entry = std::find_if(feed.items().begin(), feed.items().end(), [&](const ActItem &i) {
            return i.revertEntityID == std::optional<QUuid>(shotId) && i.revertChanges.size() == 2;
        });
        QVERIFY(entry != feed.items().end());
        QSignalSpy done(&feed, &ActivityFeed::revertFinished);
        feed.revert(*entry);
        QCOMPARE(local->content(), QStringLiteral("后来的画面"));
        QCOMPARE(local->size(), QStringLiteral("中景"));
        QCOMPARE(feed.revertNotice(), std::optional<QString>(QStringLiteral("1 项在这次修改之后又被改过，未撤销")));
        {
            testsupport::InterfaceLanguage english(QStringLiteral("en"));
            QCOMPARE(feed.revertNotice(), std::optional<QString>(QStringLiteral(
                                              "1 field was changed again after this edit and keeps its newer value")));
        }
        QVERIFY(done.wait(20000));
        QVERIFY(feed.isReverted(entry->id));

        const QJsonObject row = serviceRows(QStringLiteral("shots"), QStringLiteral("id=eq.") + idText).at(0).toObject();
        QCOMPARE(row.value("content").toString(), QStringLiteral("后来的画面"));
        QCOMPARE(row.value("size").toString(), QStringLiteral("中景"));
    }

    // Undoing an edit leaves a change of the same field that another member
    // made afterwards and that has not reached this machine yet: the
    // backend keeps it and tells of it (this machine takes it), instead of
    // the old value going over it unseen. The edit's other field goes back.
    void revertKeepsALaterEditNotYetHere()
    {
        const QUuid shotId = newShot(QStringLiteral("LN"));
        const QString idText = shotId.toString(QUuid::WithoutBraces);
        editShot("editor", shotId, {{"content", "改过的画面"}, {"size", "特写"}});
        OwnerCopy copy;
        openOwnerCopy(copy);
        model::Shot *local = copy.shot(shotId);
        QVERIFY(local);
        QCOMPARE(local->size(), QStringLiteral("特写"));
        editShot("lead", shotId, {{"size", "全景"}}); // not read here

        ActivityFeed feed(copy.project, user("owner").idText(), {copy.sync.get(), user("owner").client, {}, {}});
        await(feed.load());
        const auto entry = std::find_if(feed.items().begin(), feed.items().end(), [&](const ActItem &i) {
            return i.revertEntityID == std::optional<QUuid>(shotId) && i.revertChanges.size() == 2;
        });
        QVERIFY(entry != feed.items().end());
        qRegisterMetaType<QList<cloudsync::ShotSync::FieldConflict>>();
        QSignalSpy conflicts(copy.sync.get(), &cloudsync::ShotSync::fieldConflictsFound);
        QSignalSpy done(&feed, &ActivityFeed::revertFinished);
        feed.revert(*entry);
        QVERIFY(done.wait(20000));

        const QJsonObject row = serviceRows(QStringLiteral("shots"), QStringLiteral("id=eq.") + idText).at(0).toObject();
        QCOMPARE(row.value("content").toString(), QStringLiteral("原来的画面"));
        QCOMPARE(row.value("size").toString(), QStringLiteral("全景"));
        QCOMPARE(local->size(), QStringLiteral("全景"));
        QCOMPARE(local->content(), QStringLiteral("原来的画面"));
        QTRY_COMPARE(conflicts.count(), 1);
        const auto told = conflicts.at(0).at(0).value<QList<cloudsync::ShotSync::FieldConflict>>();
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.at(0).field, QStringLiteral("size"));
    }

    // Undoing an edit that has not reached this machine yet (its shots read
    // before it was made): the edit is undone on the backend, as it is
    // once read here; it stayed there, with its entry marked as undone.
    void revertOfAnEditNotYetHere()
    {
        const QUuid shotId = newShot(QStringLiteral("NH"));
        const QString idText = shotId.toString(QUuid::WithoutBraces);
        OwnerCopy copy;
        openOwnerCopy(copy);
        model::Shot *local = copy.shot(shotId);
        QVERIFY(local);
        editShot("editor", shotId, {{"content", "改过的画面"}, {"size", "特写"}}); // not read here

        ActivityFeed feed(copy.project, user("owner").idText(), {copy.sync.get(), user("owner").client, {}, {}});
        await(feed.load());
        const auto entry = std::find_if(feed.items().begin(), feed.items().end(), [&](const ActItem &i) {
            return i.revertEntityID == std::optional<QUuid>(shotId);
        });
        QVERIFY(entry != feed.items().end());
        QSignalSpy done(&feed, &ActivityFeed::revertFinished);
        feed.revert(*entry);
        QVERIFY(feed.isReverted(entry->id));
        QVERIFY(done.wait(20000));
        QVERIFY(feed.isReverted(entry->id));
        QCOMPARE(feed.revertNotice(), std::nullopt);
        const QJsonObject row = serviceRows(QStringLiteral("shots"), QStringLiteral("id=eq.") + idText).at(0).toObject();
        QCOMPARE(row.value("content").toString(), QStringLiteral("原来的画面"));
        QCOMPARE(row.value("size").toString(), QStringLiteral("中景"));
        QCOMPARE(local->content(), QStringLiteral("原来的画面"));
        QCOMPARE(local->size(), QStringLiteral("中景"));
    }

    // Undoing an edit of a shot that another member deleted afterwards,
    // before this machine heard of the deletion, changes nothing, as for a
    // shot already gone here: the feed tells of the deletion, and the old
    // values sent would make the shot anew for everyone.
    void revertOfAShotDeletedSince()
    {
        const QUuid shotId = newShot(QStringLiteral("DS"));
        const QString idText = shotId.toString(QUuid::WithoutBraces);
        editShot("editor", shotId, {{"content", "改过的画面"}});
        OwnerCopy copy;
        openOwnerCopy(copy);
        model::Shot *local = copy.shot(shotId);
        QVERIFY(local);
        await(user("editor").client->rpc(QStringLiteral("delete_shot"), QJsonObject{{"p_id", idText}}));

        ActivityFeed feed(copy.project, user("owner").idText(), {copy.sync.get(), user("owner").client, {}, {}});
        await(feed.load());
        const auto entry = std::find_if(feed.items().begin(), feed.items().end(), [&](const ActItem &i) {
            return i.revertEntityID == std::optional<QUuid>(shotId);
        });
        QVERIFY(entry != feed.items().end());
        feed.revert(*entry);
        QVERIFY(!feed.isReverted(entry->id));
        QCOMPARE(local->content(), QStringLiteral("改过的画面"));
        QVERIFY(!local->hasUnsyncedChanges());
        QVERIFY(serviceRows(QStringLiteral("shots"), QStringLiteral("id=eq.") + idText).isEmpty());

        // Brought back from the feed since: the edit is undone again.
        const auto deletion = std::find_if(feed.items().begin(), feed.items().end(), [&](const ActItem &i) {
            return i.restoreShotID == std::optional<QUuid>(shotId);
        });
        QVERIFY(deletion != feed.items().end());
        QVERIFY(await(copy.sync->restoreShot(*deletion->restoreEventID, &copy.store, shotId)));
        await(feed.load());
        const auto again = std::find_if(feed.items().begin(), feed.items().end(), [&](const ActItem &i) {
            return i.revertEntityID == std::optional<QUuid>(shotId);
        });
        QVERIFY(again != feed.items().end());
        QSignalSpy done(&feed, &ActivityFeed::revertFinished);
        feed.revert(*again);
        QVERIFY(feed.isReverted(again->id));
        QCOMPARE(local->content(), QStringLiteral("原来的画面"));
        QVERIFY(done.wait(20000));
        const QJsonArray rows = serviceRows(QStringLiteral("shots"), QStringLiteral("id=eq.") + idText);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).toObject().value("content").toString(), QStringLiteral("原来的画面"));
    }

    // A revert the backend refuses (a viewer whose rights this machine still
    // takes for editing) is told as refused: the entry offers "撤销" again,
    // and the shot holds the edit again, in step with the backend.
    void refusedRevertIsTold()
    {
        const QUuid shotId = newShot(QStringLiteral("RF"));
        const QString idText = shotId.toString(QUuid::WithoutBraces);
        editShot("editor", shotId, {{"content", "改过的画面"}, {"status", "shot"}});
        OwnerCopy copy;
        openOwnerCopy(copy, "viewer");
        model::Shot *local = copy.shot(shotId);
        QVERIFY(local);

        ActivityFeed feed(copy.project, user("viewer").idText(),
                          {copy.sync.get(), user("viewer").client, {}, [] { return model::PermissionLevel::canEdit; }});
        await(feed.load());
        const auto entry = std::find_if(feed.items().begin(), feed.items().end(), [&](const ActItem &i) {
            return i.revertEntityID == std::optional<QUuid>(shotId);
        });
        QVERIFY(entry != feed.items().end());
        QSignalSpy done(&feed, &ActivityFeed::revertFinished);
        feed.revert(*entry);
        QVERIFY(feed.isReverted(entry->id));
        QCOMPARE(local->content(), QStringLiteral("原来的画面"));
        QVERIFY(done.wait(20000));
        QCOMPARE(done.at(0).at(1).toBool(), false);
        QVERIFY(!feed.isReverted(entry->id));
        QCOMPARE(feed.revertRefusal(), std::optional<QString>(QStringLiteral("没有权限完成这项更改。")));
        {
            testsupport::InterfaceLanguage english(QStringLiteral("en"));
            QCOMPARE(feed.revertRefusal(),
                     std::optional<QString>(QStringLiteral("You do not have permission to make this change.")));
        }
        QCOMPARE(local->content(), QStringLiteral("改过的画面"));
        QCOMPARE(local->status(), model::ShotStatus::shot);
        QVERIFY(!local->hasUnsyncedChanges());
        const QJsonObject row = serviceRows(QStringLiteral("shots"), QStringLiteral("id=eq.") + idText).at(0).toObject();
        QCOMPARE(row.value("content").toString(), QStringLiteral("改过的画面"));
        QCOMPARE(row.value("status").toString(), QStringLiteral("shot"));
        feed.clearRevertRefusal();
        QCOMPARE(feed.revertRefusal(), std::nullopt);
    }

    // A revert that could not bring back every image says so; the notice
    // reads in the language chosen while it shows.
    void revertNoticeFollowsTheLanguage()
    {
        const QUuid shotId = newShot(QStringLiteral("GL"));
        OwnerCopy copy;
        openOwnerCopy(copy);
        model::Shot *local = copy.shot(shotId);
        QVERIFY(local);
        QStringList now;
        for (int i = 0; i < 9; ++i)
            now << QStringLiteral("later/%1.jpg").arg(i);
        local->setReferenceImagePaths(now);

        ActItem edit;
        edit.id = QUuid::createUuid();
        edit.type = ActType::edit;
        edit.revertEntityID = shotId;
        edit.revertImages = model::ReferenceImageHistory::Change{
            {QStringLiteral("old/1.jpg"), QStringLiteral("old/2.jpg"), QStringLiteral("old/3.jpg")},
            {QStringLiteral("later/0.jpg")}};
        ActivityFeed feed(copy.project, user("owner").idText(), {copy.sync.get(), user("owner").client, {}, {}});
        QSignalSpy done(&feed, &ActivityFeed::revertFinished);
        feed.revert(edit);
        QCOMPARE(feed.revertNotice(), std::optional<QString>(QStringLiteral("图册已满，2 张图片未恢复")));
        QVERIFY(done.wait(20000));
        {
            testsupport::InterfaceLanguage english(QStringLiteral("en"));
            QCOMPARE(feed.revertNotice(),
                     std::optional<QString>(QStringLiteral("The gallery is full; 2 images were not restored")));
        }
        feed.clearRevertNotice();
        QCOMPARE(feed.revertNotice(), std::nullopt);
    }

    // Bringing back a shot one deleted oneself, from the feed: the shot is
    // back here after the refresh, with no notice that someone else's edit
    // brought it back.
    void restoringOwnDeletionIsNoNews()
    {
        const QUuid shotId = newShot(QStringLiteral("OD"));
        OwnerCopy copy;
        openOwnerCopy(copy);
        QVERIFY(copy.shot(shotId));
        copy.store.remove(copy.shot(shotId));
        QVERIFY(!copy.store.save());
        await(copy.sync->deleteShot(&copy.store, shotId, m_projectId));
        QVERIFY(serviceRows(QStringLiteral("shots"), QStringLiteral("id=eq.") + shotId.toString(QUuid::WithoutBraces)).isEmpty());

        ActivityFeed feed(copy.project, user("owner").idText(), {copy.sync.get(), user("owner").client, {}, {}});
        await(feed.load());
        const auto entry = std::find_if(feed.items().begin(), feed.items().end(), [](const ActItem &i) {
            return i.type == ActType::del && i.sentenceText().contains(QStringLiteral("镜号 OD"));
        });
        QVERIFY(entry != feed.items().end());
        QCOMPARE(entry->restoreShotID, std::optional<QUuid>(shotId));
        QSignalSpy notices(&m_status, &backend::SyncStatus::noticePosted);
        QSignalSpy done(&feed, &ActivityFeed::restoreFinished);
        feed.restore(*entry);
        QVERIFY(done.wait(20000));
        QCOMPARE(done.at(0).at(1).toBool(), true);
        await(copy.sync->pull(copy.project, &copy.store, true));
        QVERIFY(copy.shot(shotId));
        QVERIFY2(notices.isEmpty(), qPrintable(notices.value(0).value(0).toString()));
    }

    // Posting: mentions of "Crew" and "Crew Lead", one call for two clicks,
    // the draft emptied; a failed post keeps the draft and says so.
    void postWithMentions()
    {
        const QUuid shotId = newShot(QStringLiteral("C1"));
        model::Shot *shot = localShot(shotId);
        cloudsync::ShotCommentSync service(user("viewer").client);
        CommentsController sheet(shot, m_project.get(), user("viewer").idText(), {&service, {}});
        sheet.setDraft(QStringLiteral("a @x b @cr"));
        sheet.insertMention(sheet.mentionCandidates().at(1));
        QCOMPARE(sheet.draft(), QStringLiteral("a @x b @Crew Lead "));
        QSignalSpy sent(&sheet, &CommentsController::sent);
        [](CommentsController *c) -> QCoro::Task<> { co_await c->send(); }(&sheet);
        [](CommentsController *c) -> QCoro::Task<> { co_await c->send(); }(&sheet);
        QVERIFY(sent.wait(20000));
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.at(0).at(0).toBool(), true);
        QCOMPARE(sheet.draft(), QString());
        const QJsonArray comments = serviceRows(QStringLiteral("shot_comments"),
                                                QStringLiteral("shot_id=eq.") + shotId.toString(QUuid::WithoutBraces));
        QCOMPARE(comments.size(), 1);
        QCOMPARE(comments.at(0).toObject().value("body").toString(), QStringLiteral("a @x b @Crew Lead"));
        const QJsonArray mentions = serviceRows(QStringLiteral("shot_comment_mentions"),
                                                QStringLiteral("comment_id=eq.") + comments.at(0).toObject().value("id").toString());
        QStringList mentioned;
        for (const QJsonValue &m : mentions)
            mentioned.append(m.toObject().value("user_id").toString());
        mentioned.sort();
        QStringList expected{user("editor").id.toString(QUuid::WithoutBraces), user("lead").id.toString(QUuid::WithoutBraces)};
        expected.sort();
        QCOMPARE(mentioned, expected);
        QCOMPARE(sheet.comments().size(), 1); // reloaded
        QCOMPARE(sheet.authorName(sheet.comments().at(0)), QStringLiteral("Grip"));
        QVERIFY(sheet.isOwn(sheet.comments().at(0)));

        // A shot the backend does not know: refused, the draft stays.
        model::Shot *ghost = localShot(QUuid::createUuid());
        CommentsController lost(ghost, m_project.get(), user("viewer").idText(), {&service, {}});
        lost.setDraft(QStringLiteral("不会丢"));
        QSignalSpy failed(&lost, &CommentsController::sent);
        [](CommentsController *c) -> QCoro::Task<> { co_await c->send(); }(&lost);
        QVERIFY(failed.wait(20000));
        QCOMPARE(failed.at(0).at(0).toBool(), false);
        QCOMPARE(lost.draft(), QStringLiteral("不会丢"));
        QVERIFY(lost.moderationNotice());
        QVERIFY2(lost.moderationNotice()->startsWith(QStringLiteral("评论发送失败：")), qPrintable(*lost.moderationNotice()));
    }

    // Deleting another member's comment: refused to a viewer (who is told),
    // done for an editor; blocking hides the author's comments at once.
    void deleteAndBlock()
    {
        const QUuid shotId = newShot(QStringLiteral("D1"));
        model::Shot *shot = localShot(shotId);
        await(user("owner").client->rpc(QStringLiteral("add_shot_comment"),
                                         QJsonObject{{"p_shot_id", shotId.toString(QUuid::WithoutBraces)},
                                                     {"p_body", "<b>owner</b> says"},
                                                     {"p_mentions", QJsonArray()}}));
        cloudsync::ShotCommentSync viewerService(user("viewer").client);
        CommentsController viewer(shot, m_project.get(), user("viewer").idText(), {&viewerService, {}});
        await(viewer.load());
        QCOMPARE(viewer.comments().size(), 1);
        const auto comment = viewer.comments().at(0);
        QCOMPARE(comment.body, QStringLiteral("<b>owner</b> says"));
        QVERIFY(!viewer.mayDelete(comment));
        await(viewer.deleteComment(comment));
        QCOMPARE(viewer.comments().size(), 1);
        QVERIFY(viewer.moderationNotice() && viewer.moderationNotice()->startsWith(QStringLiteral("删除失败：")));

        await(viewer.block(*comment.author_id));
        QVERIFY(viewer.visibleComments().isEmpty());
        QCOMPARE(*viewer.moderationNotice(), QStringLiteral("已屏蔽该用户，其评论将不再对你显示。"));
        // A new sheet of the same shot hides them from its first draw.
        CommentsController reopened(shot, m_project.get(), user("viewer").idText(), {&viewerService, {}});
        QCOMPARE(reopened.comments().size(), 1);
        QVERIFY(reopened.visibleComments().isEmpty());
        await(viewer.unblock(*comment.author_id));
        QCOMPARE(viewer.visibleComments().size(), 1);

        cloudsync::ShotCommentSync editorService(user("editor").client);
        CommentsController editor(shot, m_project.get(), user("editor").idText(), {&editorService, {}});
        await(editor.load());
        QVERIFY(editor.mayDelete(comment));
        await(editor.deleteComment(comment));
        QVERIFY(editor.comments().isEmpty());
        QVERIFY(!editor.moderationNotice());
    }

    // Reporting a comment that another member deleted meanwhile (the sheet
    // still lists it): the failure reads in the interface language.
    void reportOfACommentDeletedMeanwhile()
    {
        const QUuid shotId = newShot(QStringLiteral("R1"));
        model::Shot *shot = localShot(shotId);
        const QString id = await(user("owner").client->rpc(QStringLiteral("add_shot_comment"),
                                                            QJsonObject{{"p_shot_id", shotId.toString(QUuid::WithoutBraces)},
                                                                        {"p_body", "马上删掉"},
                                                                        {"p_mentions", QJsonArray()}}))
                               .toString();
        cloudsync::ShotCommentSync viewerService(user("viewer").client);
        CommentsController viewer(shot, m_project.get(), user("viewer").idText(), {&viewerService, {}});
        await(viewer.load());
        QCOMPARE(viewer.comments().size(), 1);
        await(user("owner").client->rpc(QStringLiteral("delete_shot_comment"), QJsonObject{{"p_id", id}}));
        await(viewer.report(viewer.comments().at(0), QStringLiteral("垃圾信息")));
        QCOMPARE(viewer.moderationNotice().value_or(QString()), QStringLiteral("举报失败：这条评论在云端已不存在。"));
        testsupport::InterfaceLanguage english(QStringLiteral("en"));
        const QString notice = viewer.moderationNotice().value_or(QString());
        QVERIFY2(notice.endsWith(QStringLiteral("This comment no longer exists in the cloud.")), qPrintable(notice));
    }

    // A block the backend took while the sheet's load was on its way stays:
    // the load's list of blocked users, asked for before the block, does
    // not bring the author's comments (and the blocked-users menu) back.
    void blockDuringLoad()
    {
        CommentsController::clearCaches();
        const QUuid shotId = newShot(QStringLiteral("B1"));
        model::Shot *shot = localShot(shotId);
        await(user("owner").client->rpc(QStringLiteral("add_shot_comment"),
                                         QJsonObject{{"p_shot_id", shotId.toString(QUuid::WithoutBraces)},
                                                     {"p_body", "block me"}, {"p_mentions", QJsonArray()}}));
        synctest::Relay relay{QUrl(api())};
        BackendConfig cfg;
        cfg.apiUrl = QUrl(relay.url());
        cfg.publicKey = anon();
        cfg.memoryOnlySession = true;
        BackendClient client(cfg);
        const QUuid me = createUser(&client, uniqueEmail("collab-blocker"), QStringLiteral("secret-123")).user.id;
        await(user("owner").client->from(QStringLiteral("memberships"))
                  .insert(QJsonObject{{"project_id", m_projectId.toString(QUuid::WithoutBraces)},
                                      {"user_id", me.toString(QUuid::WithoutBraces)},
                                      {"permission", "viewer"}, {"display_name", "Blocker"}})
                  .execute());
        cloudsync::ShotCommentSync service(&client);
        CommentsController sheet(shot, m_project.get(), me.toString(QUuid::WithoutBraces).toUpper(), {&service, {}});
        const QUuid author = user("owner").id;

        relay.holdAnswer(QStringLiteral("shot_comments"));
        bool loaded = false;
        [](CommentsController *c, bool *done) -> QCoro::Task<> {
            co_await c->load();
            *done = true;
        }(&sheet, &loaded);
        QTRY_VERIFY_WITH_TIMEOUT(relay.answersArrived() >= 1, 20000);
        await(sheet.block(author));
        QVERIFY(sheet.blockedUsers().contains(author));
        relay.releaseAnswers();
        QTRY_VERIFY_WITH_TIMEOUT(loaded, 20000);
        QCOMPARE(sheet.comments().size(), 1);
        QVERIFY(sheet.blockedUsers().contains(author));
        QVERIFY(sheet.visibleComments().isEmpty());
        await(sheet.unblock(author));
    }
};

QTEST_GUILESS_MAIN(TestCollabBackend)
#include "tst_collabbackend.moc"
