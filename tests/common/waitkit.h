#pragma once
// Waits that end on an event of their own rather than on a time alone.

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace WaitKit {

/// Lets this thread's event loop run until a timer of the test's own, due ms
/// from now, has fired. Qt fires a thread's timers in the order they fall due,
/// so by then every timer on this thread that falls due within ms has fired (a
/// coarse one may fire up to 5 % late: the test's timer allows for that). When
/// it has not fired in time the test is marked failed.
inline void PastTimers(int ms)
{
    QTimer last;
    last.setTimerType(Qt::PreciseTimer);
    last.setSingleShot(true);
    QSignalSpy fired(&last, &QTimer::timeout);
    last.start(ms + ms / 20 + 20);
    QVERIFY(fired.wait(2 * ms + 30000));
}

}  // namespace WaitKit
