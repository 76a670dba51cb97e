// The development mailbox: the messages this backend would have sent, kept
// in auth.mailbox, shown by GET /__dev/mailbox (JSON with the service key,
// a page on this machine) and written as lines to the terminal of
// scripts/run.

#include "auth/AuthApi.h"

#include <QHostAddress>

#include <unistd.h>

namespace auth {

namespace {

struct MailboxLine
{
    QString recipient;
    QString kind;
    QString code;
    QString link;
};

// -1 means that no output is set; flushPendingMail then discards its lines. Read and written under
// g_mailboxMutex.
int g_mailboxFd = -1;
// Also held during the write, so that the lines of two requests do not mix.
QMutex g_mailboxMutex;
// Entries of the request running on this thread; written out only when the
// request succeeded (its transaction committed).
thread_local QList<MailboxLine> t_pendingMail;

} // namespace

// Forgets what a request on this thread has queued. The list lives as long as the thread, so
// without this the entries of a failed request would come out with the next flush.
void dropPendingMail()
{
    t_pendingMail.clear();
}

// Only queues the message. It has to run on the same thread as the later flush or drop, as each
// thread has its own list.
void addPendingMail(const QString &recipient, const QString &kind, const QString &code, const QString &link)
{
    t_pendingMail.append({recipient, kind, code, link});
}

// Writes the queued messages, one line each, and empties the list. To be called once the request's
// transaction has committed, otherwise codes would appear that the database does not know.
void flushPendingMail()
{
    if (t_pendingMail.isEmpty())
        return;
    // The text is put together before the lock is taken, so other threads wait only for the write
    // itself.
    QByteArray out;
    for (const MailboxLine &m : std::as_const(t_pendingMail)) {
        out += "mailbox: " + m.recipient.toUtf8() + "  " + m.kind.toUtf8() + "  code " + m.code.toUtf8();
        if (!m.link.isEmpty())
            out += "  link " + m.link.toUtf8();
        out += '\n';
    }
    // Cleared before writing and whether or not an output is set, so a failed write is not
    // repeated by the next request.
    t_pendingMail.clear();
    QMutexLocker lock(&g_mailboxMutex);
    if (g_mailboxFd >= 0) {
        qsizetype done = 0;
        // write may take only part of the data: of 300 bytes it may accept 120, and the next round
        // continues at offset 120 with the remaining 180.
        while (done < out.size()) {
            const ssize_t n = ::write(g_mailboxFd, out.constData() + done, size_t(out.size() - done));
            if (n <= 0)
                break; // the terminal is gone: nothing to do about it
            done += n;
        }
    }
}

namespace {

// Text that is not an IP address, or is empty, yields a null QHostAddress, which does not count as
// loopback.
bool isLoopbackPeer(const QString &address)
{
    const QHostAddress a(address);
    return a.isLoopback();
}

// Checks the name the client used, with the port removed: "localhost:3000" gives "localhost" and
// "[::1]:3000" gives "::1". A browser on this machine that reached the server under some other
// name sends that name here and is turned down, although its peer address is loopback.
bool isLoopbackHost(const QByteArray &hostHeader)
{
    QByteArray host = hostHeader.trimmed().toLower();
    if (host.startsWith('[')) {
        const qsizetype end = host.indexOf(']');
        // An opening bracket without a closing one leaves an empty host, which fails the test
        // below.
        host = end > 0 ? host.mid(1, end - 1) : QByteArray();
    } else if (host.contains(':')) {
        host = host.left(host.indexOf(':'));
    }
    return host == "localhost" || QHostAddress(QString::fromLatin1(host)).isLoopback();
}

} // namespace

HttpResponse AuthApi::mailbox(HttpRequest &req)
{
    // Tests and tools read one address's messages as JSON with the service
    // key; a person at this machine reads the latest messages as a page.
    const bool service = req.caller.token == Caller::Token::Valid && req.caller.isService();
    // All three must hold. A request that carries any Authorization header is judged by its key
    // alone, so a wrong key gets the 401 and not the page.
    const bool person = req.header("authorization").isEmpty() && isLoopbackPeer(req.remoteAddress)
        && isLoopbackHost(req.header("host"));
    if (!service && !person)
        return HttpResponse::message(401, QStringLiteral("The development mailbox requires the service key as bearer token"));
    QString to = req.queryValue(QStringLiteral("to")).trimmed();
    // Brought into normalized form by kind, the '@' deciding between address and number, since the
    // queries compare the recipient exactly.
    to = to.contains(QLatin1Char('@')) ? normalizeEmail(to) : normalizePhone(to);
    if (person)
        return mailboxPage(to);
    QJsonArray out;
    m_ctx.db->runPrivileged([&](Tx &tx) {
        // Only the messages of the one recipient, newest first by id, so a test finds the latest
        // code at index 0.
        const PgResult r = tx.exec("select recipient, kind, code, link, auth.go_time(created_at) from auth.mailbox"
                                   " where recipient = $1 order by id desc limit 200", {to});
        // A missing code or link becomes JSON null, which readers can tell from an empty string.
        for (int i = 0; i < r.rowCount(); ++i)
            out.append(QJsonObject{{QStringLiteral("to"), r.text(i, 0)},
                                   {QStringLiteral("kind"), r.text(i, 1)},
                                   {QStringLiteral("code"), r.isNull(i, 2) ? QJsonValue() : QJsonValue(r.text(i, 2))},
                                   {QStringLiteral("link"), r.isNull(i, 3) ? QJsonValue() : QJsonValue(r.text(i, 3))},
                                   {QStringLiteral("created_at"), r.text(i, 4)}});
    });
    return HttpResponse::json(200, out);
}

// Builds the HTML table for a person at this machine. Unlike the JSON answer, an empty `to` lists
// the messages of all recipients, limited to the newest 100.
HttpResponse AuthApi::mailboxPage(const QString &to)
{
    QString rows;
    m_ctx.db->runPrivileged([&](Tx &tx) {
        // Null codes and links are read as empty text, which the row below shows as an empty cell.
        const PgResult r = tx.exec("select recipient, kind, coalesce(code, ''), coalesce(link, ''),"
                                   " to_char(created_at at time zone 'UTC', 'YYYY-MM-DD HH24:MI:SS')"
                                   " from auth.mailbox where $1 = '' or recipient = $1 order by id desc limit 100",
                                   {to});
        for (int i = 0; i < r.rowCount(); ++i) {
            const QString link = r.text(i, 3);
            // The five values go into a single arg call, which replaces all markers in one pass: a
            // "%2" inside a message is left as text. Chained calls would fill it with the next
            // value. Each value is HTML-escaped, the link also because it stands inside a quoted
            // attribute.
            rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td class=code>%4</td><td>%5</td></tr>\n")
                        .arg(r.text(i, 4).toHtmlEscaped(), r.text(i, 0).toHtmlEscaped(), r.text(i, 1).toHtmlEscaped(),
                             r.text(i, 2).toHtmlEscaped(),
                             link.isEmpty() ? QString()
                                            : QStringLiteral("<a href=\"%1\">open link</a>").arg(link.toHtmlEscaped()));
        }
    });
    const QString page = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"5\">"
        "<title>Development mailbox</title><style>body{font-family:sans-serif;margin:2em}"
        "td,th{padding:.3em .8em;text-align:left;border-bottom:1px solid #ddd}.code{font:1.2em monospace}</style>"
        "</head><body><h1>Development mailbox</h1><p>Messages this backend would have sent, newest first. "
        "This page exists in development mode only and answers on this machine only.</p>\n"
        "<table><tr><th>Time (UTC)</th><th>To</th><th>Kind</th><th>Code</th><th>Link</th></tr>\n%1</table>"
        "</body></html>\n").arg(rows);
    HttpResponse res = HttpResponse::raw(200, page.toUtf8(), "text/html; charset=utf-8");
    // The page shows live codes and links and reloads every 5 seconds, so it must not come from a
    // cache.
    res.header("Cache-Control", "no-store");
    // Nothing may load or run on the page; the one exception is for its own inline style block.
    res.header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
    res.header("X-Frame-Options", "DENY");
    // Opening a link from the table does not tell the target the address of this page, which can
    // contain the recipient in `to`.
    res.header("Referrer-Policy", "no-referrer");
    return res;
}

} // namespace auth

using namespace auth;

// Sets where flushPendingMail writes; a negative value turns the output off. The descriptor is
// only stored, not closed here, nor is the previous one. The lock lets a batch being written
// finish on the old descriptor first.
void setMailboxOutput(int fd)
{
    QMutexLocker lock(&g_mailboxMutex);
    g_mailboxFd = fd;
}
