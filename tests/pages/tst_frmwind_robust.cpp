// glimmet-test: wm
// Web windows that nothing holds up and nothing brings down: the analysis fetch
// runs beside the program (other windows load and reload meanwhile, a window
// closed during its fetch goes at once), a page that asks to stay, addresses
// typed without a scheme, a server that comes back, and a page from a file
// that keeps to its folder, links resolved. (A renderer that dies:
// tst_stayinview.)

#include "base/globals.h"
#include "pages/core/fetchjob.h"
#include "pages/core/localfiles.h"
#include "pages/frmwind.h"
#include "pages/webprofile.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "testserver.h"
#include "webwindowkit.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

using namespace WebWindowKit;

// Drives real frmWind windows against an in-process server and a folder of local files, and judges
// them by what the server was asked for, what the page shows and what the ini file holds. A
// typical test sets its routes or files first, writes an ini entry, opens the window by the
// entry's name and then waits for a request, a title or a page text. Ticks of the refresh timer
// are made by calling Timer1_Timer directly, so no test sits through a real minute. The local file
// rules are checked twice: through a page's own probes in the browser, and by asking
// PageMayLoadFile without a window.
class tst_frmWindRobust : public QObject, protected WebWindowKit::Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void hFetchesInOrderBeforeNavigating();
    void hungFetchHoldsUpNothing();
    void closedDuringFetchGoesAtOnce();
    void reloadLeavesPageThatAsksToStay();
    void addressWithoutScheme_data();
    void addressWithoutScheme();
    void failedLoadRecoversAtNextTick_data();
    void failedLoadRecoversAtNextTick();
    void filePageKeepsToItsFolder_data();
    void filePageKeepsToItsFolder();
    void filePageNavigatesInsideItsFolder_data();
    void filePageNavigatesInsideItsFolder();
    void serverPageShowsNoLocalFile();
    void pageMayLoadFile_data();
    void pageMayLoadFile();
};

void tst_frmWindRobust::initTestCase()
{
    startFixture();
}

// Qt Test calls this before every test function and again before every row of a data-driven one.
// The local page tests lean on that: makeLocalSite cannot fill the same folder twice, because its
// links would already exist.
void tst_frmWindRobust::init()
{
    initFixture();
}

// Qt Test also calls this after a failed check. A failing QVERIFY or QCOMPARE returns from its
// test at that line, so the tests do not close their windows at the end and leave that to the
// fixture.
void tst_frmWindRobust::cleanup()
{
    cleanupFixture();
}

// The page address holds !H twice, and each one costs its own request to the analysis address. The
// text between AnaStart and AnaEnd is what goes in: "id[abc]" gives "abc". With Width 320 for !X,
// "/two/!H-!X-!H" becomes "/two/abc-320-abc", so the request for that path also proves that both
// values were filled in before the browser was sent off.
void tst_frmWindRobust::hFetchesInOrderBeforeNavigating()
{
    const QString name = QStringLiteral("Ordered");
    m_server.setRoute(QStringLiteral("/ana"), 200, "<p>id[abc]</p>", "text/html", {}, 400);
    m_server.setRoute(QStringLiteral("/two/abc-320-abc"), 200, "<html><body>two</body></html>");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/two/!H-!X-!H"))},
                      {Keys::Width, QStringLiteral("320")},
                      {Keys::AnaUrl, m_server.url(QStringLiteral("/ana"))},
                      {Keys::AnaStart, QStringLiteral("id[")},
                      {Keys::AnaEnd, QStringLiteral("]")}});
    frmWind *window = open(name);

    // View has returned; the load waits for its fetches, the caption and the browser with it.
    QVERIFY(window->Loading());
    // During the fetches the caption is the bare entry name. Once the page is under way it is the
    // name, a space and more, which is what the startsWith check further down looks for.
    QCOMPARE(window->windowTitle(), name);
    QVERIFY(window->WebBrowser1->isHidden());

    // The request for the finished address comes last, so once it is here the lists read below are
    // complete and first() has an element to return.
    QVERIFY(m_server.waitForRequests(QStringLiteral("/two/abc-320-abc"), 1, kWait));
    const QList<TestServer::Request> fetches = m_server.requests(QStringLiteral("/ana"));
    QCOMPARE(fetches.size(), 2);
    const TestServer::Request navigation = m_server.requests(QStringLiteral("/two/abc-320-abc")).first();
    // One fetch after the other, each answered 0.4 s after it came, then the navigation.
    QVERIFY2(fetches.at(1).time - fetches.at(0).time >= 0.35,
             qPrintable(QString::number(fetches.at(1).time)));
    // The limit is 0.35 s against an answer delayed by 0.4 s, which leaves 50 ms for timer and
    // clock inaccuracy. Fetches run side by side, or a navigation that did not wait for the second
    // answer, would give a difference close to zero.
    QVERIFY2(navigation.time - fetches.at(1).time >= 0.35, qPrintable(QString::number(navigation.time)));
    QVERIFY(!window->Loading());
    QVERIFY(window->WebBrowser1->isVisible());
    QVERIFY(window->windowTitle().startsWith(name + QLatin1Char(' ')));
    // Two fetches and one navigation: a third fetch or a second load of the page would raise the
    // count.
    QCOMPARE(m_server.requests().size(), 3);
}

