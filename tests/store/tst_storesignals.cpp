// The store's row signals, its two indexes and the item-model base, over two
// small models of this test (folders owning ordered notes), so that only the
// store library is linked.

#include "store/ObjectModel.h"
#include "store/PersistentModel.h"
#include "store/Store.h"
#include "store/StoreCodec.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

using namespace store;

namespace {

// The journal syncs of this program, as the disk sees them: the store's
// calls of fdatasync() land here first. Syncs on other threads than the
// test's can be held at the door, as a writer thread that is late.
struct JournalSyncs
{
    std::atomic<int> done{0};
    std::atomic<std::thread::id> free{}; // the thread never held
    std::mutex mutex;
    std::condition_variable opened;
    bool held = false;

    static JournalSyncs &instance()
    {
        static JournalSyncs syncs;
        return syncs;
    }
    void hold(bool on)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            held = on;
        }
        opened.notify_all();
    }
};

} // namespace

extern "C" int fdatasync(int fd)
{
    using Real = int (*)(int);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fdatasync"));
    JournalSyncs &syncs = JournalSyncs::instance();
    if (std::this_thread::get_id() != syncs.free.load()) {
        std::unique_lock<std::mutex> lock(syncs.mutex);
        syncs.opened.wait(lock, [&syncs] { return !syncs.held; });
    }
    const int result = real(fd);
    char path[4096];
    const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), path, sizeof path);
    if (result == 0 && n > 4 && QByteArray(path, int(n)).endsWith("-wal"))
        ++syncs.done;
    return result;
}

namespace {

class Note;

class Folder : public PersistentModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, ColumnCount };
    explicit Folder(const QString &name = {}) : m_name(name) {}
    ~Folder() override;

    static const StoreEntity &staticEntity();
    const StoreEntity &entity() const override { return staticEntity(); }

    QString name() const { return m_name; }
    void setName(const QString &v) { assign(m_name, v, NameColumn); }
    const QList<Note *> &notes() const { return m_notes; }

protected:
    QVariant columnValue(int) const override { return m_name; }
    void loadColumns(const QSqlQuery &q) override { m_name = q.value(1).toString(); }
    void forEachChild(const std::function<void(PersistentModel *)> &fn) const override;

private:
    friend class Note;
    static PersistentModel *createForLoad() { return new Folder; }
    QString m_name;
    QList<Note *> m_notes;
};

class Note : public PersistentModel
{
    Q_OBJECT
public:
    enum Column { KeyColumn, OrderColumn, TextColumn, FolderColumn, ColumnCount };
    explicit Note(const QString &key = {}, int order = 0, const QString &text = {})
        : m_key(key), m_order(order), m_text(text)
    {
    }
    ~Note() override
    {
        if (m_folder)
            m_folder->m_notes.removeOne(this);
    }

    static const StoreEntity &staticEntity();
    const StoreEntity &entity() const override { return staticEntity(); }

    QString key() const { return m_key; }
    void setKey(const QString &v) { assign(m_key, v, KeyColumn); }
    int order() const { return m_order; }
    void setOrder(int v) { assign(m_order, v, OrderColumn); }
    QString text() const { return m_text; }
    void setText(const QString &v) { assign(m_text, v, TextColumn); }
    Folder *folder() const { return m_folder; }
    void setFolder(Folder *f)
    {
        if (m_folder == f)
            return;
        if (m_folder)
            m_folder->m_notes.removeOne(this);
        m_folder = f;
        if (f)
            f->m_notes.append(this);
        markDirty(FolderColumn);
        followIntoStore(f);
    }

protected:
    QVariant columnValue(int c) const override
    {
        switch (c) {
        case KeyColumn: return m_key;
        case OrderColumn: return m_order;
        case TextColumn: return m_text;
        case FolderColumn:
            return m_folder && m_folder->store() ? QVariant(m_folder->persistentId())
                                                 : QVariant(QMetaType::fromType<qlonglong>());
        }
        return {};
    }
    void loadColumns(const QSqlQuery &q) override
    {
        m_key = q.value(1).toString();
        m_order = q.value(2).toInt();
        m_text = q.value(3).toString();
    }
    PersistentModel *parentObject() const override { return m_folder; }
    void attachLoadedParent(PersistentModel *p) override
    {
        m_folder = static_cast<Folder *>(p);
        m_folder->m_notes.append(this);
    }
    void detachFromParent() override
    {
        if (m_folder)
            m_folder->m_notes.removeOne(this);
        m_folder = nullptr;
    }

private:
    friend class Folder;
    static PersistentModel *createForLoad() { return new Note; }
    QString m_key;
    int m_order = 0;
    QString m_text;
    Folder *m_folder = nullptr;
};

Folder::~Folder()
{
    for (Note *n : std::as_const(m_notes))
        n->m_folder = nullptr;
}

void Folder::forEachChild(const std::function<void(PersistentModel *)> &fn) const
{
    for (Note *n : m_notes)
        fn(n);
}

