#include "pages/core/fetchjob.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

/// What a job and its worker share. The worker may outlive the job: the job
/// detaches itself under the mutex, and the worker posts its result only to a
/// job still attached, so a result never reaches a job that has gone.
struct FetchJob::State
{
    FetchCancel cancel;
    std::mutex mutex;
    FetchJob *job = nullptr;
    FetchResult result;
};

namespace {

/// Every worker under way. Never destroyed: a worker that is still inside
/// libcurl when the program ends (a name lookup does not stop at a cancel) may
/// still report here during static destruction.
struct Workers
{
    std::mutex mutex;
    std::condition_variable ended;
    std::unordered_set<std::shared_ptr<FetchJob::State>> running;
};

Workers &workers()
{
    static Workers *all = new Workers;
    return *all;
}

/// At the end of QCoreApplication: stop every fetch and give the workers a moment
/// to leave libcurl, so none is cut off in the middle of a call.
void stopWorkersAtExit()
{
    FetchJob::CancelAll();
    FetchJob::WaitForWorkers(1000);
}

}  // namespace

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
    static const bool routineAdded = (qAddPostRoutine(stopWorkersAtExit), true);
    Q_UNUSED(routineAdded);

    auto state = std::make_shared<State>();
    state->job = this;
    m_state = state;
    {
        Workers &all = workers();
        std::lock_guard lock(all.mutex);
        all.running.insert(state);
    }
    try {
        std::thread([state, url, timeoutSeconds, maxBytes] {
            Deliver(state, FetchDocumentLimited(url, timeoutSeconds, maxBytes, &state->cancel));
        }).detach();
    } catch (const std::system_error &) {
        // No thread to be had (a process limit): the fetch fails as one that cannot connect.
        FetchResult failed;
        failed.error = QStringLiteral("cannot start a request");
        Deliver(state, failed);
    }
}

void FetchJob::Deliver(const std::shared_ptr<State> &state, FetchResult result)
{
    {
        std::lock_guard lock(state->mutex);
        if (state->job) {
            state->result = std::move(result);
            // Posted while the job cannot go: a job deleted later takes the posted call with it.
            QMetaObject::invokeMethod(
                state->job,
                [state] {
                    FetchJob *job = nullptr;
                    FetchResult done;
                    {
                        std::lock_guard lock(state->mutex);
                        std::swap(job, state->job);
                        done = std::move(state->result);
                    }
                    if (!job)
                        return;
                    job->m_state.reset();
                    Q_EMIT job->finished(done);
                },
                Qt::QueuedConnection);
        }
    }
    Workers &all = workers();
    std::lock_guard lock(all.mutex);
    all.running.erase(state);
    all.ended.notify_all();
}

void FetchJob::Cancel()
{
    if (!m_state)
        return;
    const std::shared_ptr<State> state = std::exchange(m_state, nullptr);
    {
        std::lock_guard lock(state->mutex);
        state->job = nullptr;
    }
    state->cancel.Cancel();
}

int FetchJob::RunningWorkers()
{
    Workers &all = workers();
    std::lock_guard lock(all.mutex);
    return int(all.running.size());
}

void FetchJob::CancelAll()
{
    std::vector<std::shared_ptr<State>> states;
    {
        Workers &all = workers();
        std::lock_guard lock(all.mutex);
        states.assign(all.running.begin(), all.running.end());
    }
    for (const std::shared_ptr<State> &state : states) {
        {
            std::lock_guard lock(state->mutex);
            if (state->job)
                state->job->m_state.reset();
            state->job = nullptr;
        }
        state->cancel.Cancel();
    }
}

bool FetchJob::WaitForWorkers(int timeoutMs)
{
    Workers &all = workers();
    std::unique_lock lock(all.mutex);
    return all.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return all.running.empty(); });
}
