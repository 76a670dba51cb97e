// The file panels the application opens: their list words file sizes in
// the interface language, whatever language the system speaks (a
// Traditional Chinese panel on a Simplified Chinese system read "字节").

#include "foundation/LanguagePreferences.h"
#include "ui/controls/FileDialogFolder.h"

#include <QTreeView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using foundation::AppLanguage;
using foundation::LanguagePreferences;

class TestFilePanels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanup() { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); }

    void sizesReadInTheInterfaceLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("small");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("folder");
        QTest::addRow("zh-Hans") << int(AppLanguage::Simplified) << QStringLiteral("4 字节")
                                 << QStringLiteral("CSV 文件") << QStringLiteral("文件夹");
        QTest::addRow("zh-Hant") << int(AppLanguage::Traditional) << QStringLiteral("4 位元組")
                                 << QStringLiteral("CSV 檔案") << QStringLiteral("資料夾");
        QTest::addRow("en") << int(AppLanguage::English) << QStringLiteral("4 bytes")
                            << QStringLiteral("CSV File") << QStringLiteral("Folder");
    }
    void sizesReadInTheInterfaceLanguage()
    {
        QFETCH(int, language);
        QFETCH(QString, small);
        QFETCH(QString, kind);
        QFETCH(QString, folder);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        QCOMPARE(ui::fileSizeText(4), small);
        QVERIFY(!ui::fileSizeText(40000).contains(QStringLiteral("字节")));

        // A panel lists a file of four bytes with that size.
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("takes")));
        QFile file(dir.filePath(QStringLiteral("shots.csv")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("a,b\n"), 4);
        file.close();
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        ui::openInRememberedFolder(&dialog);
        dialog.setDirectory(dir.path());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *details = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(details);
        // The detailed list draws its size and kind columns in the interface
        // language.
        QVERIFY(details->itemDelegateForColumn(1));
        QVERIFY(details->itemDelegateForColumn(2));
        auto *files = qobject_cast<QFileSystemModel *>(details->model());
        QVERIFY(files);
        // The list fills in as the folder is read.
        QTRY_COMPARE(ui::fileListText(files->index(file.fileName(), 1)), small);
        QCOMPARE(ui::fileListText(files->index(file.fileName(), 0)), QStringLiteral("shots.csv"));
        QCOMPARE(ui::fileListText(files->index(file.fileName(), 2)), kind);
        QTRY_COMPARE(ui::fileListText(files->index(dir.filePath(QStringLiteral("takes")), 2)), folder);
        dialog.hide();
    }
};

QTEST_MAIN(TestFilePanels)
#include "tst_filepanels.moc"
