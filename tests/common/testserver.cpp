/*
 * Starts a Python HTTP server as a child process, learns its port from the first line it prints,
 * and from then on steers it by blocking HTTP requests to paths under /__ctl/. Route setters build
 * a JSON object and post it through postControl(), while requests() fetches a JSON array and turns
 * it back into Request values. Both paths meet in control(), which accepts nothing but status 200.
 * The shared state is the child process and m_port, so start() has to succeed before any control
 * call can; stop() resets both.
 */
#include "testserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace {

// Global set-up has to precede the first easy handle. Left to curl_easy_init() it would happen
// implicitly, which is not thread-safe in every libcurl; call_once also makes repeated start()
// calls harmless.
void curlInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t appendBody(char *data, size_t size, size_t count, void *user)
{
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
    // libcurl aborts the transfer with a write error if the callback returns any other number than
    // the bytes it was handed.
    return size * count;
}

// A list of [name, value] pairs rather than a JSON object, because an object would lose the order
// and merge repeated names such as two Set-Cookie headers.
QJsonArray headersJson(const TestServer::Headers &headers)
{
    QJsonArray list;
    for (const auto &[name, value] : headers)
        list.append(QJsonArray{QString::fromLatin1(name), QString::fromLatin1(value)});
    return list;
}

}  // namespace

