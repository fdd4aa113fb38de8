// glimmet-test: wm
// What a web window offers beyond its page: the page's menu with the last
// load's status, reload now, zoom and stays-on-top, the same through the keys;
// the zoom and the switch kept in the entry (ZOOM, TOPMOST) and applied when
// the window opens; and the status of the last load for a page that loads, a
// refused port, an HTTP error, an analysis page that hangs or lacks its
// markers, and a server that comes back.

#include "base/globals.h"
#include "pages/frmwind.h"
#include "pages/webprofile.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "testserver.h"
#include "webwindowkit.h"

#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QWindow>
#include <QtTest>

#include <memory>

using namespace WebWindowKit;

namespace {

/// _NET_WM_STATE of the window as the window manager keeps it.
QString netWmState(QWidget *window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("_NET_WM_STATE")});
    xprop.waitForFinished(5000);
    return QString::fromLocal8Bit(xprop.readAllStandardOutput());
}

/// The actions of menu with their texts, separators as "-".
QStringList texts(const QMenu *menu)
{
    QStringList list;
    for (const QAction *action : menu->actions())
        list << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

const char kProbe[] = "<html><body style='margin:0'><p>probe</p></body></html>";

}  // namespace

class tst_frmWindMenu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pageMenuShowsStatusAndWindowEntries();
    void zoomFromMenuAndKeysIsKept();
    void reloadNowFromMenuAndKey();
    void stayOnTopFromMenuIsKept();
    void storedValuesAppliedAtOpening_data();
    void storedValuesAppliedAtOpening();
    void statusOfTheLastLoad_data();
    void statusOfTheLastLoad();
    void markersMissingThreeTimesSaySoPlainly();
    void statusRecoversWithTheServer();

private:
    frmWind *open(const QString &name);
    /// Waits until the window's page has loaded its first time.
    void waitLoaded(frmWind *window);
    /// Right-clicks the page and returns the menu that comes up.
    QMenu *pageMenu(frmWind *window);
    /// The action of menu with text (its start), or nullptr.
    static QAction *actionNamed(QMenu *menu, const QString &text);
    /// The page's width in CSS pixels, as its script sees it now.
    static int pageWidth(frmWind *window);
    /// Whether the page shows the browser's width at the window's zoom.
    static bool zoomShows(frmWind *window, int percent);

    std::unique_ptr<QTemporaryDir> m_dir;
    TestServer m_server;
    QList<QPointer<frmWind>> m_windows;
};

void tst_frmWindMenu::initTestCase()
{
    QVERIFY(m_server.start());
}

void tst_frmWindMenu::init()
{
    m_dir = std::make_unique<QTemporaryDir>(testRoot() + QStringLiteral("/test-XXXXXX"));
    QVERIFY(m_dir->isValid());
    IniPath = m_dir->filePath(QStringLiteral("GLIMMET.INI"));
    SplitStr = QStringLiteral("!");
    QVERIFY(m_server.clear(true));
    m_server.setRoute(QStringLiteral("/page"), 200, "<html><body style='margin:0'><p>page</p></body></html>");
    m_server.setRoute(QStringLiteral("/probe"), 200, kProbe);
}

void tst_frmWindMenu::cleanup()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    unloadAll(m_windows);
    QTRY_VERIFY_WITH_TIMEOUT(QDir(m_dir->path()).removeRecursively(), kWait);
    m_dir.reset();
}

frmWind *tst_frmWindMenu::open(const QString &name)
{
    return openWindow(m_windows, name);
}

void tst_frmWindMenu::waitLoaded(frmWind *window)
{
    QTRY_VERIFY_WITH_TIMEOUT(window->Status().page == LoadStatus::Page::Loaded, kWait);
    QVERIFY(QTest::qWaitForWindowExposed(window, kWait));
}

