// glimmet-test: wm
// Web windows that stay in view when networks and sites misbehave: a reload
// that fails (a connection cut off, a 503 while the server restarts, a server
// that is down) keeps the last good page in view, with the time of the last
// good load and a mark in the caption, and the reason and the next try in
// the status; the window tries again soon, each wait twice the one before,
// and returns to its interval once a load succeeds. A window whose first load
// fails shows a notice of its own; a network that comes back makes a failed
// window try at once; a load that never ends fails after its time; a page
// whose process is killed is loaded again by the window itself, a few times
// in a row at most.

#include "base/globals.h"
#include "pages/core/retryplan.h"
#include "pages/frmwind.h"
#include "pages/pages.h"
#include "settings/core/keys.h"
#include "testserver.h"
#include "webwindowkit.h"

#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <csignal>
#include <memory>

using namespace WebWindowKit;

namespace {

/// The wait before the first try in these tests (15 s in the program).
constexpr int kFirstTryMs = 1500;

/// The words of the window's menu's status line.
QString menuStatus(frmWind *window)
{
    std::unique_ptr<QMenu> menu(window->CreateContextMenu());
    return menu->actions().value(0) ? menu->actions().value(0)->text() : QString();
}

bool hasCaptionTime(const QString &caption, const QString &name)
{
    return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(name) +
                              QStringLiteral(" ([01][0-9]|2[0-3]):[0-5][0-9]$"))
        .match(caption)
        .hasMatch();
}

}  // namespace

class tst_StayInView : public QObject, private Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        startFixture();
        RetryPlan::SetFirstRetryMs(kFirstTryMs);
    }
    void init() { initFixture(); }
    void cleanup()
    {
        RetryPlan::SetFirstRetryMs(kFirstTryMs);
        frmWind::SetLoadTimeoutMs(0);
        cleanupFixture();
    }

    void failedReloadKeepsTheLastGoodPage_data();
    void failedReloadKeepsTheLastGoodPage();
    void backWithinAMinuteAtTheProgramsOwnPace();
    void firstLoadFailedShowsANotice_data();
    void firstLoadFailedShowsANotice();
    void networkBackTriesAtOnce();
    void loadThatNeverEndsFails_data();
    void loadThatNeverEndsFails();
    void killedRendererReloadsByItself();
};

void tst_StayInView::failedReloadKeepsTheLastGoodPage_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");

    QTest::newRow("connection dropped without an answer") << "drop"
                                                          << "接続が切れました";
    QTest::newRow("503 while the server restarts") << "503"
                                                   << "サーバーのエラーです、HTTP 503";
    QTest::newRow("server down, connection refused") << "refused"
                                                     << "接続できません";
}

