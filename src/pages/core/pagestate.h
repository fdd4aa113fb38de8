#pragma once
// What a web window keeps of itself beyond the entry's own keys: its zoom and
// whether it stays above other windows (the entry's ZOOM and TOPMOST keys),
// and how its last load went, as the list's tooltip and the window's menu
// tell it. No display needed.

#include "settings/core/entry.h"

#include <QString>
#include <QTime>

/// The zoom a window opens with: ZOOM as stored, a whole number of percent
/// from kZoomMin to kZoomMax; anything else (absent, not a number, out of
/// range) gives 100.
inline constexpr int kZoomMin = EntryKeyOf(EntryKey::Zoom).min;
inline constexpr int kZoomMax = EntryKeyOf(EntryKey::Zoom).max;
inline constexpr int kZoomStep = 10;
int StoredZoom(const QString &text);
/// The text to store for zoom percent: "" (no key) for 100.
QString ZoomText(int percent);
/// One step of the zoom in or out: to the next multiple of 10 in that
/// direction, held within kZoomMin and kZoomMax.
int ZoomStepped(int percent, bool in);

/// Whether a window stays above the others: TOPMOST is "1" (blanks around
/// allowed). The text to store: "1", or "" (no key) when off.
bool StoredTopMost(const QString &text);
QString TopMostText(bool on);

/// How the last load of a web window went.
struct LoadStatus
{
    /// The page: still loading, shown, or failed with an error.
    enum class Page { None, Loading, Loaded, Failed };
    /// The text cut from the analysis page for an H macro.
    enum class Cut { None, Waiting, Found, FetchFailed, StartMissing, EndMissing };

    QTime time;  ///< when the load was made
    Page page = Page::None;
    QString pageError;  ///< what the browser said, when the page failed
    Cut cut = Cut::None;
    QString fetchError;           ///< why the analysis page could not be fetched
    int missingInARow = 0;        ///< loads in a row whose cut came out empty for a missing marker
    bool partMissing = false;     ///< the part chosen to show alone was not on the page
    bool partUnreadable = false;  ///< the part is a frame of another site: shown, its text unread
};

/// The loads in a row without the markers after which the tooltip says so plainly.
inline constexpr int kMissingCutsToWarn = 3;

/// One line: "hh:mm" and the page's outcome, then the cut's when it was not found.
QString LoadStatusLine(const LoadStatus &status);
/// The tooltip of the entry's row: the line above, and a plain warning once
/// the markers have been missing kMissingCutsToWarn loads in a row.
QString LoadStatusToolTip(const LoadStatus &status);

/// Where the browser's error of a page load comes from.
enum class PageErrorDomain { Other, Http, Dns, Certificate };
/// What the browser says of a page it could not load (stopped, or failed with
/// code in domain and its own words browserText), in the program's words
/// where they are known.
QString PageErrorText(bool stopped, PageErrorDomain domain, int code, const QString &browserText);

/// Why the analysis page could not be fetched, from the fetch's reason
/// (libcurl's words, "HTTP 404"): in the program's words where they are known.
QString FetchErrorText(const QString &reason);
