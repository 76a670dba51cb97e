#pragma once

// The words for an account failure, in the interface language: the edge
// where backend::AuthError (which keeps its kind) becomes text.

#include <QString>

namespace backend { struct AuthError; }
namespace backend::client { class BackendError; }

namespace auth {

QString errorText(const backend::AuthError &error);

// A service error worded for any operation, for an e-mail change and for a
// phone binding (errorText() of AuthError::fromBackend() with that operation).
QString friendlyMessage(const backend::client::BackendError &error);
QString emailChangeMessage(const backend::client::BackendError &error);
QString phoneBindingMessage(const backend::client::BackendError &error);

} // namespace auth
