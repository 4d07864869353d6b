#pragma once

#include <sys/socket.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// A web server on 127.0.0.1 for tests: records the bytes of the request it receives and, once the
// whole request (headers and Content-Length bytes of body) is in, answers with `answer` and closes
// the connection — or, when `silent`, never answers.
class LoopbackHttpServer : public QObject {
public:
    QTcpServer server;
    QByteArray request;
    QByteArray answer;
    bool answer_due = false;
    bool silent = false;
    int answer_delay_ms = 0;  // the answer goes out this long after the request is complete
    bool answered = false;    // the answer has been written
    int connections = 0;
    // How the answer ends: the connection closed in order, or reset (no FIN; the client's read
    // fails).
    enum class Ending { Close, Reset };
    Ending ending = Ending::Close;

    LoopbackHttpServer() {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++connections;
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    request += socket->readAll();
                    if (!silent && request_complete() && !answer_due) {
                        answer_due = true;
                        QTimer::singleShot(answer_delay_ms, socket, [this, socket] {
                            socket->write(answer);
                            if (ending == Ending::Reset) {
                                socket->waitForBytesWritten(2000);
                                // A zero linger time makes the close send a reset.
                                const linger reset{1, 0};
                                setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                                           sizeof reset);
                                socket->abort();
                            } else {
                                socket->disconnectFromHost();
                            }
                            answered = true;
                        });
                    }
                });
            }
        });
    }

    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }

    QByteArray head() const { return request.left(request.indexOf("\r\n\r\n")); }
    QByteArray body() const {
        const qsizetype end = request.indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : request.mid(end + 4);
    }
    // The request line and the header lines, without their CR LF.
    QList<QByteArray> header_lines() const {
        QList<QByteArray> lines = head().split('\n');
        for (QByteArray& line : lines)
            if (line.endsWith('\r')) line.chop(1);
        return lines;
    }

    bool request_complete() const {
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (end < 0) return false;
        qint64 length = 0;
        for (QByteArray line : header_lines()) {
            line = line.trimmed();
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        }
        return request.size() - (end + 4) >= length;
    }

    static QByteArray http_answer(const QByteArray& text, const QByteArray& status = "200 OK") {
        return "HTTP/1.0 " + status + "\r\nContent-Type: text/html\r\n\r\n" + text;
    }
};
