/*
 * Installs a destination chooser that opens a non-modal save dialog and hands back the picked
 * path, or nullopt, through a callback once the user is done.
 */
#include "export/widgets/ExportDialogs.h"

#include "export/SaveFile.h"
#include "ui/controls/FileDialogFolder.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

namespace exporting {

void installExportSaveDialog()
{
    setDestinationChooser([](const QString &suggestedName, ExportFileType type,
                             std::function<void(std::optional<QString>)> answer) {
        auto *dialog = new QFileDialog(QApplication::activeWindow());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilter(fileTypeFilter(type));
        dialog->setDefaultSuffix(fileTypeSuffix(type));
        ui::openInRememberedFolder(dialog);
        dialog->selectFile(suggestedName);
        dialog->setWindowModality(Qt::NonModal);
        // Shared by both handlers below, which run after this function has returned. finished also
        // comes with an accepted choice, so the flag keeps answer from being called a second time;
        // this relies on fileSelected arriving first.
        auto answered = std::make_shared<bool>(false);
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer, answered](const QString &path) {
            *answered = true;
            answer(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
        });
        QObject::connect(dialog, &QDialog::finished, dialog, [answer, answered](int) {
            if (!*answered)
                answer(std::nullopt);
        });
        dialog->show();
    });
}

} // namespace exporting
