// A scripted HTTP server on 127.0.0.1 inside the test process: it records each request and answers it as
// the test says (a status and body, after a delay, or never, or by closing the connection).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

// Plays the website for tests that send notes over HTTP. Bytes from a connection are gathered in a
// buffer of its own until the whole request is there; the request is then recorded, handed to
// route for a Reply, and answered from a timer. It all runs on signals and timers, so the test has
// to keep an event loop going, and route should be set before a request arrives.
class LoopbackServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<std::pair<QByteArray, QByteArray>> headers; // in the order they came
        QByteArray body;

        // Names are compared without regard to case, as HTTP asks, and the first match is
        // returned; nullopt tells an absent header from an empty one.
        std::optional<QByteArray> header(const QByteArray& name) const {
            for (const auto& [key, value] : headers)
                if (key.compare(name, Qt::CaseInsensitive) == 0)
                    return value;
            return std::nullopt;
        }
    };
    struct Reply {
        // hang leaves the connection open without a word, close ends it with nothing written,
        // garbage sends bytes that are not HTTP, and cutShort promises more body than it sends.
        enum class Mode { answer, hang, close, garbage, cutShort };
        Reply(int status = 200, QByteArray body = {}, Mode mode = Mode::answer, int delayMs = 0,
              QByteArray location = {})
            : status(status), body(std::move(body)), mode(mode), delayMs(delayMs),
              location(std::move(location)) {}
        int status = 200;
        QByteArray body;
        Mode mode = Mode::answer;
        int delayMs = 0;
        QByteArray location; // a Location header
    };

    LoopbackServer() {
        // Port 0 lets the system pick a free one; url() reads it back.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    // Every request gets this answer; or set `route` to choose one per request.
    void answerAll(Reply reply) {
        route = [reply](const Request&) { return reply; };
    }
    std::function<Reply(const Request&)> route = [](const Request&) { return Reply{}; };

    QUrl url(const QString& path = QStringLiteral("/notes")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }
    // An address on which nothing listens.
    static QUrl closedUrl() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        // The port has to be read before close(), since serverPort() gives 0 once the server no
        // longer listens.
        const quint16 port = probe.serverPort();
        probe.close();
        return QUrl(QStringLiteral("http://127.0.0.1:%1/notes").arg(port));
    }

    QList<Request> requests;
    // Counts requests that have fully arrived and whose answer has not begun; one that hangs stays
    // counted.
    int inFlight = 0;
    // Stays at 1 as long as the client sends one note at a time and waits for each answer.
    int mostInFlight = 0;

private:
    void read(QTcpSocket* socket) {
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        // A request may come in several pieces. Until the blank line after the headers is there,
        // the bytes stay in the buffer for the next readyRead.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Splitting at the line feed leaves a carriage return at the end of each line, which
            // trimming takes off.
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            if (line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0)
                length = line.mid(colon + 1).trimmed().toLongLong();
        }
        // The 4 is the length of the blank line's "\r\n\r\n". With the headers ending at 50 and a
        // body of 20, nothing goes on before 74 bytes are in.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        // Ends the life of the buffer reference, so the body is copied out first.
        buffers_.remove(socket);
        requests.append(request);
        mostInFlight = std::max(mostInFlight, ++inFlight);
        const Reply reply = route(request);
        if (reply.mode == Reply::Mode::hang)
            return;
        // The client may give up during the delay and the socket may be gone by then; the guarded
        // pointer turns null in that case.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(reply.delayMs, this, [this, guarded, reply] {
            --inFlight;
            if (guarded)
                answer(guarded, reply);
        });
    }

    static void answer(QTcpSocket* socket, const Reply& reply) {
        using Mode = Reply::Mode;
        if (reply.mode == Mode::garbage)
            socket->write("this is no answer at all\r\n\r\n");
        if (reply.mode == Mode::answer || reply.mode == Mode::cutShort) {
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
            // A body of 10 bytes is announced as 110, so the client still waits for 100 when the
            // connection closes.
            const qsizetype announced =
                reply.mode == Mode::cutShort ? reply.body.size() + 100 : reply.body.size();
            head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
            if (!reply.body.isEmpty())
                head += "Content-Type: application/json\r\n";
            if (!reply.location.isEmpty())
                head += "Location: " + reply.location + "\r\n";
            head += "Connection: close\r\n\r\n";
            socket->write(head + reply.body);
        }
        socket->flush();
        // Bytes not yet written are sent before the connection closes. In close mode there are
        // none.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};
