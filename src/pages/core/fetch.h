#pragma once
// The document fetch behind the H macro: one libcurl request for a whole
// document, redirects followed, TLS verified, 60-second time-out. The call
// blocks its thread; the web windows run it on a worker (see fetchjob.h), and
// FetchCancel lets them stop it from the GUI thread at once.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <mutex>

/// The time-out of a fetch when the caller gives none.
inline constexpr int kFetchDefaultTimeoutSeconds = 60;
/// A document larger than this (after decompression) fails the fetch rather than
/// filling memory: an endless stream or a compression bomb stops here.
inline constexpr qint64 kFetchMaxDocumentBytes = qint64(128) * 1024 * 1024;

struct FetchResult
{
    bool ok = false;  ///< false on a transport error, a time-out or an HTTP error status
    QString text;     ///< the decoded document when ok
    QString error;    ///< a short reason when not ok
};

/// Stops a fetch under way from another thread: the transfer ends within
/// milliseconds of Cancel, not at libcurl's next progress call.
class FetchCancel
{
public:
    void Cancel();
    bool IsCancelled() const { return m_cancelled.load(); }

private:
    friend class FetchTransfer;
    std::atomic<bool> m_cancelled{false};
    std::mutex m_mutex;
    void *m_multi = nullptr;  // the CURLM of the transfer while it runs, to wake its wait
};

/// Fetches url and decodes it (see DecodeDocument). Blocks until the document has
/// arrived or the request has failed. A timeoutSeconds of 0 or less means the default.
FetchResult FetchDocument(const QString &url, int timeoutSeconds = kFetchDefaultTimeoutSeconds);

/// FetchDocument with another size limit (tests should not need a 128 MB
/// document to reach it), and a cancel that ends the fetch as failed
/// ("cancelled") from another thread.
FetchResult FetchDocumentLimited(const QString &url, int timeoutSeconds, qint64 maxBytes,
                                 FetchCancel *cancel = nullptr);

/// Decodes a fetched document: the charset of the Content-Type header, else of an
/// HTML meta tag near the start, else UTF-8 when the bytes are valid UTF-8, else
/// the system code page.
QString DecodeDocument(const QByteArray &body, const QByteArray &contentType);
