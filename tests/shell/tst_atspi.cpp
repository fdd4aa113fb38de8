// The windows as a screen reader finds them over AT-SPI, on an accessibility
// bus of the test's own (at-spi-bus-launcher and the registry on a private
// session bus): the main window is a frame, and the start-up delay's spinner
// in "Custom" is a spin button whose value, range and step it reads, and whose
// value it may set (the label beside it then shows it).

#include "base/globals.h"
#include "dialogs/frmcustom.h"
#include "dialogs/updown.h"
#include "filekit.h"
#include "notifyservice.h"
#include "shell/frmmain.h"
#include "shell/module1.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>

#include <sys/prctl.h>

namespace {

constexpr int kWait = 30000;
const QString kClient = QStringLiteral("atspi-client");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");

// The AT-SPI roles the windows should have (a plain widget is a filler, 20).
constexpr uint kRoleFrame = 23;
constexpr uint kRoleSpinButton = 52;

// An object on the accessibility bus: the connection name that serves it and its path.
struct Node
{
    QString service;
    QString path;
};

QList<Node> nodesOf(const QDBusMessage &reply)
{
    QList<Node> nodes;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return nodes;
    const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        Node node;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> node.service >> path;
        argument.endStructure();
        node.path = path.path();
        nodes.append(node);
    }
    argument.endArray();
    return nodes;
}

}  // namespace

class tst_AtSpi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void mainWindowIsAFrame();
    void delaySpinnerHasAValue();

private:
    /// A call to an object of this process: answered by its own event loop,
    /// which runs meanwhile (a blocking call would wait on itself).
    QDBusMessage ask(const Node &node, const QString &interface, const QString &method,
                     const QVariantList &arguments = {});
    QVariant property(const Node &node, const QString &interface, const QString &name);
    uint role(const Node &node);
    QString name(const Node &node);
    /// The child of parent named wantedName (and of role wantedRole, unless 0).
    std::optional<Node> child(const Node &parent, const QString &wantedName, uint wantedRole = 0);
    /// This application as the registry lists it.
    std::optional<Node> application();

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_AtSpi::initTestCase()
{
    QDBusMessage address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    QCOMPARE(address.type(), QDBusMessage::ReplyMessage);
    QVERIFY(QDBusConnection::connectToBus(address.arguments().first().toString(), kClient).isConnected());
}

void tst_AtSpi::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    IniPath = m_dir->filePath(QStringLiteral("GLIMMET.INI"));
    StartDelay = 0;
    SplitStr = QStringLiteral("!");
}

void tst_AtSpi::cleanup()
{
    m_dir.reset();
}

QDBusMessage tst_AtSpi::ask(const Node &node, const QString &interface, const QString &method,
                            const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
    call.setArguments(arguments);
    return CallOnBus(kClient, call, kWait);
}

