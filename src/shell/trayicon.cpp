/*
 * Keeps a tray icon's context menu in step with the main window's list and the web windows' state.
 * Signals from the list's model start a zero-length timer, and Rebuild then empties the menu and
 * fills it again from the form and the page host; opening the menu rebuilds it too. The menu's
 * actions act through the form or this object and carry an entry's name, not its row. Where the
 * page host is only asked about, it is taken from LoadedWebPages and tested for null.
 */
#include "shell/trayicon.h"

#include "settings/core/programkeys.h"

#include "base/pagehost.h"
#include "base/toolkit.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "settings/core/programkeys.h"
#include "shell/entrylist.h"
#include "shell/frmmain.h"
#include "shell/module1.h"
#include "shell/pageloader.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QMenu>
#include <QTime>
#include <QTreeWidget>

#include <algorithm>
#include <limits>

namespace {

// A name as a menu shows it: "&" is no shortcut mark.
QString menuText(QString text)
{
    // Qt shows a doubled ampersand as one character, so the name "A&B" goes in as "A&&B" and reads
    // "A&B".
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

}  // namespace

bool TrayIcon::Wanted(const QString &iniPath)
{
    return ProgramRead(iniPath).Number(ProgramKey::Tray) != 0;
}

// The form is the Qt parent of this object and of the menu, and this object is the parent of the
// icon. setContextMenu takes no ownership, so the menu needs that parent. The form must already
// have its ListView1, whose model is connected here.
TrayIcon::TrayIcon(frmMain *form)
    : QObject(form), m_form(form), m_icon(new QSystemTrayIcon(ProgramIcon(), this)), m_menu(new QMenu(form))
{
    setObjectName(QStringLiteral("TrayIcon"));
    m_menu->setObjectName(QStringLiteral("TrayMenu"));
    m_icon->setToolTip(form->windowTitle());
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::Activated);

    // The menu follows the list: rows added, removed, renamed or marked.
    m_rebuild.setSingleShot(true);
    // With 0 ms the timer fires once control is back in the event loop: 20 rows added in one call
    // restart it 20 times and cause one rebuild.
    m_rebuild.setInterval(0);
    connect(&m_rebuild, &QTimer::timeout, this, &TrayIcon::Rebuild);
    QAbstractItemModel *model = form->ListView1->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &TrayIcon::RebuildSoon);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TrayIcon::RebuildSoon);
    connect(model, &QAbstractItemModel::dataChanged, this, &TrayIcon::RebuildSoon);
    connect(model, &QAbstractItemModel::modelReset, this, &TrayIcon::RebuildSoon);
    // Window visibility and the pause are not part of the list's model, so the menu is also
    // refreshed just before it opens.
    connect(m_menu, &QMenu::aboutToShow, this, &TrayIcon::Rebuild);
    m_pauseEnd.setSingleShot(true);
    connect(&m_pauseEnd, &QTimer::timeout, this, &TrayIcon::Rebuild);

    Rebuild();
    m_icon->show();
}

void TrayIcon::RebuildSoon()
{
    // Deferred because the change may come from one of the menu's own actions: clear() in Rebuild
    // deletes them, and an action must not be deleted while its triggered signal is being
    // delivered.
    m_rebuild.start();
}

void TrayIcon::Activated(QSystemTrayIcon::ActivationReason reason)
{
    // Other reasons, such as a double click or the request for the context menu, do not toggle the
    // windows.
    if (reason == QSystemTrayIcon::Trigger)
        ToggleWebWindows();
}

void TrayIcon::ToggleWebWindows()
{
    if (PageHost *pages = LoadedWebPages())
        pages->ShowPages(!pages->PagesShown());
    RebuildSoon();
}

void TrayIcon::PauseNotifications(bool on)
{
    // The web windows' library may not be loaded yet: the pause holds for the
    // windows opened later too.
    PageHost *pages = on ? WebPages() : LoadedWebPages();
    if (pages)
        pages->PauseNotifications(on ? kNotificationPauseMs : 0);
    // The time left is read back from the page host, so the timer runs for what the host reports.
    // QTimer takes an int of milliseconds, hence the clamp; one hour, 3,600,000, is far below it.
    const qint64 left = pages ? pages->NotificationsPausedFor() : 0;
    if (left > 0)
        m_pauseEnd.start(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
    else
        m_pauseEnd.stop();
    RebuildSoon();
}

void TrayIcon::Rebuild()
{
    // A rebuild still pending is made needless by this one.
    m_rebuild.stop();
    m_menu->clear();
    PageHost *pages = LoadedWebPages();

    // The entries with their marks: an open one closes, any other opens.
    const QStringList names = m_form->EntryNames();
    for (const QString &name : names) {
        const QString mark = m_form->RowMark(name);
        // A full-width space keeps the names of rows without a mark in line.
        QAction *action =
            m_menu->addAction((mark.isEmpty() ? QStringLiteral("\u3000") : mark) + u' ' + menuText(name));
        // The mark is read again at the click, since the entry may have opened or closed after the
        // menu was filled.
        connect(action, &QAction::triggered, m_form, [form = m_form, name] {
            if (form->RowMark(name) == kMarkOpen)
                form->CloseEntry(name);
            else
                form->ViewEntry(name);
        });
    }
    if (names.isEmpty())
        m_menu->addAction(QStringLiteral("（登録がありません）"))->setEnabled(false);
    m_menu->addSeparator();

    const bool shown = pages && pages->PagesShown();
    QAction *toggle = m_menu->addAction(shown ? QStringLiteral("Web ウィンドウをすべて隠す")
                                              : QStringLiteral("Web ウィンドウをすべて表示"));
    // Without an open entry there is nothing to hide or show; an empty list gives false here as
    // well.
    toggle->setEnabled(std::any_of(names.begin(), names.end(), [this](const QString &name) {
        return m_form->RowMark(name) == kMarkOpen;
    }));
    connect(toggle, &QAction::triggered, this, &TrayIcon::ToggleWebWindows);

    QAction *main = m_menu->addAction(QStringLiteral("メインウィンドウを表示"));
    connect(main, &QAction::triggered, m_form, [form = m_form] { Toolkit::BringToFront(form); });

    const qint64 paused = pages ? pages->NotificationsPausedFor() : 0;
    // The label gives the clock time at which the pause ends: 1,800,000 ms left at 23:45 shows
    // 00:15, as QTime wraps at midnight.
    QAction *pause = m_menu->addAction(
        paused > 0 ? QStringLiteral("通知を止めています（%1 まで）")
                         .arg(QTime::currentTime().addMSecs(int(paused)).toString(QStringLiteral("HH:mm")))
                   : QStringLiteral("通知を1時間止める"));
    pause->setCheckable(true);
    pause->setChecked(paused > 0);
    // Qt flips a checkable action before it emits triggered, so the slot receives the new state:
    // true starts a pause, false ends it.
    connect(pause, &QAction::triggered, this, &TrayIcon::PauseNotifications);
    m_menu->addSeparator();

    QAction *exit = m_menu->addAction(QStringLiteral("終了"));
    connect(exit, &QAction::triggered, m_form, [form = m_form] {
        // A dialog that is open is answered first: it is brought forward.
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            Toolkit::BringToFront(dialog);
            // This click then ends nothing; the exit has to be chosen again after the dialog is
            // answered.
            return;
        }
        form->Command2_Click();
    });
}
