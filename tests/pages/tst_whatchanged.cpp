// What a watched web window keeps and tells of its page's changes, with real
// parts (a local server, a notification service on a private session bus):
// the changes listed in 変更履歴 with their differences, also after the window
// was closed and opened again; a condition that tells only when the number
// falls below a value, naming both values; what moved marked in the page until
// the window is brought to the front; and the mobile user agent sent by the
// window and its analysis fetch while the address and the window's size stay.

#include "base/globals.h"
#include "base/historywindow.h"
#include "base/toolkit.h"
#include "notifyservice.h"
#include "pages/core/pagestyle.h"
#include "pages/frmwind.h"
#include "pages/pagestyler.h"
#include "pages/pagewatch.h"
#include "settings/core/keys.h"
#include "testserver.h"
#include "webwindowkit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

using namespace WebWindowKit;

namespace {

// Builds a page of three text lines, "Shop", the given price and 送料無料, of which only the middle
// one varies, so a test can write out the expected difference in full. The price goes in as it is,
// without escaping. Its paragraph's id is what the selector `#price` and the page scripts below
// look up.
QByteArray pricePage(const char *price)
{
    return QByteArray("<html><body style='margin:0'><h1>Shop</h1><p id=price>") + price +
           "</p><p>送料無料</p></body></html>";
}

}  // namespace

class tst_WhatChanged : public QObject, protected Fixture
{
    Q_OBJECT

public:
    // The bus address is known only once main has started the bus, so it is handed in here.
    explicit tst_WhatChanged(QString busAddress) : m_busAddress(std::move(busAddress)) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void changesListedWithTheirDifferences();
    void conditionTellsOnlyBelowTheValue();
    void changedTextMarkedUntilBroughtToTheFront();
    void mobileUserAgentKeepsAddressAndSize();

private:
    void reloadAndCompare(frmWind *window);
    void activateOther();

    QString m_busAddress;
    // Made once for the run, but registered on the bus and emptied anew for each test.
    std::unique_ptr<NotifyService> m_service;
    // A second top-level window that takes activation from the watched one. It is a member so that
    // it stays open after the helper that makes it returns.
    std::unique_ptr<QWidget> m_other;
};

void tst_WhatChanged::initTestCase()
{
    startFixture();
    m_service = std::make_unique<NotifyService>(m_busAddress);
}

void tst_WhatChanged::init()
{
    initFixture();
    // A failure here keeps the test function from running, so no test waits for notifications that
    // nobody would receive.
    QVERIFY(m_service->registerService());
    m_service->clear();
    // Every change may be told at once.
    PageWatch::SetNotifyIntervalMs(0);
}

void tst_WhatChanged::cleanup()
{
    // QtTest also calls this after a test that failed halfway, so the second window, the interval
    // and the registration are undone here and not at the end of each test. The interval is set on
    // the class, not on one window, and would otherwise carry over.
    m_other.reset();
    cleanupFixture();
    PageWatch::SetNotifyIntervalMs(kNotifyIntervalMs);
    m_service->unregisterService();
}

// Loads the page again and returns once the new text has been compared with the previous one. The
// spy has to exist before the reload starts, and no other comparison may be under way, as its
// signal would end the wait early. A timeout fails the test but returns only from this helper.
void tst_WhatChanged::reloadAndCompare(frmWind *window)
{
    QSignalSpy compared(window->Watch(), &PageWatch::compared);
    window->ReloadNow();
    QVERIFY(compared.wait(kWait));
}

void tst_WhatChanged::activateOther()
{
    m_other = std::make_unique<QWidget>();
    m_other->setGeometry(700, 500, 200, 100);
    m_other->show();
    m_other->activateWindow();
    // Activation is granted by the window system some time after the request, so it is polled for.
    QTRY_VERIFY_WITH_TIMEOUT(m_other->isActiveWindow(), kWait);
}

