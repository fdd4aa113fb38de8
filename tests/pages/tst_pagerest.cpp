// glimmet-test: wm
// A web window's page rests while the window is away, with real parts: a page
// whose script counts every 100 ms, on a local server, in a window that is
// minimized or hidden. The page leaves the active state and its timer stops
// (the count read after the window shows again, against a second window whose
// page counts meanwhile); it is active again once the window shows. A reload
// that comes due while the window is away is made at once for a watched entry
// (the page wakes, loads, is compared, and rests again), and for any other
// only once the window shows again. A page that loads again as it wakes
// shows its part alone at the window's zoom, as at any load.

#include "base/globals.h"
#include "notifyservice.h"
#include "pages/frmwind.h"
#include "pages/pagerest.h"
#include "pages/pagewatch.h"
#include "settings/core/keys.h"
#include "testserver.h"
#include "webwindowkit.h"

#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

using namespace WebWindowKit;
using Lifecycle = QWebEnginePage::LifecycleState;

namespace {

// Counts in window.count every 100 ms, and shows the count.
const char kCountingPage[] =
    "<html><body><p id=n>0</p><script>"
    "window.count = 0;"
    "setInterval(() => { document.getElementById('n').textContent = ++window.count; }, 100);"
    "</script></body></html>";
// The same, with a field to type into.
const char kFormPage[] =
    "<html><body><p id=n>0</p><script>"
    "window.count = 0;"
    "setInterval(() => { document.getElementById('n').textContent = ++window.count; }, 100);"
    "</script><form><input id=t name=t autofocus></form></body></html>";

int count(frmWind *window)
{
    return pageValue(window, QStringLiteral("window.count")).toInt();
}

/// How a window goes away from the screen and comes back.
enum class Away { Minimized, Hidden };

void goAway(frmWind *window, Away how)
{
    if (how == Away::Minimized)
        window->showMinimized();
    else
        window->hide();
}

void comeBack(frmWind *window, Away how)
{
    if (how == Away::Minimized)
        window->showNormal();
    else
        window->show();
}

bool resting(frmWind *window)
{
    return window->WebBrowser1->page()->lifecycleState() != Lifecycle::Active;
}

}  // namespace

Q_DECLARE_METATYPE(Away)
Q_DECLARE_METATYPE(QWebEnginePage::LifecycleState)

class tst_PageRest : public QObject, private Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startFixture(); }
    void init()
    {
        initFixture();
        m_server.setRoute(QStringLiteral("/count"), 200, kCountingPage);
        m_server.setRoute(QStringLiteral("/form"), 200, kFormPage);
    }
    void cleanup() { cleanupFixture(); }

    void pageRestsWhileAwayAndWakesWhenShown_data();
    void pageRestsWhileAwayAndWakesWhenShown();
    void dueReloadWhileAway_data();
    void dueReloadWhileAway();
    void partAndZoomComeBackWithThePage();
    void windowOpenedMinimizedLoadsThenRests();

private:
    frmWind *openCounting(const QString &name, const QList<std::pair<QString, QString>> &keys = {},
                          const QString &path = QStringLiteral("/count"));
};

frmWind *tst_PageRest::openCounting(const QString &name, const QList<std::pair<QString, QString>> &keys,
                                    const QString &path)
{
    writeEntry(name, {{Keys::Url, m_server.url(path)}});
    writeEntry(name, keys);
    frmWind *window = open(name);
    waitMapped(window);
    [&] { QTRY_VERIFY_WITH_TIMEOUT(window->Status().page == LoadStatus::Page::Loaded, kWait); }();
    return window;
}

void tst_PageRest::pageRestsWhileAwayAndWakesWhenShown_data()
{
    QTest::addColumn<Away>("how");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Lifecycle>("state");
    // A page that loses nothing gives its renderer back ...
    QTest::newRow("minimized") << Away::Minimized << QStringLiteral("/count") << Lifecycle::Discarded;
    QTest::newRow("hidden") << Away::Hidden << QStringLiteral("/count") << Lifecycle::Discarded;
    // ... one with a field the user typed into is only frozen, and keeps it.
    QTest::newRow("minimized, typed into") << Away::Minimized << QStringLiteral("/form") << Lifecycle::Frozen;
    QTest::newRow("hidden, typed into") << Away::Hidden << QStringLiteral("/form") << Lifecycle::Frozen;
}

