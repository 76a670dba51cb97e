/*
 * Reads and writes the signed-in user's row in "profiles" and keeps the picture it names in the
 * storage bucket. Every request to the table or bucket follows a call to sessionUser, which renews
 * the token and supplies the id that selects the row and starts the storage key. Changes to the
 * picture write the row before old objects are deleted, and a failed deletion is ignored, while a
 * failed upload or row update reaches the caller. The last two functions need no client: one
 * prepares JPEG bytes, the other sorts cancellations from real errors.
 */
#include "media/AvatarSync.h"

#include "backend/client/BackendClient.h"
#include "backend/client/BackendError.h"
#include "foundation/Async.h"
#include "foundation/Iso8601.h"

#include <QBuffer>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QUuid>

using namespace backend::client;

namespace media {

namespace {

struct SessionUser
{
    QUuid id;
    std::optional<QString> email;
    // One spelling, lower case without braces, serves both as the row filter and as the first
    // segment of storage keys, so the two always agree.
    QString idText() const { return id.toString(QUuid::WithoutBraces).toLower(); }
};

// The signed-in user, with the access token refreshed when it expired.
QCoro::Task<SessionUser> sessionUser(BackendClient *client)
{
    co_await client->auth()->validAccessToken();
    // Read only after the token call has finished, because the session may have changed while it
    // was awaited.
    const auto session = client->auth()->currentSession();
    if (!session)
        throw BackendError::noSession();
    co_return SessionUser{session->user.id, session->user.email};
}

QString timeText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// A missing key, a JSON null or a value of another type gives none, but an empty string stays a
// value; callers that need a real path test for that too.
std::optional<QString> optionalText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    return std::nullopt;
}

} // namespace

AvatarSync::AvatarSync(BackendClient *client)
    : m_client(client)
{
}

BackendClient *AvatarSync::client() const
{
    return m_client ? m_client : BackendClient::instance();
}

