#include "pages/core/fetch.h"

#include "pages/core/urlexpand.h"
#include "settings/core/codepage.h"
#include "version.h"

#include <QStringDecoder>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>
#include <optional>

namespace {

/// Bytes of the document start searched for a meta tag naming the charset.
constexpr qsizetype kMetaScanBytes = 4096;

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QByteArray userAgent()
{
    return QByteArray(GLIMMET_PRODUCT_NAME) + '/' + QByteArray::number(GLIMMET_VERSION_MAJOR) + '.' +
           QByteArray::number(GLIMMET_VERSION_MINOR);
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

bool isCharsetNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
}

/// The charset= parameter of a Content-Type value, "" when it has none.
QByteArray charsetOfContentType(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2).trimmed();
        return value;
    }
    return QByteArray();
}

/// The charset a <meta charset=...> or <meta http-equiv=... content="...charset=...">
/// tag names near the start of an HTML document, "" when there is none.
QByteArray charsetOfMetaTag(const QByteArray &body)
{
    const QByteArray head = body.left(kMetaScanBytes).toLower();
    qsizetype from = 0;
    for (;;) {
        const qsizetype tag = head.indexOf("<meta", from);
        if (tag < 0)
            return QByteArray();
        qsizetype end = head.indexOf('>', tag);
        if (end < 0)
            end = head.size();
        const QByteArray attrs = head.mid(tag + 5, end - tag - 5);
        // Both forms end in "charset" = name, quoted or not.
        qsizetype at = 0;
        while ((at = attrs.indexOf("charset", at)) >= 0) {
            qsizetype p = at + 7;
            at = p;
            while (p < attrs.size() &&
                   (attrs.at(p) == ' ' || attrs.at(p) == '\t' || attrs.at(p) == '\n' || attrs.at(p) == '\r'))
                ++p;
            if (p >= attrs.size() || attrs.at(p) != '=')
                continue;
            ++p;
            while (p < attrs.size() && (attrs.at(p) == ' ' || attrs.at(p) == '"' || attrs.at(p) == '\''))
                ++p;
            const qsizetype start = p;
            while (p < attrs.size() && isCharsetNameChar(attrs.at(p)))
                ++p;
            if (p > start) {
                // The name keeps its original case from the document, not the lowered copy.
                return body.mid(tag + 5 + start, p - start);
            }
        }
        from = end;
    }
}

/// Decodes with the named charset; nothing when Qt does not know the name.
std::optional<QString> decodeNamed(const QByteArray &body, const QByteArray &charset)
{
    if (charset.isEmpty())
        return std::nullopt;
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return std::nullopt;
    return QString(decoder.decode(body));
}

}  // namespace

void FetchCancel::Cancel()
{
    m_cancelled.store(true);
    std::lock_guard lock(m_mutex);
    if (m_multi)
        curl_multi_wakeup(static_cast<CURLM *>(m_multi));
}

/// Runs one easy handle to its end on the calling thread. curl_easy_perform
/// would wait up to a second between looks at a cancel flag; the multi
/// interface's wait can be woken from another thread at once.
class FetchTransfer
{
public:
    FetchTransfer(CURL *curl, FetchCancel *cancel)
        : m_curl(curl), m_cancel(cancel), m_multi(curl_multi_init())
    {
        if (m_multi)
            curl_multi_add_handle(m_multi, m_curl);
        if (m_cancel && m_multi) {
            std::lock_guard lock(m_cancel->m_mutex);
            m_cancel->m_multi = m_multi;
        }
    }

    ~FetchTransfer()
    {
        if (m_cancel) {
            std::lock_guard lock(m_cancel->m_mutex);
            m_cancel->m_multi = nullptr;
        }
        if (m_multi) {
            curl_multi_remove_handle(m_multi, m_curl);
            curl_multi_cleanup(m_multi);
        }
    }

    FetchTransfer(const FetchTransfer &) = delete;
    FetchTransfer &operator=(const FetchTransfer &) = delete;

    /// The transfer's result; CURLE_ABORTED_BY_CALLBACK when it was cancelled.
    CURLcode Run()
    {
        if (!m_multi)
            return CURLE_OUT_OF_MEMORY;
        int running = 1;
        for (;;) {
            if (m_cancel && m_cancel->IsCancelled())
                return CURLE_ABORTED_BY_CALLBACK;
            if (curl_multi_perform(m_multi, &running) != CURLM_OK)
                return CURLE_FAILED_INIT;
            if (running == 0)
                break;
            // The transfer's own time-outs end the wait too: libcurl shortens it to them.
            if (curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
                return CURLE_FAILED_INIT;
        }
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == m_curl)
                return message->data.result;
        }
        return CURLE_FAILED_INIT;
    }

private:
    CURL *m_curl;
    FetchCancel *m_cancel;
    CURLM *m_multi;
};

QString DecodeDocument(const QByteArray &body, const QByteArray &contentType)
{
    if (std::optional<QString> text = decodeNamed(body, charsetOfContentType(contentType)))
        return *text;
    // A UTF-8 byte order mark says more than a meta tag further on.
    if (body.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(body.constData() + 3, body.size() - 3);
    if (std::optional<QString> text = decodeNamed(body, charsetOfMetaTag(body)))
        return *text;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return FromAnsi(body);
}

FetchResult FetchDocumentLimited(const QString &url, int timeoutSeconds, qint64 maxBytes, FetchCancel *cancel)
{
    FetchResult result;
    // Typed without a scheme ("www.example.com/a"), an address means http.
    const QUrl parsed(AddressWithScheme(url.trimmed()), QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    if (url.trimmed().isEmpty() || !parsed.isValid() || (scheme != u"http" && scheme != u"https") ||
        parsed.host().isEmpty()) {
        result.error = QStringLiteral("not an http or https address");
        return result;
    }
    if (timeoutSeconds <= 0)
        timeoutSeconds = kFetchDefaultTimeoutSeconds;

    initCurlOnce();
    CURL *curl = curl_easy_init();
    if (!curl) {
        result.error = QStringLiteral("cannot start a request");
        return result;
    }
    // Percent-encoded, with an international host name in its ASCII form, as curl needs it.
    const QByteArray address = parsed.toEncoded();
    const QByteArray agent = userAgent();
    Sink sink;
    sink.maxBytes = maxBytes;

    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(qMin(timeoutSeconds, 30)));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // every encoding this libcurl can decode
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);         // time-outs without SIGALRM, safe in threads
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    // A declared length over the limit stops before the body is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));

    const CURLcode rc = FetchTransfer(curl, cancel).Run();
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const char *type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    const QByteArray contentType(type ? type : "");
    curl_easy_cleanup(curl);

    if (cancel && cancel->IsCancelled()) {
        result.error = QStringLiteral("cancelled");
        return result;
    }
    if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        result.error = QStringLiteral("document larger than %1 bytes").arg(maxBytes);
        return result;
    }
    if (rc != CURLE_OK) {
        result.error = QString::fromUtf8(curl_easy_strerror(rc));
        return result;
    }
    if (status >= 400) {
        result.error = QStringLiteral("HTTP %1").arg(status);
        return result;
    }
    result.ok = true;
    result.text = DecodeDocument(sink.body, contentType);
    return result;
}

FetchResult FetchDocument(const QString &url, int timeoutSeconds)
{
    return FetchDocumentLimited(url, timeoutSeconds, kFetchMaxDocumentBytes);
}
