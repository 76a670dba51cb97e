// The project sheet's controller without a backend (its client points at a
// port nobody listens on): the sample, the import entry, the rights, the
// save flow into the store (shots from imported rows, a failed save that
// leaves no trace or puts the previous values back), the visibility rule;
// the join sheet's rule of which invite to accept; the move sheet's
// refused move.

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/ShotSync.h"
#include "export/StoryboardTableImport.h"
#include "foundation/Async.h"
#include "foundation/Text.h"
#include "model/CalendarDay.h"
#include "model/Membership.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "model/Team.h"
#include "projects/JoinProjectController.h"
#include "projects/ProjectFigures.h"
#include "projects/ProjectSaving.h"
#include "projects/ProjectSheetController.h"
#include "projects/TeamTransferController.h"
#include "store/Store.h"
#include "support/InterfaceLanguage.h"
#include "support/ZoneHere.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace model;
using namespace projects;
using exporting::StoryboardTableImport;
using testsupport::ZoneHere;

namespace {

const QString kUser = QStringLiteral("0A4E2C31-9D7B-4B56-8E12-3F4A5B6C7D8E");
const QString kOther = QStringLiteral("11111111-2222-4333-8444-555555555555");

QCoro::Task<QUuid> acceptOk(QString)
{
    co_return QUuid(QStringLiteral("{CCCCCCCC-BBBB-4CCC-8DDD-EEEEEEEEEEEE}"));
}

QCoro::Task<QUuid> acceptFails(QString)
{
    throw std::runtime_error("invite not found");
    co_return QUuid();
}

} // namespace

class TestProjectSheet : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    backend::SyncStatus m_status;
    std::unique_ptr<backend::client::BackendClient> m_client;
    std::unique_ptr<cloudsync::ShotSync> m_shots;
    std::unique_ptr<store::Store> m_store;
    std::optional<QString> m_user = kUser;
    QList<Team *> m_teams;
    QStringList m_notes;
    std::optional<PermissionLevel> m_remotePermission;

    ProjectSheetController::Services services()
    {
        ProjectSheetController::Services s;
        s.ctx = cloudsync::SyncContext(m_store.get(), m_client.get(), &m_status);
        s.userId = [this] { return m_user; };
        s.teams = [this] { return m_teams; };
        s.notify = [this](std::function<QString()> t) { m_notes << t(); };
        s.shots = m_shots.get();
        // The backend's answer, or (none given) what the service answers
        // without one: the local rule.
        s.fetchPermission = [this](cloudsync::SyncContext, Project *p) -> QCoro::Task<PermissionLevel> {
            const std::optional<PermissionLevel> level = m_remotePermission;
            co_return level ? *level : p->permissionForUser(kUser);
        };
        return s;
    }

    Project *project(const QString &name, std::optional<QString> owner, std::optional<QString> team = std::nullopt,
                     const QString &visibility = QStringLiteral("team"))
    {
        auto *p = new Project(name, ProjectType::film, ProjectOrientation::portrait, QStringLiteral("客户"),
                              std::nullopt, QDateTime::currentDateTimeUtc().addDays(-1));
        p->setOwnerId(owner);
        p->setTeamId(team);
        p->setVisibilityRawValue(visibility);
        p->setNeedsSync(false);
        m_store->insert(p);
        return p;
    }
    Team *team(const QString &role)
    {
        auto *t = new Team(QUuid::createUuid(), QStringLiteral("剧组"), kOther, PermissionLevel::canEdit, role,
                           QDateTime::currentDateTimeUtc());
        m_store->insert(t);
        m_teams << t;
        return t;
    }
    void refuseWrites(const char *table)
    {
        QSqlQuery q(QSqlDatabase::database(m_store->connectionName(), false));
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                           .arg(QLatin1String(table))));
        QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuse2 BEFORE UPDATE ON %1 BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                           .arg(QLatin1String(table))));
    }
    void allowWrites()
    {
        QSqlQuery q(QSqlDatabase::database(m_store->connectionName(), false));
        QVERIFY(q.exec(QStringLiteral("DROP TRIGGER refuse")));
        QVERIFY(q.exec(QStringLiteral("DROP TRIGGER refuse2")));
    }