QMenu *tst_frmWindMenu::pageMenu(frmWind *window)
{
    // The right button on the page, as the X server gives it to the window: the
    // page answers with a request for its menu. A page that has only just
    // loaded may not take input yet, so the click is made again until it does.
    const QPoint at = window->WebBrowser1->mapToGlobal(window->WebBrowser1->rect().center());
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kWait) {
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                           QStringLiteral("click"), QStringLiteral("3")});
        for (int i = 0; i < 50; ++i) {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
                return menu;
            QTest::qWait(20);
        }
    }
    return nullptr;
}

QAction *tst_frmWindMenu::actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text().startsWith(text))
            return action;
    }
    return nullptr;
}

int tst_frmWindMenu::pageWidth(frmWind *window)
{
    QVariant width;
    window->WebBrowser1->page()->runJavaScript(QStringLiteral("innerWidth"),
                                               [&width](const QVariant &v) { width = v; });
    QElapsedTimer waited;
    waited.start();
    while (!width.isValid() && waited.elapsed() < kWait)
        QTest::qWait(10);
    return width.isValid() ? width.toInt() : -1;
}

bool tst_frmWindMenu::zoomShows(frmWind *window, int percent)
{
    // At 100 % the page is as wide as the browser; zoomed, 100 / percent times that.
    const int expected = qRound(window->WebBrowser1->width() * 100.0 / percent);
    return qAbs(pageWidth(window) - expected) <= 1;
}