void tst_StayInView::failedReloadKeepsTheLastGoodPage()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);

    const QByteArray good = "<html><body><p>the good page</p><script>document.body.insertAdjacentHTML("
                            "'beforeend', '<p>made by its script</p>');</script></body></html>";
    TinyServer tiny(good);
    QString url = m_server.url(QStringLiteral("/page"));
    if (fault == u"refused") {
        QVERIFY(tiny.listen(QHostAddress::LocalHost, 0));
        url = tiny.url(QStringLiteral("/page"));
    } else {
        m_server.setRoute(QStringLiteral("/page"), 200, good);
    }
    const QString name = QStringLiteral("Stays");
    writeEntry(name, {{Keys::Url, url}, {Keys::RefTime, QStringLiteral("10")}});
    frmWind *window = open(name);
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Loaded, kWait);
    const QString shown = QStringLiteral("the good page\n\nmade by its script");
    QTRY_COMPARE_WITH_TIMEOUT(pageText(window), shown, kWait);
    const QString caption = window->windowTitle();
    QVERIFY2(hasCaptionTime(caption, name), qPrintable(caption));
    QSignalSpy tips(window, &frmWind::statusChanged);

    const quint16 port = tiny.serverPort();
    if (fault == u"drop")
        m_server.setDrop(QStringLiteral("/page"));
    else if (fault == u"503")
        m_server.setRoute(QStringLiteral("/page"), 503, "<html><body>Service Unavailable</body></html>");
    else
        tiny.close();
    window->ReloadNow();
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Failed, kWait);

    // The caption keeps the time of the last good load, marked; the menu
    // and the row's tooltip say why, and when the next try comes.
    QCOMPARE(window->windowTitle(), caption + QStringLiteral("（更新失敗）"));
    const QRegularExpression said(
        QStringLiteral("ページを読み込めませんでした（%1）、[0-9:]{8} にもう一度読み込みます$")
            .arg(QRegularExpression::escape(reason)));
    QVERIFY2(said.match(menuStatus(window)).hasMatch(), qPrintable(menuStatus(window)));
    QVERIFY(!tips.isEmpty());
    QVERIFY2(said.match(tips.last().at(1).toString()).hasMatch(), qPrintable(tips.last().at(1).toString()));
    // The last good page is in view, as it was shown (its script ran once),
    // neither the engine's error page nor the server's.
    QTRY_COMPARE_WITH_TIMEOUT(pageText(window), shown, kWait);
    QCOMPARE(window->ShownNow(), frmWind::Shown::KeptPage);

    if (fault == u"503") {
        // Still down at the first try, and the next: each wait twice the one
        // before. (The browser itself asks again at once for a connection
        // dropped without an answer: its requests do not count the tries.)
        QVERIFY(m_server.waitForRequests(QStringLiteral("/page"), 4, kWait));
        const QList<TestServer::Request> tries = m_server.requests(QStringLiteral("/page"));
        const double first = tries.at(2).time - tries.at(1).time;
        const double second = tries.at(3).time - tries.at(2).time;
        QVERIFY2(first >= 0.9 * kFirstTryMs / 1000 && first < 6, qPrintable(QString::number(first)));
        QVERIFY2(second >= 1.9 * kFirstTryMs / 1000 && second < 8, qPrintable(QString::number(second)));
        QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Failed, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(pageText(window), shown, kWait);
        // The page kept is what the next try loads: past the cache.
        QCOMPARE(tries.at(2).header("Cache-Control"), QByteArray("no-cache"));
    }

    // The server is back: the window loads it by itself, long before its ten minutes.
    if (fault == u"refused") {
        tiny.body = "<html><body>back again</body></html>";
        QVERIFY(tiny.listen(QHostAddress::LocalHost, port));
    } else {
        m_server.setRoute(QStringLiteral("/page"), 200, "<html><body>back again</body></html>");
    }
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Loaded, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pageText(window), QStringLiteral("back again"), kWait);
    QCOMPARE(window->ShownNow(), frmWind::Shown::Page);
    QVERIFY2(hasCaptionTime(window->windowTitle(), name), qPrintable(window->windowTitle()));
    // Back to its interval.
    QVERIFY(!window->RetryTimer()->isActive());
    QVERIFY(window->Timer1->isActive());
    QCOMPARE(menuStatus(window).mid(6), QStringLiteral("読み込みました"));
}

void tst_StayInView::backWithinAMinuteAtTheProgramsOwnPace()
{
    RetryPlan::SetFirstRetryMs(0);
    m_server.setRoute(QStringLiteral("/page"), 200, "<html><body>first</body></html>");
    const QString name = QStringLiteral("Pace");
    writeEntry(name,
               {{Keys::Url, m_server.url(QStringLiteral("/page"))}, {Keys::RefTime, QStringLiteral("10")}});
    frmWind *window = open(name);
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Loaded, kWait);

    // Two seconds of a server that restarts.
    m_server.setRoute(QStringLiteral("/page"), 503, "<html><body>restarting</body></html>");
    window->ReloadNow();
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Failed, kWait);
    m_server.setRoute(QStringLiteral("/page"), 200, "<html><body>restarted</body></html>");

    QVERIFY(m_server.waitForRequests(QStringLiteral("/page"), 3, 60000));
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Loaded, kWait);
    QCOMPARE(pageText(window), QStringLiteral("restarted"));
    const QList<TestServer::Request> tries = m_server.requests(QStringLiteral("/page"));
    const double waited = tries.at(2).time - tries.at(1).time;
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(waited >= 14.0 && waited < 30, qPrintable(QString::number(waited)));
}

void tst_StayInView::firstLoadFailedShowsANotice_data()
{
    QTest::addColumn<bool>("analysis");
    QTest::addColumn<QString>("said");

    QTest::newRow("nothing listens at the page's address")
        << false << "ページを読み込めませんでした（接続できません）";
    QTest::newRow("the analysis page cannot be fetched")
        << true << "解析URLのページを取得できませんでした（接続できません）";
}

