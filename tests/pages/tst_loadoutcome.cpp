// How a web window's load comes out: a page that answers (a 4xx one too) is
// loaded; a 5xx answer fails; an analysis page that
// cannot be fetched fails the load before any navigation, and the page shown
// stays with the caption's time as it was.

#include "base/globals.h"
#include "pages/frmwind.h"
#include "settings/core/keys.h"
#include "testserver.h"
#include "webwindowkit.h"

#include <QSignalSpy>
#include <QWebEngineView>
#include <QtTest>

using namespace WebWindowKit;

class tst_LoadOutcome : public QObject, private Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startFixture(); }
    void init() { initFixture(); }
    void cleanup() { cleanupFixture(); }

    void pageAnswers_data();
    void pageAnswers();
    void failedAnalysisFetchKeepsThePage_data();
    void failedAnalysisFetchKeepsThePage();
};

void tst_LoadOutcome::pageAnswers_data()
{
    QTest::addColumn<int>("status");  // -1: the connection is closed without an answer
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("detail");

    const int none = int(LoadFailure::None);
    QTest::newRow("200") << 200 << none << QString();
    QTest::newRow("404 is a page like any other") << 404 << none << QString();
    QTest::newRow("410 is a page like any other") << 410 << none << QString();
    QTest::newRow("500 fails") << 500 << int(LoadFailure::ServerError) << "HTTP 500";
    QTest::newRow("503 fails") << 503 << int(LoadFailure::ServerError) << "HTTP 503";
    QTest::newRow("closed without an answer") << -1 << int(LoadFailure::ConnectionReset) << QString();
}

void tst_LoadOutcome::pageAnswers()
{
    QFETCH(int, status);
    QFETCH(int, failure);
    QFETCH(QString, detail);

    if (status < 0)
        m_server.setDrop(QStringLiteral("/page"));
    else
        m_server.setRoute(QStringLiteral("/page"), status,
                          "<html><body>the server's own words</body></html>");
    const QString name = QStringLiteral("Answer");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/page"))}});
    frmWind *window = open(name);
    QTRY_VERIFY_WITH_TIMEOUT(window->Status().page == LoadStatus::Page::Loaded ||
                                 window->Status().page == LoadStatus::Page::Failed,
                             kWait);
    QCOMPARE(int(window->Status().outcome.failure), failure);
    QCOMPARE(window->Status().outcome.detail, detail);
    QCOMPARE(window->Status().page,
             failure == int(LoadFailure::None) ? LoadStatus::Page::Loaded : LoadStatus::Page::Failed);
    QVERIFY(window->Status().outcome.time.isValid());
}

void tst_LoadOutcome::failedAnalysisFetchKeepsThePage_data()
{
    QTest::addColumn<int>("status");  // of the analysis page at the second load, 0: nothing listens
    QTest::addColumn<QString>("reason");

    QTest::newRow("analysis page 404") << 404 << "HTTP 404";
    QTest::newRow("analysis page 500") << 500 << "HTTP 500";
    QTest::newRow("analysis server gone") << 0 << "接続できません";
}

void tst_LoadOutcome::failedAnalysisFetchKeepsThePage()
{
    QFETCH(int, status);
    QFETCH(QString, reason);

    // The analysis page on a server of its own, so that it can go away.
    TestServer analysis;
    QVERIFY(analysis.start());
    analysis.setRoute(QStringLiteral("/ana"), 200, "<p>id[abc]</p>");
    m_server.setRoute(QStringLiteral("/page/abc"), 200, "<html><body>page abc</body></html>");
    const QString name = QStringLiteral("Live");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/page/!H"))},
                      {Keys::AnaUrl, analysis.url(QStringLiteral("/ana"))},
                      {Keys::AnaStart, QStringLiteral("id[")},
                      {Keys::AnaEnd, QStringLiteral("]")}});
    frmWind *window = open(name);
    QSignalSpy changed(window, &frmWind::statusChanged);
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Loaded, kWait);
    const QUrl shown = window->WebBrowser1->url();
    QCOMPARE(shown.path(), QStringLiteral("/page/abc"));

    if (status == 0)
        analysis.stop();
    else
        analysis.setRoute(QStringLiteral("/ana"), status, "<p>id[other]</p>");
    const QString caption = window->windowTitle();
    window->ViewRefresh();
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Failed, kWait);
    QVERIFY(!window->Loading());

    QCOMPARE(window->Status().outcome.failure, LoadFailure::AnalysisFetchFailed);
    QCOMPARE(window->Status().outcome.detail, reason);
    // Neither the address without its piece, nor the one as stored, nor any
    // other was loaded.
    for (const TestServer::Request &request : m_server.requests())
        QVERIFY2(!request.path.startsWith("/page/") || request.path == "/page/abc", request.path.constData());
    QCOMPARE(m_server.requests(QStringLiteral("/page/abc")).size(), 1);
    QCOMPARE(window->WebBrowser1->url(), shown);
    // The caption keeps the time of the load that succeeded, marked.
    QCOMPARE(window->windowTitle(), caption + QStringLiteral("（更新失敗）"));
    // The row's tooltip says why.
    QVERIFY(!changed.isEmpty());
    QVERIFY2(changed.last().at(1).toString().contains(
                 QStringLiteral(" 解析URLのページを取得できませんでした（%1）、").arg(reason)),
             qPrintable(changed.last().at(1).toString()));
}

QTEST_MAIN(tst_LoadOutcome)
#include "tst_loadoutcome.moc"
