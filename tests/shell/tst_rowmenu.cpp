// glimmet-test: wm
// The list's row of an open entry: its right-click menu offers the entries of
// the entry's window and acts on that window (reload, opacity, click-through,
// stays on top, notify, close), and the row is marked while the window's
// watched text has changed, until the window is next brought to the front.

#include "base/iniput.h"
#include "mainwindowkit.h"
#include "notifyservice.h"
#include "pages/frmwind.h"
#include "pages/pages.h"
#include "pages/pagewatch.h"
#include "pages/webprofile.h"
#include "pages/windowlook.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "shell/frmmain.h"
#include "shell/module1.h"
#include "testserver.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// Milliseconds. An upper limit, not a delay: each wait ends as soon as its condition holds.
constexpr int kWait = 30000;
const QString kOpen = QStringLiteral("\u25CB");

// Searches depth first in menu order, testing an action's own text before its submenu, so a
// submenu's title wins over its contents. Only the start of the text has to match: "50%" finds
// "50%" but passes over "150%". Returns nullptr when nothing matches.
QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text().startsWith(text))
            return action;
        if (action->menu()) {
            if (QAction *inner = actionNamed(action->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

}  // namespace

class tst_RowMenu : public QObject, private MainWindowKit::Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void rowMenuActsOnItsWindow();
    void changedRowMarkedUntilWindowIsBroughtBack();

private:
    frmWind *openRow(const QString &name);

    TestServer m_server;
};

void tst_RowMenu::initTestCase()
{
    QVERIFY(m_server.start());
}

void tst_RowMenu::init()
{
    initFixture();
    QVERIFY(m_server.clear(true));
    m_server.setRoute(QStringLiteral("/page"), 200, "<html><body><p>first</p></body></html>");
}

void tst_RowMenu::cleanup()
{
    cleanupFixture();
}

void tst_RowMenu::cleanupTestCase()
{
    cleanupFixtureCase();
}

frmWind *tst_RowMenu::openRow(const QString &name)
{
    m_form = loadForm();
    if (!QTest::qWaitForWindowExposed(m_form.get(), kWait) || !m_form->FindRow(name))
        return nullptr;
    MainWindowKit::selectRow(*m_form, name);
    m_form->Command3_Click();
    frmWind *window = Pages.Item(EntryName(name));
    QElapsedTimer waited;
    waited.start();
    while (window && window->Status().page != LoadStatus::Page::Loaded && waited.elapsed() < kWait)
        QTest::qWait(20);
    return window && window->Status().page == LoadStatus::Page::Loaded ? window : nullptr;
}

void tst_RowMenu::rowMenuActsOnItsWindow()
{
    QVERIFY(
        IniPut(QStringLiteral("Board"), QString(Keys::Url), m_server.url(QStringLiteral("/page")), IniPath));
    QVERIFY(
        IniPut(QStringLiteral("Idle"), QString(Keys::Url), m_server.url(QStringLiteral("/page")), IniPath));
    QPointer<frmWind> window = openRow(QStringLiteral("Board"));
    QVERIFY(window);
    QCOMPARE(m_form->RowMark(QStringLiteral("Board")), kOpen);
    // A row without a window has no window's menu.
    QVERIFY(!m_form->RowMenu(QStringLiteral("Idle")));

    // The right button on the row brings up the window's menu there.
    const QRect rowRect = m_form->ListView1->visualItemRect(m_form->FindRow(QStringLiteral("Board")));
    const QPoint at = m_form->ListView1->viewport()->mapToGlobal(rowRect.center());
    QTRY_VERIFY_WITH_TIMEOUT(
        (QProcess::execute(QStringLiteral("xdotool"),
                           {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                            QStringLiteral("click"), QStringLiteral("3")}),
         qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr),
        kWait);
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(actionNamed(popup, QStringLiteral("クリックを透過")));
    popup->close();

    std::unique_ptr<QMenu> menu(m_form->RowMenu(QStringLiteral("Board")));
    QVERIFY(menu);
    for (const char *entry :
         {"今すぐ再読み込み", "拡大", "縮小", "100%", "常に手前に表示", "この部分だけ表示",
          "ページ全体を表示", "変化を知らせる", "25%", "クリックを透過", "閉じる"})
        QVERIFY2(actionNamed(menu.get(), QString::fromUtf8(entry)), entry);

    // Each acts on the row's window, and the window keeps it in its entry.
    const int requests = m_server.requests(QStringLiteral("/page")).size();
    actionNamed(menu.get(), QStringLiteral("今すぐ再読み込み"))->trigger();
    QVERIFY(m_server.waitForRequests(QStringLiteral("/page"), requests + 1, kWait));
    actionNamed(menu.get(), QStringLiteral("50%"))->trigger();
    QCOMPARE(window->windowHandle()->opacity(), 0.5);
    QCOMPARE(IniGet(QStringLiteral("Board"), Keys::Opacity, QString(), IniPath), QStringLiteral("50"));
    actionNamed(menu.get(), QStringLiteral("クリックを透過"))->trigger();
    QVERIFY(window->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    QCOMPARE(IniGet(QStringLiteral("Board"), Keys::ClickThrough, QString(), IniPath), QStringLiteral("1"));
    actionNamed(menu.get(), QStringLiteral("常に手前に表示"))->trigger();
    QVERIFY(window->Look()->TopMost());
    actionNamed(menu.get(), QStringLiteral("変化を知らせる"))->trigger();
    QVERIFY(window->Watch()->NotifyOn());
    actionNamed(menu.get(), QStringLiteral("拡大"))->trigger();
    QCOMPARE(window->Look()->Zoom(), 110);

    // 閉じる closes the window as Close on the row does.
    actionNamed(menu.get(), QStringLiteral("閉じる"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!window, kWait);
    QCOMPARE(m_form->RowMark(QStringLiteral("Board")), QString());
    QVERIFY(!Pages.Contains(EntryName(QStringLiteral("Board"))));
    QVERIFY(!m_form->RowMenu(QStringLiteral("Board")));
}

void tst_RowMenu::changedRowMarkedUntilWindowIsBroughtBack()
{
    QVERIFY(
        IniPut(QStringLiteral("News"), QString(Keys::Url), m_server.url(QStringLiteral("/page")), IniPath));
    QVERIFY(IniPut(QStringLiteral("News"), QString(Keys::Notify), QStringLiteral("1"), IniPath));
    frmWind *window = openRow(QStringLiteral("News"));
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(!window->Watch()->WatchedText().isEmpty(), kWait);
    m_form->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(m_form->isActiveWindow(), kWait);
    QVERIFY(!m_form->RowChanged(QStringLiteral("News")));

    m_server.setRoute(QStringLiteral("/page"), 200, "<html><body><p>second</p></body></html>");
    std::unique_ptr<QMenu> menu(m_form->RowMenu(QStringLiteral("News")));
    actionNamed(menu.get(), QStringLiteral("今すぐ再読み込み"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(m_form->RowChanged(QStringLiteral("News")), kWait);
    QVERIFY(m_form->FindRow(QStringLiteral("News"))->font(1).bold());
    // It stays marked while the window is not brought back, also through the
    // window's next load of the same text ...
    QSignalSpy compared(window->Watch(), &PageWatch::compared);
    actionNamed(menu.get(), QStringLiteral("今すぐ再読み込み"))->trigger();
    QVERIFY(compared.wait(kWait));
    QCOMPARE(compared.first().first().toBool(), false);
    QVERIFY(m_form->RowChanged(QStringLiteral("News")));
    QVERIFY(m_form->FindRow(QStringLiteral("News"))->font(1).bold());
    // ... and a double-click on the row brings it back, which ends the mark.
    m_form->ListView1_DblClick();
    QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->RowChanged(QStringLiteral("News")), kWait);
    QVERIFY(!m_form->FindRow(QStringLiteral("News"))->font(1).bold());
}

int main(int argc, char *argv[])
{
    // A session bus of the test's own, with no notification service on it.
    PrivateBus bus;
    // Started before QApplication, so that the application finds this bus from the outset. Being
    // declared first, it also outlives the application.
    if (!bus.start())
        return 1;
    QApplication app(argc, argv);
    tst_RowMenu test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rowmenu.moc"