void tst_PageRest::pageRestsWhileAwayAndWakesWhenShown()
{
    QFETCH(Away, how);
    QFETCH(QString, path);
    QFETCH(Lifecycle, state);
    frmWind *window = openCounting(QStringLiteral("Resting"), {}, path);
    // The clock: a window that stays, whose page counts all along.
    frmWind *clock = openCounting(QStringLiteral("Clock"));
    QTRY_VERIFY_WITH_TIMEOUT(count(window) >= 10, kWait);
    QVERIFY(!resting(window));
    const bool typed = path == u"/form";
    if (typed) {
        // Typed into by the user: the page now has something to lose.
        window->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(window->WebBrowser1->focusProxy(), kWait);
        QTest::keyClicks(window->WebBrowser1->focusProxy(), QStringLiteral("typed"));
        QTRY_COMPARE_WITH_TIMEOUT(
            pageValue(window, QStringLiteral("document.getElementById('t').value")).toString(),
            QStringLiteral("typed"), kWait);
    }

    const int before = count(window);
    goAway(window, how);
    QTRY_COMPARE_WITH_TIMEOUT(window->WebBrowser1->page()->lifecycleState(), state, kWait);
    QVERIFY(window->Rest()->Away());
    // Two seconds of the clock: a discarded page has no renderer to count in,
    // a frozen one runs no timer.
    const int clockBefore = count(clock);
    QTRY_VERIFY_WITH_TIMEOUT(count(clock) >= clockBefore + 20, kWait);
    QCOMPARE(window->WebBrowser1->page()->lifecycleState(), state);
    QVERIFY(!resting(clock));

    QSignalSpy loads(window->WebBrowser1->page(), &QWebEnginePage::loadFinished);
    comeBack(window, how);
    QTRY_VERIFY_WITH_TIMEOUT(!resting(window), kWait);
    if (state == Lifecycle::Discarded)
        QVERIFY(loads.wait(kWait));  // the page loads again, its count from 0
    // The count went on for a tick or two at most while the page went to rest.
    const int after = count(window);
    QVERIFY2(after <= before + 5, qPrintable(QStringLiteral("%1 after, %2 before").arg(after).arg(before)));
    // The page is alive again: it counts, and shows its own text, not a note of a renderer gone.
    QTRY_VERIFY_WITH_TIMEOUT(count(window) > after + 5, kWait);
    if (typed)
        QCOMPARE(pageValue(window, QStringLiteral("document.getElementById('t').value")).toString(),
                 QStringLiteral("typed"));
    QCOMPARE(pageValue(window, QStringLiteral("document.getElementById('n') !== null")).toBool(), true);
    QVERIFY(window->isVisible() && !window->isMinimized());
}

void tst_PageRest::dueReloadWhileAway_data()
{
    QTest::addColumn<Away>("how");
    QTest::addColumn<bool>("watched");
    QTest::newRow("minimized, watched") << Away::Minimized << true;
    QTest::newRow("hidden, watched") << Away::Hidden << true;
    QTest::newRow("minimized, not watched") << Away::Minimized << false;
    QTest::newRow("hidden, not watched") << Away::Hidden << false;
}

