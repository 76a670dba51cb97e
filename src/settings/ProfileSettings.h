#pragma once

// The profile page's state and rules: the nickname being edited and saved
// (with a 1.6 s "已保存" tick), and the avatar: picked from a file or dropped
// (local regular files only, refused before decoding when too large), cropped,
// encoded as a 512-pixel JPEG, shown at once and uploaded (a failed upload
// shows the previous avatar again); or removed.
// Results and failures go to the settings' notice; every successful change
// calls onProfileChanged, also when it ends after the page has closed (the
// main window then shows the new picture or name).
// The account's name and picture as the main window learns them later (its
// profile read, a change from another device) replace what the page shows,
// except a nickname the user is editing or saving and a picture being
// uploaded or removed.

#include "media/AvatarCrop.h"

#include <QImage>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace settings {

struct ProfileServices
{
    // Null members: media::AvatarSync over the shared backend client.
    std::function<QCoro::Task<QString>(QByteArray)> uploadAvatar;
    std::function<QCoro::Task<>()> removeAvatar;
    std::function<QCoro::Task<>(std::optional<QString>)> updateDisplayName;
    int savedTickMs = 1600;
};

class ProfileController : public QObject
{
    Q_OBJECT
public:
    static constexpr int avatarSide = 512;

    // `toast` takes a message's wording: a toast showing it follows the
    // interface language.
    ProfileController(QString name, QImage avatar, std::function<void()> onProfileChanged,
                      std::function<void(std::function<QString()>)> toast, ProfileServices services = {},
                      QObject *parent = nullptr);

    const QString &name() const { return m_name; }
    void setName(const QString &name);
    const QImage &avatar() const { return m_avatar; }
    // The account's current name and picture, as the main window shows them.
    void accountChanged(const QString &name, const QImage &avatar);
    // The disc's letter: the name's first character upper-cased, "?" when empty.
    QString initial() const;

    bool isSavingName() const { return m_savingName; }
    bool savedNameTick() const { return m_savedTick; }
    bool canSaveName() const;
    QCoro::Task<> saveName();

    bool isUploading() const { return m_uploading; }
    const std::optional<media::PickedAvatar> &cropping() const { return m_cropping; }
    // A picture the user chose or dropped; false when it is refused.
    bool pickFile(const QString &path);
    bool dropUrls(const QList<QUrl> &urls);
    void cancelCrop();
    // The crop sheet's result: encode, show, upload.
    QCoro::Task<> uploadCropped(QImage image);
    QCoro::Task<> removeAvatar();

Q_SIGNALS:
    void changed();

private:
    std::function<void()> m_onProfileChanged;
    std::function<void(std::function<QString()>)> m_toast;
    ProfileServices m_services;
    QString m_name;
    // The account's name as last given: the field holds no edit while it
    // still shows this.
    QString m_accountName;
    QImage m_avatar;
    bool m_savingName = false;
    bool m_savedTick = false;
    bool m_uploading = false;
    std::optional<media::PickedAvatar> m_cropping;
};

} // namespace settings
