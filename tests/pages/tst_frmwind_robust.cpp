// glimmet-test: wm
// Web windows that nothing holds up and nothing brings down: the analysis fetch
// runs beside the program (other windows load and reload meanwhile, a window
// closed during its fetch goes at once), a renderer that dies, a page that asks
// to stay, addresses typed without a scheme, a server that comes back, and a
// page from a file that keeps to its folder.

#include "base/globals.h"
#include "pages/core/fetchjob.h"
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

#include <csignal>
#include <memory>

using namespace WebWindowKit;

namespace {

/// The text the page of window shows, once the page has given it.
QString pageText(frmWind *window)
{
    auto text = std::make_shared<QString>();
    auto given = std::make_shared<bool>(false);
    window->WebBrowser1->page()->toPlainText([text, given](const QString &t) {
        *text = t;
        *given = true;
    });
    [[maybe_unused]] const bool answered = QTest::qWaitFor([&] { return *given; }, kWait);
    return *text;
}

/// A one-page HTTP server of the test's own, for a port chosen before it listens.
class TinyServer : public QTcpServer
{
public:
    explicit TinyServer(const QByteArray &body)
    {
        connect(this, &QTcpServer::newConnection, this, [this, body] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [socket, body] {
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
};

}  // namespace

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
    void rendererKilledShowsFailureAndReloads();
    void reloadLeavesPageThatAsksToStay();
    void addressWithoutScheme_data();
    void addressWithoutScheme();
    void failedLoadRecoversAtNextTick_data();
    void failedLoadRecoversAtNextTick();
    void filePageKeepsToItsFolder();
    void pageMayLoadFile_data();
    void pageMayLoadFile();
};

void tst_frmWindRobust::initTestCase()
{
    startFixture();
}

void tst_frmWindRobust::init()
{
    initFixture();
}

void tst_frmWindRobust::cleanup()
{
    cleanupFixture();
}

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
    QCOMPARE(window->windowTitle(), name);
    QVERIFY(window->WebBrowser1->isHidden());

    QVERIFY(m_server.waitForRequests(QStringLiteral("/two/abc-320-abc"), 1, kWait));
    const QList<TestServer::Request> fetches = m_server.requests(QStringLiteral("/ana"));
    QCOMPARE(fetches.size(), 2);
    const TestServer::Request navigation = m_server.requests(QStringLiteral("/two/abc-320-abc")).first();
    // One fetch after the other, each answered 0.4 s after it came, then the navigation.
    QVERIFY2(fetches.at(1).time - fetches.at(0).time >= 0.35,
             qPrintable(QString::number(fetches.at(1).time)));
    QVERIFY2(navigation.time - fetches.at(1).time >= 0.35, qPrintable(QString::number(navigation.time)));
    QVERIFY(!window->Loading());
    QVERIFY(window->WebBrowser1->isVisible());
    QVERIFY(window->windowTitle().startsWith(name + QLatin1Char(' ')));
    QCOMPARE(m_server.requests().size(), 3);
}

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
    QSignalSpy loaded(other->WebBrowser1, &QWebEngineView::loadFinished);
    QVERIFY(m_server.waitForRequests(QStringLiteral("/other"), 1, kWait));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);
    QCOMPARE(pageText(other), QStringLiteral("other"));
    other->Timer1_Timer();
    QVERIFY(m_server.waitForRequests(QStringLiteral("/other"), 2, kWait));

    // The hung window's own minute comes: its load is still fetching, so no second one starts.
    hung->Timer1_Timer();
    QCOMPARE(hung->Ticks, 0);
    QVERIFY(!m_server.waitForRequests(QStringLiteral("/hang"), 2, 500));
    QVERIFY(hung->Loading());
    QCOMPARE(m_server.requests(QStringLiteral("/hang")).size(), 1);
    QVERIFY(m_server.requests(QStringLiteral("/live/")).isEmpty());
}

