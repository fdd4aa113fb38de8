#include "pages/core/pagesource.h"

#include "pages/core/fetchjob.h"
#include "pages/core/urlexpand.h"

#include <QList>
#include <QTime>

/// One expansion under way: the template's pieces, how far it has got, and
/// what it has made so far.
struct PageSource::Expansion
{
    QList<UrlPiece> pieces;
    qsizetype next = 0;
    QString result;
    bool failed = false;
    bool waiting = false;   // an H macro's fetch is under way
    bool stepping = false;  // ExpandFrom is on the stack
    TextDone done;
};

PageSource::PageSource(QObject *parent) : QObject(parent) {}

PageSource::~PageSource()
{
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
    if (m_loading || m_stopped)
        return false;
    m_loading = true;
    m_loadCut = LoadStatus::Cut::None;
    m_loadFetchError.clear();
    m_loadCutText.clear();
    LoadStatus status = m_status;
    status.time = QTime::currentTime();
    status.page = LoadStatus::Page::Loading;
    status.cut = LoadStatus::Cut::None;
    SetStatus(status);
    // The address and the POST data are read anew at every load.
    const Entry now = EntryRead(m_entry.name, m_file);
    const QString stored = now.Text(EntryKey::Url);
    const QString post = now.Text(EntryKey::Post);
    UrlExpand(stored, [this, stored, post](const std::optional<QString> &url) {
        m_loading = false;
        LoadStatus status = m_status;
        status.cut = m_loadCut;
        status.fetchError = m_loadFetchError;
        if (m_loadCut == LoadStatus::Cut::Found)
            status.missingInARow = 0;
        else if (m_loadCut == LoadStatus::Cut::StartMissing || m_loadCut == LoadStatus::Cut::EndMissing)
            ++status.missingInARow;
        SetStatus(status);
        if (m_loadCut != LoadStatus::Cut::None)
            Q_EMIT cutDone(status.missingInARow, m_loadCutText, m_loadCut != LoadStatus::Cut::FetchFailed);
        // A failing expansion leaves the address as stored.
        Q_EMIT ready(url.value_or(stored), post);
    });
    return true;
}

void PageSource::Stop()
{
    m_stopped = true;
    m_loading = false;
    // Fetches under way stop at once; their answers are dropped.
    const QList<FetchJob *> fetches = findChildren<FetchJob *>(Qt::FindDirectChildrenOnly);
    for (FetchJob *job : fetches)
        job->Cancel();
}

void PageSource::UrlExpand(const QString &text, TextDone done)
{
    auto expansion = std::make_shared<Expansion>();
    expansion->pieces = UrlTemplatePieces(text, m_split);
    expansion->done = std::move(done);
    ExpandFrom(expansion);
}

void PageSource::ExpandFrom(const std::shared_ptr<Expansion> &expansion)
{
    Expansion &e = *expansion;
    e.stepping = true;
    while (!e.failed && e.next < e.pieces.size()) {
        const UrlPiece &piece = e.pieces.at(e.next++);
        if (piece.macro.isNull()) {
            e.result += piece.text;
        } else if (piece.macro == u'X') {
            e.result += m_entry.Text(EntryKey::Width);
        } else if (piece.macro == u'Y') {
            e.result += m_entry.Text(EntryKey::Height);
        } else {
            e.waiting = true;
            AnaGet(m_entry.name.Text(), [this, expansion](const std::optional<QString> &cut) {
                Expansion &resumed = *expansion;
                resumed.waiting = false;
                if (cut)
                    resumed.result += *cut;
                else
                    resumed.failed = true;
                // Answered later, from the event loop: the walk goes on from here.
                if (!resumed.stepping)
                    ExpandFrom(expansion);
            });
            // The fetch is under way; its answer goes on with the rest.
            if (e.waiting) {
                e.stepping = false;
                return;
            }
        }
    }
    e.stepping = false;
    const TextDone done = std::move(e.done);
    e.done = nullptr;
    if (done)
        done(e.failed ? std::nullopt : std::optional<QString>(e.result));
}

void PageSource::AnaGet(const QString &name, TextDone done)
{
    // The extraction keys too are read anew at every load.
    const Entry now = EntryRead(EntryName(name), m_file);
    const QString anaurl = now.Text(EntryKey::AnaUrl);
    const QString ss = now.Text(EntryKey::AnaStart);
    const QString es = now.Text(EntryKey::AnaEnd);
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
                    m_loadFetchError = FetchErrorText(fetched.error);
                    done(std::nullopt);
                    return;
                }
                Tag = QStringLiteral("0");
                AnaMissing missing = AnaMissing::Nothing;
                const QString cut = AnaCut(fetched.text, ss, es, &missing);
                m_loadCutText += cut;
                if (missing != AnaMissing::Nothing)
                    NoteCut(missing == AnaMissing::Start ? LoadStatus::Cut::StartMissing
                                                         : LoadStatus::Cut::EndMissing);
                else
                    NoteCut(LoadStatus::Cut::Found);
                done(cut);
            });
    if (m_loadCut == LoadStatus::Cut::None) {
        m_loadCut = LoadStatus::Cut::Waiting;
        LoadStatus status = m_status;
        status.cut = LoadStatus::Cut::Waiting;
        SetStatus(status);
    }
    job->Start(anaurl);
}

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

void PageSource::PageFinished(bool loaded, const QString &error)
{
    LoadStatus status = m_status;
    status.page = loaded ? LoadStatus::Page::Loaded : LoadStatus::Page::Failed;
    status.pageError = loaded ? QString() : error;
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

void PageSource::SetStatus(const LoadStatus &status)
{
    m_status = status;
    Q_EMIT statusChanged(m_status);
}
