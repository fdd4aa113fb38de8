#include "pages/core/fetchjob.h"

#include "pages/core/fetchsession.h"
#include "pages/core/urlexpand.h"
#include "version.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

/// The connections a fetch may wait for in time, before the rest of its time-out.
constexpr int kConnectTimeoutSeconds = 30;

QByteArray productUserAgent()
{
    return QByteArray(GLIMMET_PRODUCT_NAME) + '/' + QByteArray::number(GLIMMET_VERSION_MAJOR) + '.' +
           QByteArray::number(GLIMMET_VERSION_MINOR);
}

bool isWebScheme(const QByteArray &address)
{
    const QByteArray lower = address.left(8).toLower();
    return lower.startsWith("http://") || lower.startsWith("https://");
}

/// The proxy of the environment for one request, as the web engine takes it.
/// libcurl reads http_proxy, https_proxy, all_proxy and no_proxy itself; it
/// differs from the web engine on two points only, made good here: it takes
/// http_proxy in lower case alone (the web engine either case), and it sends a
/// loopback address through the proxy (the web engine never does).
void applyProxy(CURL *curl, bool http, QByteArray &proxy, QByteArray &noProxy)
{
    proxy = http && qgetenv("http_proxy").isEmpty() ? qgetenv("HTTP_PROXY") : QByteArray();
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.isEmpty() ? nullptr : proxy.constData());
    noProxy = qgetenv("no_proxy");
    if (noProxy.isEmpty())
        noProxy = qgetenv("NO_PROXY");
    if (noProxy.trimmed() != "*") {
        if (!noProxy.trimmed().isEmpty())
            noProxy += ',';
        noProxy += "localhost,.localhost,127.0.0.0/8,::1";
    }
    curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.constData());
}

struct Sink
{
    QByteArray body;
    qint64 maxBytes = 0;
    bool tooLarge = false;
};

size_t writeBody(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<Sink *>(user);
    const size_t n = size * count;
    if (sink->body.size() + qint64(n) > sink->maxBytes) {
        sink->tooLarge = true;
        return 0;  // anything but n makes curl stop with CURLE_WRITE_ERROR
    }
    sink->body.append(data, qsizetype(n));
    return n;
}

/// The Set-Cookie values of the answer under way.
size_t readHeader(char *data, size_t size, size_t count, void *user)
{
    const size_t n = size * count;
    static constexpr char kSetCookie[] = "set-cookie:";
    const QByteArray line = QByteArray::fromRawData(data, qsizetype(n));
    if (line.size() > qsizetype(sizeof kSetCookie - 1) &&
        line.first(sizeof kSetCookie - 1).compare(kSetCookie, Qt::CaseInsensitive) == 0)
        static_cast<QList<QByteArray> *>(user)->append(line.mid(sizeof kSetCookie - 1).trimmed());
    return n;
}

class Engine;
Engine *g_engine = nullptr;
/// Every fetch alive, also one whose failure is still to be told.
std::unordered_set<FetchJob::Transfer *> g_transfers;

/// The multi handle of the program's fetches and the watch on its sockets and
/// timer. Made with the first fetch, on its thread; it goes with QCoreApplication.
class Engine
{
public:
    static Engine *Get()
    {
        if (!g_engine) {
            static std::once_flag once;
            std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
            g_engine = new Engine;
            qAddPostRoutine(&Engine::Shutdown);
        }
        Q_ASSERT(QThread::currentThread() == g_engine->m_timer.thread());
        return g_engine;
    }

    /// At the end of QCoreApplication: every fetch stops and the open connections close.
    static void Shutdown()
    {
        if (g_engine)
            g_engine->m_closing = true;
        FetchJob::CancelAll();
        delete g_engine;
        g_engine = nullptr;
    }

    bool Attach(CURL *curl, FetchJob::Transfer *transfer)
    {
        if (!m_multi || curl_multi_add_handle(m_multi, curl) != CURLM_OK)
            return false;
        m_attached[curl] = transfer;
        return true;
    }

    void Detach(CURL *curl)
    {
        if (m_attached.erase(curl) > 0)
            curl_multi_remove_handle(m_multi, curl);
    }

    ~Engine()
    {
        // Closing the connections kept open tells of their sockets first.
        m_closing = true;
        if (m_multi)
            curl_multi_cleanup(m_multi);
        for (auto &[fd, watch] : m_watches) {
            delete watch.read;
            delete watch.write;
        }
    }

private:
    struct Watch
    {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };

