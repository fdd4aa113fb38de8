/*
 * Turns a stored entry into an address and POST data to navigate to, and keeps the status of that
 * load. Start() reads the entry, UrlExpand() fills in the template, and AnaGet() fetches and cuts
 * the text a macro needs; the callback given by Start() then closes this stage with ready() or
 * finished(). Once the window has navigated, PageFinished() or LoadFailed() records how the page
 * came out. Status changes are made on a copy of m_status and go through SetStatus(), so
 * statusChanged() follows every one. Stop() is final.
 */
#include "pages/core/pagesource.h"

#include "pages/core/fetchjob.h"
#include "pages/core/pagestyle.h"
#include "pages/core/urlexpand.h"

#include <QTime>

PageSource::PageSource(QObject *parent) : QObject(parent) {}

PageSource::~PageSource()
{
    // Must run here: ~QObject deletes the child fetches only after this class's members are gone.
    Stop();
}

void PageSource::SetEntry(const QString &file, const Entry &entry, const QString &split)
{
    m_file = file;
    m_entry = entry;
    m_split = split;
}

bool PageSource::Start()
{
    // Nothing clears m_stopped, so a stopped source refuses every later start.
    if (m_loading || m_stopped)
        return false;
    // Set before UrlExpand(), whose callback may run inside this call and clear it; set
    // afterwards, it would stay true and block the next load.
    m_loading = true;
    m_loadCut = LoadStatus::Cut::None;
    m_loadFetchError.clear();
    m_loadCutText.clear();
    // A copy, so what is not reset below carries over, such as missingInARow and lastLoaded.
    LoadStatus status = m_status;
    status.time = QTime::currentTime();
    status.page = LoadStatus::Page::Loading;
    status.cut = LoadStatus::Cut::None;
    status.nextTry = QTime();
    SetStatus(status);
    // The address and the POST data are read anew at every load.
    const Entry now = EntryRead(m_entry.name, m_file);
    // The analysis fetches send the user agent the window sends.
    m_loadAgent = EntryUserAgent(now.Text(EntryKey::Agent)).toUtf8();
    const QString stored = now.Text(EntryKey::Url);
    const QString post = now.Text(EntryKey::Post);
    // post is captured with the address from the same read, so an entry edited during a fetch
    // cannot mix old and new values.
    UrlExpand(stored, [this, post](const std::optional<QString> &url) {
        m_loading = false;
        LoadStatus status = m_status;
        status.cut = m_loadCut;
        status.fetchError = m_loadFetchError;
        // Counts loads, not macros: after two loads with a missing marker a third makes 3, a found
        // cut makes 0, and a failed fetch leaves the count as it was.
        if (m_loadCut == LoadStatus::Cut::Found)
            status.missingInARow = 0;
        else if (m_loadCut == LoadStatus::Cut::StartMissing || m_loadCut == LoadStatus::Cut::EndMissing)
            ++status.missingInARow;
        // Without the analysis page there is no address to load: the load
        // fails here, and the page shown stays.
        if (!url) {
            status.page = LoadStatus::Page::Failed;
            status.outcome =
                LoadOutcome{QTime::currentTime(), LoadFailure::AnalysisFetchFailed, m_loadFetchError};
        }
        SetStatus(status);
        // Sent before ready() or finished(). A missing marker still passes true at the end, since
        // the page did answer.
        if (m_loadCut != LoadStatus::Cut::None)
            Q_EMIT cutDone(status.missingInARow, m_loadCutText, m_loadCut != LoadStatus::Cut::FetchFailed);
        if (url)
            Q_EMIT ready(*url, post);
        else
            Q_EMIT finished(status.outcome);
    });
    return true;
}

void PageSource::Stop()
{
    // Set before the jobs are cancelled, so that a finished() arriving from one of them is dropped
    // in AnaGet().
    m_stopped = true;
    m_loading = false;
    // Fetches under way stop at once; their answers are dropped.
    const QList<FetchJob *> fetches = findChildren<FetchJob *>(Qt::FindDirectChildrenOnly);
    for (FetchJob *job : fetches)
        job->Cancel();
}

void PageSource::UrlExpand(const QString &text, TextDone done)
{
    // X and Y: the page size the window was opened with; H: the cut, fetched anew.
    const MacroSource source = [this](QChar letter, MacroDone macroDone) {
        if (letter == u'X')
            macroDone(m_entry.Text(EntryKey::Width));
        else if (letter == u'Y')
            macroDone(m_entry.Text(EntryKey::Height));
        else
            AnaGet(m_entry.name.Text(), std::move(macroDone));
    };
    UrlExpandText(text, m_split, source, std::move(done));
}

