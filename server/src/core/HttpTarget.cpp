#include "core/Http.h"

#include <QUrl>

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

bool isUnreserved(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// Characters a path or query keeps as they are: the unreserved ones, the
// sub-delimiters, ':', '@' and '/' ('?' only in the query).
bool isPlain(char c)
{
    if (isUnreserved(c))
        return true;
    switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '@': case '/':
        return true;
    default:
        return false;
    }
}

} // namespace

void splitTarget(const QByteArray &target, QString *path, QUrlQuery *query)
{
    const char *const begin = target.constData();
    const char *const end = begin + target.size();
    // "//x..." names an authority, which QUrl takes apart: left to it.
    bool plain = target.startsWith('/') && !target.startsWith("//");
    // The path: plain characters, and "%XX" of an unreserved character,
    // which reads as that character.
    QString p;
    const char *c = begin;
    if (plain) {
        p.resize(end - begin);
        char16_t *out = reinterpret_cast<char16_t *>(p.data());
        char16_t *const first = out;
        for (; c < end && *c != '?'; ++c) {
            if (isPlain(*c)) {
                *out++ = char16_t(uchar(*c));
            } else if (*c == '%' && end - c >= 3 && isHexDigit(c[1]) && isHexDigit(c[2])
                       && isUnreserved(char(hexValue(c[1]) * 16 + hexValue(c[2])))) {
                *out++ = char16_t(hexValue(c[1]) * 16 + hexValue(c[2]));
                c += 2;
            } else {
                plain = false;
                break;
            }
        }
        p.truncate(out - first);
    }
    // The query: plain characters, '?' and "%XX" (kept as sent).
    const char *const queryFrom = c < end ? c + 1 : end;
    if (plain && c < end) {
        for (const char *q = queryFrom; q < end && plain; ++q) {
            if (*q == '%')
                plain = end - q >= 3 && isHexDigit(q[1]) && isHexDigit(q[2]);
            else
                plain = isPlain(*q) || *q == '?';
        }
    }
    if (!plain) {
        const QUrl url = QUrl::fromEncoded(target);
        *path = url.path();
        *query = QUrlQuery(url);
        return;
    }
    *path = std::move(p);
    *query = QUrlQuery();
    if (c < end) // a query, possibly empty
        query->setQuery(QString::fromLatin1(queryFrom, end - queryFrom));
}
