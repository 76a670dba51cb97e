#pragma once

// The limits a bucket sets on its objects: the largest size
// (file_size_limit) and the types it takes (allowed_mime_types). An object
// gets into a bucket by an upload, a move or a copy, and each keeps them
// alike, with the same refusals.

#include "core/Http.h"

#include <QByteArray>
#include <QHash>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

#include <optional>

class Tx;

namespace storage {

struct BucketRules
{
    std::optional<qint64> sizeLimit; // none: no limit of its own
    QStringList allowedTypes;        // empty: any type

    // The rules of `bucket` as the caller of `tx` sees it; nullopt when
    // there is no such bucket.
    static std::optional<BucketRules> read(Tx &tx, const QString &bucket);

    bool allowsSize(qint64 size) const { return !sizeLimit || size <= *sizeLimit; }
    // "type/subtype" (parameters such as a charset are not looked at, nor
    // is case) against the allowed "type/subtype" and "type/*".
    bool allowsType(const QByteArray &mimeType) const;
    // The storage error for an object of `size` bytes and `mimeType` that
    // the bucket does not take, or nullopt.
    std::optional<HttpResponse> refusal(qint64 size, const QByteArray &mimeType) const;
};

HttpResponse entityTooLarge();
HttpResponse invalidMimeType(const QByteArray &mimeType);

// The size limits of the buckets as last read, for refusing an upload from
// its head (see RouteOptions::bodyLimit). Buckets change by SQL only; every
// upload, move and copy that reads a bucket's rules notes them here.
// Thread-safe.
class BucketLimits
{
public:
    void note(const QString &bucket, const BucketRules &rules);
    void forget(const QString &bucket);
    // The bucket's size limit, when one is known.
    std::optional<qint64> limitOf(const QString &bucket) const;

private:
    mutable QReadWriteLock m_lock;
    QHash<QString, qint64> m_limits;
};

} // namespace storage
