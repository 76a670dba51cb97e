/*
 * Hands a link to the process-wide opener, or to QDesktopServices while none is set, and turns a
 * failure into a copied link and an alert. LinkOpener keeps the link that failed, so that the
 * alert's sentence can be rebuilt around it when the language changes.
 */
#include "ui/controls/LinkOpening.h"

#include "foundation/Localization.h"
#include "ui/theme/Alert.h"
#include "ui/theme/DialogChrome.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

using foundation::L;
using foundation::Lf;

namespace ui {

namespace {

std::function<bool(const QUrl &)> &linkOpener()
{
    // Returned by reference, so that setLinkOpener() replaces this one object and the next
    // openLink() sees it.
    static std::function<bool(const QUrl &)> opener;
    return opener;
}

} // namespace

bool openLink(const QUrl &url)
{
    if (const auto &opener = linkOpener())
        return opener(url);
    return QDesktopServices::openUrl(url);
}

void setLinkOpener(std::function<bool(const QUrl &)> opener)
{
    linkOpener() = std::move(opener);
}

namespace {

QString noBrowserMessage(const QString &link)
{
    return Lf("没有可以打开链接的浏览器。链接已复制，可以粘贴到浏览器里打开：%@", link);
}

} // namespace

LinkOpener::LinkOpener(QWidget *view)
    : QObject(view), m_alert(showMessageAlert(view, [] { return L("无法打开浏览器"); }, [] { return L("好"); }))
{
    // The alert on screen tells its message in a language chosen while it
    // shows, as its title.
    onLanguageChange(this, view, [this] {
        if (m_alert->message())
            m_alert->rewordMessage(noBrowserMessage(m_link));
    });
}

bool LinkOpener::open(const QUrl &url, const std::function<void(const QString &)> &copy)
{
    if (openLink(url))
        return true;
    const QString link = url.toString();
    // The alert says that the link has been copied, so a `copy` callback must do that itself: the
    // clipboard is then left alone.
    if (copy)
        copy(link);
    else if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(link);
    m_link = link;
    m_alert->setMessage(noBrowserMessage(link));
    return false;
}

} // namespace ui

#include "moc_LinkOpening.cpp"
