// The store file over versions, and the deletions the backend has not
// confirmed yet: the upgrade of an older file in one transaction, the refusal
// of a newer one (left byte for byte as it was), and pending deletions that
// are saved together with the rest. Over a small model of this test, so that
// only the store library is linked.

#include "store/PersistentModel.h"
#include "store/Store.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace store;

namespace {

// An item of the store; version 1 has a name, version 2 adds a note.
template <int Version>
class Item : public PersistentModel
{
public:
    // The empty default lets createForLoad build a blank item, which loadColumns then fills.
    explicit Item(const QString &name = {}) : m_name(name) {}

    // Each Version gets its own entity, but both name the table "items", so Item<2> can read rows
    // that were written through Item<1>. The schemas keep the address of this object, so it has to
    // be a static and not a temporary.
    static const StoreEntity &staticEntity()
    {
        static const StoreEntity e = [] {
            StoreEntity x{"Item", "items", {{"name", "TEXT"}}};
            // Appended after the name, so the note is column 1. columnValue and loadColumns both
            // depend on this order.
            if (Version >= 2)
                x.columns.append(StoreColumn{"note", "TEXT"});
            x.createForLoad = [] () -> PersistentModel * { return new Item; };
            return x;
        }();
        return e;
    }
    const StoreEntity &entity() const override { return staticEntity(); }

    QString name() const { return m_name; }
    QString note() const { return m_note; }

protected:
    // The index is a position in the entity's column list: 0 is the name, 1 the note. Version 1
    // declares column 0 alone.
    QVariant columnValue(int c) const override { return c == 0 ? m_name : m_note; }
    // Field 0 of the query is not a declared column, so declared column n is read from field n +
    // 1: the name from 1, the note from 2.
    void loadColumns(const QSqlQuery &q) override
    {
        m_name = q.value(1).toString();
        // A version 1 entity declares no note column, so its items leave m_note empty.
        if (Version >= 2)
            m_note = q.value(2).toString();
    }

private:
    QString m_name;
    QString m_note;
};

// A table that only version 3 has.
class Tag : public PersistentModel
{
public:
    explicit Tag(const QString &label = {}) : m_label(label) {}
    static const StoreEntity &staticEntity()
    {
        // Filled by position, so the two values before the creator have to be given here. Item
        // sets the creator by its member name instead.
        static const StoreEntity e{"Tag", "tags", {{"label", "TEXT"}}, -1, nullptr,
                                   [] () -> PersistentModel * { return new Tag; }};
        return e;
    }
    const StoreEntity &entity() const override { return staticEntity(); }
    QString label() const { return m_label; }

protected:
    // The index can be ignored because the entity declares a single column.
    QVariant columnValue(int) const override { return m_label; }
    void loadColumns(const QSqlQuery &q) override { m_label = q.value(1).toString(); }

private:
    QString m_label;
};

// The oldest layout: the items table without a note, and no upgrade steps.
const StoreSchema &schemaV1()
{
    static const StoreSchema s{QStringLiteral("1.0.0"), {&Item<1>::staticEntity()}};
    return s;
}

QList<StoreUpgradeStep> stepsUpTo3()
{
    return {
        {QStringLiteral("1.0.0"), QStringLiteral("1.1.0"),
         {QStringLiteral("ALTER TABLE items ADD COLUMN note TEXT"),
          QStringLiteral("UPDATE items SET note = 'from ' || name")}},
        {QStringLiteral("1.1.0"), QStringLiteral("2.0.0"), {}}, // adds the table "tags"
    };
}

// The third layout carries the version string 2.0.0, and that string is what the tests expect in
// store_meta and in error messages.
const StoreSchema &schemaV3()
{
    static const StoreSchema s{QStringLiteral("2.0.0"), {&Item<2>::staticEntity(), &Tag::staticEntity()}, stepsUpTo3()};
    return s;
}

// A file that cannot be opened gives an empty array, the same as an empty file, which is why the
// refusal test first checks that its earlier read was not empty.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists the files beside the store by name, so that two calls can be compared to show whether
// anything was added or removed there.
QStringList folderEntries(const QString &path)
{
    return QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files, QDir::Name);
}

