#include "ui/controls/LinkOpening.h"

#include <QDesktopServices>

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

} // namespace ui
