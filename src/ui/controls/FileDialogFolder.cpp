#include "ui/controls/FileDialogFolder.h"

#include "foundation/Localization.h"
#include "foundation/Settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QStandardPaths>

namespace ui {

namespace {
const QString kFolderKey = QStringLiteral("mac.fileDialogFolder");

// The panel's file list with the size column worded in the interface
// language; everything else as the file list gives it.
class InterfaceSizes : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole && index.column() == 1)
            if (auto *files = qobject_cast<QFileSystemModel *>(sourceModel())) {
                const QModelIndex source = mapToSource(index);
                if (!files->isDir(source))
                    return fileSizeText(files->size(source));
            }
        return QIdentityProxyModel::data(index, role);
    }
};
} // namespace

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
    if (!dialog->proxyModel())
        dialog->setProxyModel(new InterfaceSizes(dialog));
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