QByteArray TestServer::Request::header(const QByteArray &name) const
{
    for (const auto &[n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return QByteArray();
}

// Tells a header sent with an empty value from one not sent, which testing header() for emptiness
// cannot do.
bool TestServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

TestServer::TestServer() = default;

TestServer::~TestServer()
{
    stop();
}

bool TestServer::start(int hosts)
{
    stop();
    curlInitOnce();
    QStringList args{QStringLiteral(GLIMMET_TEST_DATA_DIR "/common/testserver.py")};
    for (int i = 0; i < qMax(1, hosts); ++i)
        args << QStringLiteral("--host") << QStringLiteral("127.0.0.%1").arg(i + 1);
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);  // tracebacks show in the test log
    m_process->start(QStringLiteral("python3"), args);
    // stdin stays open: the server ends by itself when this process goes away.
    if (!m_process->waitForStarted(15000)) {
        qWarning("TestServer: python3 did not start: %s", qPrintable(m_process->errorString()));
        m_process.reset();
        return false;
    }
    QByteArray line;
    const QDeadlineTimer deadline(15000);
    // Output may arrive in pieces, so they are gathered until a newline completes the number. A
    // child that exits early ends the loop at once instead of using up the 15 s.
    while (!line.contains('\n') && !deadline.hasExpired()) {
        if (m_process->state() != QProcess::Running)
            break;
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        line += m_process->readAllStandardOutput();
    }
    bool ok = false;
    const uint port = line.trimmed().toUInt(&ok);
    // Empty or non-numeric output fails here, as does 0, which m_port keeps for "not running".
    if (!ok || port == 0 || port > 65535) {
        qWarning("TestServer: no port from the server (got \"%s\")", line.constData());
        stop();
        return false;
    }
    m_port = quint16(port);
    return true;
}

// May be called repeatedly or before any start(). Zeroing the port makes later control calls fail
// at once instead of trying a dead address.
void TestServer::stop()
{
    if (m_process) {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }
    m_port = 0;
}

bool TestServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString TestServer::url(const QString &path, int hostIndex) const
{
    return QStringLiteral("http://127.0.0.%1:%2%3").arg(1 + hostIndex).arg(m_port).arg(path);
}

bool TestServer::control(const QByteArray &method, const QByteArray &target, const QByteArray &body,
                         QByteArray *reply) const
{
    if (m_port == 0)
        return false;
    CURL *curl = curl_easy_init();
    if (!curl)
        return false;
    const QByteArray address = "http://127.0.0.1:" + QByteArray::number(m_port) + target;
    QByteArray received;
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    // Overrides proxy settings from the environment, such as http_proxy, which libcurl would
    // otherwise follow.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 15000L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_slist *headers = nullptr;
    // Any method but "POST" goes out as a GET, and body is then ignored.
    if (method == "POST") {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        // An empty Expect header stops libcurl from announcing a large body with "Expect:
        // 100-continue" and pausing for the answer.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        // libcurl keeps only the pointer, so body must outlive curl_easy_perform(); the explicit
        // size lets it contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    }
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // An HTTP error alone leaves rc at CURLE_OK, hence the separate status check. On failure
    // *reply stays untouched.
    if (rc != CURLE_OK || status != 200) {
        qWarning("TestServer: control %s %s failed: %s (HTTP %ld)", method.constData(), target.constData(),
                 curl_easy_strerror(rc), status);
        return false;
    }
    if (reply)
        *reply = received;
    return true;
}

bool TestServer::postControl(const QByteArray &name, const QByteArray &json) const
{
    return control("POST", "/__ctl/" + name, json, nullptr);
}

bool TestServer::setRoute(const QString &path, int status, const QByteArray &body,
                          const QByteArray &contentType, const Headers &headers, int delayMs)
{
    const QJsonObject route{
        {"path", path},
        {"status", status},
        {"body", QString::fromLatin1(body.toBase64())},
        {"contentType", QString::fromLatin1(contentType)},
        {"headers", headersJson(headers)},
        {"delayMs", delayMs},
    };
    return postControl("route", QJsonDocument(route).toJson(QJsonDocument::Compact));
}

// Only the kind and the size cross the control connection, so a huge body costs the test process
// no memory.
bool TestServer::setGeneratedRoute(const QString &path, const QString &kind, qint64 bytes,
                                   const QByteArray &contentType, const Headers &headers)
{
    const QJsonObject route{
        {"path", path},
        {"status", 200},
        {"contentType", QString::fromLatin1(contentType)},
        {"headers", headersJson(headers)},
        {"generate", QJsonObject{{"kind", kind}, {"bytes", bytes}}},
    };
    return postControl("route", QJsonDocument(route).toJson(QJsonDocument::Compact));
}

bool TestServer::setHang(const QString &path)
{
    const QJsonObject route{{"path", path}, {"hang", true}};
    return postControl("route", QJsonDocument(route).toJson(QJsonDocument::Compact));
}

bool TestServer::setDrop(const QString &path)
{
    const QJsonObject route{{"path", path}, {"drop", true}};
    return postControl("route", QJsonDocument(route).toJson(QJsonDocument::Compact));
}

QList<TestServer::Request> TestServer::requests(const QString &path) const
{
    QByteArray target = "/__ctl/requests";
    // Encoded whole, so that a query inside path stays part of the one parameter: "/a?b=1" becomes
    // "%2Fa%3Fb%3D1".
    if (!path.isEmpty())
        target += "?path=" + QUrl::toPercentEncoding(path);
    QByteArray reply;
    QList<Request> list;
    // A failed control call yields an empty list, the same as no recorded requests; only the
    // warning tells them apart.
    if (!control("GET", target, {}, &reply))
        return list;
    const QJsonArray array = QJsonDocument::fromJson(reply).array();
    for (const QJsonValue &value : array) {
        const QJsonObject o = value.toObject();
        Request r;
        r.method = o.value("method").toString().toLatin1();
        r.path = o.value("path").toString().toLatin1();
        // Header bytes outside ASCII arrive as the server decoded them (Latin-1).
        for (const QJsonValue &h : o.value("headers").toArray()) {
            const QJsonArray pair = h.toArray();
            r.headers.append({pair.at(0).toString().toLatin1(), pair.at(1).toString().toLatin1()});
        }
        r.body = QByteArray::fromBase64(o.value("body").toString().toLatin1());
        r.hostIndex = o.value("host").toInt();
        r.hostHeader = o.value("hostHeader").toString().toLatin1();
        r.time = o.value("time").toDouble();
        r.peerPort = o.value("peerPort").toInt();
        list.append(r);
    }
    return list;
}

bool TestServer::clear(bool routes)
{
    return postControl("clear", routes ? QByteArray(R"({"routes":true})") : QByteArray("{}"));
}

bool TestServer::waitForRequests(const QString &path, int count, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Checked before the deadline, so even a zero timeout looks once. A failed query counts as
        // no requests and is simply tried again.
        if (requests(path).size() >= count)
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
}