void tst_StayInView::firstLoadFailedShowsANotice()
{
    QFETCH(bool, analysis);
    QFETCH(QString, said);

    // Nothing listens on the port yet, as at a start before the network is up.
    const quint16 port = refusedPort();
    TinyServer tiny(analysis ? "<p>id[abc]</p>" : "<html><body>up now</body></html>");
    const QString name = QStringLiteral("Early");
    const QString at = QStringLiteral("http://127.0.0.1:%1/page").arg(port);
    m_server.setRoute(QStringLiteral("/page/abc"), 200, "<html><body>up now</body></html>");
    if (analysis)
        writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/page/!H"))},
                          {Keys::AnaUrl, at},
                          {Keys::AnaStart, QStringLiteral("id[")},
                          {Keys::AnaEnd, QStringLiteral("]")},
                          {Keys::RefTime, QStringLiteral("0")}});
    else
        writeEntry(name, {{Keys::Url, at}, {Keys::RefTime, QStringLiteral("0")}});
    frmWind *window = open(name);
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Failed, kWait);

    // The program's own notice: what failed and when the next try comes.
    QVERIFY(window->WebBrowser1->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(pageText(window).startsWith(said), kWait);
    QVERIFY2(QRegularExpression(QStringLiteral("\n[0-9:]{8} にもう一度読み込みます。$"))
                 .match(pageText(window))
                 .hasMatch(),
             qPrintable(pageText(window)));
    QCOMPARE(window->ShownNow(), frmWind::Shown::Notice);
    // No time for a load that did not happen.
    QCOMPARE(window->windowTitle(), name + QStringLiteral(" 読み込めません"));

    // With REFTIME 0 too, the window tries until a load succeeds.
    QVERIFY(tiny.listen(QHostAddress::LocalHost, port));
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Loaded, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pageText(window), QStringLiteral("up now"), kWait);
    QVERIFY2(hasCaptionTime(window->windowTitle(), name), qPrintable(window->windowTitle()));
    QVERIFY(!window->RetryTimer()->isActive());
}

