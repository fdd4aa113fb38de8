#pragma once
// The registry of open web windows: one frmWind per open entry, keyed by the
// entry name as the settings file matches it (EntryName: ASCII case aside),
// kept in the order the windows were opened.
// The entry list opens and closes windows only through OpenPage and ClosePage
// (by way of the PageHost this library exports), and keeps its status marks in
// step with what is registered here: PagesHost() tells it when a window closes.

#include "settings/core/entry.h"

#include <QList>
#include <QPointer>
#include <QString>

class PageHost;
class frmWind;

class PageRegistry
{
public:
    /// The window registered under name, or nullptr.
    frmWind *Item(const EntryName &name) const;
    frmWind *Item(const QString &name) const { return Item(EntryName(name)); }
    bool Contains(const EntryName &name) const { return Item(name) != nullptr; }
    /// Registers window under name; a name already registered is left as it is.
    bool Add(const EntryName &name, frmWind *window);
    /// Forgets the window registered under name.
    void Remove(const EntryName &name);
    /// Every registered window in the order of registration.
    QList<frmWind *> Windows() const;
    int Count() const { return static_cast<int>(m_entries.size()); }
    /// Forgets every window.
    void Clear() { m_entries.clear(); }

private:
    struct Entry
    {
        EntryName name;
        QPointer<frmWind> window;
    };
    qsizetype indexOf(const EntryName &name) const;
    QList<Entry> m_entries;
};

/// Every open web window.
extern PageRegistry Pages;

/// Creates, registers, places, shows and loads the web window of entry.
void OpenPage(const Entry &entry);

/// Unloads the web window of entry name (it saves its placement), unregisters it
/// and tells PagesHost()'s listeners (the main list clears the entry's mark).
void ClosePage(const QString &name);

/// Unloads every registered window in registration order, each saving its
/// placement; the main window does this when it closes. The renderer processes
/// that show only those windows' pages are ended first: nothing is left for them.
void CloseAllPages();

/// The network is back: every window waiting to try again after a failed
/// load tries at once. The windows hear it from the system where it tells.
void NetworkBack();

/// The host the main window talks to: OpenPage, ClosePage and CloseAllPages
/// above, the windows by name, and the PageClosed signal.
PageHost *PagesHost();