// One window waits on an analysis address that never answers while a second one loads and reloads
// in the same process. If the fetch blocked the event loop, the second window could not get its
// page and the first could not be painted.
void tst_frmWindRobust::hungFetchHoldsUpNothing()
{
    m_server.setHang(QStringLiteral("/hang"));
    m_server.setRoute(QStringLiteral("/other"), 200, "<html><body>other</body></html>");
    writeEntry(QStringLiteral("Hung"), {{Keys::Url, m_server.url(QStringLiteral("/live/!H"))},
                                        {Keys::AnaUrl, m_server.url(QStringLiteral("/hang"))},
                                        {Keys::RefTime, QStringLiteral("1")}});
    writeEntry(QStringLiteral("Other"),
               {{Keys::Url, m_server.url(QStringLiteral("/other"))}, {Keys::RefTime, QStringLiteral("1")}});

    frmWind *hung = open(QStringLiteral("Hung"));
    QVERIFY(m_server.waitForRequests(QStringLiteral("/hang"), 1, kWait));
    QVERIFY(hung->Loading());
    // The window is on the screen, painted, while its page waits.
    QVERIFY(QTest::qWaitForWindowExposed(hung, kWait));
    QCOMPARE(hung->windowTitle(), QStringLiteral("Hung"));

    // Another window loads and reloads meanwhile.
    frmWind *other = open(QStringLiteral("Other"));
    // The spy is connected before the wait for the request, so a loadFinished that arrives during
    // that wait is still counted by the check after it.
    QSignalSpy loaded(other->WebBrowser1, &QWebEngineView::loadFinished);
    QVERIFY(m_server.waitForRequests(QStringLiteral("/other"), 1, kWait));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);
    QCOMPARE(pageText(other), QStringLiteral("other"));
    // With RefTime 1 a single tick is enough to reload, so the server must see a second request
    // for the page.
    other->Timer1_Timer();
    QVERIFY(m_server.waitForRequests(QStringLiteral("/other"), 2, kWait));

    // The hung window's own minute comes: its load is still fetching, so no second one starts.
    hung->Timer1_Timer();
    // The tick came while the load was still fetching, and Ticks has to read 0 after it.
    QCOMPARE(hung->Ticks, 0);
    // This wait is meant to run out: it gives a wrongly started second fetch half a second to
    // reach the server, and a false result is the pass.
    QVERIFY(!m_server.waitForRequests(QStringLiteral("/hang"), 2, 500));
    QVERIFY(hung->Loading());
    QCOMPARE(m_server.requests(QStringLiteral("/hang")).size(), 1);
    // The page address needs the fetched text for !H, so as long as the fetch hangs nothing under
    // /live/ may be requested.
    QVERIFY(m_server.requests(QStringLiteral("/live/")).isEmpty());
}