void tst_frmWindMenu::pageMenuShowsStatusAndWindowEntries()
{
    writeEntry(QStringLiteral("Menu"), {{Keys::Url, m_server.url(QStringLiteral("/page"))}});
    frmWind *window = open(QStringLiteral("Menu"));
    waitLoaded(window);

    QMenu *menu = pageMenu(window);
    QVERIFY(menu);
    const QStringList items = texts(menu);
    // The status first, as a line that does nothing; the browser's own entries;
    // then the window's.
    QVERIFY2(items.size() > 9, qPrintable(items.join(u'|')));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d 読み込みました$")).match(items.first()).hasMatch(),
        qPrintable(items.first()));
    QVERIFY(!menu->actions().first()->isEnabled());
    QCOMPARE(items.at(1), QStringLiteral("-"));
    QCOMPARE(items.mid(items.size() - 14),
             (QStringList{"-", "今すぐ再読み込み", "拡大", "縮小", "100%", "-", "常に手前に表示", "-",
                          "この部分だけ表示", "ページ全体を表示", "変化を知らせる", "-", "不透明度",
                          "クリックを透過"}));
    QVERIFY(items.at(2) != QStringLiteral("-"));  // the browser's entries come between
    QVERIFY(actionNamed(menu, QStringLiteral("常に手前に表示"))->isCheckable());
    // The keys, shown beside their entries.
    QCOMPARE(actionNamed(menu, QStringLiteral("今すぐ再読み込み"))->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(actionNamed(menu, QStringLiteral("拡大"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Plus));
    QCOMPARE(actionNamed(menu, QStringLiteral("縮小"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Minus));
    QCOMPARE(actionNamed(menu, QStringLiteral("100%"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    menu->close();
}

void tst_frmWindMenu::zoomFromMenuAndKeysIsKept()
{
    const QString name = QStringLiteral("Zoomed");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/probe"))},
                      {Keys::Width, QStringLiteral("300")},
                      {Keys::Height, QStringLiteral("200")}});
    frmWind *window = open(name);
    waitLoaded(window);
    const QSize size = window->size();
    QTRY_VERIFY_WITH_TIMEOUT(zoomShows(window, 100), kWait);

    QMenu *menu = pageMenu(window);
    QVERIFY(menu);
    actionNamed(menu, QStringLiteral("拡大"))->trigger();
    menu->close();
    QCOMPARE(window->Zoom(), 110);
    QCOMPARE(window->WebBrowser1->zoomFactor(), 1.1);
    QCOMPARE(IniGet(name, Keys::Zoom, QString(), IniPath), QStringLiteral("110"));

    // The keys, in the window.
    QWidget *page = window->WebBrowser1->focusProxy();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window, kWait));
    QTest::keyClick(page, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(window->Zoom(), 120);
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(page, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(window->Zoom(), 25);
    QCOMPARE(IniGet(name, Keys::Zoom, QString(), IniPath), QStringLiteral("25"));
    QTest::keyClick(page, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(window->Zoom(), 100);
    // 100 % is the default: no key.
    QCOMPARE(IniGet(name, Keys::Zoom, QStringLiteral("absent"), IniPath), QStringLiteral("absent"));

    // Zoomed to 200 %, the page shows half as many CSS pixels in a window of the same size.
    window->SetZoom(200);
    QCOMPARE(window->size(), size);
    QTRY_VERIFY_WITH_TIMEOUT(zoomShows(window, 200), kWait);
    // And so it stays through a reload.
    QTRY_VERIFY_WITH_TIMEOUT(window->Status().page != LoadStatus::Page::Loading, kWait);
    window->ReloadNow();
    QTRY_VERIFY_WITH_TIMEOUT(window->Status().page == LoadStatus::Page::Loaded, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(zoomShows(window, 200), kWait);
}

void tst_frmWindMenu::reloadNowFromMenuAndKey()
{
    const QString name = QStringLiteral("Reloaded");
    writeEntry(name,
               {{Keys::Url, m_server.url(QStringLiteral("/page"))}, {Keys::RefTime, QStringLiteral("5")}});
    frmWind *window = open(name);
    waitLoaded(window);
    QVERIFY(m_server.waitForRequests(QStringLiteral("/page"), 1, kWait));
    window->Timer1_Timer();
    window->Timer1_Timer();
    QCOMPARE(window->Ticks, 2);

    QMenu *menu = pageMenu(window);
    QVERIFY(menu);
    window->setWindowTitle(QString());
    actionNamed(menu, QStringLiteral("今すぐ再読み込み"))->trigger();
    menu->close();
    // As the timer reloads: past the cache, the caption stamped, the minutes counted from now.
    QVERIFY(m_server.waitForRequests(QStringLiteral("/page"), 2, kWait));
    QCOMPARE(m_server.requests(QStringLiteral("/page")).at(1).header("Cache-Control"),
             QByteArray("no-cache"));
    QVERIFY(window->windowTitle().startsWith(name + QLatin1Char(' ')));
    QCOMPARE(window->Ticks, 0);

    QTRY_VERIFY_WITH_TIMEOUT(window->Status().page == LoadStatus::Page::Loaded, kWait);
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window, kWait));
    QTest::keyClick(window->WebBrowser1->focusProxy(), Qt::Key_F5);
    QVERIFY(m_server.waitForRequests(QStringLiteral("/page"), 3, kWait));
}

void tst_frmWindMenu::stayOnTopFromMenuIsKept()
{
    const QString name = QStringLiteral("OnTop");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/page"))}});
    frmWind *window = open(name);
    waitLoaded(window);
    const QPoint where = window->frameGeometry().topLeft();
    QVERIFY(!window->TopMost());

    QMenu *menu = pageMenu(window);
    QVERIFY(menu);
    QAction *onTop = actionNamed(menu, QStringLiteral("常に手前に表示"));
    QVERIFY(!onTop->isChecked());
    onTop->trigger();
    menu->close();
    QVERIFY(window->TopMost());
    QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(window->isVisible());
    QCOMPARE(IniGet(name, Keys::TopMost, QString(), IniPath), QStringLiteral("1"));
    if (underWindowManager())
        QTRY_VERIFY_WITH_TIMEOUT(netWmState(window).contains(QLatin1String("_NET_WM_STATE_ABOVE")), kWait);
    QCOMPARE(window->frameGeometry().topLeft(), where);  // it stays where it is

    menu = pageMenu(window);
    QVERIFY(menu);
    QVERIFY(actionNamed(menu, QStringLiteral("常に手前に表示"))->isChecked());
    actionNamed(menu, QStringLiteral("常に手前に表示"))->trigger();
    menu->close();
    QVERIFY(!window->TopMost());
    QCOMPARE(IniGet(name, Keys::TopMost, QStringLiteral("absent"), IniPath), QStringLiteral("absent"));
    if (underWindowManager())
        QTRY_VERIFY_WITH_TIMEOUT(!netWmState(window).contains(QLatin1String("_NET_WM_STATE_ABOVE")), kWait);
}

void tst_frmWindMenu::storedValuesAppliedAtOpening_data()
{
    QTest::addColumn<QString>("zoom");
    QTest::addColumn<QString>("topMost");
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("onTop");

    QTest::newRow("50 %, on top") << "50"
                                  << "1" << 50 << true;
    QTest::newRow("200 %") << "200" << QString() << 200 << false;
    QTest::newRow("neither stored") << QString() << QString() << 100 << false;
    QTest::newRow("hand-edited: not numbers") << "big"
                                              << "yes" << 100 << false;
    QTest::newRow("hand-edited: out of range") << "900"
                                               << "2" << 100 << false;
}

void tst_frmWindMenu::storedValuesAppliedAtOpening()
{
    QFETCH(QString, zoom);
    QFETCH(QString, topMost);
    QFETCH(int, percent);
    QFETCH(bool, onTop);

    const QString name = QStringLiteral("Stored");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/probe"))},
                      {Keys::Width, QStringLiteral("300")},
                      {Keys::Height, QStringLiteral("200")},
                      {Keys::Zoom, zoom},
                      {Keys::TopMost, topMost}});
    frmWind *window = open(name);
    waitLoaded(window);
    QCOMPARE(window->Zoom(), percent);
    QCOMPARE(window->TopMost(), onTop);
    QCOMPARE(bool(window->windowFlags() & Qt::WindowStaysOnTopHint), onTop);
    if (underWindowManager())
        QTRY_COMPARE_WITH_TIMEOUT(netWmState(window).contains(QLatin1String("_NET_WM_STATE_ABOVE")), onTop,
                                  kWait);
    // The page shows 100 / percent times as many CSS pixels as the browser is wide.
    QTRY_VERIFY_WITH_TIMEOUT(zoomShows(window, percent), kWait);
    // Opening leaves a hand-edited value as it was.
    QCOMPARE(IniGet(name, Keys::Zoom, QString(), IniPath), zoom);
}

void tst_frmWindMenu::statusOfTheLastLoad_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("anaurl");
    QTest::addColumn<QString>("ss");
    QTest::addColumn<QString>("tip");  // a regular expression for the row's tooltip

    QTest::newRow("loaded") << "SERVER/page" << QString() << QString()
                            << "^最後の読み込み: \\d\\d:\\d\\d 読み込みました$";
    QTest::newRow("refused port") << "REFUSED/page" << QString() << QString()
                                  << "ページを読み込めませんでした（接続できません）$";
    QTest::newRow("HTTP 404") << "SERVER/missing" << QString() << QString()
                              << "ページを読み込めませんでした（HTTP 404）$";
    QTest::newRow("analysis page refused")
        << "SERVER/page?!H"
        << "REFUSED/ana"
        << "id["
        << "読み込みました、解析URLのページを取得できませんでした（接続できません）$";
    QTest::newRow("analysis page 404")
        << "SERVER/page?!H"
        << "SERVER/missing"
        << "id["
        << "読み込みました、解析URLのページを取得できませんでした（HTTP 404）$";
    QTest::newRow("analysis page hangs") << "SERVER/page?!H"
                                         << "SERVER/hang"
                                         << "id["
                                         << "読み込み中（解析URLのページを待っています）$";
    QTest::newRow("start marker missing") << "SERVER/page?!H"
                                          << "SERVER/ana"
                                          << "nowhere["
                                          << "読み込みました、解析ページにスタートの文字列がありません$";
    QTest::newRow("end marker missing") << "SERVER/page?!H"
                                        << "SERVER/ana"
                                        << "open]"
                                        << "読み込みました、解析ページにエンドの文字列がありません$";
}

