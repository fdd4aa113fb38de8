// glimmet-test: wm
// How a web window sits on the desktop. The keys it keeps in its entry
// (TOPMOST, ZOOM, NOTIFY, OPACITY, CLICKTHROUGH), as an open window reads them:
// by the entry table's rules, the same as the list and the registry read them,
// whatever way the text was written by hand. Each row stores one key and opens
// the window; the window's state, its flags, its opacity and its menu say what
// it took the key for, and opening leaves the text as it stood. And under a
// window manager, the frame of a window that lets clicks through lets them
// through too, from the moment the manager has framed it, and again after the
// window was hidden and shown.

#include "base/globals.h"
#include "notifyservice.h"
#include "pages/frmwind.h"
#include "pages/pagewatch.h"
#include "pages/windowlook.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "testserver.h"
#include "webwindowkit.h"

#include <QAction>
#include <QApplication>
#include <QProcess>
#include <QWebEngineView>
#include <QWindow>
#include <QtTest>

using namespace WebWindowKit;

namespace {

/// A plain window below the web window that counts the clicks it gets.
class Below : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

}  // namespace

class tst_frmWindLook : public QObject, protected WebWindowKit::Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startFixture(); }
    void init()
    {
        initFixture();
        m_server.setRoute(QStringLiteral("/page"), 200, "<html><body><p>page</p></body></html>");
    }
    void cleanup() { cleanupFixture(); }

    void ownKeysReadByTheEntryTable_data();
    void ownKeysReadByTheEntryTable();
    void frameLetsClicksThrough_data();
    void frameLetsClicksThrough();
};

void tst_frmWindLook::ownKeysReadByTheEntryTable_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("topMost");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<int>("opacity");
    QTest::addColumn<bool>("clickThrough");

    const QString topMost = Keys::TopMost, zoom = Keys::Zoom, notify = Keys::Notify;
    const QString opacity = Keys::Opacity, through = Keys::ClickThrough;
    // key, stored, then the window's state: on top, zoom, notify, opacity, click-through.
    QTest::newRow("TOPMOST 1") << topMost << "1" << true << 100 << false << 100 << false;
    QTest::newRow("TOPMOST 01 is on") << topMost << "01" << true << 100 << false << 100 << false;
    QTest::newRow("TOPMOST +1 is on") << topMost << "+1" << true << 100 << false << 100 << false;
    QTest::newRow("TOPMOST 2 is off") << topMost << "2" << false << 100 << false << 100 << false;
    QTest::newRow("TOPMOST yes is off") << topMost << "yes" << false << 100 << false << 100 << false;
    QTest::newRow("ZOOM +150") << zoom << "+150" << false << 150 << false << 100 << false;
    QTest::newRow("ZOOM 501 is out of bounds") << zoom << "501" << false << 100 << false << 100 << false;
    QTest::newRow("NOTIFY +1 is on") << notify << "+1" << false << 100 << true << 100 << false;
    QTest::newRow("NOTIFY 01 is on") << notify << "01" << false << 100 << true << 100 << false;
    QTest::newRow("NOTIFY 0 is off") << notify << "0" << false << 100 << false << 100 << false;
    QTest::newRow("OPACITY 50, offered") << opacity << "50" << false << 100 << false << 50 << false;
    QTest::newRow("OPACITY 60 is 60 percent") << opacity << "60" << false << 100 << false << 60 << false;
    QTest::newRow("OPACITY 075 is 75 percent") << opacity << "075" << false << 100 << false << 75 << false;
    QTest::newRow("OPACITY 24 is below the bounds")
        << opacity << "24" << false << 100 << false << 100 << false;
    QTest::newRow("OPACITY 101 is above the bounds")
        << opacity << "101" << false << 100 << false << 100 << false;
    QTest::newRow("CLICKTHROUGH 01 lets clicks through")
        << through << "01" << false << 100 << false << 100 << true;
    QTest::newRow("CLICKTHROUGH on is off") << through << "on" << false << 100 << false << 100 << false;
}

