// glimmet-test: wm
// The tray icon on a private session bus with a StatusNotifierWatcher of the
// test's own (the desktop's tray, as a panel runs it): the icon registers
// there as a StatusNotifierItem; its activation (a click) hides every web
// window at once and shows them again where they were; its menu, read and
// clicked over com.canonical.dbusmenu as a panel does, lists the entries with
// their marks and opens and closes each, and holds the desktop notifications
// back. The program-wide switch TRAY turns it off.

#include "base/globals.h"
#include "base/pagehost.h"
#include "base/toolkit.h"
#include "filekit.h"
#include "mainwindowkit.h"
#include "notifyservice.h"
#include "pages/frmwind.h"
#include "pages/pages.h"
#include "pages/pagewatch.h"
#include "pages/webprofile.h"
#include "settings/core/ini.h"
#include "shell/frmmain.h"
#include "shell/module1.h"
#include "shell/pageloader.h"
#include "shell/trayicon.h"
#include "testserver.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

constexpr int kWait = 30000;
const QString kWatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kClient = QStringLiteral("panel");
const QString kItem = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenu = QStringLiteral("com.canonical.dbusmenu");
const QString kOpen = QStringLiteral("\u25CB");

// One entry of a dbusmenu layout.
struct MenuItem
{
    int id = 0;
    QVariantMap properties;
    QList<MenuItem> children;

    /// The label as a panel shows it: dbusmenu marks the access key with "_"
    /// and writes a "_" of the text as "__".
    QString label() const
    {
        const QString marked = properties.value(QStringLiteral("label")).toString();
        QString shown;
        for (qsizetype i = 0; i < marked.size(); ++i) {
            if (marked.at(i) == u'_' && i + 1 < marked.size())
                ++i;
            shown.append(marked.at(i));
        }
        return shown;
    }
    bool enabled() const { return properties.value(QStringLiteral("enabled"), true).toBool(); }
};

void readItem(const QDBusArgument &argument, MenuItem &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        MenuItem inner;
        readItem(child.variant().value<QDBusArgument>(), inner);
        item.children.append(inner);
    }
    argument.endArray();
    argument.endStructure();
}

}  // namespace

// The panel's side: org.kde.StatusNotifierWatcher with a host registered. It
// lives on a thread of its own, so that it answers the program's blocking
// questions while the test's thread is the program's.
class Watcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    QStringList items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    /// The service of the last item registered, and who registered it.
    std::pair<QString, QString> last() const
    {
        QMutexLocker lock(&m_mutex);
        return m_last;
    }

public Q_SLOTS:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        QMutexLocker lock(&m_mutex);
        // An item names its well-known service, or its path on the caller's connection.
        const QString name = service.startsWith(u'/') ? message.service() : service;
        m_items.append(name);
        m_last = {name, message.service()};
    }
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString &) {}

private:
    mutable QMutex m_mutex;
    QStringList m_items;
    std::pair<QString, QString> m_last;
};

class tst_Tray : public QObject, private MainWindowKit::Fixture
{
    Q_OBJECT

public:
    explicit tst_Tray(const QString &busAddress) : m_busAddress(busAddress) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void trayRegistersAsAnItem();
    void activationHidesAndShowsEveryWebWindow();
    void menuOpensAndClosesEntries();
    void menuPausesNotifications();
    void traySwitch_data();
    void traySwitch();

private:
    /// The main window with its tray icon, registered with the watcher.
    void start();
    QDBusMessage ask(const QString &path, const QString &interface, const QString &method,
                     const QVariantList &arguments = {});
    MenuItem layout();
    std::optional<MenuItem> item(const QString &labelStart);
    void click(const QString &labelStart);
    frmWind *openEntry(const QString &name);

    QString m_busAddress;
    QThread m_watcherThread;
    Watcher *m_watcher = nullptr;
    TestServer m_server;
    std::unique_ptr<NotifyService> m_notifications;
    TrayIcon *m_tray = nullptr;
    QString m_itemService;
};