void PageSource::AnaGet(const QString &name, TextDone done)
{
    // The extraction keys too are read anew at every load.
    const Entry now = EntryRead(EntryName(name), m_file);
    const QString anaurl = now.Text(EntryKey::AnaUrl);
    const QString ss = now.Text(EntryKey::AnaStart);
    const QString es = now.Text(EntryKey::AnaEnd);
    // m_loadCut is left alone here, so a load that fetches nothing emits no cutDone().
    if (anaurl.isEmpty()) {
        Tag = QStringLiteral("0");
        done(QString());
        return;
    }
    // A child of the source: stopping the source stops it.
    auto *job = new FetchJob(this);
    connect(job, &FetchJob::finished, this,
            [this, job, ss, es, done = std::move(done)](const FetchResult &fetched) {
                job->deleteLater();
                if (m_stopped)
                    return;
                if (!fetched.ok) {
                    m_loadCut = LoadStatus::Cut::FetchFailed;
                    m_loadFetchError = FetchErrorText(fetched.curlCode, fetched.httpStatus, fetched.error);
                    // Tag stays as it was, because the page shown stays too.
                    done(std::nullopt);
                    return;
                }
                Tag = QStringLiteral("0");
                AnaMissing missing = AnaMissing::Nothing;
                const QString cut = AnaCut(fetched.text, ss, es, &missing);
                // Cuts are joined in fetch order without a separator: "12" and then "7" give
                // "127".
                m_loadCutText += cut;
                if (missing != AnaMissing::Nothing)
                    NoteCut(missing == AnaMissing::Start ? LoadStatus::Cut::StartMissing
                                                         : LoadStatus::Cut::EndMissing);
                else
                    NoteCut(LoadStatus::Cut::Found);
                done(cut);
            });
    // Only the first fetch of a load reports Waiting; a later one must not overwrite the result
    // already noted.
    if (m_loadCut == LoadStatus::Cut::None) {
        m_loadCut = LoadStatus::Cut::Waiting;
        LoadStatus status = m_status;
        status.cut = LoadStatus::Cut::Waiting;
        SetStatus(status);
    }
    job->SetUserAgent(m_loadAgent);
    job->Start(anaurl);
}

// Merges the results of several cuts into one. Found, then StartMissing, then EndMissing ends as
// StartMissing; a later Found does not hide it either.
void PageSource::NoteCut(LoadStatus::Cut cut)
{
    // The first marker missing in a load is the one its status tells.
    const bool missingKnown =
        m_loadCut == LoadStatus::Cut::StartMissing || m_loadCut == LoadStatus::Cut::EndMissing;
    if (cut != LoadStatus::Cut::Found) {
        if (!missingKnown)
            m_loadCut = cut;
    } else if (m_loadCut == LoadStatus::Cut::Waiting || m_loadCut == LoadStatus::Cut::None) {
        m_loadCut = LoadStatus::Cut::Found;
    }
}

bool PageSource::PageFinished(const PageLoadInfo &info)
{
    LoadOutcome outcome = PageLoadOutcome(info);
    outcome.time = QTime::currentTime();
    LoadStatus status = m_status;
    status.page = outcome.Loaded() ? LoadStatus::Page::Loaded : LoadStatus::Page::Failed;
    status.outcome = outcome;
    // A failed load keeps the time of the last good one.
    if (outcome.Loaded())
        status.lastLoaded = outcome.time;
    SetStatus(status);
    Q_EMIT finished(outcome);
    return outcome.Loaded();
}

void PageSource::LoadFailed(LoadFailure failure)
{
    LoadStatus status = m_status;
    status.page = LoadStatus::Page::Failed;
    status.outcome = LoadOutcome{QTime::currentTime(), failure, QString()};
    SetStatus(status);
    Q_EMIT finished(status.outcome);
}

void PageSource::SetNextTry(const QTime &when)
{
    LoadStatus status = m_status;
    status.nextTry = when;
    SetStatus(status);
}

void PageSource::SetRendererRestarts(int restarts)
{
    // An unchanged value returns early, so statusChanged() is not emitted for nothing.
    if (m_status.rendererRestarts == restarts)
        return;
    LoadStatus status = m_status;
    status.rendererRestarts = restarts;
    SetStatus(status);
}

void PageSource::SetPartMissing(bool missing)
{
    if (m_status.partMissing == missing)
        return;
    LoadStatus status = m_status;
    status.partMissing = missing;
    SetStatus(status);
}

void PageSource::SetPartUnreadable(bool unreadable)
{
    if (m_status.partUnreadable == unreadable)
        return;
    LoadStatus status = m_status;
    status.partUnreadable = unreadable;
    SetStatus(status);
}

void PageSource::SetConditionUnreadable(bool unreadable)
{
    if (m_status.conditionUnreadable == unreadable)
        return;
    LoadStatus status = m_status;
    status.conditionUnreadable = unreadable;
    SetStatus(status);
}

void PageSource::SetStatus(const LoadStatus &status)
{
    // Stored before the signal, so a slot that calls Status() already sees the new state.
    m_status = status;
    Q_EMIT statusChanged(m_status);
}