// Three windows are closed in two ways: one while the event loop goes on running, the others as at
// the end of the program, where only posted deletions are delivered. Two of them are in the middle
// of a fetch; the third has no analysis address and shows that an ordinary window goes the same
// way.
void tst_frmWindRobust::closedDuringFetchGoesAtOnce()
{
    m_server.setHang(QStringLiteral("/hang"));
    m_server.setRoute(QStringLiteral("/plain"), 200, "<html><body>plain</body></html>");
    writeEntry(QStringLiteral("One"), {{Keys::Url, m_server.url(QStringLiteral("/one/!H"))},
                                       {Keys::AnaUrl, m_server.url(QStringLiteral("/hang"))}});
    writeEntry(QStringLiteral("Two"), {{Keys::Url, m_server.url(QStringLiteral("/two/!H"))},
                                       {Keys::AnaUrl, m_server.url(QStringLiteral("/hang?2"))}});
    writeEntry(QStringLiteral("Plain"), {{Keys::Url, m_server.url(QStringLiteral("/plain"))}});
    // QPointer turns null when its window is destroyed. That is how the test sees the deletion,
    // and it never touches a window that is gone.
    QPointer<frmWind> one = open(QStringLiteral("One"));
    QPointer<frmWind> two = open(QStringLiteral("Two"));
    QPointer<frmWind> plain = open(QStringLiteral("Plain"));
    // The two analysis addresses differ only in their query, and both requests are counted under
    // /hang. Waiting for both makes sure that each fetch is really under way before its window is
    // closed.
    QVERIFY(m_server.waitForRequests(QStringLiteral("/hang"), 2, kWait));
    QVERIFY(m_server.waitForRequests(QStringLiteral("/plain"), 1, kWait));
    // Two and not three, since the entry Plain has no analysis address and starts no job.
    QCOMPARE(FetchJob::Running(), 2);

    // Closed during its fetch: gone with the next turn of the event loop, its fetch stopped.
    one->Unload();
    QTRY_VERIFY_WITH_TIMEOUT(one.isNull(), kWait);
    // The entry was written without NormalLeft, so a value here was stored by the close itself,
    // even though the window never got its page.
    QVERIFY(!IniGet(QStringLiteral("One"), Keys::NormalLeft, QString(), IniPath).isEmpty());
    // Closing one window stops only its own job; the other window's fetch runs on and it still
    // reports that it is loading.
    QCOMPARE(FetchJob::Running(), 1);
    QVERIFY(two->Loading());

    // The rest as the program ends: every window unloaded, then the profile released.
    two->Unload();
    plain->Unload();
    // Delivers the pending deletions at once without returning to the event loop. They have to be
    // carried out before WebProfileRelease, because a web engine profile must outlive the pages
    // that use it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(two.isNull() && plain.isNull());
    WebProfileRelease();
    // The fetch that was hanging when its window closed must be gone as well, not only the window.
    QCOMPARE(FetchJob::Running(), 0);
    QVERIFY(!IniGet(QStringLiteral("Two"), Keys::NormalLeft, QString(), IniPath).isEmpty());
    // No window navigated after its close.
    QVERIFY(m_server.requests(QStringLiteral("/one/")).isEmpty());
    QVERIFY(m_server.requests(QStringLiteral("/two/")).isEmpty());
}

// The page's onbeforeunload handler asks to stay, and nobody is there to answer a dialog. A reload
// that waited for the answer would never send its request, so the second request for /sticky shows
// that the refresh went ahead regardless.
void tst_frmWindRobust::reloadLeavesPageThatAsksToStay()
{
    const QString name = QStringLiteral("Sticky");
    // The margin of 0 and the fixed block of 300 by 200 make sure that the click at (50, 50) lands
    // inside the page. Its handler fetches /clicked, which has no route here: the test needs only
    // the request as a sign that the click arrived, not the answer.
    m_server.setRoute(
        QStringLiteral("/sticky"), 200,
        "<html><body style='margin:0'><div style='width:300px;height:200px'>stay</div><script>"
        "onbeforeunload = function (e) { e.preventDefault(); e.returnValue = 'stay'; return 'stay'; };"
        "document.onclick = function () { fetch('/clicked'); };</script></body></html>");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/sticky"))},
                      {Keys::Width, QStringLiteral("300")},
                      {Keys::Height, QStringLiteral("200")}});
    frmWind *window = open(name);
    QSignalSpy loaded(window->WebBrowser1, &QWebEngineView::loadFinished);
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);
    QVERIFY(QTest::qWaitForWindowExposed(window, kWait));

    // The question before leaving is asked only of a page the user has clicked in.
    // The page takes clicks once its renderer has drawn it: click until one arrives.
    QTRY_VERIFY_WITH_TIMEOUT(window->WebBrowser1->focusProxy() != nullptr, kWait);
    // Mouse events must go to the view's focus proxy, the widget that passes input to the page,
    // and it does not exist until the web engine has made it. Each round clicks once and then
    // gives the page 300 ms to report; a click that is lost is simply followed by another until
    // kWait is over.
    QVERIFY(QTest::qWaitFor(
        [&] {
            QTest::mouseClick(window->WebBrowser1->focusProxy(), Qt::LeftButton, {}, QPoint(50, 50));
            return m_server.waitForRequests(QStringLiteral("/clicked"), 1, 300);
        },
        kWait));

    window->ViewRefresh();
    QVERIFY(m_server.waitForRequests(QStringLiteral("/sticky"), 2, kWait));
}

