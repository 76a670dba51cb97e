#include "media/ImageFiles.h"

#include "foundation/FileWrite.h"
#include "model/ReferenceImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace media {

std::optional<QByteArray> readRegularFile(const QString &filePath, qint64 maxBytes)
{
    const QFileInfo fi(filePath);
    if (!fi.exists())
        return std::nullopt;
    // A link is followed, but what it leads to must be a regular file too.
    const QFileInfo real(fi.canonicalFilePath());
    if (!real.isFile() || real.size() > maxBytes)
        return std::nullopt;
    QFile f(real.filePath());
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A buffer of the file's own size (one more byte shows that it grew),
    // not of the limit: a 64 MiB buffer for a 500 KB picture costs more than
    // reading it.
    QByteArray data = f.read(real.size() + 1);
    if (data.size() > real.size() && data.size() <= maxBytes)
        data += f.read(maxBytes + 1 - data.size());
    if (data.size() > maxBytes || f.error() != QFile::NoError)
        return std::nullopt;
    return data;
}

std::optional<QByteArray> readReferenceImageBytes(const QString &storedPath)
{
    const auto file = model::localReferenceImageUrl(storedPath);
    if (!file)
        return std::nullopt;
    return readRegularFile(*file, model::referenceImages::maxFileBytes);
}

bool writeFileAtomically(const QString &filePath, const QByteArray &data)
{
    if (!QDir().mkpath(QFileInfo(filePath).absolutePath()))
        return false;
    return !foundation::writeFileAtomically(filePath, data).failed();
}

} // namespace media
