#pragma once
// When a web window whose load failed tries again, and what its caption says.
// A failed load is tried again soon: after 15 s, then after twice the wait
// before, never later than the entry's interval (REFTIME minutes; with
// REFTIME 0 the window tries until one load succeeds, at most kRetryMaxMs
// apart). A load that succeeds returns the window to its interval. When the
// system says that the network is back, a window that is waiting tries at
// once. The caption keeps the time of the last load that succeeded, with a
// mark while the last load has failed, and never the time of a load that did
// not happen. No display needed.

#include "pages/core/pagestate.h"

#include <QString>
#include <QTime>

/// The wait before the first try after a failure.
inline constexpr qint64 kFirstRetryMs = 15000;
/// The longest wait between two tries of a window with REFTIME 0.
inline constexpr qint64 kRetryMaxMs = 15 * 60000;

/// The wait before try number failuresInARow + 1 (failuresInARow >= 1) of a
/// window that reloads every refTimeMinutes (0: never by its timer), with
/// firstMs the wait after the first failure.
qint64 RetryWaitMs(int failuresInARow, int refTimeMinutes, qint64 firstMs = kFirstRetryMs);

/// The failures of one window in a row, and the wait they call for.
class RetryPlan
{
public:
    /// The window's interval in minutes (REFTIME).
    void SetInterval(int refTimeMinutes) { m_refTime = refTimeMinutes; }
    /// A load has failed: the wait until the next try, in milliseconds.
    qint64 Failed();
    /// A load has succeeded: the window keeps to its interval again.
    void Loaded() { m_failures = 0; }
    /// The last load failed and the window is to try again.
    bool Waiting() const { return m_failures > 0; }
    int FailuresInARow() const { return m_failures; }

    /// Test hook: the wait after the first failure for every plan (kFirstRetryMs unless set).
    static void SetFirstRetryMs(qint64 ms);

private:
    int m_refTime = 0;
    int m_failures = 0;
};

/// The mark the caption shows after the time while the last load has failed.
QString StaleMark();

/// The caption of the window of entry name: the name, a space and the time
/// (hh:mm) of the last load that succeeded (lastLoaded, invalid for none),
/// followed by StaleMark() while failing (the last load, and every try since,
/// failed); without a load that succeeded, the name and what the window is
/// doing ("読み込めません" while failing, else "読み込み中" while loading),
/// or the name alone before its first load.
QString CaptionText(const QString &name, const QTime &lastLoaded, bool failing, bool loading);

/// The program's own page for a window that has never shown its page: what
/// failed (outcome) and when it tries again (nextTry, invalid for no set
/// time), laid out for a window of a few hundred pixels.
QString FailureNoticeHtml(const LoadOutcome &outcome, const QTime &nextTry);
