/*
 * Holds the nickname and avatar the profile page shows and carries out saving, uploading and
 * removing them through replaceable service functions. A picked or dropped file becomes
 * m_cropping, the crop result goes to uploadCropped(), and cancelCrop() drops it. The coroutines
 * copy the callbacks before they wait, so that a result is still reported when the controller has
 * gone; its members are touched only after the QPointer check. m_savingName and m_uploading mark
 * running work and also keep accountChanged() from overwriting what that work shows.
 */
#include "settings/ProfileSettings.h"

#include "cloudsync/SyncErrors.h"
#include "foundation/Async.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "media/AvatarSync.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>


using foundation::L;
using foundation::Lf;

namespace settings {

// m_accountName is copied from the member m_name, not from the parameter, which has been moved
// from by then. This relies on m_name being declared first.
ProfileController::ProfileController(QString name, QImage avatar, std::function<void()> onProfileChanged,
                                     std::function<void(std::function<QString()>)> toast, ProfileServices services,
                                     QObject *parent)
    : QObject(parent), m_onProfileChanged(std::move(onProfileChanged)), m_toast(std::move(toast)),
      m_services(std::move(services)), m_name(std::move(name)), m_accountName(m_name), m_avatar(std::move(avatar))
{
    // The defaults are coroutines that own their AvatarSync: it lives in the coroutine frame until
    // the awaited call has ended. They capture nothing, so they do not depend on this controller.
    if (!m_services.uploadAvatar)
        m_services.uploadAvatar = [](QByteArray jpeg) -> QCoro::Task<QString> {
            media::AvatarSync sync;
            co_return co_await sync.uploadAvatar(jpeg);
        };
    if (!m_services.removeAvatar)
        m_services.removeAvatar = []() -> QCoro::Task<> {
            media::AvatarSync sync;
            co_await sync.removeAvatar();
        };
    if (!m_services.updateDisplayName)
        m_services.updateDisplayName = [](std::optional<QString> name) -> QCoro::Task<> {
            media::AvatarSync sync;
            co_await sync.updateDisplayName(name);
        };
}

void ProfileController::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT changed();
}

void ProfileController::accountChanged(const QString &name, const QImage &avatar)
{
    bool touched = false;
    // The field follows the account only while it holds no edit, so it is compared with the old
    // account name before that is replaced. With account "Ann", a field "Ann" becomes "Bea", while
    // a field "Anna" stays and only m_accountName moves on.
    if (!m_savingName && m_name == m_accountName && m_name != name) {
        m_name = name;
        touched = true;
    }
    m_accountName = name;
    // cacheKey() is equal for copies that share their data, so the same picture handed in again
    // costs no pixel comparison and emits nothing.
    if (!m_uploading && m_avatar.cacheKey() != avatar.cacheKey()) {
        m_avatar = avatar;
        touched = true;
    }
    if (touched)
        Q_EMIT changed();
}

QString ProfileController::initial() const
{
    if (m_name.isEmpty())
        return QStringLiteral("?");
    // The first character as the reader sees it: an emoji, a flag or a
    // letter with its marks stays whole.
    return foundation::text::graphemePrefix(m_name, 1).toUpper();
}

// A name of spaces alone cannot be saved. The flag stays set while the tick shows, so a second
// save has to wait for its end too.
bool ProfileController::canSaveName() const
{
    return !m_savingName && !foundation::text::trimWhitespace(m_name).isEmpty();
}

QCoro::Task<> ProfileController::saveName()
{
    if (!canSaveName())
        co_return;
    QPointer<ProfileController> self(this);
    const QString trimmed = foundation::text::trimWhitespace(m_name);
    auto onChanged = m_onProfileChanged;
    auto toast = m_toast;
    const int tickMs = m_services.savedTickMs;
    m_savingName = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        co_await m_services.updateDisplayName(trimmed);
    } catch (...) {
        // Kept as a pointer because the toast's wording may run later and more than once, for
        // example after a language change, and needs the error each time.
        failure = std::current_exception();
    }
    if (failure) {
        // Told also when the settings have gone meanwhile: the toast then
        // shows in the window.
        if (toast)
            toast([failure] { return Lf("昵称保存失败：%@", cloudsync::localizedDescription(failure)); });
        if (self) {
            m_savingName = false;
            Q_EMIT changed();
        }
        co_return;
    }
    // Called before the check of self: the name is saved even if the page has closed. The check
    // follows, as the callback or the wait may have seen the controller go.
    if (onChanged)
        onChanged();
    if (!self)
        co_return;
    // m_savingName stays on beside the tick for savedTickMs, 1600 by default; both go off together
    // below.
    m_savedTick = true;
    Q_EMIT changed();
    co_await foundation::sleepFor(std::chrono::milliseconds(tickMs), foundation::CancellationToken());
    if (!self)
        co_return;
    m_savedTick = false;
    m_savingName = false;
    Q_EMIT changed();
}

