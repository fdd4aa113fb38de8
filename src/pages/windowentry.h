#pragma once
// The entry a web window shows, as the window and its parts share it: the
// entry the list handed over (its address, page size and refresh interval as
// the list holds them), with the keys the window keeps for itself (ZOOM to
// CLICKTHROUGH) as the file holds them, since the window itself writes them.
// It is the one place that says whether the window may write into its entry's
// section, and the one way the window's parts store their keys.

#include "settings/core/entry.h"

class WindowEntry
{
public:
    /// Takes entry and reads the window's own keys from the settings file.
    void Take(const Entry &entry);
    const Entry &Get() const { return m_entry; }
    const QString &Name() const { return m_entry.name.Text(); }
    /// The number of key, as the entry table reads its text.
    qint32 Number(EntryKey key) const { return m_entry.Number(key); }

    /// Whether the window may write its keys and placement into its entry's
    /// section: not for a name the file does not find (a name from another
    /// code page, a section removed meanwhile), where a write would make a
    /// section of another name, nor for the program's own section.
    bool Writable() const;
    /// Keeps text as key's (one of the window's own keys): in the entry held,
    /// and in the file when Writable. A failed write shows the failure box.
    void Keep(EntryKey key, const QString &text);
    /// Keeps number as key's, stored as the entry table stores it ("" for the
    /// number of an absent key).
    void KeepNumber(EntryKey key, qint32 number) { Keep(key, EntryTextOf(key, number)); }

private:
    Entry m_entry;
};
