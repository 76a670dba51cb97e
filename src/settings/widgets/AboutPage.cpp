/*
 * Builds the settings' about page in one go, in its constructor: header, update controls and web
 * links. The updater reaches the page through a process-wide slot that has to be filled before a
 * page is built, because the constructor reads it once and takes the first enabled states of the
 * update controls from it. The page's closures hold the updater through a QPointer and do nothing,
 * or read as off, once it is destroyed. A click on the check button subscribes to one result,
 * starts the check and passes the outcome to the toast callback.
 */
#include "settings/widgets/AboutPage.h"

#include "cloudsync/SyncContext.h"
#include "foundation/AppInfo.h"
#include "foundation/Localization.h"
#include "foundation/SoftwareUpdater.h"
#include "ui/controls/SettingsControls.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

using namespace ui;
using foundation::L;

namespace settings {

namespace {
QPointer<foundation::SoftwareUpdater> &updaterSlot()
{
    // Created at first use. A QPointer does not own the updater and turns null by itself when the
    // updater is destroyed, so sharedUpdater() then returns null instead of a dangling pointer.
    static QPointer<foundation::SoftwareUpdater> slot;
    return slot;
}
} // namespace

void AboutPage::setSharedUpdater(foundation::SoftwareUpdater *updater)
{
    updaterSlot() = updater;
}

foundation::SoftwareUpdater *AboutPage::sharedUpdater()
{
    return updaterSlot();
}

QString AboutPage::versionText()
{
    return QStringLiteral("v")
           + foundation::AppInfo::main()
                 .string(QLatin1String(foundation::AppInfo::shortVersionKey))
                 .value_or(QStringLiteral("0.1.0"));
}

AboutPage::AboutPage(std::function<void(std::function<QString()>)> toast, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("aboutPage"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(34);

    // ---- header
    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    const QIcon icon = QApplication::windowIcon();
    // Without a window icon the header starts with the names, and no empty 56 × 56 square is left.
    if (!icon.isNull()) {
        auto *image = new QLabel(this);
        // The pixel ratio is passed along so that the icon stays sharp: at a ratio of 2 it can
        // hold up to 112 × 112 pixels for the same 56 × 56 label.
        image->setPixmap(icon.pixmap(QSize(56, 56), devicePixelRatioF()));
        image->setFixedSize(56, 56);
        header->addWidget(image);
    }
    auto *names = new QVBoxLayout;
    names->setSpacing(3);
    // The product's name as the sign-in screen shows it.
    auto *name = plainTextLabel(QStringLiteral("Velotide"), Theme::font(15, QFont::DemiBold), Palette::ink, this);
    name->setObjectName(QStringLiteral("aboutName"));
    auto *version = plainTextLabel(versionText(), Theme::font(13), Palette::muted, this);
    version->setObjectName(QStringLiteral("aboutVersion"));
    names->addWidget(name);
    names->addWidget(version);
    header->addLayout(names);
    header->addStretch();
    v->addLayout(header);

    // ---- updates
    foundation::SoftwareUpdater *updater = sharedUpdater();
    // The closures below can run long after this constructor, so they capture this tracking
    // pointer and not the raw one.
    QPointer<foundation::SoftwareUpdater> guard(updater);
    auto *updates = new SettingsGroup(L("更新"), this);
    // The result of the page's own check shows as a toast; a check started
    // elsewhere (the menu command) shows its result there.
    auto *check = new SettingsButton(L("检查更新"), std::nullopt, [this, guard, toast] {
        if (!guard)
            return;
        // The handler has to end its own connection, but that connection exists only once
        // connect() has returned. The shared holder is therefore captured first and filled by the
        // assignment.
        auto shown = std::make_shared<QMetaObject::Connection>();
        *shown = connect(guard, &foundation::SoftwareUpdater::checkFinished, this,
                         [shown, toast, guard](const QString &message) {
            // One click listens for one result: without this, each later check would raise another
            // toast here, one per earlier click. The captures stay usable below, since Qt keeps a
            // running slot object alive until it returns.
            disconnect(*shown);
            if (!toast)
                return;
            // The updater's words, worded anew when the language changes
            // while the toast shows.
            std::function<QString()> wording = guard ? guard->checkResult() : nullptr;
            // When the updater is gone or offers no wording, the text that came with the signal is
            // shown; it is already worded and does not follow a change of language.
            toast(wording ? std::move(wording) : [message] { return message; });
        });
        // Started after the subscription, so a result that is reported within this very call is
        // caught as well.
        guard->checkForUpdates();
    }, updates);
    check->setObjectName(QStringLiteral("checkForUpdates"));
    // Only the starting state; the connection further down keeps it current. Without an updater
    // the button stays off.
    check->setEnabled(updater && updater->canCheckForUpdates());
    updates->addRow(new SettingsRow(L("检查更新"), check, {}, false, updates));
    auto *autoCheck = new SettingsToggle(Binding<bool>{[guard] { return guard && guard->automaticallyChecksForUpdates(); },
                                                       [guard](const bool &on) {
                                                           if (guard)
                                                               guard->setAutomaticallyChecksForUpdates(on);
                                                       }},
                                         updates);
    autoCheck->setEnabled(updater);
    updates->addRow(new SettingsRow(L("自动检查更新"), autoCheck, {L("启动及运行期间至多每小时自动查找一次新版本")},
                                    false, updates));
    auto *autoDownload =
        new SettingsToggle(Binding<bool>{[guard] { return guard && guard->automaticallyDownloadsUpdates(); },
                                         [guard](const bool &on) {
                                             if (guard)
                                                 guard->setAutomaticallyDownloadsUpdates(on);
                                         }},
                           updates);
    autoDownload->setEnabled(updater);
    updates->addRow(new SettingsRow(L("自动下载更新"), autoDownload, {L("开启后新版本就绪自动下载，退出时安装")}, true,
                                    updates));
    if (updater) {
        // The button is the context object, so the connection ends with it. The updater is shared
        // by the process and can outlive this page.
        connect(updater, &foundation::SoftwareUpdater::canCheckForUpdatesChanged, check,
                [check](bool can) { check->setEnabled(can); });
    }
    v->addWidget(updates);

    // ---- links of the product's web site (also while the web application's
    // links go to the local backend's stand-in pages)
    const QString site = cloudsync::siteAddress();
    auto *info = new SettingsGroup(L("信息"), this);
    // Shows just the host name as the row's value but opens the full address.
    info->addRow(new SettingsLinkRow(L("官网"), std::nullopt, QUrl(site).host(), site, false, info));
    info->addRow(new SettingsLinkRow(L("隐私政策"), std::nullopt, std::nullopt, site + QStringLiteral("/privacy"), false,
                                     info));
    info->addRow(new SettingsLinkRow(L("服务条款"), std::nullopt, std::nullopt, site + QStringLiteral("/terms"), false,
                                     info));
    info->addRow(new SettingsLinkRow(L("备案号"), std::nullopt, L(cloudsync::siteRegistrationNumber()),
                                     cloudsync::siteRegistrationAddress(), true, info));
    v->addWidget(info);
}

} // namespace settings

#include "moc_AboutPage.cpp"