void tst_StayInView::networkBackTriesAtOnce()
{
    // The windows' own tries come too late to be what loads them here.
    RetryPlan::SetFirstRetryMs(10 * 60000);
    const quint16 port = refusedPort();
    TinyServer tiny("<html><body>online</body></html>");
    m_server.setRoute(QStringLiteral("/up"), 200, "<html><body>up all along</body></html>");
    writeEntry(QStringLiteral("Down"), {{Keys::Url, QStringLiteral("http://127.0.0.1:%1/").arg(port)},
                                        {Keys::RefTime, QStringLiteral("10")}});
    writeEntry(QStringLiteral("Up"),
               {{Keys::Url, m_server.url(QStringLiteral("/up"))}, {Keys::RefTime, QStringLiteral("10")}});
    frmWind *down = open(QStringLiteral("Down"));
    frmWind *up = open(QStringLiteral("Up"));
    QVERIFY(Pages.Add(EntryName(QStringLiteral("Down")), down));
    QVERIFY(Pages.Add(EntryName(QStringLiteral("Up")), up));
    const auto unregister = qScopeGuard([] { Pages.Clear(); });
    QTRY_COMPARE_WITH_TIMEOUT(down->Status().page, LoadStatus::Page::Failed, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(up->Status().page, LoadStatus::Page::Loaded, kWait);
    // Nothing happens before the network is back: no try without it.
    QCOMPARE(m_server.requests(QStringLiteral("/up")).size(), 1);

    QVERIFY(tiny.listen(QHostAddress::LocalHost, port));
    NetworkBack();
    QTRY_COMPARE_WITH_TIMEOUT(down->Status().page, LoadStatus::Page::Loaded, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pageText(down), QStringLiteral("online"), kWait);
    // A window that had not failed keeps to its interval.
    QCOMPARE(m_server.requests(QStringLiteral("/up")).size(), 1);
    QCOMPARE(up->Status().page, LoadStatus::Page::Loaded);
}

void tst_StayInView::loadThatNeverEndsFails_data()
{
    QTest::addColumn<bool>("stopRenderer");
    QTest::newRow("the server never answers") << false;
    QTest::newRow("the page's renderer is stopped") << true;
}

void tst_StayInView::loadThatNeverEndsFails()
{
    QFETCH(bool, stopRenderer);

    frmWind::SetLoadTimeoutMs(1500);
    m_server.setRoute(QStringLiteral("/page"), 200, "<html><body>fresh once</body></html>");
    const QString name = QStringLiteral("Stalled");
    writeEntry(name,
               {{Keys::Url, m_server.url(QStringLiteral("/page"))}, {Keys::RefTime, QStringLiteral("10")}});
    frmWind *window = open(name);
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Loaded, kWait);
    QCOMPARE(pageText(window), QStringLiteral("fresh once"));
    const QString caption = window->windowTitle();

    qint64 renderer = 0;
    auto resume = qScopeGuard([&renderer] {
        if (renderer > 0)
            ::kill(pid_t(renderer), SIGCONT);
    });
    if (stopRenderer) {
        renderer = window->WebBrowser1->page()->renderProcessPid();
        QVERIFY(renderer > 0);
        QCOMPARE(::kill(pid_t(renderer), SIGSTOP), 0);
    } else {
        m_server.setHang(QStringLiteral("/page"));
    }
    window->ReloadNow();
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Failed, kWait);
    QCOMPARE(window->Status().outcome.failure, LoadFailure::TimedOut);
    // The caption does not tell the time of a load that did not happen.
    QCOMPARE(window->windowTitle(), caption + QStringLiteral("（更新失敗）"));
    QVERIFY2(
        menuStatus(window).contains(QStringLiteral("ページを読み込めませんでした（応答がありません）、")),
        qPrintable(menuStatus(window)));

    // Once the page can load again, the next try loads it.
    m_server.setRoute(QStringLiteral("/page"), 200, "<html><body>fresh again</body></html>");
    if (stopRenderer) {
        QCOMPARE(::kill(pid_t(renderer), SIGCONT), 0);
        renderer = 0;
    } else {
        // The page that waited is still the one in view.
        QCOMPARE(pageText(window), QStringLiteral("fresh once"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Loaded, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pageText(window), QStringLiteral("fresh again"), kWait);
    QVERIFY2(hasCaptionTime(window->windowTitle(), name), qPrintable(window->windowTitle()));
}

void tst_StayInView::killedRendererReloadsByItself()
{
    // No try of a failed load comes within this test.
    RetryPlan::SetFirstRetryMs(10 * 60000);
    const QString name = QStringLiteral("Crashed");
    m_server.setRoute(QStringLiteral("/page"), 200, "<html><body>the page</body></html>");
    writeEntry(name,
               {{Keys::Url, m_server.url(QStringLiteral("/page"))}, {Keys::RefTime, QStringLiteral("10")}});
    frmWind *window = open(name);
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Loaded, kWait);
    QCOMPARE(pageText(window), QStringLiteral("the page"));
    QSignalSpy tips(window, &frmWind::statusChanged);
    QWebEnginePage *page = window->WebBrowser1->page();

    // Killed: the window loads its page again by itself, and says so.
    qint64 renderer = page->renderProcessPid();
    QVERIFY(renderer > 0);
    QCOMPARE(::kill(pid_t(renderer), SIGKILL), 0);
    QVERIFY(m_server.waitForRequests(QStringLiteral("/page"), 2, kWait));
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Loaded, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pageText(window), QStringLiteral("the page"), kWait);
    QVERIFY2(menuStatus(window).endsWith(QStringLiteral(
                 "読み込みました（ページを表示していたプロセスが終了したため読み込み直しました、1回目）")),
             qPrintable(menuStatus(window)));
    QVERIFY(tips.last().at(1).toString().contains(QStringLiteral("読み込み直しました、1回目")));
    QVERIFY2(hasCaptionTime(window->windowTitle(), name), qPrintable(window->windowTitle()));

    // Killed again and again before its page is back: three reloads in a row,
    // then the last good page in a process of its own, and the failure said.
    // Each reload stays under way: its page waits for a picture that never comes.
    m_server.setHang(QStringLiteral("/never.png"));
    m_server.setRoute(QStringLiteral("/page"), 200, "<html><body>slow<img src='/never.png'></body></html>");
    for (int kill = 1; kill <= kRendererRestartsMax + 1; ++kill) {
        QTRY_VERIFY_WITH_TIMEOUT(page->renderProcessPid() > 0 && page->renderProcessPid() != renderer, kWait);
        renderer = page->renderProcessPid();
        QCOMPARE(::kill(pid_t(renderer), SIGKILL), 0);
        if (kill <= kRendererRestartsMax) {
            QVERIFY(m_server.waitForRequests(QStringLiteral("/page"), 2 + kill, kWait));
            QTRY_COMPARE_WITH_TIMEOUT(window->Status().rendererRestarts, kill, kWait);
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Failed, kWait);
    QCOMPARE(window->Status().outcome.failure, LoadFailure::RendererGone);
    QTRY_COMPARE_WITH_TIMEOUT(pageText(window), QStringLiteral("the page"), kWait);
    QCOMPARE(window->ShownNow(), frmWind::Shown::KeptPage);
    QVERIFY(window->RetryTimer()->isActive());
    QCOMPARE(m_server.requests(QStringLiteral("/page")).size(), 2 + kRendererRestartsMax);
    QVERIFY(window->windowTitle().endsWith(QStringLiteral("（更新失敗）")));
}

QTEST_MAIN(tst_StayInView)
#include "tst_stayinview.moc"
