/*
 * Reads the server's JSON settings into a Config and writes the file they come from.
 * initConfigFile merges a template, an already existing file and the caller's overrides, makes
 * sure there is a signing secret with two keys signed by it, and replaces the file in one step.
 * load parses such a file into fields, keeping a field's current value for many absent settings,
 * and refuses one whose secret is too short or whose keys are empty. Both report failure by
 * returning false with a text in `error`, which must not be null.
 */
#include "core/Config.h"

#include "core/Jwt.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

// The fields are assigned before the secret and keys are checked, so a load that returns false
// there leaves this object already changed.
bool Config::load(const QString &file, QString *error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read config %1").arg(file);
        return false;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    // Catches broken JSON and also valid JSON of another kind, such as a top-level array; in that
    // case the parser has no error of its own to add to the message.
    if (!doc.isObject()) {
        *error = QStringLiteral("config %1 is not a JSON object: %2").arg(file, pe.errorString());
        return false;
    }
    path = QFileInfo(file).absoluteFilePath();
    raw = doc.object();
    jwtSecret = raw.value(QLatin1String("jwt_secret")).toString().toUtf8();
    anonKey = raw.value(QLatin1String("anon_key")).toString().toUtf8();
    serviceKey = raw.value(QLatin1String("service_key")).toString().toUtf8();
    listenAddress = raw.value(QLatin1String("listen")).toString(listenAddress);
    port = raw.value(QLatin1String("port")).toInt(port);
    externalUrl = raw.value(QLatin1String("external_url")).toString();
    dataDir = raw.value(QLatin1String("data_dir")).toString();
    sqlDir = raw.value(QLatin1String("sql_dir")).toString();
    devMode = raw.value(QLatin1String("dev_mode")).toBool(false);
    // Sizes are read as doubles because toInt covers only 32 bits: a limit of 3 GiB (3221225472)
    // would not fit and would fall back to the default. Doubles hold whole numbers exactly up to
    // 2^53.
    maxBodyBytes = qint64(raw.value(QLatin1String("max_body_bytes")).toDouble(double(maxBodyBytes)));
    maxBodyBytesInFlight = qint64(raw.value(QLatin1String("max_body_bytes_in_flight")).toDouble(double(maxBodyBytesInFlight)));
    workerThreads = raw.value(QLatin1String("worker_threads")).toInt(workerThreads);
    ioThreads = raw.value(QLatin1String("io_threads")).toInt(ioThreads);
    httpIdleTimeoutS = qMax(1, raw.value(QLatin1String("http_idle_timeout_s")).toInt(httpIdleTimeoutS));
    httpHeaderTimeoutS = qMax(1, raw.value(QLatin1String("http_header_timeout_s")).toInt(httpHeaderTimeoutS));
    // At least one second: with 0, bodyDeadline would put the end of the allowed pause at the
    // present moment.
    httpBodyTimeoutS = qMax(1, raw.value(QLatin1String("http_body_timeout_s")).toInt(httpBodyTimeoutS));
    maxConnections = qMax(0, raw.value(QLatin1String("max_connections")).toInt(maxConnections));
    // 0 switches the rate floor off: rateDeadline then reports no deadline, and only the pause
    // between arrivals counts.
    httpBodyMinBytesPerS = qMax<qint64>(0, qint64(raw.value(QLatin1String("http_body_min_bytes_per_s")).toDouble(double(httpBodyMinBytesPerS))));
    httpBodyMinRateGraceS = qMax(0, raw.value(QLatin1String("http_body_min_rate_grace_s")).toInt(httpBodyMinRateGraceS));
    // 0, also the result of an absent or negative value, lets BodyBudget derive this and the next
    // setting. With 256 MiB in flight and bodies of up to 50 MiB, small bodies get an eighth (32
    // MiB) and one holder a quarter of the limit (64 MiB).
    maxBodyBytesPerCaller = qMax<qint64>(0, qint64(raw.value(QLatin1String("max_body_bytes_per_caller")).toDouble(0)));
    smallBodyRoomBytes = qMax<qint64>(0, qint64(raw.value(QLatin1String("small_body_room_bytes")).toDouble(0)));
    // Without a "database" object this is empty, and the look-ups below take their fallbacks.
    const QJsonObject db = raw.value(QLatin1String("database")).toObject();
    dbHost = db.value(QLatin1String("host")).toString(dbHost);
    dbPort = db.value(QLatin1String("port")).toInt(dbPort);
    dbName = db.value(QLatin1String("dbname")).toString(dbName);
    dbUser = db.value(QLatin1String("user")).toString(dbUser);
    dbRequestUser = db.value(QLatin1String("request_user")).toString(dbRequestUser);
    dbPoolSize = db.value(QLatin1String("pool_size")).toInt(dbPoolSize);
    dbAsyncConnectionsPerThread = qMax(1, db.value(QLatin1String("async_connections_per_thread")).toInt(dbAsyncConnectionsPerThread));
    dbReconnectWaitMs = qMax(0, db.value(QLatin1String("reconnect_wait_ms")).toInt(dbReconnectWaitMs));
    dbRequestTimeoutMs = qMax(1, db.value(QLatin1String("request_timeout_ms")).toInt(dbReconnectWaitMs));
    statementTimeoutMs = db.value(QLatin1String("statement_timeout_ms")).toInt(statementTimeoutMs);
    dbClusterDir = db.value(QLatin1String("cluster_dir")).toString();
    // Emptied first because the loop appends: loading again would otherwise add the command's
    // arguments a second time.
    dbStartCommand.clear();
    for (const QJsonValue &v : db.value(QLatin1String("start_command")).toArray())
        dbStartCommand.append(v.toString());
    auth = raw.value(QLatin1String("auth")).toObject();

    if (jwtSecret.size() < 32) {
        *error = QStringLiteral("config: jwt_secret must have at least 32 characters");
        return false;
    }
    if (anonKey.isEmpty() || serviceKey.isEmpty()) {
        *error = QStringLiteral("config: anon_key and service_key are required");
        return false;
    }
    // Comes after the checks, so a refused config creates no data folder.
    if (!dataDir.isEmpty())
        QDir().mkpath(dataDir);
    return true;
}