// The server's port is known only at run time, so the rows carry {port} and the test fills it in.
void tst_frmWindRobust::addressWithoutScheme_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("anaurl");
    QTest::addColumn<QString>("expectedPath");

    QTest::newRow("address and port") << "127.0.0.1:{port}/probe" << QString() << "/probe";
    QTest::newRow("host name and port") << "localhost:{port}/probe" << QString() << "/probe";
    // Here the host is recognised but the scheme is empty, a third way for the address to be
    // incomplete.
    QTest::newRow("scheme-relative") << "//127.0.0.1:{port}/probe" << QString() << "/probe";
    QTest::newRow("analysis address") << "http://127.0.0.1:{port}/cut/!H"
                                      << "127.0.0.1:{port}/ana"
                                      << "/cut/abc";
    QTest::newRow("analysis address, host name and port") << "http://127.0.0.1:{port}/cut/!H"
                                                          << "localhost:{port}/ana"
                                                          << "/cut/abc";
}

// In the first three rows the page address itself lacks the scheme and anaurl is empty, so the
// analysis keys play no part. In the others the page address is complete and the analysis address
// lacks it: only a fetch that succeeds turns "/cut/!H" into "/cut/abc".
void tst_frmWindRobust::addressWithoutScheme()
{
    QFETCH(QString, url);
    QFETCH(QString, anaurl);
    QFETCH(QString, expectedPath);

    const QString port = QString::number(m_server.port());
    m_server.setRoute(QStringLiteral("/ana"), 200, "id[abc]");
    m_server.setRoute(expectedPath, 200, "<html><body>found</body></html>");
    const QString name = QStringLiteral("Typed");
    writeEntry(name, {{Keys::Url, url.replace(QLatin1String("{port}"), port)},
                      {Keys::AnaUrl, anaurl.replace(QLatin1String("{port}"), port)},
                      {Keys::AnaStart, QStringLiteral("id[")},
                      {Keys::AnaEnd, QStringLiteral("]")}});
    frmWind *window = open(name);
    QVERIFY(m_server.waitForRequests(expectedPath, 1, kWait));
    // The request alone does not show what the browser made of the address; the view's own URL
    // must end up with http as its scheme.
    QTRY_COMPARE_WITH_TIMEOUT(window->WebBrowser1->url().scheme(), QStringLiteral("http"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pageText(window), QStringLiteral("found"), kWait);
}

void tst_frmWindRobust::failedLoadRecoversAtNextTick_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("server down, connection refused") << true;
    QTest::newRow("server answers 503") << false;
}

// Covers the two ways a load goes wrong: no server at the port at all, and a server that answers
// with an error page. In both, the refresh timer must survive the failure, because nothing else
// would bring the page back.
void tst_frmWindRobust::failedLoadRecoversAtNextTick()
{
    QFETCH(bool, refused);

    const QString name = QStringLiteral("Back");
    const quint16 port = refused ? refusedPort() : m_server.port();
    if (!refused)
        m_server.setRoute(QStringLiteral("/back"), 503, "<html><body>busy</body></html>");
    writeEntry(name, {{Keys::Url, QStringLiteral("http://127.0.0.1:%1/back").arg(port)},
                      {Keys::RefTime, QStringLiteral("1")}});
    frmWind *window = open(name);
    QSignalSpy loaded(window->WebBrowser1, &QWebEngineView::loadFinished);
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);
    QVERIFY(window->Timer1->isActive());

    // The server is back before the next minute.
    TinyServer tiny("<html><body>back again</body></html>");
    // The small server takes the very port that refused the first load, as the entry's address
    // does not change. It is declared outside the branch so that it goes on listening until the
    // test ends.
    if (refused)
        QVERIFY(tiny.listen(QHostAddress::LocalHost, port));
    else
        m_server.setRoute(QStringLiteral("/back"), 200, "<html><body>back again</body></html>");
    // Drops the finish of the failed load, so that the next wait can be met only by a load after
    // the tick.
    loaded.clear();
    window->Timer1_Timer();
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pageText(window), QStringLiteral("back again"), kWait);
    QVERIFY(window->Timer1->isActive());
}

