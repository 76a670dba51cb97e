#include "ui/controls/LinkOpening.h"

#include "foundation/Localization.h"
#include "ui/theme/Alert.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

using foundation::L;
using foundation::Lf;

namespace ui {

namespace {

std::function<bool(const QUrl &)> &linkOpener()
{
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

LinkOpener::LinkOpener(QWidget *view)
    : QObject(view), m_alert(showMessageAlert(view, [] { return L("无法打开浏览器"); }, [] { return L("好"); }))
{
}

bool LinkOpener::open(const QUrl &url, const std::function<void(const QString &)> &copy)
{
    if (openLink(url))
        return true;
    const QString link = url.toString();
    if (copy)
        copy(link);
    else if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(link);
    m_alert->setMessage(Lf("没有可以打开链接的浏览器。链接已复制，可以粘贴到浏览器里打开：%@", link));
    return false;
}

} // namespace ui

#include "moc_LinkOpening.cpp"
