#pragma once

// One logging category per library, named "korvana.<library>", each declared
// in its library's Logging.h with this helper:
//
//   // store/Logging.h
//   namespace store { KORVANA_LOGGING_CATEGORY(lcStore, "korvana.store") }
//
//   qCWarning(lcStore, "Store.insert error: %s", ...);
//   foundation::logFailure(lcStore(), "Store.save", error.message);
//
// Messages below QtInfoMsg are off unless enabled with QT_LOGGING_RULES
// (for example "korvana.backend.client.debug=true"). No secret (token,
// password, code) is ever logged.

#include <QLoggingCategory>
#include <QString>

#define KORVANA_LOGGING_CATEGORY(name, id)                                                         \
    inline const QLoggingCategory &name()                                                          \
    {                                                                                              \
        static const QLoggingCategory category(id, QtInfoMsg);                                     \
        return category;                                                                           \
    }

namespace foundation {

KORVANA_LOGGING_CATEGORY(lcFoundation, "korvana.foundation")

// The one console line of a background failure: "<Service>.<operation> error: <error>".
inline void logFailure(const QLoggingCategory &category, const char *serviceOperation, const QString &error)
{
    if (category.isWarningEnabled())
        QMessageLogger(nullptr, 0, nullptr).warning(category, "%s error: %s", serviceOperation, qUtf8Printable(error));
}

} // namespace foundation
