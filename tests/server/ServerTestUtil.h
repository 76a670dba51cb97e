#pragma once

// Plumbing shared by the tests that talk to the local backend over raw
// HTTP: the fixture's address and keys, reading a finished reply, the
// development mailbox and signing up a fresh user by an e-mail code.

#include "support/TestSupport.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <functional>

namespace servertest {

struct Reply
{
    int status = 0;
    QByteArray body;
    QJsonObject json;
    QJsonArray array;
    QHash<QByteArray, QByteArray> headers; // lower-case names
};

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// Address and keys of the backend fixture (all empty when there is none).
struct Fixture
{
    QString api;
    QByteArray anon;
    QByteArray service;
    bool isEmpty() const { return api.isEmpty(); }
};

inline Fixture fixture()
{
    const QJsonObject env = testsupport::backendFixture();
    Fixture f;
    f.api = env.value(QLatin1String("api")).toString();
    f.anon = env.value(QLatin1String("anon")).toString().toLatin1();
    f.service = env.value(QLatin1String("service_key")).toString().toLatin1();
    return f;
}

// The token signing secret from the fixture's server config (empty when
// the config cannot be read).
inline QByteArray jwtSecret()
{
    QFile f(testsupport::backendFixture().value(QLatin1String("config")).toString());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value(QLatin1String("jwt_secret")).toString().toLatin1();
}

// The arguments of psql for a session as the fixture database's owner over
// the backend's own socket, stopping at the first error (empty when the
// config cannot be read).
inline QStringList ownerPsqlArguments()
{
    QFile f(testsupport::backendFixture().value(QLatin1String("config")).toString());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject db = QJsonDocument::fromJson(f.readAll()).object().value(QLatin1String("database")).toObject();
    return {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
            QStringLiteral("-h"), db.value(QLatin1String("host")).toString(),
            QStringLiteral("-p"), QString::number(db.value(QLatin1String("port")).toInt(5432)),
            QStringLiteral("-U"), db.value(QLatin1String("user")).toString(QStringLiteral("postgres")),
            QStringLiteral("-d"), db.value(QLatin1String("dbname")).toString(QStringLiteral("korvana"))};
}

// Runs SQL as the fixture database's owner; false when it failed.
inline bool ownerSql(const QString &sql, QString *errors = nullptr)
{
    const QStringList args = ownerPsqlArguments();
    if (args.isEmpty())
        return false;
    QProcess p;
    p.start(QStringLiteral("psql"), args + QStringList{QStringLiteral("-c"), sql});
    if (!p.waitForFinished(30000))
        return false;
    if (errors)
        *errors = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Waits until `condition`, an SQL truth value (over pg_stat_activity, say),
// holds in the fixture database, or until `orFinished` (when given) has
// finished; false when neither came within `timeoutMs`. One session of the
// database's owner checks the condition every 20 ms on the server while
// the test's event loop runs on: a check costs no psql of its own, and the
// test's requests under way go on meanwhile (a blocking check per turn
// held them up, and on a loaded machine the checks alone outlasted the wait).
inline bool waitForDatabase(const QString &condition, QNetworkReply *orFinished = nullptr, int timeoutMs = 20000)
{
    const QStringList args = ownerPsqlArguments();
    if (args.isEmpty())
        return false;
    if (orFinished && orFinished->isFinished())
        return true;
    const QString sql = QStringLiteral(
        "do $$ declare deadline timestamptz := clock_timestamp() + interval '%1 milliseconds'; begin"
        " loop perform pg_stat_clear_snapshot(); exit when %2;"
        " if clock_timestamp() > deadline then raise exception 'not within %1 ms'; end if;"
        " perform pg_sleep(0.02); end loop; end $$")
                            .arg(timeoutMs)
                            .arg(condition);
    QProcess check;
    QEventLoop loop;
    QObject::connect(&check, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&check, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    if (orFinished)
        QObject::connect(orFinished, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The session's own start may take a while on a loaded machine.
    QTimer::singleShot(timeoutMs + 20000, &loop, &QEventLoop::quit);
    check.start(QStringLiteral("psql"), args + QStringList{QStringLiteral("-c"), sql});
    if (check.state() != QProcess::NotRunning)
        loop.exec();
    if (orFinished && orFinished->isFinished()) {
        check.kill();
        check.waitForFinished();
        return true;
    }
    if (check.state() != QProcess::NotRunning) {
        check.kill();
        check.waitForFinished();
        return false;
    }
    if (check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0) {
        qWarning() << "waitForDatabase:" << check.readAllStandardError().trimmed();
        return false;
    }
    return true;
}

inline QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Waits for the reply to finish and reads status, body (also as JSON) and
// headers; the reply is deleted later.
inline Reply finish(QNetworkReply *r, int timeoutMs = 20000)
{
    QSignalSpy done(r, &QNetworkReply::finished);
    if (!r->isFinished())
        done.wait(timeoutMs);
    Reply out;
    out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = r->readAll();
    const QJsonDocument d = QJsonDocument::fromJson(out.body);
    out.json = d.object();
    out.array = d.array();
    for (const auto &[k, v] : r->rawHeaderPairs())
        out.headers.insert(k.toLower(), v);
    r->deleteLater();
    return out;
}

// Path of the development mailbox for an address or number (newest message
// first; needs the service key as bearer).
inline QString mailboxPath(const QString &to)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("to"), QString::fromLatin1(QUrl::toPercentEncoding(to)));
    return QStringLiteral("/__dev/mailbox?") + q.toString(QUrl::FullyEncoded);
}

// Sends one request with a JSON body (none for GET) and the given bearer.
using JsonCall = std::function<Reply(const QByteArray &method, const QString &path, const QJsonObject &body,
                                     const QByteArray &bearer)>;

// Signs up a confirmed user by an e-mail code read from the development
// mailbox; `extra` is added to the code request. Returns the session
// (empty when a step fails).
inline QJsonObject signUpByMailbox(const QString &email, const QByteArray &serviceKey, const JsonCall &call,
                                   const QJsonObject &extra = {})
{
    QJsonObject otp = extra;
    otp.insert(QStringLiteral("email"), email);
    otp.insert(QStringLiteral("create_user"), true);
    Reply r = call("POST", QStringLiteral("/auth/v1/otp"), otp, {});
    if (r.status != 200)
        return {};
    r = call("GET", mailboxPath(email.toLower()), {}, serviceKey);
    const QString code = r.array.isEmpty() ? QString() : r.array.at(0).toObject().value(QLatin1String("code")).toString();
    r = call("POST", QStringLiteral("/auth/v1/verify"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("email")}, {QStringLiteral("email"), email},
                         {QStringLiteral("token"), code}},
             {});
    return r.status == 200 ? r.json : QJsonObject{};
}

} // namespace servertest