const StoreEntity &Folder::staticEntity()
{
    static const StoreEntity e{"Folder", "folders", {{"name", "TEXT"}}, -1, nullptr, &Folder::createForLoad};
    return e;
}

const StoreEntity &Note::staticEntity()
{
    static const StoreEntity e{"Note", "notes",
                               {{"key", "TEXT"}, {"sortOrder", "INTEGER"}, {"text", "TEXT"}, {"folder", "INTEGER"}},
                               FolderColumn, &Folder::staticEntity(), &Note::createForLoad,
                               KeyColumn, OrderColumn};
    return e;
}

const StoreSchema &schema()
{
    static const StoreSchema s{QStringLiteral("1"), {&Folder::staticEntity(), &Note::staticEntity()}};
    return s;
}

QStringList texts(const QList<Note *> &notes)
{
    QStringList out;
    for (const Note *n : notes)
        out << n->text();
    return out;
}

// A one-column list of note texts, sorted by order.
class NoteList : public ObjectModel
{
public:
    explicit NoteList(QObject *parent = nullptr) : ObjectModel(Note::staticEntity(), parent) {}

protected:
    QVariant objectData(PersistentModel *o, int, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(static_cast<Note *>(o)->text()) : QVariant();
    }
};

// What a store opened on the file reads (what is committed there, not what
// the store that wrote it holds in memory).
// The notes as "folder name/key/order/text", by key.
QStringList notesInFile(const QString &path)
{
    Store s;
    if (s.open(path, schema()))
        return {QStringLiteral("unreadable")};
    QStringList out;
    for (const Note *n : s.fetch<Note>())
        out << QStringLiteral("%1/%2/%3/%4")
                   .arg(n->folder() ? n->folder()->name() : QStringLiteral("-"), n->key())
                   .arg(n->order())
                   .arg(n->text());
    out.sort();
    return out;
}

// The note rows and the staged-row entries in a store's file, counted over
// a connection of its own ({-1, -1} when it cannot be read).
std::pair<int, int> noteAndStagedRowCounts(const QString &path)
{
    std::pair<int, int> counts{-1, -1};
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("row-counts"));
        raw.setDatabaseName(path);
        if (raw.open()) {
            QSqlQuery q(raw);
            if (q.exec(QStringLiteral("SELECT (SELECT count(*) FROM notes), (SELECT count(*) FROM store_staged_rows)"))
                && q.next())
                counts = {q.value(0).toInt(), q.value(1).toInt()};
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("row-counts"));
    return counts;
}

// The folders' names.
QStringList foldersInFile(const QString &path)
{
    Store s;
    if (s.open(path, schema()))
        return {QStringLiteral("unreadable")};
    QStringList out;
    for (const Folder *f : s.fetch<Folder>())
        out << f->name();
    return out;
}

QStringList rowsOf(const QAbstractItemModel &m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, 0).data().toString();
    return out;
}

} // namespace

class TestStoreSignals : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    int m_files = 0;

    std::unique_ptr<Store> openStore()
    {
        auto s = std::make_unique<Store>();
        const auto error = s->open(m_dir.filePath(QStringLiteral("s%1.sqlite").arg(++m_files)), schema());
        if (error)
            qWarning("%s", qPrintable(error->message));
        return s;
    }

