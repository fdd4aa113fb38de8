#include "pages/windowentry.h"

#include "base/globals.h"
#include "base/iniput.h"

void WindowEntry::Take(const Entry &entry)
{
    m_entry = entry;
    // The window's own keys are its state, written by the window itself: read
    // from the file, not from the entry the list handed over.
    const Entry stored = EntryRead(entry.name, IniPath);
    for (const EntryKeyInfo &info : kEntryKeys) {
        if (!info.content)
            m_entry.SetText(info.key, stored.Text(info.key));
    }
}

bool WindowEntry::Writable() const
{
    return EntryWritable(m_entry.name, IniPath);
}

void WindowEntry::Keep(EntryKey key, const QString &text)
{
    m_entry.SetText(key, text);
    if (Writable())
        EntryPutKey(m_entry.name, key, text, IniPath);
}
