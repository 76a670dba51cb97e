#include "ui/controls/FileDialogFolder.h"

#include "foundation/Settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace ui {

namespace {
const QString kFolderKey = QStringLiteral("mac.fileDialogFolder");
} // namespace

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