void tst_frmWindRobust::closedDuringFetchGoesAtOnce()
{
    m_server.setHang(QStringLiteral("/hang"));
    m_server.setRoute(QStringLiteral("/plain"), 200, "<html><body>plain</body></html>");
    writeEntry(QStringLiteral("One"), {{Keys::Url, m_server.url(QStringLiteral("/one/!H"))},
                                       {Keys::AnaUrl, m_server.url(QStringLiteral("/hang"))}});
    writeEntry(QStringLiteral("Two"), {{Keys::Url, m_server.url(QStringLiteral("/two/!H"))},
                                       {Keys::AnaUrl, m_server.url(QStringLiteral("/hang?2"))}});
    writeEntry(QStringLiteral("Plain"), {{Keys::Url, m_server.url(QStringLiteral("/plain"))}});
    QPointer<frmWind> one = open(QStringLiteral("One"));
    QPointer<frmWind> two = open(QStringLiteral("Two"));
    QPointer<frmWind> plain = open(QStringLiteral("Plain"));
    QVERIFY(m_server.waitForRequests(QStringLiteral("/hang"), 2, kWait));
    QVERIFY(m_server.waitForRequests(QStringLiteral("/plain"), 1, kWait));
    QCOMPARE(FetchJob::RunningWorkers(), 2);

    // Closed during its fetch: gone with the next turn of the event loop, its fetch stopped.
    one->Unload();
    QTRY_VERIFY_WITH_TIMEOUT(one.isNull(), kWait);
    QVERIFY(!IniGet(QStringLiteral("One"), Keys::NormalLeft, QString(), IniPath).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(FetchJob::RunningWorkers(), 1, 2000);
    QVERIFY(two->Loading());

    // The rest as the program ends: every window unloaded, then the profile released.
    two->Unload();
    plain->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(two.isNull() && plain.isNull());
    WebProfileRelease();
    QVERIFY(FetchJob::WaitForWorkers(2000));
    QVERIFY(!IniGet(QStringLiteral("Two"), Keys::NormalLeft, QString(), IniPath).isEmpty());
    // No window navigated after its close.
    QVERIFY(m_server.requests(QStringLiteral("/one/")).isEmpty());
    QVERIFY(m_server.requests(QStringLiteral("/two/")).isEmpty());
}

void tst_frmWindRobust::rendererKilledShowsFailureAndReloads()
{
    const QString name = QStringLiteral("Crashed");
    m_server.setRoute(QStringLiteral("/page"), 200, "<html><body>the page</body></html>");
    writeEntry(name,
               {{Keys::Url, m_server.url(QStringLiteral("/page"))}, {Keys::RefTime, QStringLiteral("1")}});
    frmWind *window = open(name);
    QSignalSpy loaded(window->WebBrowser1, &QWebEngineView::loadFinished);
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);
    QCOMPARE(pageText(window), QStringLiteral("the page"));

    QSignalSpy terminated(window->WebBrowser1->page(), &QWebEnginePage::renderProcessTerminated);
    const qint64 renderer = window->WebBrowser1->page()->renderProcessPid();
    QVERIFY(renderer > 0);
    loaded.clear();
    QCOMPARE(::kill(pid_t(renderer), SIGKILL), 0);
    QVERIFY(terminated.wait(kWait));

    // The window says what happened, in place of a blank or frozen page.
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);
    QCOMPARE(pageText(window), QStringLiteral("ページを表示していたプロセスが終了しました。"));
    QCOMPARE(window->BrowserTag, QStringLiteral("0"));

    // The next minute's load goes to the entry's address again.
    loaded.clear();
    window->Timer1_Timer();
    QVERIFY(m_server.waitForRequests(QStringLiteral("/page"), 2, kWait));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);
    QCOMPARE(pageText(window), QStringLiteral("the page"));
    QCOMPARE(window->BrowserTag, QStringLiteral("1"));
}

void tst_frmWindRobust::reloadLeavesPageThatAsksToStay()
{
    const QString name = QStringLiteral("Sticky");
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
    QVERIFY(QTest::qWaitFor(
        [&] {
            QTest::mouseClick(window->WebBrowser1->focusProxy(), Qt::LeftButton, {}, QPoint(50, 50));
            return m_server.waitForRequests(QStringLiteral("/clicked"), 1, 300);
        },
        kWait));

    window->ViewRefresh();
    QVERIFY(m_server.waitForRequests(QStringLiteral("/sticky"), 2, kWait));
}

void tst_frmWindRobust::addressWithoutScheme_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("anaurl");
    QTest::addColumn<QString>("expectedPath");

    QTest::newRow("address and port") << "127.0.0.1:{port}/probe" << QString() << "/probe";
    QTest::newRow("scheme-relative") << "//127.0.0.1:{port}/probe" << QString() << "/probe";
    QTest::newRow("analysis address") << "http://127.0.0.1:{port}/cut/!H"
                                      << "127.0.0.1:{port}/ana"
                                      << "/cut/abc";
}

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
    QTRY_COMPARE_WITH_TIMEOUT(window->WebBrowser1->url().scheme(), QStringLiteral("http"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pageText(window), QStringLiteral("found"), kWait);
}

