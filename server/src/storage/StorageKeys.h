#pragma once

// Object keys and upload bodies of the storage interface. Pure helpers.

#include <QByteArray>
#include <QString>

namespace storage {

// A key names an object inside its bucket: relative, "/"-separated, no empty,
// "." or ".." component, no backslash or control character, at most 1024
// bytes. Keys are metadata only: files on disk are named by object id.
bool isValidKey(const QString &key);

// Same rules for a bucket id (one component).
bool isValidBucket(const QString &bucket);

// The file part and fields of a multipart/form-data upload.
struct UploadBody
{
    QByteArray data;
    QByteArray contentType;  // of the file part; empty when not given
    QByteArray cacheControl; // the "cacheControl" field; empty when absent
    bool ok = false;
};
UploadBody parseMultipart(const QByteArray &contentTypeHeader, const QByteArray &body);

// A file name for Content-Disposition without quotes, separators or control
// characters.
QString safeDownloadName(const QString &name);

} // namespace storage
