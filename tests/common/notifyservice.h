#pragma once
// A private session bus and a small notification service of the test's own.
//
// PrivateBus runs a dbus-daemon of its own (a session bus with no services to
// start on demand) and points DBUS_SESSION_BUS_ADDRESS at it. The program
// connects its session bus with the first window, so a test makes the bus in
// main, before QApplication:
//
//   int main(int argc, char **argv)
//   {
//       PrivateBus bus;
//       if (!bus.start())
//           return 1;
//       QApplication app(argc, argv);
//       ...
//   }
//
// NotifyService then owns org.freedesktop.Notifications on that bus, on a
// connection of its own, records every call and can click a notification.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <memory>

class PrivateBus
{
public:
    PrivateBus() = default;
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    /// Starts the daemon and exports its address; false (with a message) when it does not come up.
    bool start();
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
};

class NotifyService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    /// One Notify call as the service received it.
    struct Call
    {
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        uint id = 0;      ///< the id the service answered
        qint64 atMs = 0;  ///< when it arrived, on a steady clock
    };

    explicit NotifyService(const QString &busAddress);
    ~NotifyService() override;

    /// Takes the service's name on the bus; false when it cannot.
    bool registerService();
    /// Gives the name up again (the bus then has no notification service).
    void unregisterService();

    QList<Call> calls() const { return m_calls; }
    void clear() { m_calls.clear(); }
    /// Clicks notification id, as a notification server says when the user clicks it.
    void click(uint id);
    /// Catches up with the program: a call of the service's own over the
    /// program's session bus connection, waited for with events processed. The
    /// bus keeps the order of the messages between two connections, and each
    /// connection hands them on to this thread in that order: by the answer,
    /// every Notify the program sent before has been recorded here, and every
    /// click sent before has been handled by the program. False when no answer
    /// comes within timeoutMs.
    bool roundTrip(int timeoutMs = 30000);
    /// The time on the clock of the calls' atMs.
    qint64 nowMs() const { return m_clock.elapsed(); }

public Q_SLOTS:
    Q_SCRIPTABLE uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                             const QString &summary, const QString &body, const QStringList &actions,
                             const QVariantMap &hints, int expireTimeout);
    Q_SCRIPTABLE QStringList GetCapabilities();
    Q_SCRIPTABLE void CloseNotification(uint id);
    Q_SCRIPTABLE QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);

private:
    QString m_connectionName;
    QList<Call> m_calls;
    uint m_nextId = 1;
    QElapsedTimer m_clock;
};

/// Sends call over the bus connection named connection and waits for its
/// answer, up to timeoutMs, running this process's event loop meanwhile (so a
/// call to an object of this very process is answered too).
inline QDBusMessage CallOnBus(const QString &connection, const QDBusMessage &call, int timeoutMs)
{
    QDBusPendingCall pending = QDBusConnection(connection).asyncCall(call, timeoutMs);
    QElapsedTimer waited;
    waited.start();
    while (!pending.isFinished() && waited.elapsed() < timeoutMs)
        QTest::qWait(5);
    return pending.reply();
}