    Engine() : m_multi(curl_multi_init())
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Act(CURL_SOCKET_TIMEOUT, 0); });
        if (!m_multi)
            return;
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &Engine::OnSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &Engine::OnTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    }

    /// libcurl wants socket s watched for what (CURL_POLL_*), or no more.
    static int OnSocket(CURL *, curl_socket_t s, int what, void *user, void *)
    {
        auto *engine = static_cast<Engine *>(user);
        Watch &watch = engine->m_watches[s];
        if (what == CURL_POLL_REMOVE) {
            // Perhaps called from the notifier's own signal: it goes later,
            // silent now; at the end there is no later.
            for (QSocketNotifier *notifier : {watch.read, watch.write}) {
                if (notifier && engine->m_closing) {
                    delete notifier;
                } else if (notifier) {
                    notifier->setEnabled(false);
                    notifier->deleteLater();
                }
            }
            engine->m_watches.erase(s);
            return 0;
        }
        const bool in = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
        const bool out = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
        engine->Want(watch.read, s, QSocketNotifier::Read, in);
        engine->Want(watch.write, s, QSocketNotifier::Write, out);
        return 0;
    }

    void Want(QSocketNotifier *&notifier, curl_socket_t s, QSocketNotifier::Type type, bool on)
    {
        if (!on) {
            if (notifier)
                notifier->setEnabled(false);
            return;
        }
        if (!notifier) {
            notifier = new QSocketNotifier(qintptr(s), type);
            const int select = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
            QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                             [this, s, select] { Act(s, select); });
        }
        notifier->setEnabled(true);
    }

    /// libcurl wants to be called after timeoutMs (0: at once, from the event
    /// loop), or not at all (-1).
    static int OnTimer(CURLM *, long timeoutMs, void *user)
    {
        auto *engine = static_cast<Engine *>(user);
        if (timeoutMs < 0)
            engine->m_timer.stop();
        else
            engine->m_timer.start(int(qMin(timeoutMs, long(INT_MAX))));
        return 0;
    }

    void Act(curl_socket_t s, int select);

    CURLM *m_multi;
    bool m_closing = false;
    QTimer m_timer;
    std::unordered_map<curl_socket_t, Watch> m_watches;
    std::unordered_map<CURL *, FetchJob::Transfer *> m_attached;
};

}  // namespace

/// One fetch: its easy handle, which keeps its place in the multi handle from
/// one redirect to the next, and what has come so far.
struct FetchJob::Transfer
{
    FetchJob *job = nullptr;
    CURL *curl = nullptr;
    QByteArray address;
    QByteArray agent;
    QByteArray ownAgent;  // the job's own, before the session's
    QByteArray cookies;
    QByteArray proxy;
    QByteArray noProxy;
    QList<QByteArray> setCookies;
    Sink sink;
    QDeadlineTimer deadline;
    int timeoutSeconds = kFetchDefaultTimeoutSeconds;
    int redirects = 0;

    explicit Transfer(FetchJob *owner) : job(owner) { g_transfers.insert(this); }

