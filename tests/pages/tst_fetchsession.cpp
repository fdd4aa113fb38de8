// The analysis fetch in the web windows' session: a cookie a page sets in a
// web window goes with the fetch, a cookie the fetch receives goes with the
// browser's next request, each cookie only where it belongs (host, path,
// secure, expiry, also after a redirect), and the browser's user agent.

#include "pages/core/fetchjob.h"
#include "pages/core/fetchsession.h"
#include "pages/frmwind.h"
#include "pages/webprofile.h"
#include "settings/core/keys.h"
#include "testserver.h"
#include "webwindowkit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>

using namespace WebWindowKit;

namespace {

/// Waits until the profile's store has told of a cookie named name.
bool waitForCookie(QSignalSpy &added, const QByteArray &name)
{
    // The spy's whole record is searched, so a cookie reported before this call counts as well.
    // The spy must exist before the step that brings the cookie, and a name already reported once
    // makes a second wait for it return at once.
    return QTest::qWaitFor(
        [&] {
            for (const QList<QVariant> &call : std::as_const(added)) {
                if (call.first().value<QNetworkCookie>().name() == name)
                    return true;
            }
            return false;
        },
        kWait);
}

/// The Cookie header of request, "" when it sent none.
QByteArray cookiesOf(const TestServer::Request &request)
{
    // An empty header and a missing one look alike here, so tests that need the header to be
    // absent ask hasHeader() instead.
    return request.header("Cookie");
}

/// The result of one fetch of url, waited for on the event loop.
FetchResult fetchNow(const QString &url)
{
    FetchJob job;
    // Connected before Start(), so that even an early finish is recorded.
    QSignalSpy finished(&job, &FetchJob::finished);
    job.Start(url, 20);
    if (!finished.wait(kWait))
        return {};
    // The result is copied out of the spy's record here, before the spy and the job end with this
    // function.
    return finished.first().first().value<FetchResult>();
}

}  // namespace

// Cookies of the web profile, shared by its windows and the fetch, tested against a local server
// that is started once for the run, while the fixture is set up and cleaned up around each test.
// Every test first brings a cookie into the profile or its file, then fetches, and judges by the
// Cookie headers the server recorded rather than by the state of the store.
class tst_FetchSession : public QObject, private Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start(2)); }
    void init() { initFixture(); }
    void cleanup() { cleanupFixture(); }

    void loginCookieGoesWithTheFetch();
    void fetchCanEndALogin();
    void damagedCookieFileLosesNothingElse();
    void cookiesKeepToWhereTheyBelong_data();
    void cookiesKeepToWhereTheyBelong();
};

void tst_FetchSession::loginCookieGoesWithTheFetch()
{
    // HttpOnly hides the cookie from the page's scripts, so it can reach the fetch only by way of
    // the profile's store.
    m_server.setRoute(QStringLiteral("/login"), 200, "<html><body>welcome</body></html>", "text/html",
                      {{"Set-Cookie", "login=alice; Max-Age=3600; Path=/; HttpOnly"}});
    m_server.setRoute(QStringLiteral("/ana"), 200, "<p>id[abc]</p>", "text/html",
                      {{"Set-Cookie", "fetched=xyz; Max-Age=3600; Path=/"}});
    m_server.setRoute(QStringLiteral("/live/abc"), 200, "<html><body>live</body></html>");
    writeEntry(QStringLiteral("Login"), {{Keys::Url, m_server.url(QStringLiteral("/login"))}});
    // The fetch of /ana yields "id[abc]". The text between "id[" and "]" is "abc", which takes the
    // place of !H, so the window then loads /live/abc.
    writeEntry(QStringLiteral("Live"), {{Keys::Url, m_server.url(QStringLiteral("/live/!H"))},
                                        {Keys::AnaUrl, m_server.url(QStringLiteral("/ana"))},
                                        {Keys::AnaStart, QStringLiteral("id[")},
                                        {Keys::AnaEnd, QStringLiteral("]")}});
    QSignalSpy added(WebProfile()->cookieStore(), &QWebEngineCookieStore::cookieAdded);
    open(QStringLiteral("Login"));
    // The second window may open only once the store has the cookie, or its fetch could go out
    // without it.
    QVERIFY(waitForCookie(added, "login"));

    frmWind *live = open(QStringLiteral("Live"));
    QVERIFY(m_server.waitForRequests(QStringLiteral("/live/abc"), 1, kWait));
    // The page's address needs the id from the fetch, so once /live/abc has been requested, the
    // request for /ana is already recorded and first() has an element.
    const TestServer::Request fetch = m_server.requests(QStringLiteral("/ana")).first();
    // Compared whole: "fetched" comes only with the answer to this request and must not be in it
    // yet.
    QCOMPARE(cookiesOf(fetch), QByteArray("login=alice"));
    // The browser's user agent, not the program's own.
    const QByteArray browserAgent = m_server.requests(QStringLiteral("/login")).first().header("User-Agent");
    // Without this, two missing user agents would compare as equal.
    QVERIFY(!browserAgent.isEmpty());
    QCOMPARE(fetch.header("User-Agent"), browserAgent);

    // What the fetch received is the browser's now: its next request carries it.
    QVERIFY(waitForCookie(added, "fetched"));
    // The first load has to end before the refresh, so that the second request for /live/abc is
    // the refresh's own.
    QTRY_VERIFY_WITH_TIMEOUT(!live->Loading() && live->Status().page == LoadStatus::Page::Loaded, kWait);
    live->ViewRefresh();
    QVERIFY(m_server.waitForRequests(QStringLiteral("/live/abc"), 2, kWait));
    // Index 0 is the request from opening the window, index 1 the one from the refresh. The check
    // uses contains() because the order of the two cookies does not matter.
    const QByteArray sent = cookiesOf(m_server.requests(QStringLiteral("/live/abc")).at(1));
    QVERIFY2(sent.contains("fetched=xyz") && sent.contains("login=alice"), sent.constData());
    // And the next fetch both.
    const QByteArray again = cookiesOf(m_server.requests(QStringLiteral("/ana")).at(1));
    QVERIFY2(again.contains("fetched=xyz") && again.contains("login=alice"), again.constData());
}