// Reads one value over a connection of its own, so it sees what is committed in the file and not
// what a Store holds in memory. If opening or the query fails, the result is an invalid QVariant,
// which toString turns into an empty string and toInt into 0.
QVariant scalar(const QString &path, const QString &sql)
{
    const QString name = QStringLiteral("raw-scalar");
    QVariant out;
    {
        // The handle and the query live in this inner block because Qt wants no user of a
        // connection left when removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Without this option SQLite would create a missing file, and a check could alter what it
        // is checking.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                out = q.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// The time is fixed so that records built from the same arguments are equal. Its milliseconds
// matter: the round trip test would fail if the store kept whole seconds only.
PendingDeletion deletion(const QString &kind, const QString &id, const QString &scope = {})
{
    PendingDeletion d;
    d.kind = kind;
    d.remoteId = id;
    d.scopeId = scope;
    d.requestedAt = QDateTime::fromString(QStringLiteral("2026-05-01T08:00:00.123Z"), Qt::ISODateWithMs);
    return d;
}

} // namespace

// The tests share the temporary folder and the counter, but each works on store files of its own,
// so none depends on what another left behind.
class TestStoreFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_n = 0;

    // Gives f1/store.sqlite, then f2/store.sqlite and so on. Only the path is built here; creating
    // the folder is left to Store::open. One folder per store keeps folderEntries free of other
    // tests' files.
    QString freshPath() { return m_dir.filePath(QStringLiteral("f%1/store.sqlite").arg(++m_n)); }

    // A version 1 file with two items.
    QString writeV1File()
    {
        const QString path = freshPath();
        Store s;
        // Store::open and save return an error, if there is one, so a true result means failure.
        // Here failure becomes an empty path, which callers must check before going on.
        if (s.open(path, schemaV1()))
            return {};
        s.insert(new Item<1>(QStringLiteral("a")));
        s.insert(new Item<1>(QStringLiteral("b")));
        return s.save() ? QString() : path;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void versionsCompareByNumber_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("minor") << "1.0.0" << "1.1.0" << -1;
        // Compared as text, "1.10.0" would come before "1.9.9"; as numbers, 10 is greater than 9.
        QTest::newRow("two digits") << "1.10.0" << "1.9.9" << 1;
        QTest::newRow("missing part is zero") << "1.1" << "1.1.0" << 0;
        // Missing parts count as zero, so this is 10.0.0 against 2.5.0, and the first part
        // decides.
        QTest::newRow("major") << "10" << "2.5" << 1;
        QTest::newRow("equal") << "1.1.0" << "1.1.0" << 0;
    }
    void versionsCompareByNumber()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(compareStoreVersions(a, b), expected);
        // Swapping the arguments must flip the sign, so each row checks both directions.
        QCOMPARE(compareStoreVersions(b, a), -expected);
    }

    void olderFileIsUpgradedInPlaceKeepingEveryRow()
    {
        const QString path = writeV1File();
        QVERIFY(!path.isEmpty());
        {
            Store s;
            const auto err = s.open(path, schemaV3());
            // The message is read only if there is an error, since an empty result has none to
            // point to.
            QVERIFY2(!err, err ? qPrintable(err->message) : "");
            const auto items = s.fetch<Item<2>>();
            QCOMPARE(items.size(), 2);
            QCOMPARE(items.at(0)->name(), QStringLiteral("a"));
            QCOMPARE(items.at(0)->note(), QStringLiteral("from a")); // the step's statements ran
            QCOMPARE(items.at(1)->note(), QStringLiteral("from b"));
            // The table of the newest version exists and takes rows.
            s.insert(new Tag(QStringLiteral("t")));
            s.addPendingDeletion(deletion(QStringLiteral("project"), QStringLiteral("ab")));
            QVERIFY(!s.save());
        }
        // The store above has gone out of scope, so this reads the version as it stands in the
        // closed file.
        QCOMPARE(scalar(path, QStringLiteral("SELECT value FROM store_meta WHERE key = 'schema_version'")).toString(),
                 QStringLiteral("2.0.0"));
        Store again;
        // The file is now at 2.0.0, so no step may run again; a second ALTER TABLE would fail
        // because the note column exists.
        QVERIFY(!again.open(path, schemaV3()));
        QCOMPARE(again.fetch<Item<2>>().size(), 2);
        QCOMPARE(again.fetch<Tag>().size(), 1);
        QCOMPARE(again.pendingDeletions().size(), 1);
    }

    void failedUpgradeKeepsTheOldFile()
    {
        const QString path = writeV1File();
        QVERIFY(!path.isEmpty());
        const QByteArray before = fileBytes(path);
        // The second statement fails: nothing of the first may remain.
        QList<StoreUpgradeStep> steps = stepsUpTo3();
        // Placed at the end of the first step, after the ALTER TABLE and the UPDATE have run, so
        // there is real work to roll back when it fails.
        steps[0].statements.append(QStringLiteral("UPDATE no_such_table SET x = 1"));
        const StoreSchema broken{QStringLiteral("2.0.0"), {&Item<2>::staticEntity(), &Tag::staticEntity()}, steps};
        {
            Store s;
            const auto err = s.open(path, broken);
            QVERIFY(err);
            QVERIFY2(err->message.contains(QStringLiteral("1.0.0")), qPrintable(err->message));
            QVERIFY(!s.isOpen());
        }
        QCOMPARE(fileBytes(path), before);
        // Besides having the same bytes, the file must still open under its old schema with both
        // rows.
        Store old;
        QVERIFY(!old.open(path, schemaV1()));
        QCOMPARE(old.fetch<Item<1>>().size(), 2);
    }

    void upgradeThatForgetsAColumnIsRefused()
    {
        const QString path = writeV1File();
        // The step leads to the right version but has no statements, so the items table still
        // lacks the note that Item<2> declares. The versions alone would look fine; only a check
        // of the actual columns finds this.
        const StoreSchema forgetful{QStringLiteral("1.1.0"), {&Item<2>::staticEntity()},
                                    {{QStringLiteral("1.0.0"), QStringLiteral("1.1.0"), {}}}};
        Store s;
        const auto err = s.open(path, forgetful);
        QVERIFY(err);
        QVERIFY2(err->message.contains(QStringLiteral("note")), qPrintable(err->message));
        // The version must not have moved on either, or the next open would take the file for an
        // upgraded one.
        QCOMPARE(scalar(path, QStringLiteral("SELECT value FROM store_meta WHERE key = 'schema_version'")).toString(),
                 QStringLiteral("1.0.0"));
    }

    void unreadableVersionsAreRefusedAndLeftUntouched_data()
    {
        QTest::addColumn<QString>("fileVersion");
        QTest::addColumn<QString>("expectedWord");
        QTest::newRow("newer") << "2.1.0" << "newer";
        // Also shows that the refusal compares numbers, since as text "10.0.0" would sort before
        // "2.0.0".
        QTest::newRow("much newer") << "10.0.0" << "newer";
        // The first step starts at 1.0.0, so no step leads away from 0.9.0.
        QTest::newRow("older without a way up") << "0.9.0" << "cannot be upgraded";
    }
    void unreadableVersionsAreRefusedAndLeftUntouched()
    {
        QFETCH(QString, fileVersion);
        QFETCH(QString, expectedWord);
        const QString path = freshPath();
        {
            // The file is created normally under a schema that has the row's version as its own,
            // so only the version sets it apart.
            const StoreSchema other{fileVersion, {&Item<2>::staticEntity()}};
            Store s;
            QVERIFY(!s.open(path, other));
            s.insert(new Item<2>(QStringLiteral("kept")));
            s.addPendingDeletion(deletion(QStringLiteral("shot"), QStringLiteral("CD")));
            QVERIFY(!s.save());
        }
        const QByteArray before = fileBytes(path);
        const QStringList filesBefore = folderEntries(path);
        QVERIFY(!before.isEmpty());

        Store s;
        const auto err = s.open(path, schemaV3());
        QVERIFY(err);
        // The message has to give the reason, the version of the file and the version this schema
        // supports.
        QVERIFY2(err->message.contains(expectedWord), qPrintable(err->message));
        QVERIFY2(err->message.contains(fileVersion), qPrintable(err->message));
        QVERIFY2(err->message.contains(QStringLiteral("2.0.0")), qPrintable(err->message));
        QVERIFY(!s.isOpen());
        // After a refused open the store can still be asked, and answers with empty lists.
        QVERIFY(s.fetch<Item<2>>().isEmpty());
        QVERIFY(s.pendingDeletions().isEmpty());
        QCOMPARE(fileBytes(path), before);
        // No extra file, such as a journal or a copy, may be left beside the store.
        QCOMPARE(folderEntries(path), filesBefore);
    }

    void pendingDeletionRecords()
    {
        Store s;
        QVERIFY(!s.open(freshPath(), schemaV1()));
        // The counts below are running totals: two additions make 2, the replacement 3, two
        // attempts 5 and the removal 6. Calls that change nothing must not emit the signal.
        QSignalSpy changed(&s, &Store::pendingDeletionsChanged);

        s.addPendingDeletion(deletion(QStringLiteral("project"), QStringLiteral("6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8")));
        s.addPendingDeletion(deletion(QStringLiteral("shot"), QStringLiteral("AAAA0000-0000-4000-8000-000000000001"),
                                      QStringLiteral("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8")));
        QCOMPARE(changed.size(), 2);
        QVERIFY(s.hasChanges());
        // Kept in canonical upper case; looked up ignoring case; kinds apart.
        QCOMPARE(s.pendingDeletions(QStringLiteral("project")).at(0).remoteId,
                 QStringLiteral("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8"));
        QVERIFY(s.hasPendingDeletion(QStringLiteral("project"), QStringLiteral("6f1c2a3b-4d5e-4f60-8172-93A4B5C6D7E8")));
        // The id matches the project's record, but the kind does not, and both are needed for a
        // match.
        QVERIFY(!s.hasPendingDeletion(QStringLiteral("shot"), QStringLiteral("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8")));
        QCOMPARE(s.pendingDeletions().size(), 2);
        QCOMPARE(s.pendingDeletions(QStringLiteral("shot")).size(), 1);
        QCOMPARE(s.pendingDeletions(QStringLiteral("shootDay")).size(), 0);

        // The same kind and id (in other letter case) replaces the record.
        PendingDeletion again = deletion(QStringLiteral("project"), QStringLiteral("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8"),
                                         QStringLiteral("scope"));
        s.addPendingDeletion(again);
        QCOMPARE(s.pendingDeletions(QStringLiteral("project")).size(), 1);
        QCOMPARE(s.pendingDeletions(QStringLiteral("project")).at(0).scopeId, QStringLiteral("scope"));
        QCOMPARE(s.pendingDeletions().at(0).kind, QStringLiteral("project")); // keeps its place
        QCOMPARE(changed.size(), 3);
        s.addPendingDeletion(again); // equal: nothing happens
        QCOMPARE(changed.size(), 3);

        s.notePendingDeletionAttempt(QStringLiteral("project"), QStringLiteral("6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8"),
                                     QStringLiteral("offline"));
        // A second attempt on the same record adds to the count and replaces the error text, so 2
        // attempts remain with "timed out".
        s.notePendingDeletionAttempt(QStringLiteral("project"), QStringLiteral("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8"),
                                     QStringLiteral("timed out"));
        QCOMPARE(s.pendingDeletions(QStringLiteral("project")).at(0).attempts, 2);
        QCOMPARE(s.pendingDeletions(QStringLiteral("project")).at(0).lastError, QStringLiteral("timed out"));
        QCOMPARE(changed.size(), 5);
        s.notePendingDeletionAttempt(QStringLiteral("project"), QStringLiteral("FFFF"), QStringLiteral("x")); // none
        QCOMPARE(changed.size(), 5);

        s.removePendingDeletion(QStringLiteral("project"), QStringLiteral("6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8"));
        QVERIFY(!s.hasPendingDeletion(QStringLiteral("project"), QStringLiteral("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8")));
        QCOMPARE(changed.size(), 6);
        s.removePendingDeletion(QStringLiteral("project"), QStringLiteral("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8"));
        QCOMPARE(changed.size(), 6);
    }

    void pendingDeletionsAreSavedWithTheRest()
    {
        const QString path = freshPath();
        // The id is in lower case and the texts include non-ASCII characters, so the round trip
        // also covers the change of case and the text encoding.
        PendingDeletion d = deletion(QStringLiteral("shot"), QStringLiteral("aaaa0000-0000-4000-8000-000000000001"),
                                     QStringLiteral("6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8"));
        d.payload = QStringLiteral("{\"note\":\"日景\"}");
        {
            Store s;
            QVERIFY(!s.open(path, schemaV1()));
            s.addPendingDeletion(d);
            s.notePendingDeletionAttempt(d.kind, d.remoteId, QStringLiteral("下线了"));
            QVERIFY(!s.save());
            QVERIFY(!s.hasChanges());
            // Not saved: gone with the store.
            s.addPendingDeletion(deletion(QStringLiteral("project"), QStringLiteral("BB")));
        }
        Store s;
        QVERIFY(!s.open(path, schemaV1()));
        const QList<PendingDeletion> all = s.pendingDeletions();
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.at(0).kind, d.kind);
        QCOMPARE(all.at(0).remoteId, d.remoteId.toUpper());
        QCOMPARE(all.at(0).scopeId, d.scopeId);
        QCOMPARE(all.at(0).requestedAt, d.requestedAt);
        QCOMPARE(all.at(0).attempts, 1);
        QCOMPARE(all.at(0).lastError, QStringLiteral("下线了"));
        QCOMPARE(all.at(0).payload, d.payload);
        // Loading records from the file must not count as a change to be saved.
        QVERIFY(!s.hasChanges());
    }

    // A file whose deletions table predates the payload: it opens with the
    // deletions it holds (no payload), and keeps one given since.
    void pendingDeletionsOfAnOlderFileGetAPayload()
    {
        const QString path = freshPath();
        {
            Store s;
            QVERIFY(!s.open(path, schemaV1()));
            s.addPendingDeletion(deletion(QStringLiteral("shot"), QStringLiteral("AA")));
            QVERIFY(!s.save());
        }
        {
            // The file is altered over a separate connection while no Store has it open. The query
            // is finished before the close so that no statement keeps the connection busy.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE store_pending_deletions DROP COLUMN payload")));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("older"));
        {
            Store s;
            QVERIFY(!s.open(path, schemaV1()));
            QCOMPARE(s.pendingDeletions().size(), 1);
            QCOMPARE(s.pendingDeletions().at(0).payload, QString());
            PendingDeletion d = deletion(QStringLiteral("shot"), QStringLiteral("BB"));
            d.payload = QStringLiteral("{}");
            s.addPendingDeletion(d);
            // This save writes a payload, so it can succeed only if opening the file has put the
            // dropped column back.
            QVERIFY(!s.save());
        }
        Store s;
        QVERIFY(!s.open(path, schemaV1()));
        QCOMPARE(s.pendingDeletions().size(), 2);
        QCOMPARE(s.pendingDeletion(QStringLiteral("shot"), QStringLiteral("BB"))->payload, QStringLiteral("{}"));
    }

    void deletionAndItsRecordAreDurableTogether()
    {
        const QString path = freshPath();
        {
            Store s;
            QVERIFY(!s.open(path, schemaV1()));
            s.insert(new Item<1>(QStringLiteral("doomed")));
            QVERIFY(!s.save());
        }
        Store s;
        QVERIFY(!s.open(path, schemaV1()));
        Item<1> *item = s.fetch<Item<1>>().at(0);
        s.remove(item);
        s.addPendingDeletion(deletion(QStringLiteral("item"), QStringLiteral("CC")));
        // Break the pending-deletion table so that the save fails in its middle.
        {
            // Uses the store's own connection, found by its name; false tells Qt not to open it if
            // it is closed.
            QSqlQuery q(QSqlDatabase::database(s.connectionName(), false));
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE store_pending_deletions RENAME TO parked")));
        }
        QVERIFY(s.save().has_value());
        // Read over another connection, which sees only committed data: a count of 1 means the
        // removal of the item was rolled back along with the failed record.
        QCOMPARE(scalar(path, QStringLiteral("SELECT count(*) FROM items")).toInt(), 1); // the row is still there
        {
            QSqlQuery q(QSqlDatabase::database(s.connectionName(), false));
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE parked RENAME TO store_pending_deletions")));
        }
        // A failed save must keep its changes pending, or the retry would have nothing to write.
        QVERIFY(s.hasChanges());
        QVERIFY(!s.save()); // retried: both now
        QCOMPARE(scalar(path, QStringLiteral("SELECT count(*) FROM items")).toInt(), 0);
        QCOMPARE(scalar(path, QStringLiteral("SELECT count(*) FROM store_pending_deletions")).toInt(), 1);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStoreFile)
#include "tst_storefile.moc"