void tst_frmWindMenu::statusOfTheLastLoad()
{
    QFETCH(QString, url);
    QFETCH(QString, anaurl);
    QFETCH(QString, ss);
    QFETCH(QString, tip);

    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(refusedPort());
    for (QString *text : {&url, &anaurl}) {
        text->replace(QLatin1String("SERVER"), m_server.url(QString()));
        text->replace(QLatin1String("REFUSED"), refused);
    }
    m_server.setRoute(QStringLiteral("/missing"), 404, "<html><body>no such page</body></html>");
    m_server.setRoute(QStringLiteral("/ana"), 200, "<p>id[abc]</p><p>open]</p>");
    m_server.setHang(QStringLiteral("/hang"));
    const QString name = QStringLiteral("Status");
    writeEntry(name, {{Keys::Url, url},
                      {Keys::AnaUrl, anaurl},
                      {Keys::AnaStart, ss},
                      {Keys::AnaEnd, QStringLiteral("]")}});
    auto *window = new frmWind();
    m_windows.append(window);
    QSignalSpy changed(window, &frmWind::statusChanged);
    window->ReadPos(name);
    window->show();
    window->View(name);

    const QRegularExpression expected(tip);
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty() && expected.match(changed.last().at(1).toString()).hasMatch(),
                             kWait);
    QCOMPARE(changed.last().at(0).toString(), name);
    // The same line heads the page's menu.
    QMenu *menu = window->CreateContextMenu();
    QVERIFY(QStringLiteral("最後の読み込み: ") + menu->actions().first()->text() ==
            changed.last().at(1).toString());
    delete menu;
}

