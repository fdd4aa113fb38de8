/*
 * Runs a dbus-daemon in a temporary folder and plays the desktop's notification service on it, so
 * that tests can read what the program sends and answer it. PrivateBus::start writes the
 * configuration, launches the daemon, reads the address it prints and exports it. NotifyService
 * then connects under a name of its own, takes the service name in registerService, records
 * incoming Notify calls and sends clicks back as signals. The bus has to be started before this
 * process first uses its session bus connection.
 */
#include "notifyservice.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QSignalSpy>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>

namespace {

// A session bus that starts nothing on demand: the test's own service is the
// only notification service there is.
const char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Serves both as the service name and as the interface name in calls and signals.
const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

}  // namespace

PrivateBus::~PrivateBus()
{
    if (m_daemon) {
        // The daemon is ended before the members go, since its configuration and socket lie in
        // m_dir.
        m_daemon->kill();
        m_daemon->waitForFinished(5000);
    }
}

bool PrivateBus::start()
{
    if (!m_dir.isValid()) {
        std::fprintf(stderr, "PrivateBus: no temporary folder\n");
        return false;
    }
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QString::fromLatin1(kConfig).arg(m_dir.path()).toUtf8()) < 0)
        return false;
    // Closing flushes the buffered text to disk, where the daemon reads it at its start.
    file.close();
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The bus goes with the test, also when the test dies.
    m_daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // With --nofork the daemon stays the direct child, so that kill() and the parent-death signal
    // reach it. Its standard output carries the address, while its errors are forwarded to the
    // test's own.
    m_daemon->start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                     QStringLiteral("--config-file=") + config});
    if (!m_daemon->waitForStarted(10000)) {
        std::fprintf(stderr, "PrivateBus: dbus-daemon did not start\n");
        return false;
    }
    // The address may arrive in pieces, so this reads on until a whole line is there; the 10
    // seconds apply to each wait, not to the loop.
    while (!m_daemon->canReadLine()) {
        if (!m_daemon->waitForReadyRead(10000)) {
            std::fprintf(stderr, "PrivateBus: dbus-daemon gave no address\n");
            return false;
        }
    }
    m_address = QString::fromLocal8Bit(m_daemon->readLine()).trimmed();
    // Qt reads this variable when it first opens the session bus; a connection already open would
    // keep its old address.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toLocal8Bit());
    return !m_address.isEmpty();
}

// The object's own address in the connection name keeps two services alive at the same time apart.
NotifyService::NotifyService(const QString &busAddress)
    : m_connectionName(QStringLiteral("notify-service-%1").arg(quintptr(this)))
{
    m_clock.start();
    // The result is not looked at here: a failed connection shows as false from registerService.
    QDBusConnection::connectToBus(busAddress, m_connectionName);
}

NotifyService::~NotifyService()
{
    unregisterService();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool NotifyService::registerService()
{
    QDBusConnection bus(m_connectionName);
    // The object is exported before the name is taken, so a client that sees the name can already
    // call it. Only the slots marked Q_SCRIPTABLE are exported.
    return bus.isConnected() && bus.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots) &&
           bus.registerService(kName);
}

void NotifyService::unregisterService()
{
    QDBusConnection bus(m_connectionName);
    bus.unregisterService(kName);
    bus.unregisterObject(kPath);
}

void NotifyService::click(uint id)
{
    // The signal goes out for whatever id is given, without a look at the recorded calls.
    // "default" is the action key that stands for a click on the notification itself.
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kName, QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    QDBusConnection(m_connectionName).send(signal);
}

bool NotifyService::roundTrip(int timeoutMs)
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kName, kPath, kName, QStringLiteral("GetCapabilities"));
    QDBusPendingCallWatcher answer(QDBusConnection::sessionBus().asyncCall(call, timeoutMs));
    // The answer is handed to this thread as an event, after those of the
    // messages that came before it.
    QSignalSpy answered(&answer, &QDBusPendingCallWatcher::finished);
    // The wait has to run the event loop: this process also answers the call, so blocking here
    // would keep the answer from being made.
    return answered.wait(timeoutMs) && !answer.isError();
}

uint NotifyService::Notify(const QString &appName, uint replacesId, const QString &, const QString &summary,
                           const QString &body, const QStringList &actions, const QVariantMap &, int)
{
    // A replacement keeps its id and uses up no new one: calls replacing 0, 0, 1 and 0 are
    // answered with 1, 2, 1 and 3. Each is recorded as a call of its own.
    const uint id = replacesId != 0 ? replacesId : m_nextId++;
    m_calls.append({appName, replacesId, summary, body, actions, id, m_clock.elapsed()});
    return id;
}

QStringList NotifyService::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

// Accepted without effect, so a closed notification stays in calls().
void NotifyService::CloseNotification(uint) {}

// QtDBus sends the return value first and then the reference parameters, which gives the reply its
// order of name, vendor, version and specification version.
QString NotifyService::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("glimmet-tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("notify-service");
}