private slots:
    void init()
    {
        backend::client::BackendConfig c{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("key"), true};
        m_client = std::make_unique<backend::client::BackendClient>(c);
        m_shots = std::make_unique<cloudsync::ShotSync>(m_client.get(), &m_status);
        m_store = std::make_unique<store::Store>();
        QVERIFY(!openModelStore(*m_store, m_dir.filePath(QStringLiteral("s%1.sqlite").arg(QRandomGenerator::global()->generate()))));
        m_user = kUser;
        m_teams.clear();
        m_notes.clear();
        m_remotePermission.reset();
    }
    void cleanup()
    {
        m_shots.reset();
        m_store.reset();
        m_client.reset();
    }

    // "试用示例": the sample's name and its six rows, however often.
    void sample()
    {
        const QString &table = ProjectSheetController::sampleTable();
        QCOMPARE(table.toUtf8().size(), 722);
        QVERIFY(!table.endsWith(u'\n'));
        ProjectSheetController c(services(), nullptr, false, {});
        c.setName(QStringLiteral("我的片子"));
        c.setClient(QStringLiteral("咖啡店"));
        c.setType(ProjectType::mv);
        c.setOrientation(ProjectOrientation::square);
        c.fillSample();
        c.fillSample();
        QCOMPARE(c.name(), QStringLiteral("示例 · 一杯咖啡的早晨"));
        QCOMPARE(c.importedRows().size(), 6);
        QCOMPARE(c.importSummary(), QStringLiteral("将创建 6 个镜头，创建后可继续编辑。"));
        // The rest of the form is left alone.
        QCOMPARE(c.client(), QStringLiteral("咖啡店"));
        QCOMPARE(c.type(), ProjectType(ProjectType::mv));
        QCOMPARE(c.orientation(), ProjectOrientation(ProjectOrientation::square));
        // The columns map to their fields.
        const auto &row = c.importedRows().at(1);
        QCOMPARE(row.value(StoryboardTableImport::Field::number), QStringLiteral("02"));
        QCOMPARE(row.value(StoryboardTableImport::Field::dialogue), QStringLiteral("早上好"));
        QCOMPARE(row.value(StoryboardTableImport::Field::movement), QStringLiteral("跟"));
    }

    void importEntry()
    {
        StoryboardTableImport::Row a, b;
        a.values.insert(StoryboardTableImport::Field::content, QStringLiteral("A"));
        b.values.insert(StoryboardTableImport::Field::content, QStringLiteral("B"));
        ProjectSheetController c(services(), nullptr, false, {});
        QVERIFY(c.importSummary().isEmpty());
        c.setName(QStringLiteral(" \n "));
        c.importRows({a, b});
        QCOMPARE(c.name(), QStringLiteral("导入的分镜项目"));
        QCOMPARE(c.importedRows().size(), 2);
        // A second import replaces the rows; a typed name stays.
        c.setName(QStringLiteral("海边"));
        c.importRows({b});
        QCOMPARE(c.name(), QStringLiteral("海边"));
        QCOMPARE(c.importSummary(), QStringLiteral("将创建 1 个镜头，创建后可继续编辑。"));
        // The edit form has no import entry.
        Project *p = project(QStringLiteral("P"), kUser);
        ProjectSheetController edit(services(), p, false, {});
        QVERIFY(!edit.showsCreateRow());
        edit.importRows({a});
        edit.fillSample();
        QVERIFY(edit.importedRows().isEmpty());
    }

    void canSave_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("canSave");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("spaces and a full-width space") << QStringLiteral("  \u3000\t") << false;
        QTest::newRow("a letter between spaces") << " a " << true;
        QTest::newRow("a line break is not trimmed") << "\n" << true;
    }
    void canSave()
    {
        QFETCH(QString, name);
        ProjectSheetController c(services(), nullptr, false, {});
        c.setName(name);
        QTEST(c.canSave(), "canSave");
    }

    // The sample becomes a project of the signed-in user with six pending
    // shots; the sheet asks to close and reports the project.
    void createFromSample()
    {
        Project *created = nullptr;
        ProjectSheetController c(services(), nullptr, false, [&](Project *p) { created = p; });
        QSignalSpy closing(&c, &ProjectSheetController::closeRequested);
        c.fillSample();
        c.setName(QStringLiteral("  示例 · 一杯咖啡的早晨\u3000"));
        c.setClient(QStringLiteral("   "));
        c.save();
        QVERIFY(created);
        QCOMPARE(closing.size(), 1);
        QVERIFY(!c.isSaving());
        QVERIFY(!m_store->hasChanges()); // one save wrote everything
        QCOMPARE(created->name(), QStringLiteral("示例 · 一杯咖啡的早晨"));
        QCOMPARE(created->client(), QString());
        QCOMPARE(created->ownerId(), kUser.toLower());
        QVERIFY(created->shootingDate().has_value());
        QCOMPARE(created->teamId(), std::nullopt);
        QCOMPARE(created->visibilityRawValue(), QStringLiteral("team"));
        const QList<Shot *> shots = created->orderedShots();
        QCOMPARE(shots.size(), 6);
        const QStringList numbers{"01", "02", "03", "04", "05", "06"};
        const QList<double> durations{3, 4, 2, 4, 5, 3};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(shots.at(i)->order(), i + 1);
            QCOMPARE(shots.at(i)->shotNumber(), numbers.at(i));
            QCOMPARE(shots.at(i)->durationSec(), durations.at(i));
            QCOMPARE(shots.at(i)->shootingTime(), QStringLiteral("日景"));
            QCOMPARE(shots.at(i)->status(), ShotStatus(ShotStatus::pending));
            QVERIFY(shots.at(i)->needsSync());
            QVERIFY(shots.at(i)->takes().isEmpty());
            QCOMPARE(shots.at(i)->takeNote(), std::nullopt);
        }
        QCOMPARE(shots.at(0)->dialogue(), QString()); // empty text, not none
        QCOMPARE(shots.at(1)->dialogue(), QStringLiteral("早上好"));
    }

    // Fields of a shot from an imported row.
    void shotFromRow()
    {
        using F = StoryboardTableImport::Field;
        StoryboardTableImport::Row row;
        row.values = {{F::number, QStringLiteral("7A")}, {F::content, QStringLiteral("雨")},
                      {F::time, QStringLiteral("  ")},  {F::scene, QStringLiteral(" 车站 ")},
                      {F::duration, QStringLiteral("1分30秒")}, {F::tags, QStringLiteral("夜，外；夜")}};
        std::unique_ptr<Shot> shot(projects::shotFromImportedRow(row, 3, QDateTime::currentDateTimeUtc()));
        QCOMPARE(shot->order(), 3);
        QCOMPARE(shot->shootingTime(), std::nullopt);          // blank time of day: none
        QCOMPARE(shot->shootingScene(), QStringLiteral("车站")); // trimmed
        QCOMPARE(shot->durationSec(), std::nullopt);           // unreadable duration: none
        QCOMPARE(shot->focalLength(), QString());              // empty text, not none
        QCOMPARE(shot->tags(), (QStringList{QStringLiteral("夜"), QStringLiteral("外")}));
        QVERIFY(shot->needsSync());
    }

    void createNeedsTheSameSignedInUser()
    {
        m_user.reset();
        ProjectSheetController c(services(), nullptr, false, {});
        c.setName(QStringLiteral("P"));
        c.save();
        QCOMPARE(c.saveError(), QStringLiteral("请先登录后再创建项目，当前填写的内容会保留。"));
        QVERIFY(!c.isSaving());
        QCOMPARE(m_store->fetch<Project>().size(), 0);
        QCOMPARE(c.name(), QStringLiteral("P"));
    }

    // A failed store save leaves no trace; the next press makes a project
    // with a new id.
    void failedCreateLeavesNoTrace()
    {
        refuseWrites("projects");
        Project *created = nullptr;
        ProjectSheetController c(services(), nullptr, false, [&](Project *p) { created = p; });
        QSignalSpy closing(&c, &ProjectSheetController::closeRequested);
        c.fillSample();
        c.save();
        QVERIFY(!created);
        QVERIFY(c.saveError().has_value());
        QVERIFY(c.saveError()->startsWith(QStringLiteral("本机保存失败，请重试：")));
        QVERIFY2(c.saveError()->contains(QStringLiteral("disk full")), qPrintable(*c.saveError()));
        QCOMPARE(closing.size(), 0);
        QCOMPARE(m_store->fetch<Project>().size(), 0);
        QCOMPARE(m_store->fetch<Shot>().size(), 0);
        QCOMPARE(c.importedRows().size(), 6); // the form keeps everything
        c.clearSaveError();
        allowWrites();
        c.save();
        QVERIFY(created);
        QCOMPARE(m_store->fetch<Project>(), QList<Project *>{created});
        QCOMPARE(m_store->fetch<Shot>().size(), 6);
        QVERIFY(!m_store->save());
        QSqlQuery q(QSqlDatabase::database(m_store->connectionName(), false));
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM projects")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }

    // A failed edit puts the project's previous values back; the form keeps
    // what was typed, and a later save of anything else stores none of it.
    void failedEditPutsValuesBack()
    {
        Project *p = project(QStringLiteral("旧名"), kUser);
        QVERIFY(!m_store->save());
        const QDateTime updated = p->updatedAt();
        refuseWrites("projects");
        ProjectSheetController c(services(), p, false, {});
        QCOMPARE(c.name(), QStringLiteral("旧名"));
        QCOMPARE(c.orientation(), ProjectOrientation(ProjectOrientation::portrait));
        c.setName(QStringLiteral("新名"));
        c.setOrientation(ProjectOrientation::cinema);
        c.save();
        QVERIFY(c.saveError().has_value());
        QCOMPARE(p->name(), QStringLiteral("旧名"));
        QCOMPARE(p->orientationRawValue(), QStringLiteral("portrait"));
        QCOMPARE(p->updatedAt(), updated);
        QVERIFY(!p->needsSync());
        QCOMPARE(c.name(), QStringLiteral("新名"));
        allowWrites();
        QVERIFY(!m_store->save());
        QSqlQuery q(QSqlDatabase::database(m_store->connectionName(), false));
        QVERIFY(q.exec(QStringLiteral("SELECT name, orientationRawValue FROM projects")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("旧名"));
        // Saved now: the edit with updatedAt and needsSync.
        c.clearSaveError();
        c.save();
        QCOMPARE(p->name(), QStringLiteral("新名"));
        QCOMPARE(p->orientation(), ProjectOrientation(ProjectOrientation::cinema));
        QVERIFY(p->needsSync());
        QVERIFY(p->updatedAt() > updated);
    }

    // The edit form writes the fields the user changed. Another member's
    // change of another field, pulled in while the sheet was open, stays:
    // the save wrote back every value the sheet had shown when it opened,
    // and the push then sent them to everyone.
    void editKeepsChangesPulledWhileOpen()
    {
        const QDateTime may(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
        const QDateTime june(QDate(2026, 6, 1), QTime(9, 0), Qt::UTC);
        Project *p = project(QStringLiteral("旧名"), kUser);
        p->setShootingDate(may);
        QVERIFY(!m_store->save());
        ProjectSheetController c(services(), p, false, {});
        p->setName(QStringLiteral("别人改的名")); // pulled meanwhile
        p->setType(ProjectType::mv);
        p->setShootingDate(june);
        c.setClient(QStringLiteral("新客户"));
        c.save();
        QVERIFY(!c.saveError());
        QCOMPARE(p->name(), QStringLiteral("别人改的名"));
        QCOMPARE(p->type(), ProjectType(ProjectType::mv));
        QCOMPARE(p->shootingDate(), std::optional(june));
        QCOMPARE(p->client(), QStringLiteral("新客户"));
        QVERIFY(p->needsSync());

        // What the user typed wins; a project without a date gets the
        // form's, as before.
        p->setShootingDate(std::nullopt);
        ProjectSheetController d(services(), p, false, {});
        p->setName(QStringLiteral("第三个名"));
        d.setName(QStringLiteral("我的名"));
        d.save();
        QCOMPARE(p->name(), QStringLiteral("我的名"));
        QCOMPARE(p->shootingDate(), std::optional(calendarday::storedFor(d.date().date())));
    }

    // Another member renamed the project (or changed its client) while the
    // sheet was open; spaces the user typed at an end of that field store
    // the same value as before, which is no change of theirs: the other
    // member's value stays.
    void editKeepsPulledTextWhenOnlySpacesWereTyped_data()
    {
        QTest::addColumn<bool>("name");
        QTest::addColumn<QString>("typed");
        QTest::newRow("name, a space after it") << true << QStringLiteral("旧名 ");
        QTest::newRow("name, spaces around it") << true << QStringLiteral("\u3000旧名\t");
        QTest::newRow("client, a space before it") << false << QStringLiteral(" 客户");
    }
    void editKeepsPulledTextWhenOnlySpacesWereTyped()
    {
        QFETCH(bool, name);
        QFETCH(QString, typed);
        Project *p = project(QStringLiteral("旧名"), kUser);
        ProjectSheetController c(services(), p, false, {});
        p->setName(QStringLiteral("别人改的名")); // pulled meanwhile
        p->setClient(QStringLiteral("别人的客户"));
        if (name)
            c.setName(typed);
        else
            c.setClient(typed);
        c.setType(ProjectType::mv);
        c.save();
        QVERIFY(!c.saveError());
        QCOMPARE(p->type(), ProjectType(ProjectType::mv));
        QCOMPARE(p->name(), QStringLiteral("别人改的名"));
        QCOMPARE(p->client(), QStringLiteral("别人的客户"));
    }

    // A project without a date when the sheet opened, dated by another
    // member meanwhile: a save that leaves the form's date alone keeps that
    // date (it was replaced by the moment the sheet opened); a date the user
    // picked wins.
    void editOfUndatedProjectKeepsDatePulledWhileOpen_data()
    {
        QTest::addColumn<bool>("picked");
        QTest::newRow("date left alone") << false;
        QTest::newRow("date picked") << true;
    }

    void editOfUndatedProjectKeepsDatePulledWhileOpen()
    {
        QFETCH(bool, picked);
        const QDateTime theirs(QDate(2027, 1, 8), QTime(0, 0), Qt::UTC);
        const QDateTime mine(QDate(2026, 12, 30), QTime(0, 0), Qt::UTC);
        Project *p = project(QStringLiteral("无日期"), kUser);
        QVERIFY(!p->shootingDate());
        ProjectSheetController c(services(), p, false, {});
        p->setShootingDate(theirs); // pulled meanwhile
        if (picked)
            c.setDate(mine);
        c.setClient(QStringLiteral("新客户"));
        c.save();
        QVERIFY(!c.saveError());
        QCOMPARE(p->client(), QStringLiteral("新客户"));
        QCOMPARE(p->shootingDate(), std::optional(picked ? mine : theirs));
    }

    // A new project is dated with the day the field shows, stored as the
    // start of that day (as a date picked in the field is), whatever the
    // hour it was made at: every member sees that day, in any zone.
    void newProjectKeepsItsDayInEveryZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QTime>("at"); // none: the date the sheet opened with
        QTest::newRow("Shanghai, evening") << QByteArray("Asia/Shanghai") << QTime(20, 36, 43, 120);
        QTest::newRow("Los Angeles, at night") << QByteArray("America/Los_Angeles") << QTime(21, 40, 5);
        QTest::newRow("Auckland, morning") << QByteArray("Pacific/Auckland") << QTime(7, 5, 12);
        QTest::newRow("as the sheet opened") << QByteArray("America/Los_Angeles") << QTime();
    }
    void newProjectKeepsItsDayInEveryZone()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QTime, at);
        ZoneHere here(zone);
        Project *created = nullptr;
        ProjectSheetController c(services(), nullptr, false, [&](Project *p) { created = p; });
        c.setName(QStringLiteral("新片"));
        if (at.isValid())
            c.setDate(QDateTime(QDate(2026, 12, 18), at)); // "今天" in the field at that hour
        const QDate day = c.date().toLocalTime().date();
        c.save();
        QVERIFY(created && created->shootingDate());
        const QDateTime stored = *created->shootingDate();
        QCOMPARE(stored, QDateTime(day, QTime(0, 0)).toUTC());
        for (const char *elsewhere : {"Asia/Shanghai", "America/Los_Angeles", "Pacific/Auckland", "Pacific/Honolulu",
                                      "Europe/London"}) {
            ZoneHere::set(elsewhere);
            QCOMPARE(calendarday::dateOf(stored), day);
            QCOMPARE(shootingDateText(stored), QStringLiteral("%1 年 %2 月 %3 日").arg(day.year()).arg(day.month()).arg(day.day()));
        }
    }

    // A project dated 18 March in Shanghai: the edit sheet opened in Los
    // Angeles shows the 18th (the day began there on the evening of the
    // 17th); saving other changes leaves the date as it was, and a day
    // picked there reads as that day back in Shanghai.
    void editShowsTheProjectsDayInEveryZone()
    {
        Project *p = project(QStringLiteral("跨时区"), kUser);
        const QDateTime shanghai(QDate(2026, 3, 18), QTime(0, 0), QTimeZone("Asia/Shanghai"));
        p->setShootingDate(shanghai.toUTC());
        QVERIFY(!m_store->save());
        ZoneHere here("America/Los_Angeles");
        {
            ProjectSheetController c(services(), p, false, {});
            QCOMPARE(c.date(), QDateTime(QDate(2026, 3, 18), QTime(0, 0)));
            c.setClient(QStringLiteral("新客户"));
            c.save();
            QVERIFY(!c.saveError());
            QCOMPARE(p->client(), QStringLiteral("新客户"));
            QCOMPARE(p->shootingDate(), std::optional(shanghai.toUTC()));
            QCOMPARE(shootingDateText(p->shootingDate()), QStringLiteral("2026 年 3 月 18 日"));
        }
        ProjectSheetController c(services(), p, false, {});
        c.setDate(QDate(2026, 3, 20).startOfDay());
        c.save();
        QVERIFY(!c.saveError());
        ZoneHere::set("Asia/Shanghai");
        QCOMPARE(shootingDateText(p->shootingDate()), QStringLiteral("2026 年 3 月 20 日"));
        ProjectSheetController there(services(), p, false, {});
        QCOMPARE(there.date(), QDateTime(QDate(2026, 3, 20), QTime(0, 0)));
    }

    void editFormFromProject()
    {
        Project *p = project(QStringLiteral("P"), kUser);
        p->setOrientationRawValue(QStringLiteral("ultraWide"));
        const QDateTime opened = QDateTime::currentDateTime();
        ProjectSheetController c(services(), p, false, {});
        QCOMPARE(c.form(), ProjectSheetController::Form::Edit);
        QCOMPARE(c.title(), QStringLiteral("编辑项目"));
        QCOMPARE(c.primaryLabel(), QStringLiteral("保存"));
        QVERIFY(c.showsTabBar());
        QCOMPARE(c.orientation(), ProjectOrientation(ProjectOrientation::landscape)); // an unknown text
        QVERIFY(qAbs(c.date().secsTo(opened)) < 5);                                   // no date: when opened
        QVERIFY(!c.showsPermissionContent());
        c.setTab(ProjectSheetController::EditTab::Visibility);
        QVERIFY(c.showsPermissionContent());
        ProjectSheetController perm(services(), p, true, {});
        QCOMPARE(perm.form(), ProjectSheetController::Form::Permission);
        QCOMPARE(perm.primaryLabel(), QStringLiteral("完成"));
        QVERIFY(!perm.showsTabBar());
        QVERIFY(perm.showsPermissionContent());
    }

    void rights_data()
    {
        QTest::addColumn<QString>("owner");        // "me", "other"
        QTest::addColumn<QString>("membership");   // "", "admin", "editor"
        QTest::addColumn<QString>("remote");       // "", "admin", "editor"
        QTest::addColumn<QString>("teamRole");     // "", "owner", "admin", "member", "Admin"
        QTest::addColumn<bool>("manage");
        QTest::addColumn<bool>("visibility");
        QTest::addColumn<int>("assignable");
        QTest::newRow("owner") << "me" << "" << "" << "member" << true << true << 4;
        QTest::newRow("project admin by membership") << "other" << "admin" << "" << "member" << true << true << 3;
        QTest::newRow("backend says admin") << "other" << "editor" << "admin" << "member" << true << true << 3;
        QTest::newRow("backend overrides the local admin") << "other" << "admin" << "editor" << "" << false << false << 3;
        QTest::newRow("team owner") << "other" << "" << "" << "owner" << false << true << 3;
        QTest::newRow("team admin") << "other" << "" << "" << "admin" << false << true << 3;
        QTest::newRow("team member") << "other" << "editor" << "" << "member" << false << false << 3;
        QTest::newRow("role in capitals is a member") << "other" << "" << "" << "Admin" << false << false << 3;
        QTest::newRow("team not local") << "other" << "" << "" << "" << false << false << 3;
    }
    void rights()
    {
        QFETCH(QString, owner);
        QFETCH(QString, membership);
        QFETCH(QString, remote);
        QFETCH(QString, teamRole);
        Team *t = teamRole.isEmpty() ? nullptr : team(teamRole);
        const QString teamId = t ? foundation::text::uuidText(t->remoteId()) : QStringLiteral("99999999-9999-4999-8999-999999999999");
        Project *p = project(QStringLiteral("P"), owner == QLatin1String("me") ? kUser.toLower() : kOther, teamId);
        if (!membership.isEmpty()) {
            auto *m = new Membership(QUuid::createUuid(), kUser.toLower(), QStringLiteral("Me"), std::nullopt,
                                     RoleTag::other, std::nullopt, PermissionLevel::fromServerValue(membership),
                                     QDateTime::currentDateTimeUtc());
            m->setProject(p);
            m_store->insert(m);
        }
        if (!remote.isEmpty())
            m_remotePermission = PermissionLevel::fromServerValue(remote);
        ProjectSheetController c(services(), p, true, {});
        if (!remote.isEmpty())
            QTRY_VERIFY(c.syncedPermission().has_value());
        QTEST(c.canManageAccess(), "manage");
        QTEST(c.canChangeVisibility(), "visibility");
        QTEST(int(c.assignablePermissions().size()), "assignable");
        QCOMPARE(c.teamName().has_value(), t != nullptr);
        // The create form may do everything.
        ProjectSheetController create(services(), nullptr, false, {});
        QVERIFY(create.canManageAccess());
        QCOMPARE(create.assignablePermissions().size(), 4);
    }

    // The rights follow the user's own level while the sheet is open: when
    // the store brings another level of theirs (another manager promoted or
    // demoted them), the backend is asked again. The sheet kept the answer
    // it opened with: a promoted admin got no visibility chooser, and a
    // demoted one kept it.
    void rightsFollowOwnLevelWhileOpen()
    {
        Team *t = team(QStringLiteral("member"));
        Project *p = project(QStringLiteral("P"), kOther, foundation::text::uuidText(t->remoteId()));
        auto *mine = new Membership(QUuid::createUuid(), kUser.toLower(), QStringLiteral("Me"), std::nullopt,
                                    RoleTag::other, std::nullopt, PermissionLevel::canEdit,
                                    QDateTime::currentDateTimeUtc());
        mine->setProject(p);
        m_store->insert(mine);
        m_remotePermission = PermissionLevel::canEdit;
        ProjectSheetController c(services(), p, true, {});
        QTRY_VERIFY(c.syncedPermission().has_value());
        QVERIFY(!c.canChangeVisibility());
        for (const PermissionLevel level : {PermissionLevel::projectAdmin, PermissionLevel::canEdit}) {
            m_remotePermission = level;
            mine->setPermission(level); // the pull that brings the change
            QTRY_COMPARE(c.syncedPermission(), std::optional<PermissionLevel>(level));
            QCOMPARE(c.canChangeVisibility(), level == PermissionLevel::projectAdmin);
        }
    }

    void visibilityRule_data()
    {
        QTest::addColumn<QString>("teamId"); // "team", "none", "bad"
        QTest::addColumn<bool>("switchBack");
        QTest::addColumn<bool>("applies");
        QTest::newRow("team project, changed") << "team" << false << true;
        QTest::newRow("changed and switched back") << "team" << true << false;
        QTest::newRow("personal project") << "none" << false << false;
        QTest::newRow("team id is not a UUID") << "bad" << false << false;
    }
    // "完成" of the permission form: one visibility call when the rule
    // applies, else none; nothing saved, nothing created, the sheet closes.
    // Against no backend the call fails: the values come back and the user
    // is told once.
    void visibilityRule()
    {
        QFETCH(QString, teamId);
        QFETCH(bool, switchBack);
        Team *t = team(QStringLiteral("owner"));
        std::optional<QString> id;
        if (teamId == QLatin1String("team"))
            id = foundation::text::uuidText(t->remoteId());
        else if (teamId == QLatin1String("bad"))
            id = QStringLiteral("crew-7");
        Project *p = project(QStringLiteral("P"), kUser, id);
        QVERIFY(!m_store->save());
        bool created = false;
        ProjectSheetController c(services(), p, true, [&](Project *) { created = true; });
        QSignalSpy closing(&c, &ProjectSheetController::closeRequested);
        c.setVisibility(ProjectVisibility::restricted);
        if (switchBack)
            c.setVisibility(ProjectVisibility::team);
        QFETCH(bool, applies);
        QCOMPARE(c.visibilityChangeTeam().has_value(), applies);
        c.save();
        QCOMPARE(closing.size(), 1);
        QVERIFY(!created);
        if (applies) {
            // Written at once, put back when the backend cannot be reached.
            QTRY_COMPARE_WITH_TIMEOUT(m_notes, QStringList{QStringLiteral("可见性修改失败")}, 15000);
            QCOMPARE(p->visibilityRawValue(), QStringLiteral("team"));
            QCOMPARE(p->teamId(), id);
            QCOMPARE(p->visibilityLocalEditAt(), std::nullopt);
            QCOMPARE(p->teamLocalEditAt(), std::nullopt);
            QVERIFY(!m_store->hasChanges());
        } else {
            QTest::qWait(0);
            QVERIFY(m_notes.isEmpty());
            QCOMPARE(p->visibilityRawValue(), QStringLiteral("team"));
        }
    }

    // The join: which accept runs for which text, and what the sheet shows.
    // The chooser follows the project while the user has not picked: a
    // visibility another manager set meanwhile is not put back by "完成"
    // (or "保存"). A pick of the user's stays what is applied.
    void visibilityFollowsTheProjectUntilPicked()
    {
        Team *t = team(QStringLiteral("owner"));
        Project *p = project(QStringLiteral("P"), kUser, foundation::text::uuidText(t->remoteId()));
        ProjectSheetController c(services(), p, true, {});
        p->setVisibilityRawValue(QStringLiteral("private")); // pulled in
        QCOMPARE(c.visibility(), ProjectVisibility(ProjectVisibility::restricted));
        QVERIFY(!c.visibilityChangeTeam());

        p->setVisibilityRawValue(QStringLiteral("team"));
        ProjectSheetController d(services(), p, true, {});
        d.setVisibility(ProjectVisibility::restricted);
        p->setVisibilityRawValue(QStringLiteral("private"));
        p->setVisibilityRawValue(QStringLiteral("team"));
        QCOMPARE(d.visibility(), ProjectVisibility(ProjectVisibility::restricted));
        QVERIFY(d.visibilityChangeTeam());
    }

    void join_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("projectOk");
        QTest::addColumn<bool>("teamOk");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("feedback");
        QTest::addColumn<QString>("joined"); // "", "project", "team"
        const QString t = QStringLiteral("AbCdEf1234567890");
        QTest::newRow("project link") << "加入 https://web.example/invite/AbCdEf123456。" << true << true
                                      << QStringList{"project:AbCdEf123456"} << "项目已加入" << "project";
        QTest::newRow("team link") << "https://web.example/team-invite/" + t << true << true
                                   << QStringList{"team:" + t} << "已加入团队" << "team";
        QTest::newRow("revoked project link: no team try") << "https://web.example/invite/" + t << false << true
                                                           << QStringList{"project:" + t}
                                                           << "加入失败：链接无效或已过期" << "";
        QTest::newRow("bare token: project, then team") << t << false << true
                                                        << QStringList{"project:" + t, "team:" + t} << "已加入团队"
                                                        << "team";
        QTest::newRow("bare token that is nobody's") << t << false << false
                                                     << QStringList{"project:" + t, "team:" + t}
                                                     << "加入失败：链接无效或已过期" << "";
        QTest::newRow("11 characters: nothing sent") << "abcdefghijk" << true << true << QStringList{}
                                                     << "没有识别到有效的分享链接" << "";
        QTest::newRow("the site alone: nothing sent") << "https://web.example/" << true << true << QStringList{}
                                                      << "没有识别到有效的分享链接" << "";
    }
    void join()
    {
        QFETCH(QString, text);
        QFETCH(bool, projectOk);
        QFETCH(bool, teamOk);
        QStringList calls;
        int closed = 0;
        QString joined;
        JoinProjectController::Callbacks cb;
        cb.onClose = [&] { ++closed; };
        cb.onJoined = [&] { joined = QStringLiteral("project"); };
        cb.onJoinedTeam = [&](const QString &id) {
            QCOMPARE(id, QStringLiteral("CCCCCCCC-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));
            joined = QStringLiteral("team");
        };
        cb.acceptProject = [&](cloudsync::SyncContext, QString token) {
            calls << QStringLiteral("project:") + token;
            return projectOk ? acceptOk(token) : acceptFails(token);
        };
        cb.acceptTeam = [&](cloudsync::SyncContext, QString token) {
            calls << QStringLiteral("team:") + token;
            return teamOk ? acceptOk(token) : acceptFails(token);
        };
        JoinProjectController c(cloudsync::SyncContext(m_store.get()), QString(), cb);
        c.setLinkText(text);
        QVERIFY(c.canJoin());
        c.join();
        QFETCH(QString, feedback);
        QTRY_COMPARE(c.feedback().value_or(QString()), feedback);
        QTEST(calls, "calls");
        QTEST(joined, "joined");
        QCOMPARE(c.feedbackError(), joined.isEmpty());
        if (!joined.isEmpty()) {
            QVERIFY(c.isWorking()); // stays busy until it closes
            QTRY_COMPARE(closed, 1);
        } else {
            QVERIFY(!c.isWorking());
            QCOMPARE(c.linkText(), text); // kept for another try
            QCOMPARE(closed, 0);
        }
    }

    void joinFieldRules()
    {
        JoinProjectController c(cloudsync::SyncContext(m_store.get()), QStringLiteral("https://korvana.cn/invite/x"), {});
        QCOMPARE(c.linkText(), QStringLiteral("https://korvana.cn/invite/x"));
        c.setLinkText(QStringLiteral("   "));
        QVERIFY(!c.canJoin());
        QVERIFY(c.canClear());
        c.join(); // white space only: nothing, no message
        QVERIFY(!c.feedback());
        c.setLinkText(QStringLiteral("abc"));
        c.join();
        QVERIFY(c.feedback() && c.feedbackError());
        c.paste(std::nullopt); // no text on the clipboard: nothing changes
        QCOMPARE(c.linkText(), QStringLiteral("abc"));
        QVERIFY(c.feedback());
        c.paste(QStringLiteral(" link \n"));
        QCOMPARE(c.linkText(), QStringLiteral(" link \n")); // exactly as read
        QVERIFY(!c.feedback());
        c.clear();
        QCOMPARE(c.linkText(), QString());
        QVERIFY(!c.canClear());
    }

    // A join that ends after its sheet was closed still reports the join,
    // but never asks to close the sheet shown by then.
    void joinOutlivesItsSheet()
    {
        int closed = 0, joined = 0;
        JoinProjectController::Callbacks cb;
        cb.onClose = [&] { ++closed; };
        cb.onJoined = [&] { ++joined; };
        cb.acceptProject = [](cloudsync::SyncContext, QString) -> QCoro::Task<QUuid> {
            co_await foundation::sleepFor(std::chrono::milliseconds(50), foundation::CancellationToken());
            co_return QUuid::createUuid();
        };
        auto *c = new JoinProjectController(cloudsync::SyncContext(m_store.get()), QString(), cb);
        c->setLinkText(QStringLiteral("https://korvana.cn/invite/0123456789abcdef"));
        c->join();
        delete c; // the sheet closed
        QTRY_COMPARE(joined, 1);
        QTest::qWait(JoinProjectController::closeDelayMs + 200);
        QCOMPARE(closed, 0);
    }

    // A move that fails (nobody signed in here) shows its text, keeps the
    // choice and leaves the project personal.
    void refusedMove()
    {
        Team *a = team(QStringLiteral("owner"));
        Team *b = team(QStringLiteral("member"));
        Project *p = project(QStringLiteral("P"), kUser);
        QVERIFY(!m_store->save());
        Team *moved = nullptr;
        TeamTransferController::Callbacks cb;
        cb.onTransferred = [&](Team *t) { moved = t; };
        TeamTransferController c(cloudsync::SyncContext(m_store.get(), m_client.get(), &m_status), p, {a, b}, cb);
        QVERIFY(!c.selectedTeam()); // nothing chosen at first
        QVERIFY(!c.canConfirm());
        c.confirm();
        QVERIFY(!c.isMoving());
        c.select(b);
        QCOMPARE(c.selectedTeam(), b);
        c.confirm();
        QTRY_VERIFY_WITH_TIMEOUT(!c.isMoving(), 15000);
        QCOMPARE(c.errorMessage(), QStringLiteral("暂时无法转换，请检查网络后重试。"));
        {
            // Shown while the interface language changes: worded anew.
            testsupport::InterfaceLanguage english(QStringLiteral("en"));
            QCOMPARE(c.errorMessage(),
                     QStringLiteral("The project cannot be moved right now. Check your connection and try again."));
        }
        QVERIFY(!moved);
        QVERIFY(!p->isTeamProject());
        QCOMPARE(c.selectedTeam(), b);
        c.select(a);
        QVERIFY(!c.errorMessage());
        QCOMPARE(TeamTransferController::teamDetail(a), QStringLiteral("0 个成员 · 默认可编辑"));
    }
};

QTEST_GUILESS_MAIN(TestProjectSheet)
#include "tst_projectsheet.moc"
