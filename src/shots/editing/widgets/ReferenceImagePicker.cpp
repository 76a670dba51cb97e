#include "shots/editing/widgets/ReferenceImagePicker.h"
#include "ui/controls/FileDialogFolder.h"

#include "foundation/Localization.h"
#include "model/ReferenceImages.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QPointer>
#include <QStandardPaths>

using foundation::L;

namespace shots::editing {

namespace {

QPointer<QFileDialog> g_dialog;
std::function<void(const QStringList &)> g_completion;
// The folder of the last choice (empty before the first one).
QString g_lastFolder;

// Where the dialog opens: the folder of the last choice while it exists,
// else the user's pictures folder, else the home folder.
QString startFolder()
{
    if (!g_lastFolder.isEmpty() && QFileInfo(g_lastFolder).isDir())
        return g_lastFolder;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

// The file-name completer's list is a window of its own: it goes with the
// dialog, never left over the window below to take its next click.
void hideCompleterPopups(QFileDialog *dialog)
{
    for (QCompleter *c : dialog->findChildren<QCompleter *>())
        if (QAbstractItemView *popup = c->popup(); popup && popup->isVisible())
            popup->hide();
}

QString imageFilter()
{
    QStringList patterns;
    for (const QByteArray &f : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(f);
    patterns << QStringLiteral("*.heic") << QStringLiteral("*.heif");
    patterns.removeDuplicates();
    return L("图片") + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

} // namespace

QFileDialog *referenceImageDialog()
{
    return g_dialog;
}

namespace {
void makeDialog(QWidget *parent)
{
    if (!g_dialog) {
        g_dialog = new QFileDialog(parent);
        g_dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        g_dialog->setFileMode(QFileDialog::ExistingFiles);
        g_dialog->setOption(QFileDialog::ShowDirsOnly, false);
        ui::openInRememberedFolder(g_dialog);
        QObject::connect(g_dialog, &QFileDialog::filesSelected, g_dialog, [](const QStringList &files) {
            if (files.isEmpty() || !g_completion)
                return;
            for (const QString &f : files)
                model::referenceImages::allowUserChosenFile(f);
            g_lastFolder = QFileInfo(files.first()).absolutePath();
            const auto done = std::exchange(g_completion, {});
            done(files);
        });
        QObject::connect(g_dialog, &QFileDialog::rejected, g_dialog, [] { g_completion = {}; });
        QObject::connect(g_dialog, &QFileDialog::finished, g_dialog, [] {
            if (g_dialog)
                hideCompleterPopups(g_dialog);
        });
    }
}
} // namespace

void warmUpReferenceImageChooser(QWidget *parent)
{
    makeDialog(parent);
}

void chooseReferenceImageFiles(QWidget *parent, std::function<void(const QStringList &)> completion)
{
    makeDialog(parent);
    if (g_dialog->isVisible())
        return;
    g_completion = std::move(completion);
    // Each time a fresh start: the folder to look in and an empty name field
    // (a name typed then is never appended to the previous choice's path).
    g_dialog->setDirectory(startFolder());
    g_dialog->selectFile(QString());
    if (auto *name = g_dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->clear();
    g_dialog->setNameFilter(imageFilter());
    g_dialog->setLabelText(QFileDialog::Accept, L("选择"));
    g_dialog->setWindowTitle(L("选择参考图"));
    g_dialog->open();
}

} // namespace shots::editing