void tst_frmWindRobust::failedLoadRecoversAtNextTick_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("server down, connection refused") << true;
    QTest::newRow("server answers 503") << false;
}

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
    if (refused)
        QVERIFY(tiny.listen(QHostAddress::LocalHost, port));
    else
        m_server.setRoute(QStringLiteral("/back"), 200, "<html><body>back again</body></html>");
    loaded.clear();
    window->Timer1_Timer();
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pageText(window), QStringLiteral("back again"), kWait);
    QVERIFY(window->Timer1->isActive());
}

void tst_frmWindRobust::filePageKeepsToItsFolder()
{
    // A 1 x 1 PNG.
    const QByteArray png = QByteArray::fromHex(
        "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d49444154789c63600000"
        "02000100e221bc330000000049454e44ae426082");
    QDir root(m_dir->path());
    QVERIFY(root.mkpath(QStringLiteral("site/sub")) && root.mkpath(QStringLiteral("site-other")));
    for (const QString &path : {QStringLiteral("site/pic.png"), QStringLiteral("site/sub/pic.png"),
                                QStringLiteral("site-other/pic.png")}) {
        QFile file(root.filePath(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png);
    }
    QFile secret(root.filePath(QStringLiteral("site-other/secret.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    const QByteArray other = QUrl::fromLocalFile(root.filePath(QStringLiteral("site-other"))).toEncoded();

    // Each probe reports into the title: "name=result", sorted by name once all six have.
    QFile page(root.filePath(QStringLiteral("site/page.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html><body><script>"
               "var out = {};"
               "function done(k, v) { out[k] = v; var keys = Object.keys(out).sort();"
               "  if (keys.length == 6) document.title = keys.map(function (n) { return n + '=' + out[n]; })"
               "    .join(' '); }"
               "function img(k, src) { var i = new Image(); i.onload = function () { done(k, 'shown'); };"
               "  i.onerror = function () { done(k, 'blocked'); }; i.src = src; }"
               "img('beside', 'pic.png'); img('below', 'sub/pic.png'); img('outside', '" +
               other +
               "/pic.png');"
               "fetch('file:///etc/passwd').then(function (r) { return r.text(); })"
               "  .then(function () { done('fetch', 'read'); }, function () { done('fetch', 'blocked'); });"
               "var x = new XMLHttpRequest(); x.onload = function () { done('xhr', 'read'); };"
               "x.onerror = function () { done('xhr', 'blocked'); };"
               "try { x.open('GET', '" +
               other +
               "/secret.txt'); x.send(); } catch (e) { done('xhr', 'blocked'); }"
               "var f = document.createElement('iframe'); f.onload = function () {"
               "  try { done('frame', f.contentDocument.body.innerText.length ? 'read' : 'blocked'); }"
               "  catch (e) { done('frame', 'blocked'); } };"
               "f.src = 'file:///etc/passwd'; document.body.appendChild(f);"
               "</script></body></html>");
    page.close();

    const QString name = QStringLiteral("Local");
    writeEntry(name, {{Keys::Url, QUrl::fromLocalFile(page.fileName()).toString()}});
    frmWind *window = open(name);
    QTRY_COMPARE_WITH_TIMEOUT(window->WebBrowser1->title(),
                              QStringLiteral("below=shown beside=shown fetch=blocked frame=blocked "
                                             "outside=blocked xhr=blocked"),
                              kWait);
}

void tst_frmWindRobust::pageMayLoadFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("byScript");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("beside the page") << "file:///d/site/a.png"
                                     << "file:///d/site/p.html" << false << true;
    QTest::newRow("below the page") << "file:///d/site/x/y/a.png"
                                    << "file:///d/site/p.html" << false << true;
    QTest::newRow("beside, read by a script") << "file:///d/site/a.txt"
                                              << "file:///d/site/p.html" << true << false;
    QTest::newRow("folder of the same name start") << "file:///d/site-other/a.png"
                                                   << "file:///d/site/p.html" << false << false;
    QTest::newRow("out through ..") << "file:///d/site/../etc/a.png"
                                    << "file:///d/site/p.html" << false << false;
    QTest::newRow("above the page") << "file:///d/a.png"
                                    << "file:///d/site/p.html" << false << false;
    QTest::newRow("page in the root folder") << "file:///a.png"
                                             << "file:///p.html" << false << true;
    QTest::newRow("page from a server") << "file:///d/a.png"
                                        << "http://127.0.0.1/p.html" << false << false;
}

void tst_frmWindRobust::pageMayLoadFile()
{
    QFETCH(QString, file);
    QFETCH(QString, page);
    QFETCH(bool, byScript);
    QFETCH(bool, allowed);
    QCOMPARE(PageMayLoadFile(QUrl(file), QUrl(page), byScript), allowed);
}

QTEST_MAIN(tst_frmWindRobust)
#include "tst_frmwind_robust.moc"
