#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the tests of downloads and queries. It runs on a
// thread of its own, so a test may call a blocking client on its main thread. Each path is
// answered as the test told it (a body, a status, a redirect, a body trickling out byte by
// byte); an unknown path gets 404.
// Every request is recorded with its headers. A connection is closed after one answer and
// aborted after 10 s, and the destructor waits at most 5 s for the thread: no test can
// hang on it. Header-only: only test programs that link Qt6::Network include it.
//
//     LocalHttpServer server;
//     server.Serve("/v", "3.30");
//     ... HttpGetText(server.Url("/v"), ...) ...
//     EXPECT_EQ(server.RequestCount(), 1);

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <future>
#include <memory>
#include <mutex>
#include <vector>

class LocalHttpServer
{
public:
    struct Response
    {
        int Status = 200;
        QByteArray Body;
        QList<QPair<QByteArray, QByteArray>> Headers;
        /// False: no Content-Length; the end of the body is the end of the connection.
        bool SendLength = true;
        /// Above 0: the body goes out one byte per that many milliseconds (a trickling server).
        int TrickleMs = 0;
        /// The request is taken and never answered (a server that hangs).
        bool Silent = false;
    };

    struct Request
    {
        QByteArray Method;
        QByteArray Target;
        /// Header names in lower case.
        QMap<QByteArray, QByteArray> Headers;
    };

    LocalHttpServer() : m_thread(*this)
    {
        std::future<quint16> port = m_thread.PortPromise.get_future();
        m_thread.start();
        m_port = port.get();
    }

    ~LocalHttpServer()
    {
        m_thread.quit();
        m_thread.wait(5000);
    }

    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    quint16 Port() const { return m_port; }
    /// "http://127.0.0.1:<port>" + Target.
    QString Url(const QString& target) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(target);
    }

    /// Target is the path with its query, as the client sends it.
    void Serve(const QByteArray& target, const Response& response)
    {
        std::lock_guard lock(m_mutex);
        m_responses[target] = response;
    }

    void Serve(const QByteArray& target, const QByteArray& body, int status = 200)
    {
        Response response;
        response.Status = status;
        response.Body = body;
        Serve(target, response);
    }

    void ServeRedirect(const QByteArray& target, const QString& location, int status = 302)
    {
        Response response;
        response.Status = status;
        response.Headers.append({"Location", location.toUtf8()});
        Serve(target, response);
    }

    int RequestCount() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_requests.size());
    }

    std::vector<Request> Requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    bool WasAsked(const QByteArray& target) const
    {
        std::lock_guard lock(m_mutex);
        for (const Request& request : m_requests)
            if (request.Target == target)
                return true;
        return false;
    }

    /// A port on 127.0.0.1 on which nothing listens (it was free a moment ago).
    static quint16 ClosedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

private:
    class TServerThread final : public QThread
    {
    public:
        explicit TServerThread(LocalHttpServer& owner) : m_owner(owner) {}

        std::promise<quint16> PortPromise;

    protected:
        void run() override
        {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost, 0);
            QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
                while (QTcpSocket* socket = server.nextPendingConnection())
                    m_owner.Accept(socket);
            });
            PortPromise.set_value(server.serverPort());
            exec();
        }

    private:
        LocalHttpServer& m_owner;
    };

    void Accept(QTcpSocket* socket)
    {
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
        deadline->start(10000);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            const QByteArray received = socket->peek(socket->bytesAvailable());
            if (received.indexOf("\r\n\r\n") < 0 || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            Answer(socket, Parse(socket->readAll()));
        });
    }

    static Request Parse(const QByteArray& head)
    {
        Request request;
        const QList<QByteArray> lines = head.left(head.indexOf("\r\n\r\n")).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.Method = requestLine.value(0);
        request.Target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.Headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        return request;
    }

    void Answer(QTcpSocket* socket, const Request& request)
    {
        Response response;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
            response = m_responses.value(request.Target, Response{404, "not found", {}, true});
        }
        if (response.Silent)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.Status) + " Status\r\nConnection: close\r\n";
        if (response.SendLength)
            head += "Content-Length: " + QByteArray::number(response.Body.size()) + "\r\n";
        for (const auto& [name, value] : response.Headers)
            head += name + ": " + value + "\r\n";
        socket->write(head + "\r\n");
        if (response.TrickleMs > 0) {
            Trickle(socket, response.Body, response.TrickleMs);
            return;
        }
        socket->write(response.Body);
        socket->disconnectFromHost();
    }

    static void Trickle(QTcpSocket* socket, const QByteArray& body, int interval)
    {
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, body, sent] {
            if (*sent >= body.size()) {
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        timer->start(interval);
    }

    mutable std::mutex m_mutex;
    QMap<QByteArray, Response> m_responses;
    std::vector<Request> m_requests;
    TServerThread m_thread;
    quint16 m_port = 0;
};
