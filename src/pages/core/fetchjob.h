#pragma once
// The document fetch for the GUI thread: Start returns at once, the request
// runs on a worker thread of its own, and finished() comes from the event loop.
// Deleting or cancelling the job stops the request at once and drops its result,
// so a window that closes during a fetch neither waits for it nor hears of it.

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

    /// Starts fetching url (see FetchDocument). A job fetches once: a second
    /// Start does nothing.
    void Start(const QString &url, int timeoutSeconds = kFetchDefaultTimeoutSeconds,
               qint64 maxBytes = kFetchMaxDocumentBytes);
    /// Stops the fetch under way; finished() is not emitted.
    void Cancel();
    /// Started, and neither finished nor cancelled.
    bool IsRunning() const { return m_state != nullptr; }

    /// Worker threads of every job that have not ended yet (a cancelled fetch
    /// ends within milliseconds).
    static int RunningWorkers();
    /// Cancels the fetch of every job.
    static void CancelAll();
    /// Waits up to timeoutMs for every worker to end; false when some still run.
    static bool WaitForWorkers(int timeoutMs);

    /// What a job shares with its worker thread.
    struct State;

Q_SIGNALS:
    /// The fetch has ended, with the document or the reason it failed.
    void finished(const FetchResult &result);

private:
    /// Hands the worker's result to the job, when it is still there, and ends the worker's turn.
    static void Deliver(const std::shared_ptr<State> &state, FetchResult result);

    std::shared_ptr<State> m_state;
    bool m_started = false;
};
