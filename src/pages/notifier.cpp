/*
 * Sends desktop notifications over the session bus without waiting for the service, and reports
 * clicks on them by window key. Notify drops the message during a pause or without a bus;
 * otherwise the reply brings an id, which is stored in two hashes that mirror each other. The
 * service's later signals carry just that id, so the slots use the hashes to get back to the key.
 */
#include "pages/notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <algorithm>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

}  // namespace

Notifier *Notifier::Instance()
{
    // Made at the first call and never deleted, so its slots stay valid until the process ends.
    static Notifier *notifier = new Notifier;
    return notifier;
}

Notifier::Notifier() = default;

void Notifier::Prepare()
{
    Connect();
}

bool Notifier::Connect()
{
    // The bus is tried once per process; later calls return that first outcome.
    if (m_tried)
        return m_connected;
    m_tried = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    m_connected = true;
    // The slots are matched by these strings at run time: renaming one compiles but cuts off its
    // signal.
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(ActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(NotificationClosed(uint, uint)));
    // Whether the body is read as markup decides whether a page's "<" and "&"
    // are escaped; until the service has answered they are.
    auto *watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(QDBusMessage::createMethodCall(
                                        kService, kPath, kInterface, QStringLiteral("GetCapabilities"))),
                                    this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QStringList> reply = *call;
        // After an error m_markup stays empty, and Notify goes on escaping.
        if (reply.isValid())
            m_markup = reply.value().contains(QStringLiteral("body-markup"));
    });
    return true;
}

void Notifier::PauseFor(qint64 ms)
{
    // Clamped because a QDeadlineTimer made from -1 never expires.
    m_pause = QDeadlineTimer(std::max<qint64>(0, ms));
}

qint64 Notifier::PausedFor() const
{
    return m_pause.remainingTime();
}

void Notifier::Notify(const QString &key, const QString &summary, const QString &body)
{
    if (!m_pause.hasExpired())
        return;
    if (!Connect())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // 0 asks the service for a new notification instead of a replacement.
    const uint replaces = m_ids.value(key, 0);
    call << QStringLiteral("Glimmet") << replaces << QString() << summary
         << (m_markup.value_or(true) ? body.toHtmlEscaped() : body)
         << QStringList{kDefaultAction, QStringLiteral("表示")} << QVariantMap() << -1;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher *pending) {
        pending->deleteLater();
        const QDBusPendingReply<uint> reply = *pending;
        // No service, or it refused: there is nothing to click.
        if (!reply.isValid())
            return;
        const uint id = reply.value();
        // If the key had id 7 and the reply says 9, 7 is forgotten, so a late signal for 7 finds
        // no window.
        if (const uint old = m_ids.value(key, 0); old != 0 && old != id)
            m_keys.remove(old);
        m_ids.insert(key, id);
        m_keys.insert(id, key);
    });
}

void Notifier::ActionInvoked(uint id, const QString &action)
{
    // The service's signals can concern other programs' notifications; unknown ids end here.
    const auto it = m_keys.constFind(id);
    if (it == m_keys.constEnd())
        return;
    if (action == kDefaultAction)
        Q_EMIT activated(*it);
}

void Notifier::NotificationClosed(uint id, uint)
{
    // take gives a null key for an unknown id. The key's entry goes only while it still names this
    // id, so a newer notification keeps its own.
    const QString key = m_keys.take(id);
    if (!key.isNull() && m_ids.value(key) == id)
        m_ids.remove(key);
}