    ~Transfer()
    {
        g_transfers.erase(this);
        if (curl) {
            if (g_engine)
                g_engine->Detach(curl);
            curl_easy_cleanup(curl);
        }
    }

    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    /// Sets up the easy handle for the first request; false when libcurl cannot.
    bool Prepare(qint64 maxBytes)
    {
        curl = curl_easy_init();
        if (!curl)
            return false;
        sink.maxBytes = maxBytes;
        curl_easy_setopt(curl, CURLOPT_PRIVATE, this);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, one request at a time (see Step).
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // every encoding this libcurl can decode
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);         // time-outs without SIGALRM
        // A cancel during a name lookup leaves libcurl's resolver thread behind
        // rather than waiting for it.
        curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &setCookies);
        // A declared length over the limit stops before the body is read.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
        return true;
    }

    /// Sends the request of address, with what is left of the time-out.
    bool Request()
    {
        const qint64 leftMs = qMax<qint64>(1, deadline.remainingTime());
        sink.body.clear();
        sink.tooLarge = false;
        setCookies.clear();
        // The session's cookies for this very address: a redirect elsewhere
        // takes none of the first address's with it.
        FetchSession *session = CurrentFetchSession();
        cookies = session ? session->CookieHeader(QUrl::fromEncoded(address)) : QByteArray();
        const QByteArray sessionAgent = session ? session->UserAgent() : QByteArray();
        agent = !ownAgent.isEmpty() ? ownAgent : sessionAgent.isEmpty() ? productUserAgent() : sessionAgent;
        curl_easy_setopt(curl, CURLOPT_COOKIE, cookies.isEmpty() ? nullptr : cookies.constData());
        curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
        applyProxy(curl, address.left(5).toLower() == "http:", proxy, noProxy);
        curl_easy_setopt(curl, CURLOPT_URL, address.constData());
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(leftMs));
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         long(qMin<qint64>(leftMs, kConnectTimeoutSeconds * 1000)));
        return Engine::Get()->Attach(curl, this);
    }

    /// A request has ended with code: the next request of a redirect (nothing
    /// to tell), or the fetch's result.
    std::optional<FetchResult> Step(CURLcode code)
    {
        g_engine->Detach(curl);
        // Cookies an answer sets are kept, whatever the answer.
        if (FetchSession *session = CurrentFetchSession(); session && !setCookies.isEmpty())
            session->CookiesReceived(QUrl::fromEncoded(address), std::exchange(setCookies, {}));
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        FetchResult result;
        result.curlCode = int(code);
        result.httpStatus = int(status);
        if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            result.curlCode = CURLE_FILESIZE_EXCEEDED;
            result.error = QStringLiteral("document larger than %1 bytes").arg(sink.maxBytes);
            return result;
        }
        if (code != CURLE_OK) {
            result.error = QString::fromUtf8(curl_easy_strerror(code));
            return result;
        }
        const char *location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (status >= 300 && status < 400 && location && *location) {
            if (redirects >= kFetchMaxRedirects)
                return failed(CURLE_TOO_MANY_REDIRECTS, status);
            if (!isWebScheme(location))
                return failed(CURLE_UNSUPPORTED_PROTOCOL, status);
            ++redirects;
            address = location;
            if (!Request())
                return failed(CURLE_OUT_OF_MEMORY, status);
            return std::nullopt;
        }
        if (status >= 400) {
            result.error = QStringLiteral("HTTP %1").arg(status);
            return result;
        }
        const char *type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        result.ok = true;
        result.text = DecodeDocument(sink.body, QByteArray(type ? type : ""));
        return result;
    }

    /// A request of transfer has ended with code: the next request, or the end told to its job.
    static void Ended(Transfer *transfer, CURLcode code)
    {
        if (std::optional<FetchResult> result = transfer->Step(code))
            transfer->job->Finish(std::move(*result));
    }

    static FetchResult failed(CURLcode code, long status)
    {
        FetchResult result;
        result.curlCode = int(code);
        result.httpStatus = int(status);
        result.error = QString::fromUtf8(curl_easy_strerror(code));
        return result;
    }
};

void Engine::Act(curl_socket_t s, int select)
{
    int running = 0;
    curl_multi_socket_action(m_multi, s, select, &running);
    // The requests that have ended, one at a time, each told only once
    // libcurl has returned: a job told may start, cancel or delete other
    // fetches, and a handle taken out of the multi handle takes its
    // message along.
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        const auto it = m_attached.find(message->easy_handle);
        if (it != m_attached.end())
            FetchJob::Transfer::Ended(it->second, message->data.result);
    }
}

FetchJob::FetchJob(QObject *parent) : QObject(parent) {}

FetchJob::~FetchJob()
{
    Cancel();
}

void FetchJob::Start(const QString &url, int timeoutSeconds, qint64 maxBytes)
{
    if (m_started)
        return;
    m_started = true;
    m_transfer = std::make_unique<Transfer>(this);
    Transfer *transfer = m_transfer.get();

    // Typed without a scheme ("www.example.com/a"), an address means http.
    const QUrl parsed(AddressWithScheme(url.trimmed()), QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    FetchResult refused;
    if (url.trimmed().isEmpty() || !parsed.isValid() || (scheme != u"http" && scheme != u"https") ||
        parsed.host().isEmpty()) {
        refused.curlCode = CURLE_URL_MALFORMAT;
        refused.error = QStringLiteral("not an http or https address");
    } else {
        transfer->timeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : kFetchDefaultTimeoutSeconds;
        transfer->deadline = QDeadlineTimer(qint64(transfer->timeoutSeconds) * 1000);
        // Percent-encoded, with an international host name in its ASCII form, as curl needs it.
        transfer->address = parsed.toEncoded();
        transfer->ownAgent = m_userAgent;
        Engine::Get();
        if (transfer->Prepare(maxBytes) && transfer->Request())
            return;
        refused.curlCode = CURLE_FAILED_INIT;
        refused.error = QStringLiteral("cannot start a request");
    }
    // Told from the event loop like any other end, unless cancelled first.
    QTimer::singleShot(0, this, [this, transfer, refused] {
        if (m_transfer.get() == transfer)
            Finish(refused);
    });
}

void FetchJob::Finish(FetchResult result)
{
    m_transfer.reset();
    Q_EMIT finished(result);
}

void FetchJob::Cancel()
{
    m_transfer.reset();
}

int FetchJob::Running()
{
    return int(g_transfers.size());
}

void FetchJob::CancelAll()
{
    const std::vector<Transfer *> all(g_transfers.begin(), g_transfers.end());
    for (Transfer *transfer : all) {
        if (g_transfers.count(transfer))
            transfer->job->Cancel();
    }
}
