#include "home/widgets/IdeaBoardWeb.h"
#include "ui/controls/FileDialogFolder.h"

#include "foundation/Localization.h"
#include "ui/theme/Alert.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>

using foundation::L;

namespace home {

namespace {

IdeaBoardWeb::SaveChooser &saveChooser()
{
    static IdeaBoardWeb::SaveChooser c;
    return c;
}

IdeaBoardWeb::FileChooser &fileChooser()
{
    static IdeaBoardWeb::FileChooser c;
    return c;
}

QString panelSave(QWidget *parent, const QString &suggested, const QString &pattern)
{
    QFileDialog dialog(parent ? parent->window() : nullptr, L("选择灵感板导出的保存位置"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setLabelText(QFileDialog::Accept, L("存储"));
    ui::openInRememberedFolder(&dialog);
    dialog.selectFile(suggested);
    if (!pattern.isEmpty())
        dialog.setNameFilter(pattern);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QStringList panelOpen(QWidget *parent, bool multiple, bool folders)
{
    QFileDialog dialog(parent ? parent->window() : nullptr);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(folders ? QFileDialog::Directory : multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, L("选择"));
    ui::openInRememberedFolder(&dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

// What the alert says of an interrupted download.
QString failureText(DownloadFailure failure)
{
    switch (failure) {
    case DownloadFailure::File: return L("导出的文件无法写入所选的位置。");
    case DownloadFailure::Network: return L("网络连接出了问题，导出没有完成。");
    case DownloadFailure::Server: return L("服务器没有提供导出的文件。");
    case DownloadFailure::None:
    case DownloadFailure::Other: break;
    }
    return L("导出没有完成。");
}

} // namespace

IdeaBoardWeb::IdeaBoardWeb(const QString &projectId, const QString &accessToken, const QString &refreshToken,
                           QWidget *parent)
    : IdeaWebView(IdeaPage::Board, parent), m_projectId(projectId), m_accessToken(accessToken),
      m_refreshToken(refreshToken)
{
    QTimer::singleShot(0, this, [this] { refresh(); });
}

void IdeaBoardWeb::setSaveChooser(SaveChooser chooser)
{
    saveChooser() = std::move(chooser);
}

void IdeaBoardWeb::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

void IdeaBoardWeb::setProjectId(const QString &projectId)
{
    m_projectId = projectId;
    refresh();
}

void IdeaBoardWeb::setTokens(const QString &accessToken, const QString &refreshToken)
{
    m_accessToken = accessToken;
    m_refreshToken = refreshToken;
    refresh();
}

std::optional<QUrl> IdeaBoardWeb::address() const
{
    return boardAddress(origin(), foundation::localization::resolvedCode(), m_projectId, m_accessToken,
                        m_refreshToken);
}

bool IdeaBoardWeb::wantsLoad() const
{
    return !m_loadedProjectId || *m_loadedProjectId != m_projectId;
}

void IdeaBoardWeb::didLoad()
{
    m_loadedProjectId = m_projectId;
}

QStringList IdeaBoardWeb::chooseFiles(bool multiple, bool folders)
{
    // A name typed into the panel can be a pipe or a device (or a link to
    // one), which the page would read without end: only regular files go
    // (and folders, when the page asks for one).
    QStringList chosen;
    for (const QString &path : fileChooser() ? fileChooser()(this, multiple, folders)
                                             : panelOpen(this, multiple, folders)) {
        const QFileInfo info(path);
        if (info.isFile() || (folders && info.isDir()))
            chosen.append(path);
    }
    if (!multiple && chosen.size() > 1)
        return chosen.mid(0, 1);
    return chosen;
}

QString IdeaBoardWeb::suggestedSaveName(const QString &suggested)
{
    const QString name = QFileInfo(suggested).fileName();
    return name.isEmpty() ? L("灵感板导出") : name;
}

void IdeaBoardWeb::download(WebDownload &download)
{
    const QString name = suggestedSaveName(download.suggestedFileName());
    QString pattern;
    const QString suffix = QFileInfo(name).suffix();
    if (!suffix.isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault())
            pattern = QStringLiteral("%1 (*.%2)").arg(type.comment(), suffix);
    }
    // The save panel runs its own event loop: the board may be closed (the
    // project removed, the window gone) before it answers.
    QPointer<IdeaBoardWeb> self(this);
    const QString path = saveChooser() ? saveChooser()(this, name, pattern) : panelSave(this, name, pattern);
    if (!self || path.isEmpty()) {
        download.cancel();
        return;
    }
    if (QFileInfo::exists(path) && !QFile::moveToTrash(path)) {
        download.cancel();
        showFailure([] { return L("原有的文件无法移到废纸篓，导出没有保存。"); });
        return;
    }
    const QFileInfo target(path);
    // The web engine drops a download whose folder it cannot make without
    // a word (a new folder typed into the panel where none can be made).
    if (!QDir().mkpath(target.absolutePath())) {
        download.cancel();
        showFailure([] { return failureText(DownloadFailure::File); });
        return;
    }
    download.accept(target.absolutePath(), target.fileName(), [self, path](DownloadFailure failure) {
        if (!self)
            return;
        if (failure == DownloadFailure::None)
            Q_EMIT self->downloadFinished(path);
        else
            self->showFailure([failure] { return failureText(failure); });
    });
}

void IdeaBoardWeb::showFailure(std::function<QString()> wording)
{
    const QString message = wording();
    Q_EMIT downloadFailed(message);
    // One alert, made at the first failure; its texts follow the language,
    // also while it shows (the message too: it is worded again from what
    // happened).
    if (!m_failureAlert)
        m_failureAlert = ui::showMessageAlert(this, [] { return L("灵感板导出失败"); }, [] { return L("好"); });
    if (!m_failureAlert->message())
        m_failureWording = std::move(wording);
    m_failureAlert->setMessage(message);
}

void IdeaBoardWeb::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange && m_failureAlert && m_failureAlert->message() && m_failureWording)
        m_failureAlert->rewordMessage(m_failureWording());
    IdeaWebView::changeEvent(e);
}

} // namespace home

#include "moc_IdeaBoardWeb.cpp"