std::optional<QString> AvatarSync::displayNameFromEmail(const std::optional<QString> &email)
{
    if (!email)
        return std::nullopt;
    // Empty pieces are skipped, so an empty text or a lone "@" gives no name instead of an empty
    // one.
    const QStringList pieces = email->split(u'@', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces.first();
}

QCoro::Task<AvatarSync::ProfileRow> AvatarSync::fetchMyProfile()
{
    BackendClient *c = client();
    const SessionUser user = co_await sessionUser(c);
    const QJsonValue rows = co_await c->from(QStringLiteral("profiles"))
                                .select(QStringLiteral("display_name,avatar_path"))
                                .eq(QStringLiteral("id"), user.idText())
                                .execute();
    // Only a real empty list means that the user has no row. Any other answer must throw, or it
    // would lead to a profile being created by mistake.
    if (!rows.isArray())
        throw BackendError::decode(QStringLiteral("profiles: a list of rows was expected"));
    const QJsonArray list = rows.toArray();
    if (!list.isEmpty()) {
        const QJsonObject o = list.first().toObject();
        co_return ProfileRow{optionalText(o.value(QLatin1String("display_name"))),
                             optionalText(o.value(QLatin1String("avatar_path")))};
    }
    // Reading has a side effect here: a missing row is created. The caller gets both fields empty
    // this time, even if the new row took a name from the email.
    co_await createProfile(std::nullopt);
    co_return ProfileRow{};
}

QCoro::Task<> AvatarSync::createProfile(std::optional<QString> avatarPath)
{
    BackendClient *c = client();
    const SessionUser user = co_await sessionUser(c);
    QJsonObject row{{QStringLiteral("id"), user.idText()}};
    if (user.email)
        row.insert(QStringLiteral("email"), *user.email);
    if (const auto name = displayNameFromEmail(user.email))
        row.insert(QStringLiteral("display_name"), *name);
    if (avatarPath)
        row.insert(QStringLiteral("avatar_path"), *avatarPath);
    // An upsert on the id, so a row created elsewhere since the caller looked does not make this a
    // duplicate. Unknown values were left out of the row rather than sent as null.
    co_await c->from(QStringLiteral("profiles")).upsert(row, QStringLiteral("id")).execute();
}

QCoro::Task<> AvatarSync::setAvatarPath(QString path)
{
    BackendClient *c = client();
    const SessionUser user = co_await sessionUser(c);
    QJsonObject body;
    if (user.email)
        body.insert(QStringLiteral("email"), *user.email);
    body.insert(QStringLiteral("avatar_path"), path);
    body.insert(QStringLiteral("updated_at"), timeText());
    co_await c->from(QStringLiteral("profiles")).update(body).eq(QStringLiteral("id"), user.idText()).execute();
}

QCoro::Task<QString> AvatarSync::uploadAvatar(QByteArray jpeg)
{
    BackendClient *c = client();
    const SessionUser user = co_await sessionUser(c);
    // Each upload gets a new name. AvatarCache keeps pictures by storage path, so reusing a name
    // could keep showing the old picture.
    const QString key = user.idText() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()
        + QString::fromLatin1(".jpg");
    std::optional<QString> previous;
    try {
        // Besides finding the old path, this creates a missing row, which the update in
        // setAvatarPath would not do. If it fails, the upload goes on and the old object is not
        // deleted.
        previous = (co_await fetchMyProfile()).avatarPath;
    } catch (...) {
        previous.reset();
    }
    const QString contentType = QString::fromLatin1("image/jpeg");
    const QString bucketName = QString::fromLatin1(bucket);
    // The object must exist before the row names it, and the old one goes last: if either step
    // throws, the old picture is still in place.
    co_await c->storage()->upload(bucketName, key, jpeg, contentType, true);
    co_await setAvatarPath(key);
    if (previous && !previous->isEmpty() && *previous != key) {
        const QStringList old{*previous};
        // The row already names the new object, so a failure here must not make the whole upload
        // look failed.
        try {
            co_await c->storage()->remove(bucketName, old);
        } catch (...) {
            // An old object may stay in the bucket.
        }
    }
    co_return key;
}

QCoro::Task<> AvatarSync::removeAvatar()
{
    BackendClient *c = client();
    const SessionUser user = co_await sessionUser(c);
    std::optional<QString> previous;
    try {
        previous = (co_await fetchMyProfile()).avatarPath;
    } catch (...) {
        previous.reset();
    }
    // The path is sent as an explicit null, since a key left out of an update leaves its column
    // unchanged.
    const QJsonObject body{{QStringLiteral("avatar_path"), QJsonValue::Null},
                           {QStringLiteral("updated_at"), timeText()}};
    co_await c->from(QStringLiteral("profiles")).update(body).eq(QStringLiteral("id"), user.idText()).execute();
    // This fixed key is deleted whatever the row says; the path from the row is added only when it
    // differs, so no key is listed twice.
    const QString fixed = user.idText() + QStringLiteral("/avatar.jpg");
    QStringList keys{fixed};
    if (previous && !previous->isEmpty() && *previous != fixed)
        keys.append(*previous);
    try {
        co_await c->storage()->remove(QString::fromLatin1(bucket), keys);
    } catch (...) {
    }
}

QCoro::Task<> AvatarSync::updateDisplayName(std::optional<QString> name)
{
    BackendClient *c = client();
    const SessionUser user = co_await sessionUser(c);
    std::optional<QString> trimmed;
    // A missing or blank name leaves display_name out of the body, so the stored name stays while
    // updated_at is still written.
    if (name) {
        const QString t = name->trimmed();
        if (!t.isEmpty())
            trimmed = t;
    }
    QJsonObject body;
    if (user.email)
        body.insert(QStringLiteral("email"), *user.email);
    if (trimmed)
        body.insert(QStringLiteral("display_name"), *trimmed);
    body.insert(QStringLiteral("updated_at"), timeText());
    co_await c->from(QStringLiteral("profiles")).update(body).eq(QStringLiteral("id"), user.idText()).execute();
}

std::optional<QByteArray> squareAvatarJPEG(const QImage &image, double side)
{
    if (image.isNull() || side < 1)
        return std::nullopt;
    const int w = image.width();
    const int h = image.height();
    const int s = std::min(w, h);
    // Cuts the centred square: 300 x 200 gives s = 200 starting at (50, 0).
    const QImage square = image.copy((w - s) / 2, (h - s) / 2, s, s);
    if (square.isNull())
        return std::nullopt;
    // The side is at least 1 here, so rounding cannot give an empty canvas.
    const int px = int(std::lround(side));
    QImage canvas(px, px, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return std::nullopt;
    // JPEG has no transparency, so see-through parts of the picture are laid over white.
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        p.drawImage(0, 0, square.scaled(px, px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, "jpeg");
    writer.setQuality(82);
    if (!writer.write(canvas.convertToFormat(QImage::Format_RGB32)))
        return std::nullopt;
    return out;
}

bool isCancellationError(const std::exception_ptr &error)
{
    // Rethrowing a null exception pointer is undefined, so it is answered first.
    if (!error)
        return false;
    // An exception_ptr does not reveal its type; rethrowing lets the handlers tell a cancelled
    // operation from a backend error, which the backend's own function then judges.
    try {
        std::rethrow_exception(error);
    } catch (const foundation::CancelledError &) {
        return true;
    } catch (const BackendError &e) {
        return backend::client::isCancellationError(e);
    } catch (...) {
        return false;
    }
}

} // namespace media
