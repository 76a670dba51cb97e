/*
 * Checks bucket names and object keys, cuts an upload's multipart body into its file and cache
 * field, and cleans download names. The key and bucket checks share one rule for a path component;
 * parseMultipart reads the boundary and the part names through headerParam. The functions keep no
 * state and report bad input by false, an empty value or ok left false.
 */
#include "storage/StorageKeys.h"

#include <QList>

namespace storage {

static bool validComponent(const QString &c)
{
    if (c.isEmpty() || c == QLatin1String(".") || c == QLatin1String(".."))
        return false;
    for (const QChar ch : c) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f || ch == QLatin1Char('\\'))
            return false;
    }
    return true;
}

bool isValidKey(const QString &key)
{
    // The limit counts UTF-8 bytes, not characters: 600 letters "é" make 1200 bytes and are
    // refused.
    if (key.isEmpty() || key.toUtf8().size() > 1024 || key.startsWith(QLatin1Char('/')))
        return false;
    // split keeps empty parts, so "a//b" and "a/" reach validComponent with an empty component and
    // are refused.
    const QStringList parts = key.split(QLatin1Char('/'));
    for (const QString &p : parts)
        if (!validComponent(p))
            return false;
    return true;
}

bool isValidBucket(const QString &bucket)
{
    return !bucket.contains(QLatin1Char('/')) && bucket.size() <= 100 && validComponent(bucket);
}

static QByteArray headerParam(const QByteArray &header, const QByteArray &name)
{
    for (QByteArray part : header.split(';')) {
        part = part.trimmed();
        const int eq = part.indexOf('=');
        // The left side is lowercased before the comparison, so callers pass name in lower case.
        if (eq > 0 && part.left(eq).trimmed().toLower() == name) {
            QByteArray v = part.mid(eq + 1).trimmed();
            if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

UploadBody parseMultipart(const QByteArray &contentTypeHeader, const QByteArray &body)
{
    UploadBody out;
    const QByteArray boundary = headerParam(contentTypeHeader, "boundary");
    if (boundary.isEmpty())
        return out;
    const QByteArray delim = "--" + boundary;
    qsizetype pos = body.indexOf(delim);
    bool haveFile = false;
    while (pos >= 0) {
        pos += delim.size();
        if (body.mid(pos, 2) == "--")
            break;
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            return out;
        const QByteArray head = body.mid(pos, headEnd - pos);
        const qsizetype dataStart = headEnd + 4;
        // The CRLF before a delimiter belongs to the delimiter, so it stays out of the data. A
        // part without a closing delimiter ends the parse with ok still false.
        const qsizetype next = body.indexOf("\r\n" + delim, dataStart);
        if (next < 0)
            return out;
        const QByteArray data = body.mid(dataStart, next - dataStart);
        QByteArray disposition, partType;
        for (const QByteArray &line : head.split('\n')) {
            const QByteArray l = line.trimmed();
            const int colon = l.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = l.left(colon).trimmed().toLower();
            if (name == "content-disposition")
                disposition = l.mid(colon + 1).trimmed();
            else if (name == "content-type")
                partType = l.mid(colon + 1).trimmed();
        }
        const QByteArray fieldName = headerParam(disposition, "name");
        // A part without a field name counts as a file too; the first file part wins and later
        // ones are skipped.
        const bool isFile = disposition.contains("filename=") || fieldName.isEmpty();
        if (fieldName == "cacheControl") {
            out.cacheControl = data.trimmed();
        } else if (isFile && !haveFile) {
            out.data = data;
            out.contentType = partType;
            haveFile = true;
        }
        // Steps over the CRLF onto the "--" of the next delimiter, where the loop's start expects
        // pos.
        pos = next + 2;
    }
    out.ok = haveFile;
    return out;
}

QString safeDownloadName(const QString &name)
{
    QString out;
    for (const QChar ch : name) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f || ch == QLatin1Char('"') || ch == QLatin1Char('/')
            || ch == QLatin1Char('\\') || ch == QLatin1Char(';'))
            out.append(QLatin1Char('_'));
        else
            out.append(ch);
    }
    return out;
}

} // namespace storage
