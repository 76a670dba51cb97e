#include "ui/controls/FileDialogFolder.h"

#include "foundation/Localization.h"
#include "foundation/Settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QAbstractProxyModel>
#include <QEvent>
#include <QFileSystemModel>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace ui {

namespace {
const QString kFolderKey = QStringLiteral("mac.fileDialogFolder");

// Draws the size and kind columns of a panel's file list in the interface
// language.
// (The panel's model is left as it is: a proxy over it would take the
// completion of typed paths with it.)
class InterfaceSizes : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = fileListText(index);
    }
};

// Gives the detailed list of a panel its size column once the panel has
// made its widgets (when it is first shown).
class SizeWording : public QObject
{
public:
    explicit SizeWording(QFileDialog *dialog) : QObject(dialog)
    {
        setObjectName(QStringLiteral("sizeWording"));
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            for (QTreeView *view : watched->findChildren<QTreeView *>())
                for (int column : {1, 2})
                    if (!dynamic_cast<InterfaceSizes *>(view->itemDelegateForColumn(column)))
                        view->setItemDelegateForColumn(column, new InterfaceSizes(view));
        return false;
    }
};
} // namespace

QString fileListText(const QModelIndex &index)
{
    const QString shown = index.data(Qt::DisplayRole).toString();
    if (index.column() != 1 && index.column() != 2)
        return shown;
    QModelIndex source = index;
    const QAbstractItemModel *model = index.model();
    if (auto *proxy = qobject_cast<const QAbstractProxyModel *>(model)) {
        source = proxy->mapToSource(index);
        model = proxy->sourceModel();
    }
    auto *files = qobject_cast<const QFileSystemModel *>(model);
    if (!files)
        return shown;
    if (index.column() == 2)
        return fileKindText(files->fileInfo(source));
    if (files->isDir(source))
        return shown;
    return fileSizeText(files->size(source));
}

QString fileKindText(const QFileInfo &info)
{
    // The system's file-type names come in the system's language (a
    // Simplified "CSV 文件" in a Traditional Chinese or English panel), so
    // the kind is worded here from the file's extension.
    if (info.isDir())
        return foundation::L("文件夹");
    const QString suffix = info.suffix();
    if (suffix.isEmpty())
        return foundation::L("文件");
    return foundation::Lf("%@ 文件", suffix.toUpper());
}

QString fileSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return foundation::Lf("%lld 字节", bytes);
    return foundation::localization::currentLocale().formattedDataSize(bytes);
}

QString rememberedFolder()
{
    if (const auto saved = foundation::Settings::instance().stringValue(kFolderKey)) {
        if (!saved->isEmpty() && QFileInfo(*saved).isDir())
            return *saved;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void openInRememberedFolder(QFileDialog *dialog)
{
    if (!dialog->findChild<QObject *>(QStringLiteral("sizeWording"), Qt::FindDirectChildrenOnly))
        new SizeWording(dialog);
    dialog->setDirectory(rememberedFolder());
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [](const QStringList &files) {
        if (files.isEmpty())
            return;
        const QFileInfo chosen(files.constFirst());
        const QString folder = chosen.isDir() ? chosen.absoluteFilePath() : chosen.absolutePath();
        foundation::Settings::instance().setString(kFolderKey, folder);
    });
}

} // namespace ui
