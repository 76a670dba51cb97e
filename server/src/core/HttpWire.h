#pragma once

// The wire form of HTTP/1.1 for the front (core/HttpServer.h): a request's
// head read from the bytes a client sent, and an answer made into bytes.

#include "core/Http.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace http {

// The longest request head taken.
constexpr qsizetype kMaxHead = 64 * 1024;
// The most header lines a head may have (431 beyond): browsers and the
// application send a dozen or two, proxies add a few; 100 is what common
// servers take by default, and keeps a head's cost bounded however short
// its lines.
constexpr int kMaxHeaderLines = 100;

// The head of one request, parsed. The method, the target and the headers'
// names and values share one block, a copy of the head (see parseHead):
// whatever keeps one of them beyond its request (a cache) keeps the whole
// head, up to kMaxHead, and copies it (QByteArray(data, size)) instead.
struct Head
{
    QByteArray method;
    QByteArray target;
    bool http10 = false;
    HeaderList headers; // lower-case names; repeats joined with ", "
    qint64 contentLength = 0;
    bool keepAlive = true;
    bool upgrade = false;
    bool expectContinue = false;
};

struct HeadError
{
    int status = 400;
    QString message;
};

// Where the blank line ("\r\n\r\n") that ends a head starts, or -1.
qsizetype headEnd(QByteArrayView data);

// Parses the head in `text` (up to, not including, the blank line) in time
// linear in its length: the request line, the headers (lower-case names,
// repeats joined; repeated Content-Lengths must agree), the length of the
// body and how the connection goes on; the refusal of a head that cannot be
// taken.
std::optional<HeadError> parseHead(QByteArrayView text, Head *h);

// An answer on its way: the head, and the body as the handler made it (the
// two leave in one system call, the body without a copy).
struct Wire
{
    QByteArray head;
    QByteArray body;
};

// The answer as bytes: `head` for a HEAD request (no body), `close` when
// the connection ends with it, `http10KeepAlive` for an HTTP/1.0 client
// that keeps its connection.
Wire serialize(const HttpResponse &in, bool head, bool close, bool http10KeepAlive);

} // namespace http
