#pragma once

// A TCP relay in front of the local backend for the sync tests: it records
// every request it passes on (and when), and can refuse connections (the
// backend unreachable) or hold requests (a request in flight) on demand.

#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace synctest {

// A TCP relay to the backend. Up: bytes pass both ways. Down: no listener
// (connections are refused) and open connections are cut. Holding: new
// bytes from the client are kept back until release().
class Relay : public QObject
{
public:
    explicit Relay(const QUrl &target, QObject *parent = nullptr)
        : QObject(parent), m_host(target.host()), m_targetPort(quint16(target.port()))
    {
        connect(&m_server, &QTcpServer::newConnection, this, &Relay::accept);
        m_server.listen(QHostAddress::LocalHost, 0);
        m_port = m_server.serverPort();
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    void setDown(bool down)
    {
        if (down) {
            m_server.close();
            const auto pairs = m_pairs;
            for (const Pair &p : pairs) {
                if (p.client)
                    p.client->abort();
                if (p.upstream)
                    p.upstream->abort();
            }
            m_pairs.clear();
        } else if (!m_server.isListening()) {
            m_server.listen(QHostAddress::LocalHost, m_port);
        }
    }

    void hold() { m_holding = true; }
    void release()
    {
        m_holding = false;
        m_held = 0;
        const auto pairs = m_pairs;
        for (const Pair &p : pairs)
            forward(p.client, p.upstream);
    }
    // Bytes are waiting because of hold() (since the last release()).
    int heldRequests() const { return m_held; }
    // A request whose "METHOD target" contains `what` is not passed on: its
    // connection is cut (empty: every request passes).
    void refuse(const QString &what) { m_refused = what; }
    // A request whose "METHOD target" contains `what` is passed on, but its
    // answer never reaches the client: the connection is cut when the
    // answer arrives (empty: every answer passes).
    void loseAnswer(const QString &what) { m_losing = what; }
    // A request whose "METHOD target" contains `what` is passed on, but its
    // answer is kept back until releaseAnswers() (empty: none is kept); the
    // answers of the first `passing` such requests go through.
    void holdAnswer(const QString &what, int passing = 0)
    {
        m_answerHolding = what;
        m_answersPassing = passing;
    }
    // Kept-back answers that have begun to arrive from the backend.
    int answersArrived() const
    {
        int n = 0;
        for (const HeldAnswer &a : m_answersHeld)
            n += a.data.isEmpty() ? 0 : 1;
        return n;
    }
    void releaseAnswers()
    {
        m_answerHolding.clear();
        const auto held = std::exchange(m_answersHeld, {});
        for (const HeldAnswer &a : held)
            if (a.client)
                a.client->write(a.data);
    }
    // The next `times` requests whose "METHOD target" contains `what` are
    // not passed on (nor their bodies): the relay answers them itself with
    // `answer`, a whole HTTP/1.1 response. They are recorded. With `held`,
    // the answers wait for releaseAnswers().
    void answerInstead(const QString &what, const QByteArray &answer, int times = 1, bool held = false)
    {
        m_answering = what;
        m_answer = answer;
        m_answersLeft = times;
        m_answerInsteadHeld = held;
    }
    // "METHOD target" of every request passed on, in order, and every byte
    // the client sent.
    QStringList requests;
    QByteArray sent;
    // Requests whose "METHOD target" contains `what`.
    int count(const QString &what) const
    {
        int n = 0;
        for (const QString &r : requests)
            n += r.contains(what) ? 1 : 0;
        return n;
    }
    // Index of the first such request, -1 when there is none.
    qsizetype firstOf(const QString &what) const
    {
        for (qsizetype i = 0; i < requests.size(); ++i)
            if (requests.at(i).contains(what))
                return i;
        return -1;
    }

private:
    struct Pair
    {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> upstream;
    };

    void accept()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            auto *upstream = new QTcpSocket(this);
            client->setParent(this);
            m_pairs.append(Pair{client, upstream});
            upstream->connectToHost(m_host, m_targetPort);
            connect(client, &QTcpSocket::readyRead, this, [this, client, upstream] {
                if (m_holding) {
                    ++m_held;
                    return;
                }
                forward(client, upstream);
            });
            connect(upstream, &QTcpSocket::readyRead, this, [this, client, upstream] {
                if (m_answerLost.contains(upstream)) {
                    upstream->readAll();
                    if (client)
                        client->abort();
                    upstream->abort();
                    return;
                }
                if (m_answersHeld.contains(upstream)) {
                    m_answersHeld[upstream].data += upstream->readAll();
                    return;
                }
                if (client)
                    client->write(upstream->readAll());
            });
            connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
            connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        }
    }

    void forward(QTcpSocket *client, QTcpSocket *upstream)
    {
        if (!client || !upstream || !client->bytesAvailable())
            return;
        // The rest of the body of a request answered here.
        if (const auto left = m_bodyLeft.find(client); left != m_bodyLeft.end()) {
            const QByteArray body = client->read(*left);
            sent += body;
            *left -= body.size();
            if (*left <= 0)
                m_bodyLeft.erase(left);
            if (!client->bytesAvailable())
                return;
        }
        const QByteArray data = client->readAll();
        static const QRegularExpression line(QStringLiteral("(?:^|\\r\\n)(GET|POST|PATCH|DELETE|PUT) (\\S+) HTTP/1\\.1\\r\\n"));
        auto it = line.globalMatch(QString::fromLatin1(data));
        while (it.hasNext()) {
            const auto m = it.next();
            const QString request = m.captured(1) + u' ' + m.captured(2);
            if (!m_refused.isEmpty() && request.contains(m_refused)) {
                client->abort();
                upstream->abort();
                return;
            }
            requests.append(request);
            if (m_answersLeft > 0 && request.contains(m_answering)) {
                --m_answersLeft;
                sent += data;
                const qsizetype headerEnd = data.indexOf("\r\n\r\n");
                static const QRegularExpression length(QStringLiteral("\\r\\ncontent-length: *(\\d+)"),
                                                       QRegularExpression::CaseInsensitiveOption);
                const auto declared = length.match(QString::fromLatin1(data.left(headerEnd)));
                if (headerEnd >= 0 && declared.hasMatch()) {
                    const qint64 left = declared.captured(1).toLongLong() - (data.size() - headerEnd - 4);
                    if (left > 0)
                        m_bodyLeft.insert(client, left);
                }
                if (m_answerInsteadHeld)
                    m_answersHeld.insert(upstream, HeldAnswer{client, m_answer});
                else
                    client->write(m_answer);
                return;
            }
            if (!m_losing.isEmpty() && request.contains(m_losing))
                m_answerLost.insert(upstream);
            if (!m_answerHolding.isEmpty() && request.contains(m_answerHolding)) {
                if (m_answersPassing > 0)
                    --m_answersPassing;
                else
                    m_answersHeld.insert(upstream, HeldAnswer{client, {}});
            }
        }
        sent += data;
        upstream->write(data);
    }

    QTcpServer m_server;
    QString m_host;
    quint16 m_targetPort = 0;
    quint16 m_port = 0;
    bool m_holding = false;
    int m_held = 0;
    QString m_refused;
    QString m_losing;
    QString m_answering;
    QByteArray m_answer;
    int m_answersLeft = 0;
    bool m_answerInsteadHeld = false;
    QSet<QTcpSocket *> m_answerLost;
    QHash<QTcpSocket *, qint64> m_bodyLeft;
    QString m_answerHolding;
    int m_answersPassing = 0;
    struct HeldAnswer
    {
        QPointer<QTcpSocket> client;
        QByteArray data;
    };
    QHash<QTcpSocket *, HeldAnswer> m_answersHeld;
    QList<Pair> m_pairs;
};

} // namespace synctest