namespace {

/// A 1 x 1 PNG.
QByteArray onePixelPng()
{
    // The bytes must decode as an image: the probes take onload for success, and a damaged file
    // would fire onerror and look the same as a blocked one.
    return QByteArray::fromHex(
        "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d49444154789c63600000"
        "02000100e221bc330000000049454e44ae426082");
}

// True only if the file opened and all the bytes were accepted. An existing file is overwritten,
// but its folder must already exist.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/// The folders of the local page tests, in root:
///   site/        the entry's folder: pic.png, s.js, s.css, inner.html, next.html,
///                peek.html, sub/pic.png, and the links alias.png -> pic.png, root -> /,
///                out -> ../site-other, own.html -> ../site-other/own.html
///   site-other/  beside it: the same files, secret.txt, own.html
/// s.js sets window.probe; s.css colours the body rgb(1, 2, 3); inner.html shows
/// pic.png and tells its parent "shown" once it has; peek.html tells its parent
/// whether it could read the text of the parent's first frame.
bool makeLocalSite(const QDir &root)
{
    if (!root.mkpath(QStringLiteral("site/sub")) || !root.mkpath(QStringLiteral("site-other")))
        return false;
    // Both folders get the same files, so a blocked load from site-other/ cannot be put down to a
    // missing file. The second name begins with the first, which catches a check that compares the
    // paths as plain text without the separator: "/x/site-other/pic.png" also starts with
    // "/x/site".
    for (const QString &folder : {QStringLiteral("site/"), QStringLiteral("site-other/")}) {
        if (!writeFile(root.filePath(folder + QStringLiteral("pic.png")), onePixelPng()) ||
            !writeFile(root.filePath(folder + QStringLiteral("s.js")), "window.probe = 1;") ||
            !writeFile(root.filePath(folder + QStringLiteral("s.css")), "body { color: rgb(1, 2, 3); }") ||
            !writeFile(root.filePath(folder + QStringLiteral("inner.html")),
                       "<html><body>inner SECRET-TEXT<img src='pic.png'"
                       " onload=\"parent.postMessage('shown', '*')\""
                       " onerror=\"parent.postMessage('shown without its image', '*')\"></body></html>"))
            return false;
    }
    // The chain stops at the first step that fails. QFile::link fails if the link's name is
    // already taken, so root must be a folder that has not been filled before. The relative link
    // targets count from the folder the link lies in, not from the current directory.
    return writeFile(root.filePath(QStringLiteral("site/sub/pic.png")), onePixelPng()) &&
           writeFile(root.filePath(QStringLiteral("site/next.html")),
                     "<html><body>next page</body></html>") &&
           writeFile(
               root.filePath(QStringLiteral("site/peek.html")),
               "<html><body><script>var v; try { v = parent.frames[0].document.body.innerText.length ?"
               " 'read' : 'blocked'; } catch (e) { v = 'blocked'; } parent.postMessage('peek:' + v, '*');"
               "</script></body></html>") &&
           writeFile(root.filePath(QStringLiteral("site-other/secret.txt")), "SECRET-TEXT") &&
           writeFile(root.filePath(QStringLiteral("site-other/own.html")),
                     "<html><body><img src='pic.png' onload=\"document.body.append(' shown')\">own page"
                     "</body></html>") &&
           QFile::link(QStringLiteral("pic.png"), root.filePath(QStringLiteral("site/alias.png"))) &&
           QFile::link(QStringLiteral("/"), root.filePath(QStringLiteral("site/root"))) &&
           QFile::link(QStringLiteral("../site-other"), root.filePath(QStringLiteral("site/out"))) &&
           QFile::link(QStringLiteral("../site-other/own.html"),
                       root.filePath(QStringLiteral("site/own.html")));
}

/// address with "{T}" replaced by root's path.
QString inRoot(QString address, const QDir &root)
{
    return address.replace(QLatin1String("{T}"), root.path());
}

}  // namespace