private slots:
    void insertAndRemoveAreReportedPerCallAndEntity()
    {
        auto store = openStore();
        QSignalSpy inserted(store.get(), &Store::rowsInserted);
        QSignalSpy removed(store.get(), &Store::rowsRemoved);
        // A folder with two detached notes: one call, one emission per entity, parents first.
        auto *f = new Folder(QStringLiteral("F"));
        auto *a = new Note(QStringLiteral("A"), 1, QStringLiteral("a"));
        auto *b = new Note(QStringLiteral("B"), 2, QStringLiteral("b"));
        a->setFolder(f);
        b->setFolder(f);
        store->insert(a); // brings the folder and its other note along
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(inserted.at(0).at(0).value<const StoreEntity *>(), &Folder::staticEntity());
        QCOMPARE(inserted.at(1).at(0).value<const StoreEntity *>(), &Note::staticEntity());
        QCOMPARE(inserted.at(1).at(1).value<QList<PersistentModel *>>().size(), 2);
        // Removing the folder cascades: children's entity first.
        store->remove(f);
        QCOMPARE(removed.count(), 2);
        QCOMPARE(removed.at(0).at(0).value<const StoreEntity *>(), &Note::staticEntity());
        QCOMPARE(removed.at(1).at(0).value<const StoreEntity *>(), &Folder::staticEntity());
        // Saving the deletion is no second removal.
        QVERIFY(!store->save());
        QCOMPARE(removed.count(), 2);
    }

    void rowChangedOnlyForLiveObjectsAndRealChanges()
    {
        auto store = openStore();
        QSignalSpy changed(store.get(), &Store::rowChanged);
        auto *n = new Note(QStringLiteral("K"), 0, QStringLiteral("x"));
        n->setText(QStringLiteral("detached")); // not in a store: nothing
        store->insert(n);
        n->setText(QStringLiteral("y"));
        n->setText(QStringLiteral("y")); // equal value: nothing
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<PersistentModel *>(), n);
        QCOMPARE(changed.at(0).at(1).toInt(), int(Note::TextColumn));
        store->remove(n);
        n->setText(QStringLiteral("z")); // marked deleted: nothing
        QCOMPARE(changed.count(), 1);
    }

    void destroyedObjectIsRemoved()
    {
        auto store = openStore();
        auto *n = new Note(QStringLiteral("K"), 0, QStringLiteral("x"));
        store->insert(n);
        QSignalSpy removed(store.get(), &Store::rowsRemoved);
        delete n;
        QCOMPARE(removed.count(), 1);
        QVERIFY(store->objectsWithKey(Note::staticEntity(), QStringLiteral("K")).isEmpty());
    }

    void keyIndexFollowsChanges()
    {
        auto store = openStore();
        auto *a = new Note(QStringLiteral("K1"), 0, QStringLiteral("a"));
        auto *b = new Note(QStringLiteral("K1"), 0, QStringLiteral("b"));
        auto *c = new Note(QStringLiteral("K1"), 0, QStringLiteral("c"));
        auto *d = new Note(QStringLiteral("K1"), 0, QStringLiteral("d"));
        store->insert(a);
        store->insert(b);
        store->insert(c);
        store->insert(d);
        QCOMPARE(texts(store->objectsWithKey<Note>(QStringLiteral("K1"))), (QStringList{"a", "b", "c", "d"}));
        b->setKey(QStringLiteral("K2"));
        QCOMPARE(texts(store->objectsWithKey<Note>(QStringLiteral("K1"))), (QStringList{"a", "c", "d"}));
        QCOMPARE(texts(store->objectsWithKey<Note>(QStringLiteral("K2"))), QStringList{"b"});
        // The first to have got a key leaves: the others keep their order.
        store->remove(a);
        QCOMPARE(texts(store->objectsWithKey<Note>(QStringLiteral("K1"))), (QStringList{"c", "d"}));
        d->setKey(QStringLiteral("K0"));
        QCOMPARE(texts(store->objectsWithKey<Note>(QStringLiteral("K1"))), QStringList{"c"});
        store->remove(c);
        store->remove(d);
        QVERIFY(store->objectsWithKey<Note>(QStringLiteral("K1")).isEmpty());
        QVERIFY(store->objectsWithKey<Note>(QStringLiteral("K0")).isEmpty());
        QVERIFY(store->objectsWithKey<Folder>(QStringLiteral("K2")).isEmpty()); // entity without a key
        QVERIFY(!store->save());
        // A store opened on the file has the same index.
        const QString path = store->path();
        store.reset();
        Store again;
        QVERIFY(!again.open(path, schema()));
        QCOMPARE(texts(again.objectsWithKey<Note>(QStringLiteral("K2"))), QStringList{"b"});
    }

    void orderedChildrenFollowOrderAndParent()
    {
        auto store = openStore();
        auto *f = new Folder(QStringLiteral("F"));
        auto *g = new Folder(QStringLiteral("G"));
        store->insert(f);
        store->insert(g);
        const QList<int> orders{3, 1, 3, 2};
        QList<Note *> n;
        for (int i = 0; i < orders.size(); ++i) {
            n << new Note(QString(), orders.at(i), QString(QChar(u'a' + i)));
            n.last()->setFolder(f);
        }
        // Equal orders keep the order in which they joined.
        QCOMPARE(texts(store->orderedChildren<Note>(f)), (QStringList{"b", "d", "a", "c"}));
        n[1]->setOrder(5);
        QCOMPARE(texts(store->orderedChildren<Note>(f)), (QStringList{"d", "a", "c", "b"}));
        n[0]->setFolder(g);
        QCOMPARE(texts(store->orderedChildren<Note>(f)), (QStringList{"d", "c", "b"}));
        QCOMPARE(texts(store->orderedChildren<Note>(g)), QStringList{"a"});
        store->remove(n[2]);
        QCOMPARE(texts(store->orderedChildren<Note>(f)), (QStringList{"d", "b"}));
        QVERIFY(store->orderedChildren<Folder>(f).isEmpty()); // entity without an order
        QVERIFY(!store->save());
        const QString path = store->path();
        store.reset();
        Store again;
        QVERIFY(!again.open(path, schema()));
        const QList<Folder *> folders = again.fetch<Folder>(
            [](const Folder *x) { return x->name() == QLatin1String("F"); });
        QCOMPARE(folders.size(), 1);
        QCOMPARE(texts(again.orderedChildren<Note>(folders.first())), (QStringList{"d", "b"}));
    }

    // Rows written ahead of their objects: nothing of the file, the live set
    // or the signals changes until the objects join the store and it saves;
    // objects that never join leave nothing behind.
    void stagingChangesNothingBeforeTheSave()
    {
        auto store = openStore();
        auto *f = new Folder(QStringLiteral("F"));
        store->insert(f);
        QVERIFY(!store->save());
        QSignalSpy inserted(store.get(), &Store::rowsInserted);
        QSignalSpy changed(store.get(), &Store::rowChanged);
        QList<PersistentModel *> notes;
        for (int i = 0; i < 3; ++i)
            notes << new Note(QStringLiteral("K%1").arg(i), i, QStringLiteral("n%1").arg(i));
        QVERIFY(store->stage(notes, f));
        QCOMPARE(store->stagedCount(), 3);
        QVERIFY(!store->hasChanges());
        QVERIFY(store->fetch<Note>().isEmpty());
        QVERIFY(store->objectsWithKey<Note>(QStringLiteral("K0")).isEmpty());
        QVERIFY(f->notes().isEmpty());
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(changed.count(), 0);
        // A save of something else writes none of them.
        f->setName(QStringLiteral("F2"));
        QVERIFY(!store->save());
        QVERIFY(notesInFile(store->path()).isEmpty());
        QCOMPARE(foldersInFile(store->path()), QStringList{QStringLiteral("F2")});
        // They never join: gone with their objects.
        qDeleteAll(notes);
        QCOMPARE(store->stagedCount(), 0);
        auto *later = new Note(QStringLiteral("L"), 9, QStringLiteral("later"));
        later->setFolder(f);
        QVERIFY(!store->save());
        QCOMPARE(store->lastSaveStats().inserted, 1);
        const QString path = store->path();
        store.reset();
        QCOMPARE(notesInFile(path), QStringList{QStringLiteral("F2/L/9/later")});
    }

    void stagedRowsAreSavedAsTheirObjects_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("expected");
        const QStringList asStaged{"F/K0/0/n0", "F/K1/1/n1", "F/K2/2/n2"};
        // All of them join and are saved together (their rows copied in one go).
        QTest::newRow("all join") << QString() << asStaged;
        // One joins a save later: each save copies the rows of its own objects.
        QTest::newRow("one joins later") << QStringLiteral("later") << asStaged;
        // One never joins and is destroyed before the save.
        QTest::newRow("one never joins") << QStringLiteral("never") << QStringList{"F/K0/0/n0", "F/K1/1/n1"};
        // A column changed after staging is written as it is now.
        QTest::newRow("changed after staging")
            << QStringLiteral("changed") << QStringList{"F/K0/0/n0", "F/K1/1/changed", "F/K2/2/n2"};
        // The key changed after staging: filed and written under the new one.
        QTest::newRow("key changed after staging")
            << QStringLiteral("key") << QStringList{"F/K0/0/n0", "F/K2/2/n2", "F/K9/1/n1"};
        // Another parent than the one staged.
        QTest::newRow("other parent") << QStringLiteral("other") << QStringList{"F/K0/0/n0", "F/K2/2/n2", "G/K1/1/n1"};
        // One joins and is deleted before the save.
        QTest::newRow("deleted before the save") << QStringLiteral("deleted") << QStringList{"F/K0/0/n0", "F/K2/2/n2"};
    }

    void stagedRowsAreSavedAsTheirObjects()
    {
        QFETCH(QString, after);
        QFETCH(QStringList, expected);
        auto store = openStore();
        auto *f = new Folder(QStringLiteral("F"));
        auto *g = new Folder(QStringLiteral("G"));
        store->insert(f);
        store->insert(g);
        QVERIFY(!store->save());
        QList<Note *> notes;
        for (int i = 0; i < 3; ++i)
            notes << new Note(QStringLiteral("K%1").arg(i), i, QStringLiteral("n%1").arg(i));
        QVERIFY(store->stage({notes.at(0), notes.at(1), notes.at(2)}, f));
        if (after == QLatin1String("changed"))
            notes.at(1)->setText(QStringLiteral("changed"));
        if (after == QLatin1String("key"))
            notes.at(1)->setKey(QStringLiteral("K9"));
        if (after == QLatin1String("never"))
            delete notes.takeAt(2);
        QSignalSpy inserted(store.get(), &Store::rowsInserted);
        for (Note *n : std::as_const(notes)) {
            if (after == QLatin1String("later") && n == notes.at(2))
                continue;
            n->setFolder(after == QLatin1String("other") && n == notes.at(1) ? g : f);
        }
        if (after == QLatin1String("deleted"))
            store->remove(notes.at(1));
        QVERIFY(!store->save());
        QVERIFY(!store->hasChanges());
        if (after == QLatin1String("later")) {
            QCOMPARE(store->stagedCount(), 1);
            notes.at(2)->setFolder(f);
            QVERIFY(!store->save());
        }
        QCOMPARE(store->stagedCount(), 0);
        QCOMPARE(inserted.count(), after == QLatin1String("later") ? 3 : notes.size());
        // The store in memory and a store opened on the file agree.
        QStringList live;
        for (const Note *n : store->fetch<Note>())
            live << QStringLiteral("%1/%2/%3/%4").arg(n->folder()->name(), n->key()).arg(n->order()).arg(n->text());
        live.sort();
        QCOMPARE(live, expected);
        // Each is found by its key (and only by it).
        QCOMPARE(store->objectsWithKey<Note>(QStringLiteral("K1")).size(), expected.join(u' ').contains(u"/K1/") ? 1 : 0);
        for (const QString &row : std::as_const(expected))
            QCOMPARE(store->objectsWithKey<Note>(row.section(u'/', 1, 1)).size(), 1);
        const QString path = store->path();
        store.reset();
        QCOMPARE(notesInFile(path), expected);
    }

    // Many rows staged at once (written several to a statement, the rest
    // one by one) are each saved as their own object, with its own text,
    // whichever of them joins, changes or never joins.
    void manyStagedRowsAreSavedAsTheirObjects_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("changed"); // the note changed after staging (-1: none)
        QTest::addColumn<int>("dropped"); // the note that never joins (-1: none)
        QTest::newRow("all join") << 37 << -1 << -1;
        QTest::newRow("one of a run changed, another never joins") << 37 << 5 << 20;
        QTest::newRow("one of the rest never joins") << 37 << -1 << 35;
        QTest::newRow("exactly full runs") << 32 << 31 << 0;
    }

    void manyStagedRowsAreSavedAsTheirObjects()
    {
        QFETCH(int, count);
        QFETCH(int, changed);
        QFETCH(int, dropped);
        auto store = openStore();
        auto *f = new Folder(QStringLiteral("F"));
        store->insert(f);
        QVERIFY(!store->save());
        // Texts of each kind the rows bind: ASCII, CJK, a pair of
        // surrogates, empty.
        const QStringList kinds{QStringLiteral("n"), QStringLiteral("镜头"), QStringLiteral("🎬"), QStringLiteral("")};
        QList<PersistentModel *> notes;
        QStringList expected;
        for (int i = 0; i < count; ++i) {
            const QString text = kinds.at(i % kinds.size()) + QString::number(i);
            notes << new Note(QStringLiteral("K%1").arg(i), i, text);
            if (i != dropped)
                expected << QStringLiteral("F/K%1/%2/%3").arg(i).arg(i).arg(i == changed ? QStringLiteral("changed") : text);
        }
        expected.sort();
        QVERIFY(store->stage(notes, f));
        QVERIFY(!store->save()); // nothing to save: waits until the staged rows are written
        if (changed >= 0)
            static_cast<Note *>(notes.at(changed))->setText(QStringLiteral("changed"));
        if (dropped >= 0)
            delete notes.takeAt(dropped);
        for (PersistentModel *n : std::as_const(notes))
            static_cast<Note *>(n)->setFolder(f);
        QVERIFY(!store->save());
        QCOMPARE(store->lastSaveStats().inserted, notes.size());
        QCOMPARE(store->stagedCount(), 0);
        const QString path = store->path();
        store.reset();
        QCOMPARE(notesInFile(path), expected);
        QCOMPARE(noteAndStagedRowCounts(path), (std::pair<int, int>{int(notes.size()), 0}));
    }

    // Rows made ahead of the staging (on the thread that made their
    // objects) are saved as their objects are when staged: a column changed
    // since, or rows of other objects, and the rows are made anew.
    void rowsMadeAheadAreSavedAsTheirObjects_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<QStringList>("expected");
        const QStringList asMade{"F/K0/0/n0", "F/K1/1/镜头1", "F/K2/2/🎬2"};
        QTest::newRow("as made") << QString() << asMade;
        QTest::newRow("changed after they were made")
            << QStringLiteral("changed") << QStringList{"F/K0/0/n0", "F/K1/1/changed", "F/K2/2/🎬2"};
        QTest::newRow("key changed after they were made")
            << QStringLiteral("key") << QStringList{"F/K0/0/n0", "F/K2/2/🎬2", "F/K9/1/镜头1"};
        QTest::newRow("staged in another order") << QStringLiteral("order") << asMade;
        QTest::newRow("made of other objects") << QStringLiteral("other") << asMade;
    }

    void rowsMadeAheadAreSavedAsTheirObjects()
    {
        QFETCH(QString, after);
        QFETCH(QStringList, expected);
        auto store = openStore();
        auto *f = new Folder(QStringLiteral("F"));
        store->insert(f);
        QVERIFY(!store->save());
        // Made on a thread of their own and handed over, as a listing's
        // decoding makes them.
        QList<PersistentModel *> notes;
        StagedRows rows;
        QThread *home = QThread::currentThread();
        std::thread maker([&] {
            const QStringList texts{QStringLiteral("n0"), QStringLiteral("镜头1"), QStringLiteral("🎬2")};
            for (int i = 0; i < 3; ++i)
                notes << new Note(QStringLiteral("K%1").arg(i), i, texts.at(i));
            QList<PersistentModel *> made = notes;
            if (after == QLatin1String("other"))
                made.removeLast();
            rows = StagedRows::of(made);
            for (PersistentModel *n : std::as_const(notes))
                n->moveToThread(home);
        });
        maker.join();
        QVERIFY(!rows.isEmpty());
        if (after == QLatin1String("changed"))
            static_cast<Note *>(notes.at(1))->setText(QStringLiteral("changed"));
        if (after == QLatin1String("key"))
            static_cast<Note *>(notes.at(1))->setKey(QStringLiteral("K9"));
        QList<PersistentModel *> staged = notes;
        if (after == QLatin1String("order"))
            std::swap(staged[0], staged[2]);
        QVERIFY(store->stage(staged, f, std::move(rows)));
        QCOMPARE(store->stagedCount(), 3);
        for (PersistentModel *n : std::as_const(notes))
            static_cast<Note *>(n)->setFolder(f);
        QVERIFY(!store->save());
        QCOMPARE(store->lastSaveStats().inserted, 3);
        QCOMPARE(store->stagedCount(), 0);
        QStringList live;
        for (const Note *n : store->fetch<Note>())
            live << QStringLiteral("%1/%2/%3/%4").arg(n->folder()->name(), n->key()).arg(n->order()).arg(n->text());
        live.sort();
        QCOMPARE(live, expected);
        for (const QString &row : std::as_const(expected))
            QCOMPARE(store->objectsWithKey<Note>(row.section(u'/', 1, 1)).size(), 1);
        const QString path = store->path();
        store.reset();
        QCOMPARE(notesInFile(path), expected);
        QCOMPARE(noteAndStagedRowCounts(path), (std::pair<int, int>{3, 0}));
    }

    // A save that fails keeps the staged rows: the retry writes them, and a
    // store opened on the file meanwhile has none of them.
    void failedSaveKeepsStagedRows()
    {
        auto store = openStore();
        auto *f = new Folder(QStringLiteral("F"));
        store->insert(f);
        QVERIFY(!store->save());
        QList<PersistentModel *> notes;
        for (int i = 0; i < 2; ++i)
            notes << new Note(QStringLiteral("K%1").arg(i), i, QStringLiteral("n%1").arg(i));
        QVERIFY(store->stage(notes, f));
        for (PersistentModel *n : std::as_const(notes))
            static_cast<Note *>(n)->setFolder(f);
        f->setName(QStringLiteral("F2"));
        {
            QSqlQuery q(QSqlDatabase::database(store->connectionName(), false));
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE folders RENAME TO parked")));
        }
        QVERIFY(store->save().has_value());
        QVERIFY(store->hasChanges());
        {
            QSqlQuery q(QSqlDatabase::database(store->connectionName(), false));
            QVERIFY(q.exec(QStringLiteral("ALTER TABLE parked RENAME TO folders")));
        }
        QCOMPARE(foldersInFile(store->path()), QStringList{QStringLiteral("F")});
        QVERIFY(notesInFile(store->path()).isEmpty());
        QVERIFY(!store->save());
        QCOMPARE(store->lastSaveStats().inserted, 2);
        QCOMPARE(store->stagedCount(), 0);
        const QString path = store->path();
        store.reset();
        QCOMPARE(notesInFile(path), (QStringList{"F2/K0/0/n0", "F2/K1/1/n1"}));
    }

    // Staged rows that could not be written (here: the list of staged rows
    // is missing) cost nothing: the save writes their objects as any new
    // ones, and the file holds them once.
    void unwrittenStagedRowsAreSavedAsNewRows()
    {
        auto store = openStore();
        auto *f = new Folder(QStringLiteral("F"));
        store->insert(f);
        QVERIFY(!store->save());
        auto exec = [&store](const QString &sql) {
            QSqlQuery q(QSqlDatabase::database(store->connectionName(), false));
            return q.exec(sql);
        };
        QVERIFY(exec(QStringLiteral("ALTER TABLE store_staged_rows RENAME TO parked")));
        QList<PersistentModel *> notes;
        for (int i = 0; i < 2; ++i)
            notes << new Note(QStringLiteral("K%1").arg(i), i, QStringLiteral("n%1").arg(i));
        store->stage(notes, f);
        for (PersistentModel *n : std::as_const(notes))
            static_cast<Note *>(n)->setFolder(f);
        QVERIFY(!store->save());
        QCOMPARE(store->lastSaveStats().inserted, 2);
        QCOMPARE(store->stagedCount(), 0);
        QVERIFY(exec(QStringLiteral("ALTER TABLE parked RENAME TO store_staged_rows")));
        const QString path = store->path();
        store.reset();
        QCOMPARE(notesInFile(path), (QStringList{"F/K0/0/n0", "F/K1/1/n1"}));
    }

    // Rows staged by a run that ended before their save (a crash: the file
    // as it was then) are not loaded by the next run, take no pk a new row
    // needs, and leave the file with its next save.
    void stagedRowsOfAnEndedRunAreDropped()
    {
        auto store = openStore();
        auto *f = new Folder(QStringLiteral("F"));
        store->insert(f);
        QVERIFY(!store->save());
        QList<PersistentModel *> notes;
        for (int i = 0; i < 2; ++i)
            notes << new Note(QStringLiteral("K%1").arg(i), i, QStringLiteral("n%1").arg(i));
        QVERIFY(store->stage(notes, f));
        QVERIFY(!store->save()); // nothing to save: waits until the staged rows are written
        const QString copy = m_dir.filePath(QStringLiteral("ended.sqlite"));
        for (const QString &suffix : {QString(), QStringLiteral("-wal")})
            QVERIFY(QFile::copy(store->path() + suffix, copy + suffix));
        {
            Store next;
            QVERIFY(!next.open(copy, schema()));
            QVERIFY(next.fetch<Note>().isEmpty());
            Folder *folder = next.fetch<Folder>().value(0);
            QVERIFY(folder);
            auto *later = new Note(QStringLiteral("L"), 9, QStringLiteral("later"));
            later->setFolder(folder);
            QVERIFY(!next.save());
        }
        QCOMPARE(notesInFile(copy), QStringList{QStringLiteral("F/L/9/later")});
        QCOMPARE(noteAndStagedRowCounts(copy), (std::pair<int, int>{1, 0}));
        qDeleteAll(notes);
    }

    // The save that keeps staged rows does not wait for a writer that is
    // behind: rows it has not taken up yet are written by the save itself,
    // and the file holds every object once.
    void saveWritesTheRowsTheWriterHasNotTakenUp()
    {
        auto store = openStore();
        auto *f = new Folder(QStringLiteral("F"));
        store->insert(f);
        QVERIFY(!store->save());
        // Another connection holds the file's write lock: the writer waits
        // in its first batch, the second one stays queued.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock-holder"));
        other.setDatabaseName(store->path());
        QVERIFY(other.open());
        QVERIFY(QSqlQuery(other).exec(QStringLiteral("BEGIN IMMEDIATE")));
        QList<PersistentModel *> first, second;
        for (int i = 0; i < 4; ++i)
            (i < 2 ? first : second) << new Note(QStringLiteral("K%1").arg(i), i, QStringLiteral("n%1").arg(i));
        QVERIFY(store->stage(first, f));
        QVERIFY(store->stage(second, f));
        for (PersistentModel *n : first + second)
            static_cast<Note *>(n)->setFolder(f);
        QVERIFY(QSqlQuery(other).exec(QStringLiteral("ROLLBACK")));
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("lock-holder"));
        QVERIFY(!store->save());
        QCOMPARE(store->lastSaveStats().inserted, 4);
        QCOMPARE(store->stagedCount(), 0);
        const QString path = store->path();
        store.reset();
        const QStringList expected{"F/K0/0/n0", "F/K1/1/n1", "F/K2/2/n2", "F/K3/3/n3"};
        QCOMPARE(notesInFile(path), expected);
        QCOMPARE(noteAndStagedRowCounts(path), (std::pair<int, int>{4, 0}));
    }

    // A save that need not wait for the disk is in the file like any other,
    // and the saves after it (an edit's) wait for the disk again, also after
    // one that failed.
    void saveThatNeedNotWaitForTheDisk_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("saved") << false;
        QTest::newRow("failed") << true;
    }

    void saveThatNeedNotWaitForTheDisk()
    {
        QFETCH(bool, fails);
        auto store = openStore();
        auto *f = new Folder(QStringLiteral("F"));
        store->insert(f);
        QVERIFY(!store->save());
        auto exec = [&store](const QString &sql) {
            QSqlQuery q(QSqlDatabase::database(store->connectionName(), false));
            return q.exec(sql);
        };
        auto level = [&store] {
            QSqlQuery q(QSqlDatabase::database(store->connectionName(), false));
            return q.exec(QStringLiteral("PRAGMA synchronous")) && q.next() ? q.value(0).toInt() : -1;
        };
        QCOMPARE(level(), 2); // FULL
        auto *n = new Note(QStringLiteral("K"), 1, QStringLiteral("n"));
        n->setFolder(f);
        if (fails)
            QVERIFY(exec(QStringLiteral("ALTER TABLE notes RENAME TO parked")));
        QCOMPARE(store->save(Store::Durability::soon).has_value(), fails);
        QCOMPARE(level(), 2);
        if (fails) {
            QVERIFY(exec(QStringLiteral("ALTER TABLE parked RENAME TO notes")));
            QVERIFY(!store->save(Store::Durability::soon));
            QCOMPARE(level(), 2);
        }
        QCOMPARE(notesInFile(store->path()), QStringList{QStringLiteral("F/K/1/n")});
        n->setText(QStringLiteral("edited"));
        QVERIFY(!store->save());
        const QString path = store->path();
        store.reset();
        QCOMPARE(notesInFile(path), QStringList{QStringLiteral("F/K/1/edited")});
    }

    // A save that waits for the disk has what the saves before it wrote on
    // the disk when it returns, also when it has nothing left to write
    // itself (the writer's thread, which syncs after a save that did not
    // wait, may not have come to it yet).
    void saveWithNothingLeftWaitsForTheEarlierSaves()
    {
        auto store = openStore();
        auto *f = new Folder(QStringLiteral("F"));
        store->insert(f);
        QVERIFY(!store->save());
        JournalSyncs &syncs = JournalSyncs::instance();
        syncs.free = std::this_thread::get_id();
        syncs.hold(true);
        const auto release = qScopeGuard([&syncs] { syncs.hold(false); });
        f->setName(QStringLiteral("G"));
        QVERIFY(!store->save(Store::Durability::soon));
        syncs.done = 0;
        QVERIFY(!store->save());
        QCOMPARE(syncs.done.load(), 1);
        QVERIFY(!store->save()); // nothing new to sync
        QCOMPARE(syncs.done.load(), 1);
    }

    void objectModelFollowsTheStoreRowByRow()
    {
        auto store = openStore();
        auto *f = new Folder(QStringLiteral("F"));
        store->insert(f);
        for (int i = 0; i < 3; ++i) {
            auto *n = new Note(QString(), 10 - i, QString(QChar(u'a' + i)));
            n->setFolder(f);
        }
        NoteList list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.setFilter([f](const PersistentModel *o) { return static_cast<const Note *>(o)->folder() == f; },
                       {Note::FolderColumn});
        list.setLessThan([](const PersistentModel *a, const PersistentModel *b) {
            return static_cast<const Note *>(a)->order() < static_cast<const Note *>(b)->order();
        }, {Note::OrderColumn});
        list.setStore(store.get());
        QCOMPARE(rowsOf(list), (QStringList{"c", "b", "a"}));

        QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
        QSignalSpy layout(&list, &QAbstractItemModel::layoutChanged);
        QSignalSpy inserts(&list, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&list, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moves(&list, &QAbstractItemModel::rowsMoved);
        QSignalSpy data(&list, &QAbstractItemModel::dataChanged);

        auto *d = new Note(QString(), 8, QStringLiteral("d"));
        d->setFolder(f); // inserted at its place: after c, whose order it shares
        QCOMPARE(rowsOf(list), (QStringList{"c", "d", "b", "a"}));
        d->setOrder(0); // moved to the top
        QCOMPARE(rowsOf(list), (QStringList{"d", "c", "b", "a"}));
        d->setOrder(100); // moved to the end
        QCOMPARE(rowsOf(list), (QStringList{"c", "b", "a", "d"}));
        d->setText(QStringLiteral("D")); // a cell only
        QCOMPARE(rowsOf(list), (QStringList{"c", "b", "a", "D"}));
        auto *elsewhere = new Note(QString(), 1, QStringLiteral("x"));
        store->insert(elsewhere); // filtered out
        QCOMPARE(list.rowCount(), 4);
        elsewhere->setFolder(f); // now passes
        QCOMPARE(rowsOf(list), (QStringList{"x", "c", "b", "a", "D"}));
        store->remove(elsewhere);
        delete d; // destroyed by hand
        QCOMPARE(rowsOf(list), (QStringList{"c", "b", "a"}));

        QCOMPARE(reset.count(), 0);
        QCOMPARE(layout.count(), 0);
        QCOMPARE(inserts.count(), 2);
        QCOMPARE(moves.count(), 2);
        QCOMPARE(removes.count(), 2);
        QVERIFY(data.count() >= 1);
    }

    void objectModelWithoutSortAppendsAndRefilters()
    {
        auto store = openStore();
        NoteList list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QString needle = QStringLiteral("a");
        list.setFilter([&needle](const PersistentModel *o) {
            return static_cast<const Note *>(o)->text().contains(needle);
        });
        list.setStore(store.get());
        for (const char *t : {"ab", "b", "ca"})
            store->insert(new Note(QString(), 0, QString::fromLatin1(t)));
        QCOMPARE(rowsOf(list), (QStringList{"ab", "ca"})); // insertion order
        QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
        needle = QStringLiteral("b");
        list.refilter();
        QCOMPARE(rowsOf(list), (QStringList{"ab", "b"}));
        QCOMPARE(reset.count(), 0);
        store.reset(); // the store goes away: no rows
        QCOMPARE(list.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStoreSignals)
#include "tst_storesignals.moc"
