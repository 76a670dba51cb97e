#pragma once

// The signed-in user's own public profile on the backend: display name and
// avatar (table "profiles", storage bucket "avatars"). Every operation works
// on the user of the client's current session; without a session it throws
// the client's no-session error before anything is sent.
//
// Avatars are stored under "<user id>/<random uuid>.jpg" (a new key per
// upload, the previous object removed once the row points at the new one);
// the fixed key "<user id>/avatar.jpg" of older clients is only ever removed.
//
// Stateless apart from the client it talks to; main thread.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <exception>
#include <optional>

#include <qcoro/qcorotask.h>

namespace backend::client { class BackendClient; }

namespace media {

class AvatarSync
{
public:
    struct ProfileRow
    {
        std::optional<QString> displayName;
        std::optional<QString> avatarPath;
        bool operator==(const ProfileRow &) const = default;
    };

    static constexpr const char *bucket = "avatars";

    // Null: the shared backend client.
    explicit AvatarSync(backend::client::BackendClient *client = nullptr);

    // The user's row; a user without one gets it created (and both fields absent).
    QCoro::Task<ProfileRow> fetchMyProfile();
    // Stores the JPEG as the new avatar; returns its key (the new "avatar_path").
    QCoro::Task<QString> uploadAvatar(QByteArray jpeg);
    QCoro::Task<> removeAvatar();
    // Trimmed; blank or none leaves the stored name (only "email" and "updated_at" are sent).
    QCoro::Task<> updateDisplayName(std::optional<QString> name);
    QCoro::Task<> createProfile(std::optional<QString> avatarPath);
    QCoro::Task<> setAvatarPath(QString path);

    // The display name a new row gets: the e-mail address's first non-empty
    // piece between "@"s; none without an address or piece.
    static std::optional<QString> displayNameFromEmail(const std::optional<QString> &email);

private:
    backend::client::BackendClient *client() const;
    backend::client::BackendClient *m_client;
};

// The centred square of the image scaled to side x side and encoded as JPEG
// (quality 0.82); none when the image is empty or encoding fails.
std::optional<QByteArray> squareAvatarJPEG(const QImage &image, double side);

// True for a cancelled task (foundation::CancelledError) or a cancelled
// request of the backend client; false for every other error.
bool isCancellationError(const std::exception_ptr &error);

} // namespace media