void tst_WhatChanged::changesListedWithTheirDifferences()
{
    m_server.setRoute(QStringLiteral("/shop"), 200, pricePage("11,500 円"));
    writeEntry(QStringLiteral("Shop"), {{QStringLiteral("URL"), m_server.url(QStringLiteral("/shop"))},
                                        {QStringLiteral("WIDTH"), QStringLiteral("300")},
                                        {QStringLiteral("HEIGHT"), QStringLiteral("200")},
                                        {QStringLiteral("NOTIFY"), QStringLiteral("1")}});
    frmWind *window = open(QStringLiteral("Shop"));
    // The first load's comparison has to be over before the route changes, or 11,500 円 would not
    // be the text the later ones are measured against.
    QSignalSpy first(window->Watch(), &PageWatch::compared);
    QVERIFY(first.wait(kWait));
    const char *prices[] = {"10,980 円", "9,800 円", "9,800 円 (在庫わずか)"};
    for (const char *price : prices) {
        m_server.setRoute(QStringLiteral("/shop"), 200, pricePage(price));
        // Waiting for each comparison keeps the loads apart, so each price gets a row of its own.
        reloadAndCompare(window);
    }
    // Closed and opened again: the history is the entry's, kept on disk.
    unload(window);
    // The old pointer is not used after the unload. The server still gives the last price, so this
    // load finds the text kept on disk unchanged and must add no fifth row.
    window = open(QStringLiteral("Shop"));
    QSignalSpy again(window->Watch(), &PageWatch::compared);
    QVERIFY(again.wait(kWait));

    // Ctrl+H in the window, as the menu shows.
    QCOMPARE(window->Watch()->HistoryAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    Toolkit::BringToFront(window);
    // A window's shortcut fires only while that window is active.
    QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), kWait);
    // A web view passes keyboard input to its focus proxy, so the key is sent there when there is
    // one.
    QTest::keyClick(window->WebBrowser1->focusProxy() ? window->WebBrowser1->focusProxy() : window, Qt::Key_H,
                    Qt::ControlModifier);
    // Looked up without waiting: the history window has to exist, as a child of the web window, by
    // the time the key click returns.
    HistoryWindow *history = window->findChild<HistoryWindow *>();
    QVERIFY(history);
    QTRY_VERIFY_WITH_TIMEOUT(history->isVisible(), kWait);
    QCOMPARE(history->List1->count(), 4);
    // Newest first. The bottom row is the first text, which has nothing before it, so none of its
    // lines carries a minus or a plus.
    const QStringList expected = {
        QStringLiteral("  Shop\n- 9,800 円\n+ 9,800 円 (在庫わずか)\n  送料無料"),
        QStringLiteral("  Shop\n- 10,980 円\n+ 9,800 円\n  送料無料"),
        QStringLiteral("  Shop\n- 11,500 円\n+ 10,980 円\n  送料無料"),
        QStringLiteral("  Shop\n  11,500 円\n  送料無料"),
    };
    for (int row = 0; row < expected.size(); ++row) {
        // The difference shown is that of the selected row, so the row is selected before the text
        // is read.
        history->List1->setCurrentRow(row);
        QCOMPARE(history->DifferenceText(), expected.at(row));
    }
}

void tst_WhatChanged::conditionTellsOnlyBelowTheValue()
{
    m_server.setRoute(QStringLiteral("/shop"), 200, pricePage("11,500 円"));
    writeEntry(QStringLiteral("Shop"), {{QStringLiteral("URL"), m_server.url(QStringLiteral("/shop"))},
                                        {QStringLiteral("NOTIFY"), QStringLiteral("1")},
                                        {QStringLiteral("SELECTOR"), QStringLiteral("#price")},
                                        {QStringLiteral("ALERTWHEN"), QStringLiteral("below:10,000")}});
    frmWind *window = open(QStringLiteral("Shop"));
    QSignalSpy first(window->Watch(), &PageWatch::compared);
    QVERIFY(first.wait(kWait));
    QCOMPARE(int(window->Watch()->Condition().kind), int(AlertCondition::Kind::Below));
    // The menu shows the condition.
    QVERIFY(window->Watch()->ConditionActions().at(4)->isChecked());
    activateOther();

    m_server.setRoute(QStringLiteral("/shop"), 200, pricePage("10,980 円"));
    reloadAndCompare(window);
    // 11,500 to 10,980 is a change, but still not below 10,000, so it must pass unmarked.
    QVERIFY(!window->Watch()->Attention());
    m_server.setRoute(QStringLiteral("/shop"), 200, pricePage("9,800 円"));
    reloadAndCompare(window);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->calls().size(), 1, kWait);
    // Every earlier notification has arrived by the answer of a later call.
    QVERIFY(m_service->roundTrip());
    QCOMPARE(m_service->calls().size(), 1);
    // The value before is the last one loaded, 10,980, not the 11,500 of the start: a change that
    // is not told still becomes the previous text.
    QCOMPARE(m_service->calls().first().body, QStringLiteral("10,980 円 → 9,800 円"));
    QVERIFY(window->Watch()->Attention());

    // No number on the page: the condition cannot be read, which is said once.
    QSignalSpy unreadable(window->Watch(), &PageWatch::conditionUnreadableChanged);
    m_server.setRoute(QStringLiteral("/shop"), 200, pricePage("売り切れ"));
    reloadAndCompare(window);
    QCOMPARE(unreadable.count(), 1);
    QVERIFY(window->Watch()->ConditionUnreadable());
    QVERIFY(window->Status().conditionUnreadable);
    QVERIFY(m_service->roundTrip());
    // Still the one call from before: a text without a number sends no notification.
    QCOMPARE(m_service->calls().size(), 1);
}