void tst_frmWindRobust::filePageKeepsToItsFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("src");
    QTest::addColumn<QString>("expected");

    // Relative to the page in site/; {T} is the test's folder, so "root{T}" goes
    // out of the folder through the link to /.
    QTest::newRow("image beside") << "img"
                                  << "pic.png"
                                  << "loaded";
    QTest::newRow("image below") << "img"
                                 << "sub/pic.png"
                                 << "loaded";
    QTest::newRow("image through a link that stays inside") << "img"
                                                            << "alias.png"
                                                            << "loaded";
    QTest::newRow("image in a folder of the same name start") << "img"
                                                              << "file://{T}/site-other/pic.png"
                                                              << "blocked";
    QTest::newRow("image out through a link to /") << "img"
                                                   << "root{T}/site-other/pic.png"
                                                   << "blocked";
    QTest::newRow("script beside") << "script"
                                   << "s.js"
                                   << "loaded";
    QTest::newRow("script from a linked folder outside") << "script"
                                                         << "out/s.js"
                                                         << "blocked";
    QTest::newRow("style sheet beside") << "css"
                                        << "s.css"
                                        << "loaded";
    QTest::newRow("style sheet out through a link to /") << "css"
                                                         << "root{T}/site-other/s.css"
                                                         << "blocked";
    QTest::newRow("frame beside") << "frame"
                                  << "inner.html"
                                  << "shown";
    QTest::newRow("object beside") << "object"
                                   << "inner.html"
                                   << "shown";
    // A frame lying in the same folder is still kept from its neighbour's text: sharing the folder
    // gives the right to be shown, not to be read.
    QTest::newRow("a frame's script reads another frame") << "peek"
                                                          << "peek.html"
                                                          << "blocked";
    QTest::newRow("frame from a linked folder outside") << "frame"
                                                        << "out/inner.html"
                                                        << "blocked";
    QTest::newRow("frame out through a link to /") << "frame"
                                                   << "root/etc/passwd"
                                                   << "blocked";
    QTest::newRow("frame of a file outside") << "frame"
                                             << "file:///etc/passwd"
                                             << "blocked";
    // The same s.css loads as a style sheet in the row above, but a script may not get at its
    // text, not even inside the folder.
    QTest::newRow("fetch of a file beside") << "fetch"
                                            << "s.css"
                                            << "blocked";
    QTest::newRow("fetch of a file outside") << "fetch"
                                             << "file:///etc/passwd"
                                             << "blocked";
    QTest::newRow("XMLHttpRequest of a file outside") << "xhr"
                                                      << "file://{T}/site-other/secret.txt"
                                                      << "blocked";
}

// Writes a page that tries one kind of load and puts the outcome in its title. A frame's onload
// alone proves little, since an error page can fire it too, so the page first tries to read the
// frame's document and then waits 500 ms for the message inner.html sends. For peek the second
// frame is added only after the first has loaded, so that parent.frames[0] is inner.html. The
// address is pasted into a JavaScript string in single quotes and therefore must not contain one.
void tst_frmWindRobust::filePageKeepsToItsFolder()
{
    QFETCH(QString, kind);
    QFETCH(QString, src);
    QFETCH(QString, expected);

    const QDir root(m_dir->path());
    QVERIFY(makeLocalSite(root));
    // The probe says "loaded" (a script also ran, a style sheet also applied),
    // "shown" (a frame showed the file, its image too, and the page could not
    // read it), "read" (a script read the file's text) or "blocked", in the
    // title. "peek" frames inner.html, then src, whose script tries to read it.
    const QByteArray page =
        "<html><body><script>"
        "function done(v) { document.title = 'probe=' + v; }"
        "var kind = '" +
        kind.toUtf8() + "', src = '" + inRoot(src, root).toUtf8() +
        "';"
        "if (kind == 'img') { var i = new Image(); i.onload = function () { done('loaded'); };"
        "  i.onerror = function () { done('blocked'); }; i.src = src; }"
        "if (kind == 'script') { var s = document.createElement('script');"
        "  s.onload = function () { done(window.probe ? 'loaded' : 'blocked'); };"
        "  s.onerror = function () { done('blocked'); }; s.src = src; document.body.appendChild(s); }"
        "if (kind == 'css') { var l = document.createElement('link'); l.rel = 'stylesheet';"
        "  l.onload = function () {"
        "    done(getComputedStyle(document.body).color == 'rgb(1, 2, 3)' ? 'loaded' : 'blocked'); };"
        "  l.onerror = function () { done('blocked'); }; l.href = src; document.head.appendChild(l); }"
        "function frame(tag, at, onload) { var f = document.createElement(tag); f.onload = onload;"
        "  f.onerror = function () { done('blocked'); };"
        "  if (tag == 'iframe') f.src = at; else f.data = at; document.body.appendChild(f); return f; }"
        "if (kind == 'frame' || kind == 'object') { var said = null;"
        "  addEventListener('message', function (e) { said = e.data; });"
        "  var f = frame(kind == 'frame' ? 'iframe' : 'object', src, function () {"
        "    try { if (f.contentDocument.body.innerText.length) { done('read'); return; } } catch (e) {}"
        "    setTimeout(function () { done(said || 'blocked'); }, 500); }); }"
        "if (kind == 'peek') { addEventListener('message', function (e) {"
        "    if (e.data.indexOf('peek:') == 0) done(e.data.substring(5)); });"
        "  frame('iframe', 'inner.html', function () { frame('iframe', src); }); }"
        "if (kind == 'fetch') fetch(src).then(function (r) { return r.text(); })"
        "  .then(function () { done('read'); }, function () { done('blocked'); });"
        "if (kind == 'xhr') { var x = new XMLHttpRequest(); x.onload = function () { done('read'); };"
        "  x.onerror = function () { done('blocked'); };"
        "  try { x.open('GET', src); x.send(); } catch (e) { done('blocked'); } }"
        "</script></body></html>";
    // The page lies in site/, so the relative addresses of the rows start there. makeLocalSite
    // leaves page.html to the tests, as its content depends on the row.
    QVERIFY(writeFile(root.filePath(QStringLiteral("site/page.html")), page));

    const QString name = QStringLiteral("Local");
    writeEntry(
        name, {{Keys::Url, QUrl::fromLocalFile(root.filePath(QStringLiteral("site/page.html"))).toString()}});
    frmWind *window = open(name);
    // Compares the whole title, so a frame that reports "shown without its image" fails a row that
    // expects "shown".
    QTRY_COMPARE_WITH_TIMEOUT(window->WebBrowser1->title(), QStringLiteral("probe=") + expected, kWait);
}