void tst_frmWindLook::ownKeysReadByTheEntryTable()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(bool, topMost);
    QFETCH(int, zoom);
    QFETCH(bool, notify);
    QFETCH(int, opacity);
    QFETCH(bool, clickThrough);

    const QString name = QStringLiteral("Hand");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/page"))}, {key, stored}});
    frmWind *window = open(name);
    QTRY_VERIFY_WITH_TIMEOUT(window->Status().page == LoadStatus::Page::Loaded, kWait);
    QVERIFY(QTest::qWaitForWindowExposed(window, kWait));

    WindowLook *look = window->Look();
    QCOMPARE(look->TopMost(), topMost);
    QCOMPARE(look->TopMostAction()->isChecked(), topMost);
    QCOMPARE(window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), topMost);

    QCOMPARE(look->Zoom(), zoom);
    QCOMPARE(qRound(window->WebBrowser1->zoomFactor() * 100), zoom);

    PageWatch *watch = window->Watch();
    QCOMPARE(watch->NotifyOn(), notify);
    QCOMPARE(watch->NotifyAction()->isChecked(), notify);

    QCOMPARE(look->Opacity(), opacity);
    QCOMPARE(qRound(window->windowHandle()->opacity() * 100), opacity);
    // The menu checks the offered value the window has, and none for another.
    for (const int offered : {100, 90, 75, 50, 25})
        QVERIFY2(look->OpacityAction(offered)->isChecked() == (offered == opacity),
                 qPrintable(QString::number(offered)));

    QCOMPARE(look->ClickThrough(), clickThrough);
    QCOMPARE(look->ClickThroughAction()->isChecked(), clickThrough);
    QCOMPARE(window->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput), clickThrough);

    // Opening reads; it does not write the key back in another form.
    QCOMPARE(IniGet(name, key, QStringLiteral("<absent>"), IniPath), stored);
}

void tst_frmWindLook::frameLetsClicksThrough_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("shownAgain");
    QTest::newRow("stored in the entry") << true << false;
    QTest::newRow("switched on from the menu") << false << false;
    QTest::newRow("stored, the window hidden and shown again") << true << true;
}

void tst_frmWindLook::frameLetsClicksThrough()
{
    if (!underWindowManager())
        QSKIP("a frame needs a window manager");
    QFETCH(bool, stored);
    QFETCH(bool, shownAgain);

    Below below;
    below.setWindowTitle(QStringLiteral("below"));
    // Most of the screen: wherever the window manager puts the web window, it is over this one.
    below.setGeometry(0, 30, 1270, 960);
    below.show();
    QVERIFY(QTest::qWaitForWindowExposed(&below, kWait));

    const QString name = QStringLiteral("Frame");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/page"))},
                      {Keys::Width, QStringLiteral("200")},
                      {Keys::Height, QStringLiteral("150")},
                      {Keys::TopMost, QStringLiteral("1")},
                      {Keys::ClickThrough, stored ? QStringLiteral("1") : QString()}});
    frmWind *window = open(name);
    window->move(200, 200);
    QTRY_VERIFY_WITH_TIMEOUT(window->Status().page == LoadStatus::Page::Loaded, kWait);
    waitMapped(window);
    if (!stored)
        window->Look()->ClickThroughAction()->trigger();
    if (shownAgain) {
        window->hide();
        QTRY_VERIFY_WITH_TIMEOUT(!window->windowHandle()->isExposed(), kWait);
        window->show();
        waitMapped(window);
    }
    QVERIFY(window->Look()->ClickThrough());

    // The middle of the caption: the window manager's frame, not the window.
    const QRect frame = window->frameGeometry();
    const QPoint caption(frame.center().x(), frame.top() + window->windowHandle()->frameMargins().top() / 2);
    QVERIFY(below.geometry().contains(caption));
    QVERIFY(!window->geometry().contains(caption));
    QTRY_VERIFY_WITH_TIMEOUT((QProcess::execute(QStringLiteral("xdotool"),
                                                {QStringLiteral("mousemove"), QString::number(caption.x()),
                                                 QString::number(caption.y()), QStringLiteral("click"),
                                                 QStringLiteral("1")}) == 0 &&
                              below.presses > 0),
                             kWait);
}

int main(int argc, char *argv[])
{
    // A session bus of the test's own, with no notification service on it: a
    // window that tells of changes connects to it.
    PrivateBus bus;
    if (!bus.start())
        return 1;
    QApplication app(argc, argv);
    tst_frmWindLook test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_frmwind_look.moc"