void tst_FetchSession::fetchCanEndALogin()
{
    // An answer to the fetch that expires the login ends it for the browser too.
    m_server.setRoute(QStringLiteral("/login"), 200, "<html><body>welcome</body></html>", "text/html",
                      {{"Set-Cookie", "login=alice; Max-Age=3600; Path=/"}});
    // A cookie is known by its name, domain and path, so this one replaces the login only because
    // its path is "/" too. Max-Age=0 makes it expire at once.
    m_server.setRoute(QStringLiteral("/logout"), 200, "bye", "text/plain",
                      {{"Set-Cookie", "login=; Max-Age=0; Path=/"}});
    m_server.setRoute(QStringLiteral("/after"), 200, "<html><body>after</body></html>");
    writeEntry(QStringLiteral("Login"), {{Keys::Url, m_server.url(QStringLiteral("/login"))}});
    QSignalSpy removed(WebProfile()->cookieStore(), &QWebEngineCookieStore::cookieRemoved);
    QSignalSpy added(WebProfile()->cookieStore(), &QWebEngineCookieStore::cookieAdded);
    frmWind *window = open(QStringLiteral("Login"));
    QVERIFY(waitForCookie(added, "login"));
    QVERIFY(fetchNow(m_server.url(QStringLiteral("/logout"))).ok);
    // Shows that the login was really being sent, so that its absence further down is the work of
    // /logout.
    QCOMPARE(m_server.requests(QStringLiteral("/logout")).first().header("Cookie"),
             QByteArray("login=alice"));
    // The store reports its changes asynchronously. Without this wait the next request could still
    // carry the login.
    QVERIFY(waitForCookie(removed, "login"));
    QVERIFY(fetchNow(m_server.url(QStringLiteral("/after"))).ok);
    QVERIFY(!m_server.requests(QStringLiteral("/after")).first().hasHeader("Cookie"));
    // The query tells the browser's request from the fetch of the same route above, since the
    // server's record is asked for "/after?browser".
    window->WebBrowser1->load(QUrl(m_server.url(QStringLiteral("/after?browser"))));
    QVERIFY(m_server.waitForRequests(QStringLiteral("/after?browser"), 1, kWait));
    QVERIFY(!m_server.requests(QStringLiteral("/after?browser")).first().hasHeader("Cookie"));
}

void tst_FetchSession::damagedCookieFileLosesNothingElse()
{
    // The cookies kept from the last run, in a file that has been damaged:
    // the lines still whole count, the rest is passed over.
    QVERIFY(QDir().mkpath(WebProfilePath()));
    QFile kept(QDir(WebProfilePath()).filePath(QStringLiteral("fetch-cookies")));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    // Reckoned from the current time, so that the good cookie is still valid whenever the test
    // runs.
    const QByteArray expires =
        QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::RFC2822Date).toLatin1();
    // The length 17 is given because the bytes begin with a NUL, at which a plain C string would
    // end. Of these lines only "good" has both a domain and an expiry still to come: "no-domain"
    // lacks the one, "old" ran out in 2015, and "session" has no expiry and so ended with the last
    // run.
    kept.write(QByteArray("\x00\xFF\xFE garbage; ;;=\n", 17) + "no-domain=1; expires=" + expires + "\n" +
               "good=1; expires=" + expires + "; domain=127.0.0.1; path=/\n" +
               "old=1; expires=Thu, 01 Jan 2015 00:00:00 GMT; domain=127.0.0.1; path=/\n" +
               QByteArray(5000, '\x01') + "\nsession=1; domain=127.0.0.1; path=/\n");
    kept.close();
    m_server.setRoute(QStringLiteral("/ana"), 200, "ana");
    open(QStringLiteral("Blank"));
    QVERIFY(fetchNow(m_server.url(QStringLiteral("/ana"))).ok);
    // The good line stands between damaged ones, so the exact match shows both that reading goes
    // on after garbage and that none of the other lines is sent.
    QCOMPARE(m_server.requests(QStringLiteral("/ana")).first().header("Cookie"), QByteArray("good=1"));
}