void tst_frmWindRobust::filePageNavigatesInsideItsFolder_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("shown");

    // The entry's page in site/ sends its own window to target ("" for none).
    QTest::newRow("another page beside") << "site/page.html"
                                         << "next.html"
                                         << "next page";
    QTest::newRow("a file outside") << "site/page.html"
                                    << "file://{T}/site-other/secret.txt"
                                    << "";
    QTest::newRow("a file of the system") << "site/page.html"
                                          << "file:///etc/passwd"
                                          << "";
    QTest::newRow("out through a link to /") << "site/page.html"
                                             << "root{T}/site-other/secret.txt"
                                             << "";
    QTest::newRow("out through a linked folder") << "site/page.html"
                                                 << "out/inner.html"
                                                 << "";
    // own.html lies outside when its link is resolved, yet it opens because it is the entry's own
    // address. The page adds " shown" to its text once pic.png has loaded, so the expected text
    // also proves that its image was let through.
    QTest::newRow("the entry's own address, a link out of the folder") << "site/own.html"
                                                                       << ""
                                                                       << "own page shown";
}

// An empty shown means that the navigation must be refused, any other value is the text the window
// must end up with. An empty target means that the entry's file comes from makeLocalSite and no
// page.html is written.
void tst_frmWindRobust::filePageNavigatesInsideItsFolder()
{
    QFETCH(QString, entry);
    QFETCH(QString, target);
    QFETCH(QString, shown);

    const QDir root(m_dir->path());
    QVERIFY(makeLocalSite(root));
    if (!target.isEmpty())
        QVERIFY(writeFile(root.filePath(QStringLiteral("site/page.html")),
                          "<html><body>first<script>location = '" + inRoot(target, root).toUtf8() +
                              "';</script></body></html>"));

    const QString name = QStringLiteral("Local");
    writeEntry(name, {{Keys::Url, QUrl::fromLocalFile(root.filePath(entry)).toString()}});
    frmWind *window = open(name);
    if (shown.isEmpty()) {
        // The refusal is a load that fails; what shows then is no file's text.
        QSignalSpy loaded(window->WebBrowser1, &QWebEngineView::loadFinished);
        // SECRET-TEXT stands in secret.txt and in inner.html, and "root:" is how the system's
        // passwd file usually begins, so each target of the refused rows has a mark to look for.
        const auto leaked = [](const QString &text) {
            return text.contains(QLatin1String("SECRET-TEXT")) || text.contains(QLatin1String("root:"));
        };
        // The first page finishes with true and does not end the wait; only a failed load does.
        // Leaked text ends it as well, so a wrong result shows up at once and the check after it
        // prints the text.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(loaded.cbegin(), loaded.cend(),
                                             [](const QList<QVariant> &ok) { return !ok.at(0).toBool(); }) ||
                                     leaked(pageText(window)),
                                 kWait);
        const QString text = pageText(window);
        QVERIFY2(!leaked(text), qPrintable(text));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(pageText(window), shown, kWait);
    }
}

void tst_frmWindRobust::serverPageShowsNoLocalFile()
{
    // Neither as a file nor as a local frame: a frame of either would tell "shown".
    const QDir root(m_dir->path());
    QVERIFY(makeLocalSite(root));
    const QByteArray inner = root.filePath(QStringLiteral("site/inner.html")).toUtf8();
    // A frame that the browser refuses outright has no load event: the page
    // tells what it heard after a while.
    m_server.setRoute(
        QStringLiteral("/frames"), 200,
        "<html><body><script>var said = null;"
        "addEventListener('message', function (e) { said = e.data; });"
        "function frame(at) { var f = document.createElement('iframe'); f.src = at;"
        "  document.body.appendChild(f); }"
        "frame('file://" +
            inner + "'); frame('glimmet-local://f1" + inner +
            "'); setTimeout(function () { document.title = 'probe=' + (said || 'blocked'); }, 1500);"
            "</script></body></html>");
    const QString name = QStringLiteral("Served");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/frames"))}});
    frmWind *window = open(name);
    // The title is set once, 1.5 s after the script ran, and by then a frame that did load has had
    // time to report.
    QTRY_COMPARE_WITH_TIMEOUT(window->WebBrowser1->title(), QStringLiteral("probe=blocked"), kWait);
}