void tst_Tray::initTestCase()
{
    QVERIFY(m_server.start());
    m_notifications = std::make_unique<NotifyService>(m_busAddress);
    QVERIFY(m_notifications->registerService());
    // The watcher must be there before the first tray icon: the toolkit looks
    // for it once per process.
    m_watcher = new Watcher;
    m_watcher->moveToThread(&m_watcherThread);
    m_watcherThread.start();
    bool registered = false;
    QMetaObject::invokeMethod(
        m_watcher,
        [this, &registered] {
            QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("watcher"));
            registered = bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_watcher,
                                            QDBusConnection::ExportScriptableContents |
                                                QDBusConnection::ExportAllProperties) &&
                         bus.registerService(kWatcherName);
        },
        Qt::BlockingQueuedConnection);
    QVERIFY(registered);
    QVERIFY(QDBusConnection::connectToBus(m_busAddress, kClient).isConnected());
    PageWatch::SetNotifyIntervalMs(0);
}

void tst_Tray::init()
{
    initFixture();
    QVERIFY(m_server.clear(true));
    m_server.setRoute(QStringLiteral("/page"), 200, "<html><body><p>first</p></body></html>");
    m_notifications->clear();
}

void tst_Tray::cleanup()
{
    m_tray = nullptr;
    cleanupFixture();
    if (PageHost *pages = LoadedWebPages())
        pages->PauseNotifications(0);
}

void tst_Tray::cleanupTestCase()
{
    cleanupFixtureCase();
    QDBusConnection::disconnectFromBus(kClient);
    // The watcher goes in its own thread, as it came.
    QMetaObject::invokeMethod(
        m_watcher,
        [this] {
            QDBusConnection(QStringLiteral("watcher"))
                .unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
            delete m_watcher;
            m_watcher = nullptr;
        },
        Qt::BlockingQueuedConnection);
    QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    m_watcherThread.quit();
    m_watcherThread.wait();
    m_notifications.reset();
}

void tst_Tray::start()
{
    const QString before = m_watcher->last().first;
    m_form = std::make_unique<frmMain>();
    TitleSet(m_form.get());
    m_form->Form_Load();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), kWait));
    m_tray = new TrayIcon(m_form.get());
    QTRY_VERIFY_WITH_TIMEOUT(!m_watcher->last().first.isEmpty() && m_watcher->last().first != before, kWait);
    m_itemService = m_watcher->last().first;
}

QDBusMessage tst_Tray::ask(const QString &path, const QString &interface, const QString &method,
                           const QVariantList &arguments)
{
    // The item is this process's: the call is answered by its event loop, which runs meanwhile.
    QDBusMessage call = QDBusMessage::createMethodCall(m_itemService, path, interface, method);
    call.setArguments(arguments);
    return CallOnBus(kClient, call, kWait);
}

