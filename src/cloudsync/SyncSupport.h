#pragma once

// Small pieces the sync services share: the signed-in session, error texts
// and the one-line console report of a background failure.

#include "backend/client/BackendClient.h"

#include <QString>
#include <exception>

#include <qcoro/qcorotask.h>

namespace cloudsync {

// The signed-in session, its access token refreshed first when it is about
// to expire. Throws BackendError::noSession() when nobody is signed in or
// the refresh failed.
QCoro::Task<backend::client::BackendSession> requireSession(backend::client::BackendClient *client);

// The signed-in user's id as lower-case UUID text, from the stored session
// (no request); empty when signed out.
QString currentUserId(backend::client::BackendClient *client);

// What a caught failure says, for SyncStatus and the console.
struct FailureInfo
{
    QString description;
    bool cancelled = false;
};
FailureInfo describeFailure(const std::exception_ptr &error);

// "<Service>.<operation> error: <description>" on the console.
void logFailure(const char *serviceAndOperation, const QString &description);

} // namespace cloudsync
