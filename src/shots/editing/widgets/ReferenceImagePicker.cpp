#include "shots/editing/widgets/ReferenceImagePicker.h"

#include "foundation/Localization.h"
#include "model/ReferenceImages.h"

#include <QFileDialog>
#include <QImageReader>
#include <QPointer>

using foundation::L;

namespace shots::editing {

namespace {

QPointer<QFileDialog> g_dialog;
std::function<void(const QStringList &)> g_completion;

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
        QObject::connect(g_dialog, &QFileDialog::filesSelected, g_dialog, [](const QStringList &files) {
            if (files.isEmpty() || !g_completion)
                return;
            for (const QString &f : files)
                model::referenceImages::allowUserChosenFile(f);
            const auto done = std::exchange(g_completion, {});
            done(files);
        });
        QObject::connect(g_dialog, &QFileDialog::rejected, g_dialog, [] { g_completion = {}; });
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
    g_dialog->setNameFilter(imageFilter());
    g_dialog->setLabelText(QFileDialog::Accept, L("选择"));
    g_dialog->setWindowTitle(L("选择参考图"));
    g_dialog->open();
}

} // namespace shots::editing