void tst_PageRest::dueReloadWhileAway()
{
    QFETCH(Away, how);
    QFETCH(bool, watched);
    QList<std::pair<QString, QString>> keys{{Keys::RefTime, QStringLiteral("1")}};
    if (watched)
        keys.append({Keys::Notify, QStringLiteral("1")});
    frmWind *window = openCounting(QStringLiteral("Due"), keys);
    if (watched)
        QTRY_VERIFY_WITH_TIMEOUT(!window->Watch()->WatchedText().isEmpty(), kWait);
    const int requested = int(m_server.requests(QStringLiteral("/count")).size());
    goAway(window, how);
    QTRY_VERIFY_WITH_TIMEOUT(resting(window), kWait);

    QSignalSpy compared(window->Watch(), &PageWatch::compared);
    QSignalSpy states(window->WebBrowser1->page(), &QWebEnginePage::lifecycleStateChanged);
    // The minute at which the reload is due.
    window->Timer1_Timer();
    if (watched) {
        // The page wakes, loads, is compared ...
        QVERIFY(m_server.waitForRequests(QStringLiteral("/count"), requested + 1, kWait));
        QVERIFY(compared.wait(kWait));
        QCOMPARE(compared.first().first().toBool(), false);
        QVERIFY(states.count() >= 1);
        QCOMPARE(states.first().first().value<Lifecycle>(), Lifecycle::Active);
        // ... and rests again.
        QTRY_VERIFY_WITH_TIMEOUT(resting(window), kWait);
        QCOMPARE(int(m_server.requests(QStringLiteral("/count")).size()), requested + 1);
    } else {
        // Not woken: nobody would see the page, nothing is watched on it.
        QVERIFY(resting(window));
        QCOMPARE(states.count(), 0);
    }

    // Shown again, the page is active; the reload that waited is made now.
    const int beforeShow = int(m_server.requests(QStringLiteral("/count")).size());
    comeBack(window, how);
    QTRY_VERIFY_WITH_TIMEOUT(!resting(window), kWait);
    if (!watched)
        QVERIFY(m_server.waitForRequests(QStringLiteral("/count"), beforeShow + 1, kWait));
    QTRY_VERIFY_WITH_TIMEOUT(window->Status().page == LoadStatus::Page::Loaded, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(count(window) > 3, kWait);
}

void tst_PageRest::partAndZoomComeBackWithThePage()
{
    frmWind *window = openCounting(QStringLiteral("Part"), {{Keys::Selector, QStringLiteral("#n")},
                                                            {Keys::Zoom, QStringLiteral("150")}});
    QTRY_COMPARE_WITH_TIMEOUT(window->Watch()->PartState(), PageWatch::Part::Shown, kWait);
    const QSize size = window->size();
    window->hide();
    QTRY_COMPARE_WITH_TIMEOUT(window->WebBrowser1->page()->lifecycleState(), Lifecycle::Discarded, kWait);

    // The page loads again as it wakes: the part alone, at the window's zoom.
    QSignalSpy part(window->Watch(), &PageWatch::partChanged);
    window->show();
    QVERIFY(part.wait(kWait));
    QCOMPARE(part.last().first().value<PageWatch::Part>(), PageWatch::Part::Shown);
    QCOMPARE(window->WebBrowser1->zoomFactor(), 1.5);
    QTRY_VERIFY_WITH_TIMEOUT(
        pageValue(window,
                  QStringLiteral("(function () { const r = document.getElementById('n')"
                                 ".getBoundingClientRect(); return r.left === 0 && r.top === 0; })()"))
            .toBool(),
        kWait);
    QCOMPARE(window->size(), size);
}

void tst_PageRest::windowOpenedMinimizedLoadsThenRests()
{
    if (underWindowManager())
        QSKIP("Under a window manager the window comes back from minimized when its browser first shows");
    // Minimized before its first load, as a window whose placement says so.
    writeEntry(QStringLiteral("Min"),
               {{Keys::Url, m_server.url(QStringLiteral("/count"))}, {Keys::Notify, QStringLiteral("1")}});
    auto *window = new frmWind();
    m_windows.append(window);
    window->ReadPos(QStringLiteral("Min"));
    window->show();
    waitMapped(window, false);
    window->showMinimized();
    QSignalSpy compared(window->Watch(), &PageWatch::compared);
    window->View(QStringLiteral("Min"));
    // The first load is made whole and watched, then the page rests.
    QVERIFY(compared.wait(kWait));
    QCOMPARE(window->Status().page, LoadStatus::Page::Loaded);
    QVERIFY(!window->Watch()->WatchedText().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(resting(window), kWait);
    window->showNormal();
    QTRY_VERIFY_WITH_TIMEOUT(!resting(window), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(count(window) > 3, kWait);
}

int main(int argc, char *argv[])
{
    // A watched entry speaks to the notification service on the session bus:
    // a private one, there before the program connects.
    PrivateBus bus;
    if (!bus.start())
        return 1;
    QApplication app(argc, argv);
    tst_PageRest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pagerest.moc"
