#pragma once

// A user's own metadata (the "data" of a sign-up or of PUT /user) goes into
// every access token of the user, which each of their requests carries in
// its headers. It is bounded, so that a token stays far within what the
// headers of a request may hold: a larger one is refused with 400, and a
// change may keep metadata stored larger before as it is or shrink it.

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace auth {

inline constexpr qsizetype maxUserMetadataBytes = 16 * 1024;

inline qsizetype userMetadataBytes(const QJsonObject &data)
{
    return QJsonDocument(data).toJson(QJsonDocument::Compact).size();
}

inline QString userMetadataTooLarge()
{
    return QStringLiteral("User metadata is too large (at most 16 KiB)");
}

} // namespace auth
