#pragma once
// The document fetch behind the H macro: one request for a whole document over
// http or https, TLS verified, redirects followed (kFetchMaxRedirects), the
// size held to a limit, kFetchDefaultTimeoutSeconds for the whole fetch.
//
// Every fetch of a thread runs on that thread's event loop: one libcurl multi
// handle whose sockets and timer are watched by QSocketNotifier and QTimer, so
// no fetch needs a thread and a fetch of a host already asked reuses the
// connection that is still open to it. Start returns at once and finished()
// comes from the event loop. Deleting or cancelling the job ends its request
// there and then and drops its result, so a window that closes during a fetch
// neither waits for it nor hears of it.

#include "pages/core/fetch.h"

#include <QObject>
#include <QString>

#include <memory>

class FetchJob : public QObject
{
    Q_OBJECT

public:
    explicit FetchJob(QObject *parent = nullptr);
    /// Cancels a fetch under way; finished() is not emitted then.
    ~FetchJob() override;

    /// Starts fetching url ("www.example.com/a" without a scheme means http).
    /// A timeoutSeconds of 0 or less means the default. A job fetches once: a
    /// second Start does nothing.
    void Start(const QString &url, int timeoutSeconds = kFetchDefaultTimeoutSeconds,
               qint64 maxBytes = kFetchMaxDocumentBytes);
    /// The user agent this job's requests send, before Start ("": the session's,
    /// as the web windows send it).
    void SetUserAgent(const QByteArray &agent) { m_userAgent = agent; }
    /// Stops the fetch under way; finished() is not emitted.
    void Cancel();
    /// Started, and neither finished nor cancelled.
    bool IsRunning() const { return m_transfer != nullptr; }

    /// The fetches of every job under way.
    static int Running();
    /// Cancels the fetch of every job.
    static void CancelAll();

    /// One fetch under way (fetchjob.cpp).
    struct Transfer;

Q_SIGNALS:
    /// The fetch has ended, with the document or the reason it failed.
    void finished(const FetchResult &result);

private:
    friend struct Transfer;
    /// Ends the fetch with result and tells of it.
    void Finish(FetchResult result);

    std::unique_ptr<Transfer> m_transfer;
    QByteArray m_userAgent;
    bool m_started = false;
};
