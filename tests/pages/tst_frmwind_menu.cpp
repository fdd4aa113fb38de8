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
#include "pages/windowlook.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "testserver.h"
#include "webwindowkit.h"

#include <QClipboard>
#include <QGuiApplication>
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

/// _MOTIF_WM_HINTS of the window, as xprop prints its fields.
QString motifHints(QWidget *window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("_MOTIF_WM_HINTS")});
    xprop.waitForFinished(5000);
    return QString::fromLocal8Bit(xprop.readAllStandardOutput()).section(QLatin1String(" = "), 1).trimmed();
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

class tst_frmWindMenu : public QObject, protected WebWindowKit::Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void pageMenuShowsStatusAndWindowEntries();
    void pageEntriesDoWhatTheySay();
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
    /// Waits until the window's page has loaded its first time.
    void waitLoaded(frmWind *window);
    /// Right-clicks the page and returns the menu that comes up.
    /// Opens the page's menu with the right button on the element of id element
    /// (the middle of the page when ""), as a user does.
    QMenu *pageMenu(frmWind *window, const QString &element = QString());
    /// The result of script in the window's page.
    static QVariant runScript(frmWind *window, const char *script);
    /// The middle of the page's element of id, in the browser's coordinates.
    static QPoint elementCentre(frmWind *window, const char *id);
    /// The action of menu with text (its start), or nullptr.
    static QAction *actionNamed(QMenu *menu, const QString &text);
    /// The page's width in CSS pixels, as its script sees it now.
    static int pageWidth(frmWind *window);
    /// Whether the page shows the browser's width at the window's zoom.
    static bool zoomShows(frmWind *window, int percent);
};

void tst_frmWindMenu::initTestCase()
{
    startFixture();
}

void tst_frmWindMenu::init()
{
    initFixture();
    m_server.setRoute(QStringLiteral("/page"), 200, "<html><body style='margin:0'><p>page</p></body></html>");
    m_server.setRoute(QStringLiteral("/probe"), 200, kProbe);
}

void tst_frmWindMenu::cleanup()
{
    cleanupFixture();
}

void tst_frmWindMenu::waitLoaded(frmWind *window)
{
    QTRY_VERIFY_WITH_TIMEOUT(window->Status().page == LoadStatus::Page::Loaded, kWait);
    QVERIFY(QTest::qWaitForWindowExposed(window, kWait));
}

