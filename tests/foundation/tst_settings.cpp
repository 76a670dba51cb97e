/*
 * Checks a typed key-value store kept in a file and a process-wide bus that delivers notifications
 * by name. Store tests often write through one Settings object and read through a second on the
 * same file, so that the answers come from disk and not from memory. Setters only schedule a
 * write: it happens when the event loop turns, on sync(), or when the object is destroyed. Bus
 * subscriptions are tied to a receiver object and last no longer than it does.
 */
#include <QSignalSpy>
#include <QTest>

#include "foundation/NotificationBus.h"
#include "foundation/Settings.h"

#include <QTemporaryDir>

using namespace foundation;

// The typed settings store and the notification bus.
class TestSettings : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Each test asks for a file name of its own, so no stored values pass from one test to
    // another.
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private slots:
    void wrongTypeReadsAbsent_data()
    {
        QTest::addColumn<QString>("stored"); // type stored under "k"
        QTest::newRow("bool") << "bool";
        QTest::newRow("int") << "int";
        QTest::newRow("double") << "double";
        QTest::newRow("string") << "string";
        QTest::newRow("bytes") << "bytes";
        QTest::newRow("list") << "list";
        QTest::newRow("map") << "map";
    }
    void wrongTypeReadsAbsent()
    {
        QFETCH(QString, stored);
        const QString file = path("types.json");
        // The rows share this file, and Settings would otherwise load the value the row before
        // left under k.
        QFile::remove(file);
        {
            // There is no sync() in this block: d is destroyed at its end, and the reload below
            // relies on that having written the file.
            Settings d(file);
            if (stored == "bool") d.setBool("k", true);
            if (stored == "int") d.setInt("k", 1);
            if (stored == "double") d.setDouble("k", 1.5);
            // The text 1 could be converted to a number or a bool; the checks below require that
            // it is not.
            if (stored == "string") d.setString("k", "1");
            // The length is given because a C string would end at the leading zero byte.
            if (stored == "bytes") d.setBytes("k", QByteArray("\x00\x01", 2));
            if (stored == "list") d.setStringList("k", {"a"});
            if (stored == "map") d.setMap("k", {{"a", 1}});
        }
        // Same answers in memory and after a reload from the file.
        Settings d(file);
        // Each getter answers for its own type alone. In the int row intValue() has a value, while
        // doubleValue() has none although 1 would fit.
        QCOMPARE(d.boolValue("k").has_value(), stored == "bool");
        QCOMPARE(d.intValue("k").has_value(), stored == "int");
        QCOMPARE(d.doubleValue("k").has_value(), stored == "double");
        QCOMPARE(d.stringValue("k").has_value(), stored == "string");
        QCOMPARE(d.bytesValue("k").has_value(), stored == "bytes");
        QCOMPARE(d.listValue("k").has_value(), stored == "list");
        QCOMPARE(d.mapValue("k").has_value(), stored == "map");
        QVERIFY(!d.stringValue("missing").has_value());
        // boolean() returns a plain bool: false for an absent value or another type, and true in
        // the bool row because true was stored.
        QCOMPARE(d.boolean("k"), stored == "bool");
    }

    void persistsValuesExactly()
    {
        const QString file = path("persist.json");
        // Contains a zero byte and one that is not valid UTF-8, so it survives only if it is not
        // saved as ordinary text.
        const QByteArray bytes("\x00\xff\x10zz", 5);
        // 2^62 + 7 is 4611686018427387911. Doubles of that size are 1024 apart, so a number that
        // passed through one would lose the 7.
        const qint64 big = (qint64(1) << 62) + 7;
        {
            Settings d(file);
            d.setBool("b", false);
            d.setInt("i", big);
            // A whole number stored as a double has to stay one; read back as an integer, it would
            // be absent for doubleValue().
            d.setDouble("d", 2.0);
            d.setString("s", QString::fromUtf8("镜头"));
            d.setBytes("x", bytes);
            d.setStringList("l", {"a", "b"});
            d.setMap("m", {{"w", 120}, {"name", "x"}});
            QVERIFY(d.sync());
        }
        Settings d(file);
        // A stored false is a value and differs from a missing key.
        QCOMPARE(d.boolValue("b"), std::optional<bool>(false));
        QCOMPARE(d.intValue("i"), std::optional<qint64>(big));
        QCOMPARE(d.doubleValue("d"), std::optional<double>(2.0));
        QCOMPARE(d.stringValue("s"), std::optional<QString>(QString::fromUtf8("镜头")));
        QCOMPARE(d.bytesValue("x"), std::optional<QByteArray>(bytes));
        QCOMPARE(d.stringListValue("l"), std::optional<QStringList>(QStringList{"a", "b"}));
        QCOMPARE(d.mapValue("m")->value("w").toInt(), 120);
        // The keys come back sorted, not in the order in which they were set.
        QCOMPARE(d.keys(), (QStringList{"b", "d", "i", "l", "m", "s", "x"}));
    }

    void writesAtomicallyAndCoalesces()
    {
        const QString file = path("atomic.json");
        Settings d(file);
        d.setString("a", "1");
        d.setString("a", "2");
        // Nothing written until the event loop turns (or synchronize()).
        QVERIFY(!QFile::exists(file));
        // QTRY_VERIFY runs the event loop until the file appears or time runs out, which gives the
        // delayed write its turn.
        QTRY_VERIFY(QFile::exists(file));
        Settings other(file);
        QCOMPARE(other.stringValue("a"), std::optional<QString>("2"));
        // No temporary file is left beside it.
        QCOMPARE(QDir(m_dir.path()).entryList({"atomic.json*"}, QDir::Files), QStringList{"atomic.json"});
    }

    void corruptFileStartsEmpty()
    {
        const QString file = path("corrupt.json");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{not json");
        f.close();
        Settings d(file);
        // Unreadable content counts as no content, and the next sync() replaces it with a file
        // that loads again.
        QVERIFY(d.keys().isEmpty());
        d.setInt("n", 3);
        QVERIFY(d.sync());
        Settings again(file);
        QCOMPARE(again.intValue("n"), std::optional<qint64>(3));
    }

    void changeSignalPerKey()
    {
        Settings d(path("signals.json"));
        QSignalSpy spy(&d, &Settings::valueChanged);
        int aChanges = 0;
        d.observe("a", this, [&] { ++aChanges; });
        d.setString("a", "x");
        d.setString("a", "x");   // equal value: no signal
        d.setInt("a", 1);        // same key, other type: a change
        d.setString("b", "y");
        d.remove("b");
        d.remove("b");           // already gone: no signal
        // The four are a set to x, a set to 1, b set and b removed. The observer of a sees just
        // the first two.
        QCOMPARE(spy.count(), 4);
        QCOMPARE(aChanges, 2);
    }

    void removeIfWritesOnlyWhenRemoved()
    {
        const QString file = path("removeif.json");
        {
            Settings d(file);
            d.setString("keep", "1");
            d.setString("bad (unknown context at $1234)", "x");
            QVERIFY(d.sync());
        }
        const QDateTime before = QFileInfo(file).lastModified();
        Settings d(file);
        // Nothing matches, so the result is 0 and the file must not be rewritten, which its
        // unchanged time shows.
        QCOMPARE(d.removeIf([](const QString &k) { return k.contains("nothing"); }), 0);
        QCOMPARE(QFileInfo(file).lastModified(), before);
        QCOMPARE(d.removeIf([](const QString &k) { return k.contains("(unknown context at $"); }), 1);
        // Read while d still exists and without a sync(), so removeIf() has to have written the
        // file before it returned.
        Settings again(file);
        QCOMPARE(again.keys(), QStringList{"keep"});
    }

    void busDeliversByName()
    {
        QObject receiver;
        QList<Notification> got;
        NotificationBus::instance().subscribe(notes::kvRefresh, &receiver,
                                            [&](const Notification &n) { got << n; });
        // Posted under another name, so it must not reach the receiver; the single entry in got is
        // the next one.
        NotificationBus::instance().post("kvLibrary");
        NotificationBus::instance().post(notes::kvRefresh, QStringLiteral("user"), {{"project", "P1"}});
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().name, QStringLiteral("kvRefresh"));
        QCOMPARE(got.first().object.toString(), QStringLiteral("user"));
        QCOMPARE(got.first().userInfo.value("project").toString(), QStringLiteral("P1"));
    }

    void busStopsWithContext()
    {
        int count = 0;
        {
            QObject receiver;
            NotificationBus::instance().subscribe("kvShortcuts", &receiver, [&](const Notification &) { ++count; });
            NotificationBus::instance().post("kvShortcuts");
        }
        // The receiver is gone and its subscription with it, so this post finds no listener and
        // the count stays 1.
        NotificationBus::instance().post("kvShortcuts");
        QCOMPARE(count, 1);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
