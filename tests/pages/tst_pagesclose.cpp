// glimmet-test: wm
// Closing every web window, as the program does when it ends: the page
// processes that showed only those windows end at once, before the windows have
// gone, and one that also shows a page staying open goes on showing it.

#include "base/core/processes.h"
#include "base/globals.h"
#include "pages/frmwind.h"
#include "pages/pages.h"
#include "settings/core/entry.h"
#include "settings/core/keys.h"
#include "testserver.h"
#include "webwindowkit.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <unistd.h>

using namespace WebWindowKit;

namespace {

// Every page of these tests in one page process, so that a window staying open
// shares it with the windows closed.
void oneRenderer()
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --renderer-process-limit=1");
}
Q_CONSTRUCTOR_FUNCTION(oneRenderer)

/// Whether process pid is still there (a zombie has ended).
bool running(qint64 pid)
{
    return ParentProcess(pid) != 0;
}

/// Waits up to ms for pid to end without letting the event loop run: nothing
/// the windows do on their way out (they go from the event loop) counts.
bool endsWithoutEvents(qint64 pid, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (running(pid)) {
        if (timer.elapsed() > ms)
            return false;
        ::usleep(2000);
    }
    return true;
}

}  // namespace

class tst_PagesClose : public QObject, protected WebWindowKit::Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startFixture(); }
    void init() { initFixture(); }
    void cleanup() { cleanupFixture(); }

    void closeAllEndsTheirRenderers_data();
    void closeAllEndsTheirRenderers();
};

void tst_PagesClose::closeAllEndsTheirRenderers_data()
{
    QTest::addColumn<bool>("oneStays");
    QTest::newRow("every window closes") << false;
    QTest::newRow("a window of the same process stays") << true;
}

void tst_PagesClose::closeAllEndsTheirRenderers()
{
    QFETCH(bool, oneStays);
    m_server.setRoute(QStringLiteral("/p"), 200, "<html><body>page</body></html>");
    for (const QString &name : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Stays")})
        writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/p"))}});
    OpenPage(EntryRead(EntryName(QStringLiteral("A")), IniPath));
    OpenPage(EntryRead(EntryName(QStringLiteral("B")), IniPath));
    const QList<QPointer<frmWind>> registered = {Pages.Item(EntryName(QStringLiteral("A"))),
                                                 Pages.Item(EntryName(QStringLiteral("B")))};
    QVERIFY(registered[0] && registered[1]);
    // Not in the registry: a window of the test's own.
    frmWind *stays = oneStays ? open(QStringLiteral("Stays")) : nullptr;
    QVERIFY(m_server.waitForRequests(QStringLiteral("/p"), oneStays ? 3 : 2, kWait));
    const auto pidOf = [](frmWind *window) { return window->WebBrowser1->page()->renderProcessPid(); };
    QTRY_VERIFY_WITH_TIMEOUT(pidOf(registered[0]) > 0 && pidOf(registered[1]) > 0, kWait);
    const qint64 renderer = pidOf(registered[0]);
    QCOMPARE(pidOf(registered[1]), renderer);
    if (stays)
        QTRY_COMPARE_WITH_TIMEOUT(pidOf(stays), renderer, kWait);

    CloseAllPages();
    QVERIFY(registered[0] && registered[1]);  // not gone yet: they go from the event loop
    QCOMPARE(endsWithoutEvents(renderer, 5000), !oneStays);
    QTRY_VERIFY_WITH_TIMEOUT(!registered[0] && !registered[1], kWait);
    if (stays) {
        // The page staying open still has its process, and loads again in it.
        QVERIFY(running(renderer));
        QSignalSpy loaded(stays->WebBrowser1, &QWebEngineView::loadFinished);
        stays->ViewRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);
        QCOMPARE(loaded.first().first().toBool(), true);
        QCOMPARE(pidOf(stays), renderer);
    }
}

QTEST_MAIN(tst_PagesClose)
#include "tst_pagesclose.moc"