void tst_frmWindMenu::markersMissingThreeTimesSaySoPlainly()
{
    m_server.setRoute(QStringLiteral("/ana"), 200, "<p>no markers here</p>");
    const QString name = QStringLiteral("Missing");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/page?!H"))},
                      {Keys::AnaUrl, m_server.url(QStringLiteral("/ana"))},
                      {Keys::AnaStart, QStringLiteral("id[")},
                      {Keys::AnaEnd, QStringLiteral("]")}});
    frmWind *window = open(name);
    for (int load = 1; load <= 3; ++load) {
        if (load > 1) {
            QTRY_VERIFY_WITH_TIMEOUT(!window->Loading() && window->Status().page != LoadStatus::Page::Loading,
                                     kWait);
            window->ViewRefresh();
        }
        QTRY_COMPARE_WITH_TIMEOUT(window->Status().missingInARow, load, kWait);
        const QString tip = LoadStatusToolTip(window->Status());
        QVERIFY2(tip.contains(QStringLiteral("3回続けて")) == (load == 3), qPrintable(tip));
    }
    // Found again: the count starts over.
    m_server.setRoute(QStringLiteral("/ana"), 200, "<p>id[back]</p>");
    QTRY_VERIFY_WITH_TIMEOUT(!window->Loading(), kWait);
    window->ViewRefresh();
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().cut, LoadStatus::Cut::Found, kWait);
    QCOMPARE(window->Status().missingInARow, 0);
}

void tst_frmWindMenu::statusRecoversWithTheServer()
{
    // A server of its own that is down at the first load and up at the next tick.
    TestServer later;
    QVERIFY(later.start());
    const QString url = later.url(QStringLiteral("/back"));
    later.stop();
    const QString name = QStringLiteral("Back");
    writeEntry(name, {{Keys::Url, url}, {Keys::RefTime, QStringLiteral("1")}});
    frmWind *window = open(name);
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Failed, kWait);
    QVERIFY2(LoadStatusToolTip(window->Status()).contains(QStringLiteral("接続できません")),
             qPrintable(LoadStatusToolTip(window->Status())));

    // The same port again, now answering.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, quint16(QUrl(url).port())));
    connect(&server, &QTcpServer::newConnection, this, [&server] {
        QTcpSocket *socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            const QByteArray body = "<html><body><p>back again</p></body></html>";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    });
    window->Timer1_Timer();
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Loaded, kWait);
}

QTEST_MAIN(tst_frmWindMenu)
#include "tst_frmwind_menu.moc"
