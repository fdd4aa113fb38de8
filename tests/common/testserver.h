#pragma once
// A real HTTP server on 127.0.0.x for tests: runs tests/common/testserver.py in a
// child process, configures its routes and reads back the requests it recorded.
// Control calls go over libcurl straight to 127.0.0.1 (never through a proxy).
//
//   TestServer server;
//   QVERIFY(server.start());
//   server.setRoute("/page", 200, "<p>hi</p>");
//   ... load server.url("/page") ...
//   QVERIFY(server.waitForRequests("/page", 1, 5000));

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>

#include <memory>

class TestServer
{
public:
    /// Response or request headers in their order, repeats allowed.
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    /// One request the server received (control calls are not recorded).
    struct Request
    {
        QByteArray method;
        QByteArray path;  ///< with the query
        Headers headers;  ///< as received, names in their original case
        QByteArray body;
        int hostIndex = 0;      ///< which 127.0.0.<1+hostIndex> received it
        QByteArray hostHeader;  ///< the Host header
        double time = 0;        ///< seconds since the epoch, on arrival
        int peerPort = 0;       ///< the client's port: requests over one TCP connection share it

        /// The first value of header name (case-insensitive), or a null QByteArray.
        QByteArray header(const QByteArray &name) const;
        /// Whether a header of that name (case-insensitive) was sent.
        bool hasHeader(const QByteArray &name) const;
    };

    TestServer();
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    /// Starts the server on 127.0.0.1 .. 127.0.0.<hosts>, all on one port.
    /// Returns false (with a warning) when it does not come up within 15 s.
    bool start(int hosts = 1);
    /// Ends the server (the destructor does it too).
    void stop();
    bool isRunning() const;
    quint16 port() const { return m_port; }
    /// "http://127.0.0.<1+hostIndex>:<port><path>"; path starts with "/".
    QString url(const QString &path, int hostIndex = 0) const;

    /// Serves body with status at path (a path with a query matches only that query;
    /// one without matches any query). headers are added as given (a Content-Type
    /// among them replaces contentType); delayMs waits before answering.
    bool setRoute(const QString &path, int status, const QByteArray &body,
                  const QByteArray &contentType = "text/html; charset=utf-8", const Headers &headers = {},
                  int delayMs = 0);
    /// Serves a generated body of bytes bytes, streamed: kind is "zeros", "random" or "text".
    bool setGeneratedRoute(const QString &path, const QString &kind, qint64 bytes,
                           const QByteArray &contentType = "application/octet-stream",
                           const Headers &headers = {});
    /// Accepts requests of path and never answers them.
    bool setHang(const QString &path);
    /// Accepts requests of path and closes the connection without an answer.
    bool setDrop(const QString &path);

    /// The recorded requests in arrival order: all, or those whose path (with or
    /// without its query) equals path.
    QList<Request> requests(const QString &path = {}) const;
    /// Forgets the recorded requests; with routes also every route.
    bool clear(bool routes = false);
    /// Waits until at least count requests of path (all paths when empty) have
    /// arrived, processing Qt events meanwhile. False on time-out.
    bool waitForRequests(const QString &path, int count, int timeoutMs = 10000) const;

private:
    bool postControl(const QByteArray &name, const QByteArray &json) const;
    bool control(const QByteArray &method, const QByteArray &target, const QByteArray &body,
                 QByteArray *reply) const;

    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};