MenuItem tst_Tray::layout()
{
    const QDBusMessage properties =
        ask(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"), {kItem, QStringLiteral("Menu")});
    const QString menuPath =
        properties.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    MenuItem root;
    const QDBusMessage reply = ask(menuPath, kMenu, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
        readItem(reply.arguments().at(1).value<QDBusArgument>(), root);
    root.properties.insert(QStringLiteral("path"), menuPath);
    return root;
}

std::optional<MenuItem> tst_Tray::item(const QString &labelStart)
{
    for (const MenuItem &entry : layout().children) {
        if (entry.label().startsWith(labelStart))
            return entry;
    }
    return std::nullopt;
}

void tst_Tray::click(const QString &labelStart)
{
    const MenuItem root = layout();
    for (const MenuItem &entry : root.children) {
        if (entry.label().startsWith(labelStart)) {
            const QDBusMessage reply =
                ask(root.properties.value(QStringLiteral("path")).toString(), kMenu, QStringLiteral("Event"),
                    {entry.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no entry ") + labelStart));
}

frmWind *tst_Tray::openEntry(const QString &name)
{
    m_form->ViewEntry(name);
    frmWind *window = Pages.Item(EntryName(name));
    if (!window || !QTest::qWaitForWindowExposed(window, kWait))
        return nullptr;
    QElapsedTimer waited;
    waited.start();
    while (window->Status().page != LoadStatus::Page::Loaded && waited.elapsed() < kWait)
        QTest::qWait(20);
    return window;
}

void tst_Tray::trayRegistersAsAnItem()
{
    writeFile(IniPath, "[News]\r\nURL=about:blank\r\n");
    start();
    QVERIFY(m_watcher->items().contains(m_itemService));
    const QDBusMessage status =
        ask(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"), {kItem, QStringLiteral("Status")});
    QCOMPARE(status.arguments().value(0).value<QDBusVariant>().variant().toString(),
             QStringLiteral("Active"));
    // The menu is there with the entry, the main window and the exit.
    QVERIFY(item(QStringLiteral("\u3000 News")));
    QVERIFY(item(QStringLiteral("メインウィンドウを表示")));
    QVERIFY(item(QStringLiteral("終了")));
}

void tst_Tray::activationHidesAndShowsEveryWebWindow()
{
    const QString url = m_server.url(QStringLiteral("/page"));
    writeFile(IniPath, QStringLiteral("[A]\r\nURL=%1\r\nWIDTH=200\r\nHEIGHT=120\r\n"
                                      "[B]\r\nURL=%1\r\nWIDTH=200\r\nHEIGHT=120\r\n")
                           .arg(url)
                           .toUtf8());
    start();
    QPointer<frmWind> a = openEntry(QStringLiteral("A"));
    QPointer<frmWind> b = openEntry(QStringLiteral("B"));
    QVERIFY(a && b);
    QTRY_VERIFY_WITH_TIMEOUT(a->SizingFrame() == a->windowHandle()->frameMargins() &&
                                 b->SizingFrame() == b->windowHandle()->frameMargins(),
                             kWait);
    // Time for the last move of the placement to reach the window manager
    // (what follows compares places, it does not wait for a change).
    QTest::qWait(300);
    const QRect placeA = a->frameGeometry(), placeB = b->frameGeometry();

    // A click on the icon: every web window goes, the main window stays.
    QCOMPARE(ask(QStringLiteral("/StatusNotifierItem"), kItem, QStringLiteral("Activate"), {0, 0}).type(),
             QDBusMessage::ReplyMessage);
    QTRY_VERIFY_WITH_TIMEOUT(!a->isVisible() && !b->isVisible(), kWait);
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_form->RowMark(QStringLiteral("A")), kOpen);
    QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("Web ウィンドウをすべて表示")), kWait);

    // Again: they are back, where they were.
    ask(QStringLiteral("/StatusNotifierItem"), kItem, QStringLiteral("Activate"), {0, 0});
    QTRY_VERIFY_WITH_TIMEOUT(a->isVisible() && b->isVisible(), kWait);
    QVERIFY(QTest::qWaitForWindowExposed(a, kWait));
    QTRY_COMPARE_WITH_TIMEOUT(a->frameGeometry(), placeA, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(b->frameGeometry(), placeB, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("Web ウィンドウをすべて隠す")), kWait);

    // Hidden, a window closed from the list saves the place it had.
    ask(QStringLiteral("/StatusNotifierItem"), kItem, QStringLiteral("Activate"), {0, 0});
    QTRY_VERIFY_WITH_TIMEOUT(!a->isVisible(), kWait);
    m_form->CloseEntry(QStringLiteral("A"));
    QTRY_VERIFY_WITH_TIMEOUT(a.isNull(), kWait);
    const QPoint origin = QGuiApplication::primaryScreen()->availableGeometry().topLeft();
    QCOMPARE(IniGet(QStringLiteral("A"), QStringLiteral("NPL"), QString(), IniPath),
             QString::number(placeA.left() - origin.x()));
    QCOMPARE(IniGet(QStringLiteral("A"), QStringLiteral("NPT"), QString(), IniPath),
             QString::number(placeA.top() - origin.y()));
}

void tst_Tray::menuOpensAndClosesEntries()
{
    writeFile(IniPath, QStringLiteral("[Board]\r\nURL=%1\r\n[Idle & Co]\r\nURL=%1\r\n")
                           .arg(m_server.url(QStringLiteral("/page")))
                           .toUtf8());
    start();
    // Each entry with its mark, in the list's order.
    QStringList labels;
    for (const MenuItem &entry : layout().children)
        labels.append(entry.label());
    QCOMPARE(labels.mid(0, 2),
             (QStringList{QStringLiteral("\u3000 Board"), QStringLiteral("\u3000 Idle & Co")}));

    click(QStringLiteral("\u3000 Idle"));
    QTRY_COMPARE_WITH_TIMEOUT(m_form->RowMark(QStringLiteral("Idle & Co")), kOpen, kWait);
    QVERIFY(Pages.Item(QStringLiteral("Idle & Co")));
    QTRY_VERIFY_WITH_TIMEOUT(item(kOpen + QStringLiteral(" Idle & Co")), kWait);
    QCOMPARE(m_form->RowMark(QStringLiteral("Board")), QString());

    click(kOpen + QStringLiteral(" Idle"));
    QTRY_COMPARE_WITH_TIMEOUT(m_form->RowMark(QStringLiteral("Idle & Co")), QString(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!Pages.Item(QStringLiteral("Idle & Co")), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("\u3000 Idle & Co")), kWait);

    // A row added to the list joins the menu.
    writeFile(IniPath, readFile(IniPath) + "[Later]\r\nURL=about:blank\r\n");
    m_form->DataGet(QStringLiteral("Later"));
    QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("\u3000 Later")), kWait);

    // "メインウィンドウを表示" brings the main window back from the taskbar.
    m_form->showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(m_form->isMinimized(), kWait);
    click(QStringLiteral("メインウィンドウを表示"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_form->isMinimized() && m_form->isVisible(), kWait);
}

void tst_Tray::menuPausesNotifications()
{
    writeFile(IniPath, QStringLiteral("[News]\r\nURL=%1\r\nNOTIFY=1\r\n")
                           .arg(m_server.url(QStringLiteral("/page")))
                           .toUtf8());
    start();
    frmWind *window = openEntry(QStringLiteral("News"));
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(!window->Watch()->WatchedText().isEmpty(), kWait);
    m_form->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(m_form->isActiveWindow(), kWait);
    PageHost *pages = LoadedWebPages();
    QVERIFY(pages);

    click(QStringLiteral("通知を1時間止める"));
    QTRY_VERIFY_WITH_TIMEOUT(pages->NotificationsPausedFor() > 0, kWait);
    QVERIFY(pages->NotificationsPausedFor() <= kNotificationPauseMs);
    QVERIFY(pages->NotificationsPausedFor() > kNotificationPauseMs - 60000);
    QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("通知を止めています")), kWait);
    QCOMPARE(
        item(QStringLiteral("通知を止めています"))->properties.value(QStringLiteral("toggle-state")).toInt(),
        1);

    // Paused: the change marks the row, and no notification is sent.
    m_server.setRoute(QStringLiteral("/page"), 200, "<html><body><p>second</p></body></html>");
    window->ReloadNow();
    QTRY_VERIFY_WITH_TIMEOUT(m_form->RowChanged(QStringLiteral("News")), kWait);

    // Let through again: the next change is told, and it is the only notification.
    click(QStringLiteral("通知を止めています"));
    QTRY_COMPARE_WITH_TIMEOUT(pages->NotificationsPausedFor(), 0, kWait);
    m_server.setRoute(QStringLiteral("/page"), 200, "<html><body><p>third</p></body></html>");
    window->ReloadNow();
    QTRY_COMPARE_WITH_TIMEOUT(m_notifications->calls().size(), 1, kWait);
    QVERIFY2(m_notifications->calls().first().body.contains(QStringLiteral("third")),
             qPrintable(m_notifications->calls().first().body));
}

void tst_Tray::traySwitch_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("wanted");
    QTest::newRow("no settings file") << QByteArray() << true;
    QTest::newRow("no key") << QByteArray("[MainWindow]\r\nDELAY=0\r\n") << true;
    QTest::newRow("0 turns it off") << QByteArray("[MainWindow]\r\nTRAY=0\r\n") << false;
    QTest::newRow("0 with blanks") << QByteArray("[MainWindow]\r\nTRAY= 0 \r\n") << false;
    QTest::newRow("1") << QByteArray("[MainWindow]\r\nTRAY=1\r\n") << true;
    QTest::newRow("0 as the table reads whole numbers") << QByteArray("[MainWindow]\r\nTRAY=00\r\n") << false;
    QTest::newRow("a word is the default") << QByteArray("[MainWindow]\r\nTRAY=off\r\n") << true;
    QTest::newRow("empty value") << QByteArray("[MainWindow]\r\nTRAY=\r\n") << true;
    QTest::newRow("in an entry's section, not the program's") << QByteArray("[News]\r\nTRAY=0\r\n") << true;
}

void tst_Tray::traySwitch()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, wanted);
    if (!file.isNull())
        writeFile(IniPath, file);
    QCOMPARE(TrayIcon::Wanted(IniPath), wanted);
}

int main(int argc, char *argv[])
{
    PrivateBus bus;
    if (!bus.start())
        return 1;
    QApplication app(argc, argv);
    tst_Tray test(bus.address());
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray.moc"
