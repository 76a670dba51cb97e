#pragma once

// Storage module: upload, download, remove, signed URL. Object paths are
// relative keys; a key that is absolute, empty, or holds "." / ".." / empty
// components is refused before anything is sent.

#include "backend/client/BackendTransport.h"

#include <QJsonArray>
#include <QStringList>

namespace backend::client {

class StorageClient : public QObject
{
    Q_OBJECT
public:
    explicit StorageClient(BackendTransport *transport, QObject *parent = nullptr)
        : QObject(parent), m_transport(transport)
    {
    }

    // Returns the stored key ("<bucket>/<path>").
    QCoro::Task<QString> upload(QString bucket, QString path, QByteArray data,
                                QString contentType = QStringLiteral("application/octet-stream"),
                                bool upsert = false);
    // An object larger than maxBytes (0: any size) is not taken: the
    // download stops at once with a decode error "too_large".
    QCoro::Task<QByteArray> download(QString bucket, QString path, qint64 maxBytes = 0);
    // Returns the rows of the objects actually removed.
    QCoro::Task<QJsonArray> remove(QString bucket, QStringList paths);
    QCoro::Task<QUrl> createSignedUrl(QString bucket, QString path, int expiresInSecs);

    static bool isSafeKey(const QString &path);

private:
    QString objectPath(const QString &bucket, const QString &path) const;
    BackendTransport *m_transport;
};

BackendError storageErrorFromResponse(const BackendResponse &response);

} // namespace backend::client