QVariant tst_frmWindMenu::runScript(frmWind *window, const char *script)
{
    QVariant result;
    bool done = false;
    window->WebBrowser1->page()->runJavaScript(QString::fromUtf8(script), [&](const QVariant &v) {
        result = v;
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < kWait)
        QTest::qWait(10);
    return result;
}

QPoint tst_frmWindMenu::elementCentre(frmWind *window, const char *id)
{
    const QVariantList box = runScript(window, QStringLiteral("var r = document.getElementById('%1')"
                                                              ".getBoundingClientRect();"
                                                              "[r.left + r.width / 2, r.top + r.height / 2]")
                                                   .arg(QLatin1String(id))
                                                   .toUtf8()
                                                   .constData())
                                 .toList();
    if (box.size() != 2)
        return window->WebBrowser1->rect().center();
    const double zoom = window->WebBrowser1->zoomFactor();
    return QPoint(qRound(box[0].toDouble() * zoom), qRound(box[1].toDouble() * zoom));
}

QMenu *tst_frmWindMenu::pageMenu(frmWind *window, const QString &element)
{
    // The right button on the page, as the X server gives it to the window: the
    // page answers with a request for its menu. A page that has only just
    // loaded may not take input yet, so the click is made again until it does.
    const QPoint at = window->WebBrowser1->mapToGlobal(
        element.isEmpty() ? window->WebBrowser1->rect().center()
                          : elementCentre(window, element.toUtf8().constData()));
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
    // All in Japanese, only what works here: no reload of the browser's own
    // (今すぐ再読み込み is that), no saving (downloads are cancelled), no source
    // or other windows (new windows are refused).
    QCOMPARE(items.mid(1), (QStringList{"-",
                                        "戻る",
                                        "進む",
                                        "-",
                                        "すべて選択",
                                        "-",
                                        "今すぐ再読み込み",
                                        "拡大",
                                        "縮小",
                                        "100%",
                                        "-",
                                        "常に手前に表示",
                                        "-",
                                        "この部分だけ表示",
                                        "ページ全体を表示",
                                        "部分に合わせる",
                                        "変化を知らせる",
                                        "通知の条件",
                                        "変更履歴...",
                                        "-",
                                        "不透明度",
                                        "クリックを透過",
                                        "ページの表示",
                                        "-",
                                        "閉じる"}));
    // Nowhere to go yet.
    QVERIFY(!actionNamed(menu, QStringLiteral("戻る"))->isEnabled());
    QVERIFY(!actionNamed(menu, QStringLiteral("進む"))->isEnabled());
    QVERIFY(actionNamed(menu, QStringLiteral("常に手前に表示"))->isCheckable());
    // The keys, shown beside their entries.
    QCOMPARE(actionNamed(menu, QStringLiteral("今すぐ再読み込み"))->shortcut(), QKeySequence(Qt::Key_F5));
    QCOMPARE(actionNamed(menu, QStringLiteral("拡大"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Plus));
    QCOMPARE(actionNamed(menu, QStringLiteral("縮小"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Minus));
    QCOMPARE(actionNamed(menu, QStringLiteral("100%"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    menu->close();
}

void tst_frmWindMenu::pageEntriesDoWhatTheySay()
{
    m_server.setRoute(QStringLiteral("/rich"), 200,
                      "<html><body style='margin:0'><p id='t' style='margin:0;font-size:30px'>chosen text</p>"
                      "<a id='l' href='/probe' style='display:block;font-size:30px'>a link</a>"
                      "<img id='i' src='/pic.png' width='60' height='40' style='display:block'>"
                      "<input id='e' value='typed' style='display:block;width:150px'></body></html>");
    m_server.setRoute(
        QStringLiteral("/pic.png"), 200,
        QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/"
                               "iZk9HQAAAABJRU5ErkJggg=="),
        "image/png");
    writeEntry(QStringLiteral("Rich"), {{Keys::Url, m_server.url(QStringLiteral("/rich"))},
                                        {Keys::Width, QStringLiteral("320")},
                                        {Keys::Height, QStringLiteral("240")}});
    frmWind *window = open(QStringLiteral("Rich"));
    waitLoaded(window);
    QClipboard *clipboard = QGuiApplication::clipboard();
    auto choose = [&](const QString &element, const QString &entry) {
        QMenu *menu = pageMenu(window, element);
        QAction *action = menu ? actionNamed(menu, entry) : nullptr;
        if (!action) {
            qWarning() << "not in the menu:" << entry << (menu ? texts(menu) : QStringList());
            if (menu)
                menu->close();
            return false;
        }
        const bool enabled = action->isEnabled();
        action->trigger();
        menu->close();
        return enabled;
    };

    // A selection: コピー puts it on the clipboard.
    QVERIFY(runScript(window, "getSelection().selectAllChildren(document.getElementById('t')); 1").isValid());
    clipboard->clear();
    QVERIFY(choose(QStringLiteral("t"), QStringLiteral("コピー")));
    QTRY_COMPARE_WITH_TIMEOUT(clipboard->text().trimmed(), QStringLiteral("chosen text"), kWait);

    // A link: its address.
    QVERIFY(choose(QStringLiteral("l"), QStringLiteral("リンクのアドレスをコピー")));
    QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), m_server.url(QStringLiteral("/probe")), kWait);

    // An image: its address, and the image itself.
    QVERIFY(choose(QStringLiteral("i"), QStringLiteral("画像のアドレスをコピー")));
    QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), m_server.url(QStringLiteral("/pic.png")), kWait);
    clipboard->clear();
    QVERIFY(choose(QStringLiteral("i"), QStringLiteral("画像をコピー")));
    QTRY_VERIFY_WITH_TIMEOUT(!clipboard->image().isNull(), kWait);

    // In a box: すべて選択, 切り取り and 貼り付け.
    QVERIFY(runScript(window, "document.getElementById('e').focus(); 1").isValid());
    QVERIFY(choose(QStringLiteral("e"), QStringLiteral("すべて選択")));
    QTRY_COMPARE_WITH_TIMEOUT(runScript(window, "var e = document.getElementById('e');"
                                                "e.value.substring(e.selectionStart, e.selectionEnd)")
                                  .toString(),
                              QStringLiteral("typed"), kWait);
    QVERIFY(choose(QStringLiteral("e"), QStringLiteral("切り取り")));
    QTRY_COMPARE_WITH_TIMEOUT(runScript(window, "document.getElementById('e').value").toString(), QString(),
                              kWait);
    QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(), QStringLiteral("typed"), kWait);
    QVERIFY(choose(QStringLiteral("e"), QStringLiteral("貼り付け")));
    QTRY_COMPARE_WITH_TIMEOUT(runScript(window, "document.getElementById('e').value").toString(),
                              QStringLiteral("typed"), kWait);

    // 戻る and 進む once the window has followed a link.
    QTest::mouseClick(window->WebBrowser1->focusProxy(), Qt::LeftButton, {}, elementCentre(window, "l"));
    QTRY_COMPARE_WITH_TIMEOUT(window->WebBrowser1->url().path(), QStringLiteral("/probe"), kWait);
    waitLoaded(window);
    QVERIFY(choose(QString(), QStringLiteral("戻る")));
    QTRY_COMPARE_WITH_TIMEOUT(window->WebBrowser1->url().path(), QStringLiteral("/rich"), kWait);
    QVERIFY(choose(QString(), QStringLiteral("進む")));
    QTRY_COMPARE_WITH_TIMEOUT(window->WebBrowser1->url().path(), QStringLiteral("/probe"), kWait);

    // 閉じる: the entry is closed as "Close" on its row closes it.
    QSignalSpy closing(window, &frmWind::closeRequested);
    QVERIFY(choose(QString(), QStringLiteral("閉じる")));
    QTRY_COMPARE_WITH_TIMEOUT(closing.size(), 1, kWait);
    QCOMPARE(closing.first().first().toString(), QStringLiteral("Rich"));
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
    QCOMPARE(window->Look()->Zoom(), 110);
    QCOMPARE(window->WebBrowser1->zoomFactor(), 1.1);
    QCOMPARE(IniGet(name, Keys::Zoom, QString(), IniPath), QStringLiteral("110"));

    // The keys, in the window.
    QWidget *page = window->WebBrowser1->focusProxy();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window, kWait));
    QTest::keyClick(page, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(window->Look()->Zoom(), 120);
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(page, Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(window->Look()->Zoom(), 25);
    QCOMPARE(IniGet(name, Keys::Zoom, QString(), IniPath), QStringLiteral("25"));
    QTest::keyClick(page, Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(window->Look()->Zoom(), 100);
    // 100 % is the default: no key.
    QCOMPARE(IniGet(name, Keys::Zoom, QStringLiteral("absent"), IniPath), QStringLiteral("absent"));

    // Zoomed to 200 %, the page shows half as many CSS pixels in a window of the same size.
    window->Look()->SetZoom(200);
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
    QVERIFY(!window->Look()->TopMost());

    QMenu *menu = pageMenu(window);
    QVERIFY(menu);
    QAction *onTop = actionNamed(menu, QStringLiteral("常に手前に表示"));
    QVERIFY(!onTop->isChecked());
    onTop->trigger();
    menu->close();
    QVERIFY(window->Look()->TopMost());
    QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(window->isVisible());
    QCOMPARE(IniGet(name, Keys::TopMost, QString(), IniPath), QStringLiteral("1"));
    if (underWindowManager())
        QTRY_VERIFY_WITH_TIMEOUT(netWmState(window).contains(QLatin1String("_NET_WM_STATE_ABOVE")), kWait);
    QCOMPARE(window->frameGeometry().topLeft(), where);  // it stays where it is
    // Its title bar is still a caption alone (Qt writes its own hints with the flags).
    QCOMPARE(motifHints(window), QStringLiteral("0x3, 0x4, 0xa, 0x0, 0x0"));

    menu = pageMenu(window);
    QVERIFY(menu);
    QVERIFY(actionNamed(menu, QStringLiteral("常に手前に表示"))->isChecked());
    actionNamed(menu, QStringLiteral("常に手前に表示"))->trigger();
    menu->close();
    QVERIFY(!window->Look()->TopMost());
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
    QCOMPARE(window->Look()->Zoom(), percent);
    QCOMPARE(window->Look()->TopMost(), onTop);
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
    // A failed load says when the window tries again.

    QTest::newRow("loaded") << "SERVER/page" << QString() << QString()
                            << "^最後の読み込み: \\d\\d:\\d\\d 読み込みました$";
    QTest::newRow("refused port")
        << "REFUSED/page" << QString() << QString()
        << "ページを読み込めませんでした（接続できません）、\\d\\d:\\d\\d:\\d\\d にもう一度読み込みます$";
    // A 4xx answer is a page like any other; a 5xx one fails.
    QTest::newRow("HTTP 404") << "SERVER/missing" << QString() << QString()
                              << "^最後の読み込み: \\d\\d:\\d\\d 読み込みました$";
    QTest::newRow("HTTP 503") << "SERVER/busy" << QString() << QString()
                              << "ページを読み込めませんでした（サーバーのエラーです、HTTP "
                                 "503）、\\d\\d:\\d\\d:\\d\\d にもう一度読み込みます$";
    QTest::newRow("analysis page refused") << "SERVER/page?!H"
                                           << "REFUSED/ana"
                                           << "id["
                                           << " 解析URLのページを取得できませんでした（接続できません）、\\d"
                                              "\\d:\\d\\d:\\d\\d にもう一度読み込みます$";
    QTest::newRow("analysis page 404")
        << "SERVER/page?!H"
        << "SERVER/missing"
        << "id["
        << " 解析URLのページを取得できませんでした（HTTP 404）、\\d\\d:\\d\\d:\\d\\d にもう一度読み込みます$";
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
    m_server.setRoute(QStringLiteral("/busy"), 503, "<html><body>busy</body></html>");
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
