#pragma once
// What a web window loads, without the window: at every load the entry's
// address and POST data are read anew and the address template expanded (X
// and Y insert the page size the window was opened with, each H macro the text
// cut out of the analysis page, fetched anew), and the load's status is kept:
// the cut, the fetch's failure, and how the load came out (pagestate.h). The
// window navigates when ready() comes; a load whose analysis page cannot be
// fetched fails without an address, tells finished() instead, and the page
// shown stays. Tests drive it with a local server and no display.
//
// The fetches of the H macros run one after the other, in address order, on
// the event loop (fetchjob.h); the program goes on meanwhile. A source stopped
// or deleted during a fetch stops it and never hears of it again.

#include "pages/core/pagestate.h"
#include "settings/core/entry.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PageSource : public QObject
{
    Q_OBJECT

public:
    explicit PageSource(QObject *parent = nullptr);
    ~PageSource() override;

    /// The entry loaded from file, as the window was opened with it: X and Y
    /// insert its page width and height as stored then. split is the macro
    /// separator of the templates.
    void SetEntry(const QString &file, const Entry &entry, const QString &split);

    /// The browser's loaded flag: "0" while the next plain load must navigate
    /// to the entry's address, "1" once it has and a plain load only refreshes
    /// the page shown. Every cut that does not fail sets it back to "0".
    QString Tag = QStringLiteral("0");

    /// Receives the text of an expansion or a cut; std::nullopt when a fetch failed.
    using TextDone = std::function<void(const std::optional<QString> &text)>;
    /// Expands the address template text for this entry and hands the address
    /// to done: std::nullopt when a fetch of the analysis page failed. Without
    /// a fetch to make, done runs before UrlExpand returns, else from the event
    /// loop. done never runs once the source is stopped.
    void UrlExpand(const QString &text, TextDone done);
    /// Hands done the text cut out of entry name's analysis page ("" when none
    /// is set or the page lacks a marker), after resetting the loaded flag;
    /// std::nullopt (flag untouched) when the fetch fails: no answer, or an
    /// error status. Without an analysis
    /// address, done runs before AnaGet returns.
    void AnaGet(const QString &name, TextDone done);

    /// Starts one load: reads the address and the POST data, expands the
    /// address and emits ready() with it; when a fetch of an analysis page
    /// fails, the load fails (LoadFailure::AnalysisFetchFailed) and emits
    /// finished() instead. A load still fetching is not started a second time: false.
    bool Start();
    /// A load is under way: its analysis pages are being fetched.
    bool Loading() const { return m_loading; }
    /// Stops every fetch under way; nothing more is emitted.
    void Stop();

    /// The browser has finished the page, as info tells: the load's outcome
    /// is decided (and finished() emitted). Whether the page counts as loaded.
    bool PageFinished(const PageLoadInfo &info);
    /// The load under way has failed for a reason the browser does not tell
    /// (no end within the time allowed, the page's process gone): failure
    /// is decided, and finished() emitted.
    void LoadFailed(LoadFailure failure);
    /// When the window tries again after the failure (invalid: at its interval).
    void SetNextTry(const QTime &when);
    /// The reloads in a row the window made because the page's process ended.
    void SetRendererRestarts(int restarts);
    /// How the last load went.
    const LoadStatus &Status() const { return m_status; }
    /// Whether the part of the page chosen to show alone was missing from it.
    void SetPartMissing(bool missing);
    /// Whether the part shown is a frame of another site, whose text cannot be read.
    void SetPartUnreadable(bool unreadable);
    /// Whether the alert condition's number was missing from the watched text.
    void SetConditionUnreadable(bool unreadable);

Q_SIGNALS:
    /// The load's address and POST data are there: navigate.
    void ready(const QString &url, const QString &post);
    /// A load has ended: loaded, or failed and why.
    void finished(const LoadOutcome &outcome);
    /// The status of the last load has changed.
    void statusChanged(const LoadStatus &status);
    /// The cuts of a load with H macros are done: the loads in a row whose
    /// cut missed a marker, the text cut, and whether the analysis pages answered.
    void cutDone(int missingInARow, const QString &cut, bool fetched);

private:
    void SetStatus(const LoadStatus &status);
    void NoteCut(LoadStatus::Cut cut);

    QString m_file;
    Entry m_entry;
    QString m_split = QStringLiteral("!");
    QByteArray m_loadAgent;  // the user agent of this load's fetches ("": the session's)
    bool m_loading = false;
    bool m_stopped = false;
    LoadStatus m_status;
    // What the fetches of the load under way found, for its status.
    LoadStatus::Cut m_loadCut = LoadStatus::Cut::None;
    QString m_loadFetchError;
    QString m_loadCutText;
};
