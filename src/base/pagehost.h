#pragma once
// The web windows as the main window sees them. They live in a library of
// their own that carries the web engine and is loaded when the first web
// window opens; this interface is all the main window knows of them. The
// library exports one function, named by kPageHostEntry, that returns its host.

#include "settings/core/entry.h"

#include <QObject>
#include <QString>

class QMenu;
class QWidget;

class PageHost : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// Creates, registers, places, shows and loads the web window of entry,
    /// as the list holds it.
    virtual void OpenPage(const Entry &entry) = 0;
    /// Unloads the web window of entry name (it saves its placement) and
    /// unregisters it; PageClosed follows.
    virtual void ClosePage(const QString &name) = 0;
    /// Unloads every registered window in registration order, each saving its
    /// placement, and ends the page processes that showed only them.
    virtual void CloseAllPages() = 0;
    /// The window registered under name, or nullptr.
    virtual QWidget *PageWindow(const QString &name) const = 0;
    /// The menu of entry name's window, with the same entries as the window's
    /// own, 閉じる included (for a window that lets clicks through); nullptr
    /// when the entry has no window. The caller owns it.
    virtual QMenu *PageMenu(const QString &name) = 0;
    /// The main window: new web windows without a placement of their own open
    /// on its screen beside it, never over it while there is room (see
    /// newplacement.h). Those opened before it has been shown (at start-up)
    /// wait for their place until it is given again once shown.
    virtual void SetMainWindow(QWidget *window) = 0;
    /// Hides every web window (shown false), or shows every one again; the
    /// windows stay open and keep their places, and a window opened meanwhile shows.
    virtual void ShowPages(bool shown) = 0;
    /// Whether some web window is shown (a minimized one counts); false without windows.
    virtual bool PagesShown() const = 0;
    /// Holds back the desktop notifications of every web window for ms
    /// milliseconds (0 or less: lets them through again at once); the rows are
    /// still marked when a watched text changes.
    virtual void PauseNotifications(qint64 ms) = 0;
    /// The milliseconds left of that pause; 0 while notifications go through.
    virtual qint64 NotificationsPausedFor() const = 0;
    /// Starts the web engine (the browser profile, and with it the engine's own
    /// processes) ahead of the first window, which then opens as fast as later ones.
    virtual void Prepare() = 0;
    /// Releases the browser profile. Every window must be gone, and the
    /// application object must still exist.
    virtual void Shutdown() = 0;

Q_SIGNALS:
    /// The window of entry name has been closed and unregistered.
    void PageClosed(const QString &name);
    /// How the last load of entry name's window went, said for its row.
    void PageStatusChanged(const QString &name, const QString &toolTip);
    /// What entry name's window watches has changed (its row is marked) ...
    void PageChanged(const QString &name);
    /// ... until the window has been brought to the front again.
    void PageSeen(const QString &name);
    /// Entry name's window has written keys the list shows (its page size,
    /// when it took the size of the part it shows): the row reads them again.
    void PageEntryChanged(const QString &name);
};

/// The exported function of the pages library: PageHost *GlimmetPageHost().
inline constexpr char kPageHostEntry[] = "GlimmetPageHost";
using PageHostEntry = PageHost *(*)();
