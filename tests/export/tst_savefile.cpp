// Saving an exported file where the user chose: the copy replaces an older
// file only when complete; a copy that cannot be made leaves it as it was.

#include "export/SaveFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestSaveFile : public QObject
{
    Q_OBJECT

    static bool write(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void replacesAndKeeps()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("new.pdf"));
        const QString chosen = dir.filePath(QStringLiteral("chosen.pdf"));
        QVERIFY(write(source, QByteArray(200000, 'n')));
        QVERIFY(write(chosen, "old"));
        QVERIFY(exporting::saveExportedFile(source, chosen));
        QCOMPARE(read(chosen), QByteArray(200000, 'n'));

        // A source that is gone, or a folder as the target: nothing changes.
        QVERIFY(write(chosen, "old"));
        QVERIFY(!exporting::saveExportedFile(dir.filePath(QStringLiteral("missing.pdf")), chosen));
        QCOMPARE(read(chosen), QByteArray("old"));
        QVERIFY(!exporting::saveExportedFile(source, dir.path()));
        // A target folder that does not exist: refused, nothing made.
        QVERIFY(!exporting::saveExportedFile(source, dir.filePath(QStringLiteral("nowhere/x.pdf"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("nowhere"))));
    }
};

QTEST_GUILESS_MAIN(TestSaveFile)
#include "tst_savefile.moc"