// Sets the picture to crop and uploads nothing yet. A file that gives no image leaves an earlier
// m_cropping as it was.
bool ProfileController::pickFile(const QString &path)
{
    if (m_uploading)
        return false;
    const auto image = media::readAvatarPicture(path);
    if (!image)
        return false;
    m_cropping = media::PickedAvatar::make(*image);
    Q_EMIT changed();
    return true;
}

bool ProfileController::dropUrls(const QList<QUrl> &urls)
{
    // Only a file of this machine: no address is fetched.
    if (m_uploading || urls.isEmpty() || !urls.first().isLocalFile())
        return false;
    // Only the first dropped item counts, and a folder is refused here.
    const QFileInfo info(urls.first().toLocalFile());
    if (!info.isFile())
        return false;
    return pickFile(info.absoluteFilePath());
}

void ProfileController::cancelCrop()
{
    if (!m_cropping)
        return;
    m_cropping.reset();
    Q_EMIT changed();
}

QCoro::Task<> ProfileController::uploadCropped(QImage image)
{
    QPointer<ProfileController> self(this);
    auto onChanged = m_onProfileChanged;
    auto toast = m_toast;
    // The function is copied as well, so what it captures outlives the controller during the
    // upload.
    auto upload = m_services.uploadAvatar;
    // Ends the crop and marks the avatar busy before encoding, so pickFile(), dropUrls() and
    // removeAvatar() refuse from here until the flag is cleared.
    m_cropping.reset();
    m_uploading = true;
    Q_EMIT changed();
    const auto jpeg = media::squareAvatarJPEG(image, avatarSide);
    if (!jpeg) {
        if (toast)
            toast([] { return L("图片读取失败"); });
        m_uploading = false;
        Q_EMIT changed();
        co_return;
    }
    // Remembered before the preview replaces it, for the way back after a failure. A preview that
    // cannot be decoded leaves the disc alone, and the upload goes on.
    const QImage before = m_avatar;
    const QImage preview = QImage::fromData(*jpeg, "JPEG");
    if (!preview.isNull()) {
        m_avatar = preview;
        Q_EMIT changed();
    }
    std::exception_ptr failure;
    try {
        co_await upload(*jpeg);
    } catch (...) {
        failure = std::current_exception();
    }
    // A finished upload changed the profile, whether or not the page still shows.
    if (!failure && onChanged)
        onChanged();
    // Told also when the settings have gone meanwhile.
    if (failure && toast)
        toast([failure] { return Lf("头像上传失败：%@", cloudsync::localizedDescription(failure)); });
    if (!self)
        co_return;
    if (failure) {
        // The disc goes back to the avatar the account still has: the picture
        // that did not go up must not look saved once the message is gone.
        if (!preview.isNull() && m_avatar.cacheKey() == preview.cacheKey())
            m_avatar = before;
    }
    m_uploading = false;
    Q_EMIT changed();
}

// Shares m_uploading with the upload, so the two exclude each other here. Nothing is shown in
// advance: the disc is emptied only after the service succeeded, and a failure needs no way back.
QCoro::Task<> ProfileController::removeAvatar()
{
    if (m_uploading)
        co_return;
    QPointer<ProfileController> self(this);
    auto onChanged = m_onProfileChanged;
    auto toast = m_toast;
    auto remove = m_services.removeAvatar;
    m_uploading = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        co_await remove();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && onChanged)
        onChanged();
    // Told also when the settings have gone meanwhile.
    if (failure && toast)
        toast([failure] { return Lf("头像删除失败：%@", cloudsync::localizedDescription(failure)); });
    if (!self)
        co_return;
    if (!failure)
        m_avatar = QImage();
    m_uploading = false;
    Q_EMIT changed();
}

} // namespace settings

#include "moc_ProfileSettings.cpp"