void tst_WhatChanged::changedTextMarkedUntilBroughtToTheFront()
{
    m_server.setRoute(QStringLiteral("/shop"), 200, pricePage("11,500 円"));
    writeEntry(QStringLiteral("Shop"), {{QStringLiteral("URL"), m_server.url(QStringLiteral("/shop"))},
                                        {QStringLiteral("NOTIFY"), QStringLiteral("1")}});
    frmWind *window = open(QStringLiteral("Shop"));
    QSignalSpy first(window->Watch(), &PageWatch::compared);
    QVERIFY(first.wait(kWait));
    activateOther();
    m_server.setRoute(QStringLiteral("/shop"), 200, pricePage("10,980 円"));
    reloadAndCompare(window);
    // Gives the text of the first marked element, or an empty string when there is none, so the
    // same script checks both that the mark appears and that it goes.
    const QString mark =
        QStringLiteral("(function(){var m=document.querySelector('mark[data-glimmet-changed]');return "
                       "m?m.textContent:'';})()");
    QTRY_COMPARE_WITH_TIMEOUT(pageValue(window, mark).toString(), QStringLiteral("10,980 円"), kWait);
    // Marking may wrap the price but must not alter the paragraph's text.
    QCOMPARE(pageValue(window, QStringLiteral("document.getElementById('price').textContent")).toString(),
             QStringLiteral("10,980 円"));

    Toolkit::BringToFront(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(pageValue(window, mark).toString(), QString(), kWait);
}

void tst_WhatChanged::mobileUserAgentKeepsAddressAndSize()
{
    // The analysis settings cut out what lies between "id=[" and "]", here "a1". With a window of
    // 320 by 240, the entry's address /map?w=!X&h=!Y&id=!H is then requested as
    // /map?w=320&h=240&id=a1.
    m_server.setRoute(QStringLiteral("/today"), 200, "id=[a1]");
    m_server.setRoute(QStringLiteral("/map"), 200, "<p>map</p>");
    writeEntry(QStringLiteral("Map"),
               {{QStringLiteral("URL"), m_server.url(QStringLiteral("/map?w=!X&h=!Y&id=!H"))},
                {QStringLiteral("WIDTH"), QStringLiteral("320")},
                {QStringLiteral("HEIGHT"), QStringLiteral("240")},
                {QStringLiteral("ANAURL"), m_server.url(QStringLiteral("/today"))},
                {QStringLiteral("ANASS"), QStringLiteral("id=[")},
                {QStringLiteral("ANAES"), QStringLiteral("]")}});
    frmWind *window = open(QStringLiteral("Map"));
    QVERIFY(m_server.waitForRequests(QStringLiteral("/map"), 1, kWait));
    // The size is read only once the window is on screen, so that it can serve as the reference
    // after the switch.
    waitMapped(window);
    const QSize size = window->size();
    const QByteArray desktop = m_server.requests(QStringLiteral("/map")).last().header("User-Agent");
    QVERIFY(!desktop.contains("Mobile"));

    // Triggering the action has to store the choice before it returns, as the settings file is
    // read on the next line, and to load the page a second time.
    window->Display()->AgentActions().at(1)->trigger();
    QCOMPARE(IniGet(QStringLiteral("Map"), Keys::Agent, QString(), IniPath), QStringLiteral("mobile"));
    QVERIFY(m_server.waitForRequests(QStringLiteral("/map"), 2, kWait));
    const TestServer::Request page = m_server.requests(QStringLiteral("/map")).last();
    QVERIFY2(page.header("User-Agent").contains("Mobile"), page.header("User-Agent"));
    // The same numbers as before the switch: only the header differs, not the size put into the
    // address.
    QCOMPARE(page.path, QByteArray("/map?w=320&h=240&id=a1"));
    QCOMPARE(window->size(), size);
    // The analysis fetch of the entry sends the same.
    const TestServer::Request cut = m_server.requests(QStringLiteral("/today")).last();
    QVERIFY2(cut.header("User-Agent").contains("Mobile"), cut.header("User-Agent"));
    // The page's own scripts read it too, once the new document is there.
    QTRY_VERIFY_WITH_TIMEOUT(pageValue(window, QStringLiteral("navigator.userAgent"))
                                 .toString()
                                 .contains(QStringLiteral("Mobile")),
                             kWait);
}

// Written by hand because the test object takes an argument. The bus is declared first, so it is
// destroyed last, after the application and the test that use it. Without a bus the program ends
// with 1 before any test runs.
int main(int argc, char *argv[])
{
    PrivateBus bus;
    if (!bus.start())
        return 1;
    QApplication app(argc, argv);
    tst_WhatChanged test(bus.address());
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_whatchanged.moc"