QString Config::apiUrl() const
{
    if (!externalUrl.isEmpty())
        return externalUrl;
    return QStringLiteral("http://%1:%2").arg(listenAddress).arg(port);
}

// Signs a token for `role` that runs for ten years of 365 days (315360000 seconds) from now.
// initConfigFile checks the role claim when it decides whether a stored key can stay.
static QByteArray makeKey(const QByteArray &secret, const char *role)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject claims{{QStringLiteral("iss"), QStringLiteral("supabase")},
                       {QStringLiteral("ref"), QStringLiteral("korvana-local")},
                       {QStringLiteral("role"), QLatin1String(role)},
                       {QStringLiteral("iat"), now},
                       {QStringLiteral("exp"), now + 10LL * 365 * 24 * 3600}};
    return jwt::sign(claims, secret);
}

bool initConfigFile(const QString &templatePath, const QString &outPath,
                    const QJsonObject &overrides, QString *error)
{
    auto readObject = [error](const QString &file, QJsonObject *out) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1").arg(file);
            return false;
        }
        *out = QJsonDocument::fromJson(in.readAll()).object();
        return true;
    };
    // The template's settings, with every value of an existing file kept:
    // settings added to the template later reach older data folders too.
    QJsonObject base;
    if (!readObject(templatePath, &base))
        return false;
    // A missing output file is no error: the template alone is then the base.
    if (QFileInfo::exists(outPath)) {
        QJsonObject existing;
        if (!readObject(outPath, &existing))
            return false;
        // The merge goes one level deep. If the template's "database" has a host and port 5432 and
        // the file has only port 6000, the result keeps the template's host with port 6000. Deeper
        // objects, arrays and values whose kinds differ are replaced whole.
        for (auto it = existing.begin(); it != existing.end(); ++it) {
            if (it.value().isObject() && base.value(it.key()).isObject()) {
                QJsonObject inner = base.value(it.key()).toObject();
                const QJsonObject add = it.value().toObject();
                for (auto j = add.begin(); j != add.end(); ++j)
                    inner.insert(j.key(), j.value());
                base.insert(it.key(), inner);
            } else {
                base.insert(it.key(), it.value());
            }
        }
    }

    QByteArray secret = base.value(QLatin1String("jwt_secret")).toString().toUtf8();
    // The same minimum that load enforces, so a template with an empty secret gets a random one
    // here. The old keys go with the old secret, and the checks below then make new ones.
    if (secret.size() < 32) {
        secret = jwt::randomHex(32);
        base.insert(QStringLiteral("jwt_secret"), QString::fromLatin1(secret));
        base.remove(QStringLiteral("anon_key"));
        base.remove(QStringLiteral("service_key"));
    }
    // A key stays only if it verifies against the current secret and carries the expected role, so
    // an anon key stored as the service key is replaced. Keys that pass are left alone, and
    // clients already using them keep working.
    auto keyValid = [&](const char *name, const char *role) {
        const jwt::Result r = jwt::verify(base.value(QLatin1String(name)).toString().toUtf8(), secret);
        return r.ok() && r.claims.value(QLatin1String("role")).toString() == QLatin1String(role);
    };
    if (!keyValid("anon_key", "anon"))
        base.insert(QStringLiteral("anon_key"), QString::fromLatin1(makeKey(secret, "anon")));
    if (!keyValid("service_key", "service_role"))
        base.insert(QStringLiteral("service_key"), QString::fromLatin1(makeKey(secret, "service_role")));

    // Applied last, so overrides win over both the template and the existing file, with the same
    // one-level merge.
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        if (it.value().isObject()) {
            QJsonObject inner = base.value(it.key()).toObject();
            const QJsonObject add = it.value().toObject();
            for (auto j = add.begin(); j != add.end(); ++j)
                inner.insert(j.key(), j.value());
            base.insert(it.key(), inner);
        } else {
            base.insert(it.key(), it.value());
        }
    }

    QDir().mkpath(QFileInfo(outPath).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure midway
    // leaves the previous config intact.
    QSaveFile out(outPath);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1").arg(outPath);
        return false;
    }
    // Set before the contents are written, because they include the signing secret and the service
    // key: only the owner may read them.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(QJsonDocument(base).toJson(QJsonDocument::Indented));
    // Also reports an earlier failed write, which is why the result of write is not looked at.
    if (!out.commit()) {
        *error = QStringLiteral("cannot write %1").arg(outPath);
        return false;
    }
    return true;
}
