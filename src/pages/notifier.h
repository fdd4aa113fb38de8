#pragma once
// Desktop notifications over the session bus (org.freedesktop.Notifications).
// A window has at most one notification on screen: a newer one replaces it.
// Clicking a notification says so through activated(). Without a session bus
// or a notification service nothing is shown and nothing fails.

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class Notifier : public QObject
{
    Q_OBJECT

public:
    /// The one notifier of the process.
    static Notifier *Instance();

    /// Connects to the notification service ahead of the first notification,
    /// so that it has said how it reads a body by then.
    void Prepare();
    /// Shows summary and body, for the window called key; replaces that
    /// window's notification when it still shows. Returns at once.
    void Notify(const QString &key, const QString &summary, const QString &body);
    /// Holds back every notification of the process for ms milliseconds (0 or
    /// less: none held back from now on). A notification held back is dropped,
    /// not shown later.
    void PauseFor(qint64 ms);
    /// The milliseconds left of the pause, 0 when there is none.
    qint64 PausedFor() const;

Q_SIGNALS:
    /// The user clicked the notification of the window called key.
    void activated(const QString &key);

private Q_SLOTS:
    void ActionInvoked(uint id, const QString &action);
    void NotificationClosed(uint id, uint reason);

private:
    Notifier();
    bool Connect();

    QDeadlineTimer m_pause{0};  // expired: nothing held back
    bool m_connected = false;
    bool m_tried = false;
    std::optional<bool> m_markup;  // whether the service reads the body as markup
    QHash<uint, QString> m_keys;   // notification id → window
    QHash<QString, uint> m_ids;    // window → its notification on screen
};