void tst_frmWindRobust::pageMayLoadFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("allowed");

    // The kinds travel through the table as int, which Qt's test data handles without registering
    // the enum as a meta type; the test casts them back.
    const int page = int(LocalLoad::Page), frame = int(LocalLoad::Frame), script = int(LocalLoad::Script),
              resource = int(LocalLoad::Resource);
    const QString entry = QStringLiteral("file://{T}/site/page.html");
    // The folders of makeLocalSite; {T} is the test's folder.
    QTest::newRow("beside the page") << "file://{T}/site/pic.png" << entry << resource << true;
    QTest::newRow("below the page") << "file://{T}/site/sub/pic.png" << entry << resource << true;
    QTest::newRow("through a link that stays inside")
        << "file://{T}/site/alias.png" << entry << resource << true;
    // The same file that would pass as a resource is refused when a script wants to read it,
    // matching the fetch row of the browser test.
    QTest::newRow("beside, read by a script") << "file://{T}/site/s.css" << entry << script << false;
    QTest::newRow("beside, in a frame") << "file://{T}/site/inner.html" << entry << frame << true;
    QTest::newRow("in a frame, out through a linked folder")
        << "file://{T}/site/out/inner.html" << entry << frame << false;
    QTest::newRow("folder of the same name start")
        << "file://{T}/site-other/pic.png" << entry << resource << false;
    // As plain text this path begins with the entry's folder; it shows itself to be outside only
    // when ".." is worked out.
    QTest::newRow("out through ..") << "file://{T}/site/../site-other/pic.png" << entry << resource << false;
    QTest::newRow("out through a link to /")
        << "file://{T}/site/root{T}/site-other/pic.png" << entry << resource << false;
    QTest::newRow("out through a linked folder") << "file://{T}/site/out/s.js" << entry << resource << false;
    // The path would lie inside the folder, but there is nothing on disk to resolve, and then the
    // answer is no.
    QTest::newRow("a file that does not exist") << "file://{T}/site/none.png" << entry << resource << false;
    QTest::newRow("another page beside") << "file://{T}/site/next.html" << entry << page << true;
    QTest::newRow("a page outside") << "file://{T}/site-other/secret.txt" << entry << page << false;
    QTest::newRow("the entry's own address, a link out") << "file://{T}/site/own.html"
                                                         << "file://{T}/site/own.html" << page << true;
    // Together with the row above this fixes how far the exception goes: the entry's own address
    // may be opened as the page, but the same address as a resource is judged by where the link
    // leads, which is site-other/ and so outside site/.
    QTest::newRow("what the entry's own address links to, as a resource")
        << "file://{T}/site/own.html"
        << "file://{T}/site/own.html" << resource << false;
    // For this entry the folder is "/", below which every file lies. It is a special case for a
    // path comparison, because adding a separator to "/" would give "//", which no path starts
    // with.
    QTest::newRow("entry in the root folder") << "file:///etc/passwd"
                                              << "file:///p.html" << resource << true;
    // The entry's path has the same ending as the local one, but it comes over http, and such an
    // entry opens no local files at all.
    QTest::newRow("entry from a server") << "file://{T}/site/pic.png"
                                         << "http://127.0.0.1/site/page.html" << resource << false;
}

// Asks the rule directly, without a window or the browser. The files and links must still be on
// disk, since the answer depends on where a path really leads.
void tst_frmWindRobust::pageMayLoadFile()
{
    QFETCH(QString, file);
    QFETCH(QString, entry);
    QFETCH(int, kind);
    QFETCH(bool, allowed);

    const QDir root(m_dir->path());
    QVERIFY(makeLocalSite(root));
    QCOMPARE(PageMayLoadFile(QUrl(inRoot(file, root)), QUrl(inRoot(entry, root)), LocalLoad(kind)), allowed);
}

// QTEST_MAIN supplies main with a QApplication, which the windows need. The moc file is included
// at the end because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(tst_frmWindRobust)
#include "tst_frmwind_robust.moc"
