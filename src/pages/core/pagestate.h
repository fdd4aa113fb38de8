#pragma once
// What a web window keeps of itself beyond the entry's own keys: its zoom and
// whether it stays above other windows (the entry's ZOOM and TOPMOST keys),
// and how its last load went, as the list's tooltip and the window's menu
// tell it. No display needed.

#include "settings/core/entry.h"

#include <QString>
#include <QTime>

/// The zoom's range and step; ZOOM reads by the entry table's rule (entry.h).
inline constexpr int kZoomMin = EntryKeyOf(EntryKey::Zoom).min;
inline constexpr int kZoomMax = EntryKeyOf(EntryKey::Zoom).max;
inline constexpr int kZoomStep = 10;
/// One step of the zoom in or out: to the next multiple of 10 in that
/// direction, held within kZoomMin and kZoomMax.
int ZoomStepped(int percent, bool in);

/// Why a load failed. A page the server answers, also with a 4xx status, is
/// loaded; the browser shows it as any other.
enum class LoadFailure {
    None,                 ///< the load did not fail
    NoConnection,         ///< nothing answers at the server's address (refused, unreachable, offline)
    NameNotFound,         ///< the server's name does not resolve
    TimedOut,             ///< no answer within the time allowed
    ConnectionReset,      ///< the connection broke off before the answer was whole
    TlsRefused,           ///< the certificate or the secure handshake was refused
    ServerError,          ///< the server answered with a 5xx status
    AnalysisFetchFailed,  ///< the analysis page of an H macro could not be fetched: nothing was loaded
    Stopped,              ///< the load was stopped before it ended
    RendererGone,         ///< the process that showed the page ended, again and again
    Other,                ///< another failure (its words in LoadOutcome::detail)
};

/// A short text for failure, in the program's words ("" for None).
QString LoadFailureText(LoadFailure failure);

/// How a load ended, and when.
struct LoadOutcome
{
    QTime time;  ///< when the outcome was known
    LoadFailure failure = LoadFailure::None;
    /// More about the failure where there is more: the HTTP status of a server
    /// error ("HTTP 503"), why the analysis page failed ("接続できません"), the
    /// browser's words for another failure.
    QString detail;

    bool Loaded() const { return failure == LoadFailure::None; }
    /// "読み込みました", or what failed and why.
    QString Text() const;
};

/// The failure of a libcurl request from its result (a CURLcode): None for
/// CURLE_OK.
LoadFailure FetchFailureOf(int curlCode);
/// The failure an HTTP status makes of a page: a 5xx status is a server error,
/// every other one (4xx too) is a page.
LoadFailure HttpStatusFailureOf(int status);

/// Where the browser's error of a page load comes from.
enum class PageErrorDomain { None, Internal, Connection, Certificate, HttpStatus, Dns, Other };

/// What the browser says of a page load that has ended, as plain values.
struct PageLoadInfo
{
    bool succeeded = false;  ///< the browser says the load succeeded
    bool stopped = false;    ///< the load was stopped
    bool errorPage = false;  ///< the browser shows an error page of its own
    PageErrorDomain domain = PageErrorDomain::None;
    int code = 0;  ///< the HTTP status in the HttpStatus domain, else the browser's (negative) error code
    QString text;  ///< the browser's words
};

/// How the page load that info tells of came out (time left unset).
LoadOutcome PageLoadOutcome(const PageLoadInfo &info);

/// Why the analysis page could not be fetched, from the fetch's result: the
/// failure's text where one is known, the HTTP status of an error answer
/// ("HTTP 404"), else the fetch's own words.
QString FetchErrorText(int curlCode, int httpStatus, const QString &reason);

/// How the last load of a web window went.
struct LoadStatus
{
    /// The page: still loading, shown, or failed (outcome says why).
    enum class Page { None, Loading, Loaded, Failed };
    /// The text cut from the analysis page for an H macro.
    enum class Cut { None, Waiting, Found, FetchFailed, StartMissing, EndMissing };

    QTime time;  ///< when the load was made
    Page page = Page::None;
    QTime lastLoaded;  ///< when a load last succeeded (invalid: none has)
    QTime nextTry;     ///< when the window tries again after a failure (invalid: at its interval)
    /// The loads in a row the window started by itself because the process
    /// that showed its page had ended (0 once a load succeeds).
    int rendererRestarts = 0;
    LoadOutcome outcome;  ///< how the load ended, once it has (Loaded or Failed)
    Cut cut = Cut::None;
    QString fetchError;                ///< why the analysis page could not be fetched
    int missingInARow = 0;             ///< loads in a row whose cut came out empty for a missing marker
    bool partMissing = false;          ///< the part chosen to show alone was not on the page
    bool partUnreadable = false;       ///< the part is a frame of another site: shown, its text unread
    bool conditionUnreadable = false;  ///< the alert condition's number was not in the watched text
};

/// The loads in a row without the markers after which the tooltip says so plainly.
inline constexpr int kMissingCutsToWarn = 3;

/// The reloads in a row a window makes by itself after the process that
/// showed its page has ended; then the load fails with RendererGone.
inline constexpr int kRendererRestartsMax = 3;

/// One line: "hh:mm" and the page's outcome (with the time of the next try
/// after a failure, and the reloads made after the page's process ended),
/// then the cut's when it was not found.
QString LoadStatusLine(const LoadStatus &status);
/// The tooltip of the entry's row: the line above, and a plain warning once
/// the markers have been missing kMissingCutsToWarn loads in a row.
QString LoadStatusToolTip(const LoadStatus &status);
