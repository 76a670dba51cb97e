#pragma once

// Requests written byte for byte on a socket, for the tests of the HTTP
// front: answers read as they come, a head sent without its body, a body
// sent later or never.

#include <QByteArray>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QUrl>

namespace rawhttp {

struct Response
{
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// Connects to the backend at `api` (its base address).
inline bool open(QTcpSocket &socket, const QString &api)
{
    const QUrl url(api);
    socket.connectToHost(url.host(), quint16(url.port()));
    return socket.waitForConnected(10000);
}

// Takes one whole response (Content-Length framed; an interim "100
// Continue" is a response of its own) from the front of `buffer`, when it
// holds one.
inline bool take(QByteArray &buffer, Response *out)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QByteArray head = buffer.left(end);
    qint64 length = 0;
    for (const QByteArray &line : head.split('\n')) {
        const QByteArray l = line.trimmed().toLower();
        if (l.startsWith("content-length:"))
            length = l.mid(15).trimmed().toLongLong();
    }
    if (buffer.size() - end - 4 < length)
        return false;
    out->head = head;
    out->status = head.mid(9, 3).toInt();
    out->body = buffer.mid(end + 4, length);
    buffer.remove(0, end + 4 + length);
    return true;
}

// Reads one response from the front of `buffer`, reading more from the
// socket as needed; false when none came within `timeoutMs`.
inline bool read(QTcpSocket &socket, QByteArray &buffer, Response *out, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (take(buffer, out))
            return true;
        if (socket.state() != QAbstractSocket::ConnectedState) {
            buffer += socket.readAll();
            return take(buffer, out);
        }
        if (timer.elapsed() > timeoutMs)
            return false;
        socket.waitForReadyRead(200);
        buffer += socket.readAll();
    }
}

// Writes `bytes` bytes (a body) in pieces, waiting for each to leave.
inline bool sendFiller(QTcpSocket &socket, qint64 bytes)
{
    const QByteArray piece(256 * 1024, 'x');
    while (bytes > 0) {
        const qint64 n = qMin<qint64>(bytes, piece.size());
        if (socket.write(piece.constData(), n) != n)
            return false;
        while (socket.bytesToWrite() > 0)
            if (!socket.waitForBytesWritten(30000))
                return false;
        bytes -= n;
    }
    return true;
}

} // namespace rawhttp