QVariant tst_AtSpi::property(const Node &node, const QString &interface, const QString &name)
{
    const QDBusMessage reply = ask(node, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

uint tst_AtSpi::role(const Node &node)
{
    const QDBusMessage reply = ask(node, kAccessible, QStringLiteral("GetRole"));
    return reply.arguments().isEmpty() ? 0 : reply.arguments().first().toUInt();
}

QString tst_AtSpi::name(const Node &node)
{
    return property(node, kAccessible, QStringLiteral("Name")).toString();
}

std::optional<Node> tst_AtSpi::child(const Node &parent, const QString &wantedName, uint wantedRole)
{
    for (const Node &node : nodesOf(ask(parent, kAccessible, QStringLiteral("GetChildren")))) {
        if (name(node) == wantedName && (wantedRole == 0 || role(node) == wantedRole))
            return node;
    }
    return std::nullopt;
}

std::optional<Node> tst_AtSpi::application()
{
    // Every application on the accessibility bus has its root at the same
    // path; this one is named after the program.
    const QDBusMessage names =
        ask({QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus")},
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    const QString self = QDBusConnection(kClient).baseService();
    for (const QString &service : names.arguments().value(0).toStringList()) {
        if (!service.startsWith(u':') || service == self)
            continue;
        const Node root{service, kRootPath};
        if (name(root) == QCoreApplication::applicationName())
            return root;
    }
    return std::nullopt;
}

void tst_AtSpi::mainWindowIsAFrame()
{
    frmMain form;
    form.Mode = 0;
    TitleSet(&form);
    form.Form_Load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, kWait));
    // The bridge joins the bus once the first window shows.
    std::optional<Node> app;
    QTRY_VERIFY_WITH_TIMEOUT((app = application()).has_value(), kWait);
    std::optional<Node> window;
    QTRY_VERIFY_WITH_TIMEOUT((window = child(*app, form.windowTitle())).has_value(), kWait);
    QCOMPARE(role(*window), kRoleFrame);
}

void tst_AtSpi::delaySpinnerHasAValue()
{
    writeFile(IniPath, "[MainWindow]\r\nDELAY=7\r\n");
    frmCustom dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kWait));
    std::optional<Node> app;
    QTRY_VERIFY_WITH_TIMEOUT((app = application()).has_value(), kWait);
    std::optional<Node> window;
    QTRY_VERIFY_WITH_TIMEOUT((window = child(*app, dialog.windowTitle())).has_value(), kWait);
    // Its label has the same name: the spinner is the spin button of that name.
    const std::optional<Node> spinner =
        child(*window, QStringLiteral("起動時表示のディレイ時間"), kRoleSpinButton);
    QVERIFY(spinner);

    const QString value = QStringLiteral("org.a11y.atspi.Value");
    const QDBusMessage interfaces = ask(*spinner, kAccessible, QStringLiteral("GetInterfaces"));
    QVERIFY(interfaces.arguments().value(0).toStringList().contains(value));
    QCOMPARE(property(*spinner, value, QStringLiteral("CurrentValue")).toDouble(), 7.0);
    QCOMPARE(property(*spinner, value, QStringLiteral("MinimumValue")).toDouble(), 0.0);
    QCOMPARE(property(*spinner, value, QStringLiteral("MaximumValue")).toDouble(), 99.0);
    QCOMPARE(property(*spinner, value, QStringLiteral("MinimumIncrement")).toDouble(), 1.0);

    // A step with the arrows is what the reader hears next.
    dialog.UpDown1->upButton()->click();
    QCOMPARE(property(*spinner, value, QStringLiteral("CurrentValue")).toDouble(), 8.0);

    // Set by the reader, the value steps there and the label shows it; a value
    // beyond the range stops at its end.
    for (const auto &[asked, held] : QList<std::pair<double, int>>{{12.0, 12}, {150.0, 99}, {-3.0, 0}}) {
        const QDBusMessage set =
            ask(*spinner, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                {value, QStringLiteral("CurrentValue"), QVariant::fromValue(QDBusVariant(asked))});
        QCOMPARE(set.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(dialog.UpDown1->value(), held);
        QCOMPARE(dialog.Label3->text(), QString::number(held));
        QCOMPARE(property(*spinner, value, QStringLiteral("CurrentValue")).toDouble(), double(held));
    }
}

// Starts the accessibility bus launcher on the test's session bus, with
// accessibility switched on, as a desktop with a screen reader starts it; it
// starts the accessibility bus at once (and the registry when asked). The
// program's bridge looks for it when QApplication is made.
bool startAccessibilityBus(QProcess &launcher)
{
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    launcher.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                   {QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1")});
    if (!launcher.waitForStarted(kWait)) {
        std::fprintf(stderr, "at-spi-bus-launcher (package at-spi2-core) did not start\n");
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kWait) {
        QProcess ask;
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                   QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                   QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                   QStringLiteral("string:org.a11y.Bus")});
        if (ask.waitForFinished(kWait) && ask.readAllStandardOutput().contains("boolean true"))
            return true;
        QThread::msleep(20);
    }
    std::fprintf(stderr, "the accessibility bus did not come up\n");
    return false;
}

int main(int argc, char *argv[])
{
    PrivateBus bus;
    if (!bus.start())
        return 1;
    QProcess launcher;
    if (!startAccessibilityBus(launcher))
        return 1;
    int rc = 0;
    {
        QApplication app(argc, argv);
        tst_AtSpi test;
        QTEST_SET_MAIN_SOURCE_PATH
        rc = QTest::qExec(&test, argc, argv);
        QDBusConnection::disconnectFromBus(kClient);
    }
    launcher.terminate();
    launcher.waitForFinished(5000);
    return rc;
}

#include "tst_atspi.moc"
