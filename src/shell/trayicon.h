#pragma once
// The program's icon in the desktop's tray (a StatusNotifierItem on the
// session bus, or an icon in the X tray, whichever the desktop has). A click
// hides every web window at once, or shows them again (for a presentation or a
// screen share); its menu lists the entries with their marks and opens or
// closes each, brings the main window back, holds the desktop notifications
// back for an hour, and ends the program as "Exit" does. Where the desktop has
// no tray, nothing shows and nothing else changes. The program-wide setting
// TRAY of section MainWindow turns it off ("0"); absent, it is on.

#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

class QAction;
class QMenu;
class frmMain;

/// How long "通知を1時間止める" holds the notifications back.
inline constexpr qint64 kNotificationPauseMs = 60 * 60 * 1000;

class TrayIcon : public QObject
{
    Q_OBJECT

public:
    /// The tray icon of form, shown at once; it goes with form.
    explicit TrayIcon(frmMain *form);

    /// Whether the settings file iniPath asks for the tray icon: TRAY of
    /// MainWindow is absent or anything but "0".
    static bool Wanted(const QString &iniPath);

    QSystemTrayIcon *Icon() const { return m_icon; }
    /// The menu as it stands (rebuilt whenever the list changes).
    QMenu *Menu() const { return m_menu; }

    /// What a click on the icon does: hides every web window when one shows,
    /// else shows them all again.
    void ToggleWebWindows();
    /// Holds the web windows' notifications back for an hour (on), or lets
    /// them through again.
    void PauseNotifications(bool on);
    /// Fills the menu anew from the list's rows and the windows' state.
    void Rebuild();

private:
    void Activated(QSystemTrayIcon::ActivationReason reason);
    void RebuildSoon();

    frmMain *m_form;
    QSystemTrayIcon *m_icon;
    QMenu *m_menu;
    QTimer m_rebuild;   // gathers the changes of one turn of the event loop
    QTimer m_pauseEnd;  // the menu shows the end of the pause
};
