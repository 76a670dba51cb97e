#include "core/HttpWire.h"

#include "core/Log.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace http {

namespace {

const char *reason(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

// What a byte of a header name reads as: 0 when it may not be in a name,
// otherwise itself in lower case. One look per byte.
struct NameBytes
{
    char lower[256] = {};
    constexpr NameBytes()
    {
        for (int c = 0; c < 256; ++c) {
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                lower[c] = char(c);
            else if (c >= 'A' && c <= 'Z')
                lower[c] = char(c + ('a' - 'A'));
        }
        for (const char *t = "!#$%&'*+-.^_`|~"; *t; ++t)
            lower[quint8(*t)] = *t;
    }
};
constexpr NameBytes kNameBytes;

// Whether the comma-separated list `headerValue` holds `token` (lower case),
// compared without regard to case; looked at in place.
bool hasToken(QByteArrayView headerValue, QByteArrayView token)
{
    const char *p = headerValue.data();
    const char *const end = p + headerValue.size();
    while (p < end) {
        const char *comma = static_cast<const char *>(std::memchr(p, ',', size_t(end - p)));
        const char *stop = comma ? comma : end;
        const char *from = p, *to = stop;
        auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
        while (from < to && space(*from))
            ++from;
        while (to > from && space(to[-1]))
            --to;
        if (QByteArrayView(from, to - from).compare(token, Qt::CaseInsensitive) == 0)
            return true;
        p = comma ? comma + 1 : end;
    }
    return false;
}

// Whitespace as QByteArray::trimmed() sees it.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Byte searches with the C library's own (vectorised) routines: a request
// head is searched a few dozen times.
bool contains(QByteArrayView text, char c)
{
    return !text.isEmpty() && std::memchr(text.data(), c, size_t(text.size())) != nullptr;
}

// A part of `whole` (from `from`, `n` bytes) that shares its block rather
// than copying it: the block stays alive as long as any part of it does,
// and a part written to is copied first while others share it, as any
// QByteArray is. The byte after the part must be a '\0' of the block's own,
// as a QByteArray's data ends with one.
QByteArray partOf(QByteArray &whole, const char *from, qsizetype n)
{
    QTypedArrayData<char> *block = whole.data_ptr().d_ptr();
    if (!block || n == 0)
        return QByteArray(from, n);
    Q_ASSERT(from >= whole.constData() && from + n <= whole.constData() + whole.size() && from[n] == '\0');
    block->ref();
    return QByteArray(QByteArray::DataPointer(block, const_cast<char *>(from), n));
}

} // namespace

// Where the blank line ("\r\n\r\n") that ends a head starts, or -1: a
// look at each line end.
qsizetype headEnd(QByteArrayView data)
{
    const char *const begin = data.data();
    const char *const end = begin + data.size();
    const char *p = begin;
    while (end - p >= 4) {
        const char *nl = static_cast<const char *>(std::memchr(p + 1, '\n', size_t(end - p - 1)));
        if (!nl || end - nl < 3)
            return -1;
        if (nl[-1] == '\r' && nl[1] == '\r' && nl[2] == '\n')
            return nl - 1 - begin;
        p = nl;
    }
    return -1;
}

// Parses the head in `text` (up to, not including, the blank line) in one
// pass over the bytes: lines end at "\n", a "\r" before it is dropped.
// The head is copied once into a block of its own, and the method, the
// target and every header's name and value are parts of that block (see
// partOf): names are lower-cased there, and the byte after each part (a
// space, colon or line end) becomes its terminating '\0'. A request thus
// costs one allocation for its head rather than one per field.
std::optional<HeadError> parseHead(QByteArrayView text, Head *h)
{
    QByteArray block(text.data(), text.size()); // ends with a '\0' of its own
    char *const base = block.data(); // written through while parts share the block
    const char *p = base;
    const char *const end = p + text.size();
    auto nextLine = [&](QByteArrayView *line) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *stop = nl ? nl : end;
        qsizetype n = stop - p;
        if (n > 0 && p[n - 1] == '\r')
            --n;
        *line = QByteArrayView(p, n);
        p = nl ? nl + 1 : end;
        return nl != nullptr;
    };
    // `view` (inside the block) as a part of it, its next byte made the end.
    const auto part = [&](QByteArrayView view) {
        char *const after = base + (view.data() - base) + view.size();
        if (after < end)
            *after = '\0';
        return partOf(block, view.data(), view.size());
    };
    QByteArrayView requestLine;
    bool more = nextLine(&requestLine);
    const qsizetype sp1 = requestLine.indexOf(' ');
    const qsizetype sp2 = sp1 < 0 ? -1 : requestLine.indexOf(' ', sp1 + 1);
    if (sp1 <= 0 || sp2 < 0 || sp2 == sp1 + 1 || requestLine.indexOf(' ', sp2 + 1) >= 0)
        return HeadError{400, QStringLiteral("Malformed request line")};
    const QByteArrayView method = requestLine.first(sp1);
    const QByteArrayView target = requestLine.sliced(sp1 + 1, sp2 - sp1 - 1);
    const QByteArrayView version = requestLine.sliced(sp2 + 1);
    for (const char c : method)
        if (c < 'A' || c > 'Z')
            return HeadError{400, QStringLiteral("Malformed request line")};
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return HeadError{505, QStringLiteral("HTTP version not supported")};
    if (!target.startsWith('/'))
        return HeadError{400, QStringLiteral("Malformed request target")};
    for (const char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return HeadError{400, QStringLiteral("Malformed request target")};
    h->http10 = version == "HTTP/1.0";
    // (The spaces after the method and the target become their ends.)
    h->method = part(method);
    h->target = part(target);

    // The headers as they come, one entry per name: a repeat is found
    // through a small hash table of the names read so far (at most
    // kMaxHeaderLines of them), so a head costs the same for each of its
    // lines however many it has.
    struct Field
    {
        QByteArrayView name;
        QByteArrayView value;
        quint32 hash;
        QByteArray joined; // the values of a repeated name, joined
    };
    QVarLengthArray<Field, 16> fields;
    constexpr int kSlots = 256; // a power of two, over twice kMaxHeaderLines
    static_assert(kSlots >= 2 * kMaxHeaderLines);
    qint16 table[kSlots];
    std::fill(std::begin(table), std::end(table), qint16(-1));
    // The slot of `lowerName` (with its hash): the one that holds it, or the
    // free one where it goes.
    const auto slotOf = [&](QByteArrayView lowerName, quint32 hash) {
        for (quint32 i = hash;; ++i) {
            qint16 &slot = table[i & (kSlots - 1)];
            if (slot < 0 || (fields[slot].hash == hash && fields[slot].name == lowerName))
                return &slot;
        }
    };
    const auto valueOf = [](const Field &f) {
        return f.joined.isNull() ? f.value : QByteArrayView(f.joined);
    };
    // The headers the front itself reads, by their place in `fields`, noted
    // as they first come rather than looked up afterwards.
    enum Known { TransferEncoding, ContentLength, Connection, Upgrade, Expect, KnownCount };
    qint16 known[KnownCount] = {-1, -1, -1, -1, -1};
    const auto field = [&](Known which) -> const Field * {
        return known[which] < 0 ? nullptr : &fields[known[which]];
    };

    int lines = 0;
    while (more) {
        QByteArrayView l;
        more = nextLine(&l);
        if (++lines > kMaxHeaderLines)
            return HeadError{431, QStringLiteral("Request header fields too large")};
        if (l.isEmpty())
            continue;
        // No folded lines, no stray carriage returns or NULs: what reaches a
        // handler is one clean value per header.
        if (l.startsWith(' ') || l.startsWith('\t') || contains(l, '\r') || contains(l, '\0'))
            return HeadError{400, QStringLiteral("Malformed header")};
        const char *colonAt = static_cast<const char *>(std::memchr(l.data(), ':', size_t(l.size())));
        const qsizetype colon = colonAt ? colonAt - l.data() : -1;
        if (colon <= 0)
            return HeadError{400, QStringLiteral("Malformed header")};
        // The name is lower-cased where it lies.
        char *const name = base + (l.data() - base);
        quint32 hash = 2166136261u;
        for (char *c = name; c < name + colon; ++c) {
            const char lower = kNameBytes.lower[quint8(*c)];
            if (lower == 0)
                return HeadError{400, QStringLiteral("Malformed header")};
            *c = lower;
            hash = (hash ^ quint8(lower)) * 16777619u;
        }
        const QByteArrayView lowerName(name, colon);
        qsizetype from = colon + 1, to = l.size();
        while (from < to && isSpace(l[from]))
            ++from;
        while (to > from && isSpace(l[to - 1]))
            --to;
        const QByteArrayView value(l.data() + from, to - from);
        qint16 *slot = slotOf(lowerName, hash);
        if (*slot < 0) {
            *slot = qint16(fields.size());
            int which = -1;
            switch (lowerName.size()) {
            case 17: which = lowerName == "transfer-encoding" ? TransferEncoding : -1; break;
            case 14: which = lowerName == "content-length" ? ContentLength : -1; break;
            case 10: which = lowerName == "connection" ? Connection : -1; break;
            case 7: which = lowerName == "upgrade" ? Upgrade : -1; break;
            case 6: which = lowerName == "expect" ? Expect : -1; break;
            }
            if (which >= 0)
                known[which] = *slot;
            fields.append(Field{lowerName, value, hash, QByteArray()});
            continue;
        }
        Field &seen = fields[*slot];
        if (*slot == known[ContentLength]) {
            // A repeat must say the same.
            if (value != seen.value)
                return HeadError{400, QStringLiteral("Invalid Content-Length")};
            continue;
        }
        if (seen.joined.isNull())
            seen.joined = seen.value.toByteArray();
        seen.joined += ", ";
        seen.joined += value;
    }
    if (field(TransferEncoding))
        return HeadError{411, QStringLiteral("A Content-Length is required")};
    if (const Field *length = field(ContentLength)) {
        const QByteArrayView contentLength = length->value;
        bool ok = !contentLength.isEmpty();
        for (const char c : contentLength)
            ok = ok && c >= '0' && c <= '9';
        h->contentLength = ok && contentLength.size() <= 18 ? contentLength.toLongLong(&ok) : -1;
        if (!ok || h->contentLength < 0)
            return HeadError{400, QStringLiteral("Invalid Content-Length")};
    }
    const Field *connection = field(Connection);
    const QByteArrayView connectionValue = connection ? valueOf(*connection) : QByteArrayView();
    h->keepAlive = h->http10 ? hasToken(connectionValue, "keep-alive") : !hasToken(connectionValue, "close");
    const Field *upgrade = field(Upgrade);
    h->upgrade = upgrade && valueOf(*upgrade).compare("websocket", Qt::CaseInsensitive) == 0;
    const Field *expect = field(Expect);
    h->expectContinue = expect && valueOf(*expect).compare("100-continue", Qt::CaseInsensitive) == 0;
    // Parts of the block from here on: nothing is read from it any more
    // but through them.
    for (Field &f : fields)
        h->headers.append(part(f.name), f.joined.isNull() ? part(f.value) : std::move(f.joined));
    return std::nullopt;
}

Wire serialize(const HttpResponse &in, bool head, bool close, bool http10KeepAlive)
{
    const HttpResponse *res = &in;
    HttpResponse refused;
    for (const auto &[k, v] : in.headers) {
        if (!isHeaderSafe(k) || !isHeaderSafe(v) || k.isEmpty()) {
            // Never split a response: a value with a line break is a fault
            // of ours, not something to pass on.
            klog::warn(QStringLiteral("refused to send a response header with control characters (%1)")
                           .arg(QString::fromLatin1(k.left(40))));
            refused = HttpResponse::message(500, QStringLiteral("Internal server error"));
            res = &refused;
            break;
        }
    }
    const bool bodyless = res->status == 204 || res->status == 304 || res->status < 200;
    // The head is written in place into room for its longest form.
    const char *const why = reason(res->status);
    const size_t whyLength = std::strlen(why);
    qsizetype room = 128 + qsizetype(whyLength);
    for (const auto &[k, v] : res->headers)
        room += k.size() + v.size() + 4;
    QByteArray out(room, Qt::Uninitialized);
    char *p = out.data();
    const auto put = [&p](const char *text, size_t n) {
        std::memcpy(p, text, n);
        p += n;
    };
    const auto putNumber = [&p](qint64 value) {
        char digits[24];
        char *d = digits + sizeof digits;
        quint64 v = quint64(qMax<qint64>(value, 0));
        do {
            *--d = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        const size_t n = size_t(digits + sizeof digits - d);
        std::memcpy(p, d, n);
        p += n;
    };
    put("HTTP/1.1 ", 9);
    putNumber(res->status);
    *p++ = ' ';
    put(why, whyLength);
    put("\r\n", 2);
    for (const auto &[k, v] : res->headers) {
        put(k.constData(), size_t(k.size()));
        put(": ", 2);
        put(v.constData(), size_t(v.size()));
        put("\r\n", 2);
    }
    if (!bodyless) {
        put("Content-Length: ", 16);
        putNumber(res->body.size());
        put("\r\n", 2);
    }
    if (close)
        put("Connection: close\r\n", 19);
    else if (http10KeepAlive)
        put("Connection: keep-alive\r\n", 24);
    put("\r\n", 2);
    out.truncate(p - out.constData());
    return Wire{std::move(out), !head && !bodyless ? res->body : QByteArray()};
}


} // namespace http