void tst_FetchSession::cookiesKeepToWhereTheyBelong_data()
{
    QTest::addColumn<QByteArray>("cookie");  // as a Set-Cookie value, set for {origin}
    QTest::addColumn<QString>("fetch");      // what is fetched
    QTest::addColumn<QString>("path");       // the request looked at
    QTest::addColumn<bool>("sent");

    QTest::newRow("host-only cookie of its host") << QByteArray("c=1") << "/ana"
                                                  << "/ana" << true;
    QTest::newRow("host-only cookie, another host") << QByteArray("c=1") << "{2}/ana"
                                                    << "/ana" << false;
    QTest::newRow("path that holds the address") << QByteArray("c=1; Path=/ana") << "/ana/x"
                                                 << "/ana/x" << true;
    QTest::newRow("path elsewhere") << QByteArray("c=1; Path=/other") << "/ana"
                                    << "/ana" << false;
    // The store still has to accept this cookie, as the test waits for it to be added. Only the
    // sending over http is refused.
    QTest::newRow("secure cookie over http") << QByteArray("c=1; Secure") << "/ana"
                                             << "/ana" << false;
    QTest::newRow("persistent cookie") << QByteArray("c=1; Max-Age=3600") << "/ana"
                                       << "/ana" << true;
    QTest::newRow("expired while kept") << QByteArray("c=1; Max-Age=1") << "/ana"
                                        << "/ana" << false;
    // This row and the next make the same fetch and look at its two requests: the cookie for /in
    // must be missing from /out and present after the redirect.
    QTest::newRow("redirect into its path") << QByteArray("c=1; Path=/in") << "/out"
                                            << "/in" << true;
    QTest::newRow("not before the redirect") << QByteArray("c=1; Path=/in") << "/out"
                                             << "/out" << false;
    // The "/ana" looked at here is the second server's, reached from /away on the first.
    QTest::newRow("redirect to another host") << QByteArray("c=1") << "/away"
                                              << "/ana" << false;
}

void tst_FetchSession::cookiesKeepToWhereTheyBelong()
{
    QFETCH(QByteArray, cookie);
    QFETCH(QString, fetch);
    QFETCH(QString, path);
    QFETCH(bool, sent);

    QWebEngineCookieStore *store = WebProfile()->cookieStore();
    // The profile's store, shared with a page, as the program has it.
    frmWind *window = open(QStringLiteral("Blank"));
    Q_UNUSED(window);
    QSignalSpy added(store, &QWebEngineCookieStore::cookieAdded);
    const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(cookie);
    // Guards first() below against a cookie text that did not parse.
    QCOMPARE(parsed.size(), 1);
    // The cookies in the table name no domain, so the address given here is what ties them to the
    // first server's host.
    store->setCookie(parsed.first(), QUrl(m_server.url(QStringLiteral("/"))));
    QVERIFY(waitForCookie(added, "c"));
    // Matched as text: "Max-Age=3600" does not contain it, so only the expiring row waits. The
    // 1500 ms outlast its one second.
    if (cookie.contains("Max-Age=1"))
        QTest::qWait(1500);  // for the cookie to expire in the browser's hands

    m_server.setRoute(QStringLiteral("/ana"), 200, "ana");
    m_server.setRoute(QStringLiteral("/ana/x"), 200, "ana");
    m_server.setRoute(QStringLiteral("/in"), 200, "in");
    m_server.setRoute(QStringLiteral("/out"), 302, "", "text/plain", {{"Location", "/in"}});
    // A full address with server index 1, unlike the "/in" above, which stays on the host that
    // sent the redirect.
    m_server.setRoute(QStringLiteral("/away"), 302, "", "text/plain",
                      {{"Location", m_server.url(QStringLiteral("/ana"), 1).toLatin1()}});
    // For "{2}/ana", mid(3) drops the mark and leaves "/ana", asked of the second server.
    const QString url =
        fetch.startsWith(QLatin1String("{2}")) ? m_server.url(fetch.mid(3), 1) : m_server.url(fetch);
    // The fetch must succeed in the rows without a cookie too, so that a failed request cannot
    // pass for a cookie held back.
    QVERIFY(fetchNow(url).ok);
    const QList<TestServer::Request> requests = m_server.requests(path);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(cookiesOf(requests.first()) == "c=1", sent);
    // The comparison above would also be false for some other cookie text, so these rows require
    // that no Cookie header was sent at all.
    if (!sent)
        QVERIFY2(!requests.first().hasHeader("Cookie"), cookiesOf(requests.first()).constData());
}

QTEST_MAIN(tst_FetchSession)
#include "tst_fetchsession.moc"
