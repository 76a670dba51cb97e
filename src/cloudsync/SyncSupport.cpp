#include "cloudsync/SyncSupport.h"

#include "foundation/Async.h"
#include "foundation/Text.h"
#include "model/BackendRows.h"

#include <QDebug>

using namespace backend::client;
using namespace foundation;

namespace cloudsync {

QCoro::Task<BackendSession> requireSession(BackendClient *client)
{
    const QString token = co_await client->auth()->validAccessToken();
    const auto session = client->auth()->currentSession();
    if (token.isEmpty() || !session)
        throw BackendError::noSession();
    co_return *session;
}

QString currentUserId(BackendClient *client)
{
    const auto session = client->auth()->currentSession();
    return session ? text::uuidLower(session->user.id) : QString();
}

FailureInfo describeFailure(const std::exception_ptr &error)
{
    FailureInfo info;
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &e) {
        info.description = e.description();
        info.cancelled = e.isCancellation();
    } catch (const CancelledError &) {
        info.description = QStringLiteral("cancelled");
        info.cancelled = true;
    } catch (const model::RowDecodeError &e) {
        info.description = e.message();
    } catch (const std::exception &e) {
        info.description = QString::fromUtf8(e.what());
    } catch (...) {
        info.description = QStringLiteral("unknown error");
    }
    return info;
}

void logFailure(const char *serviceAndOperation, const QString &description)
{
    qWarning().noquote() << QStringLiteral("%1 error: %2").arg(QLatin1String(serviceAndOperation), description);
}

} // namespace cloudsync
