#pragma once
// An entry as the whole program sees it: one section of the settings file,
// named after the entry. Its name (EntryName) is matched by the file's one
// rule, and every key it keeps is in the table below, with the default a read
// falls back to and the bounds of its number. EntryRead and EntryWrite are the
// one place where an entry is read and written; the list, the editor, the page
// registry and the web window hand an Entry along rather than read the file
// again for values they hold.

#include "settings/core/ini.h"
#include "settings/core/keyrule.h"
#include "settings/core/keys.h"

#include <QHashFunctions>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <array>

/// An entry name as the settings file matches it: without the blanks (spaces
/// and tabs) at either end, as the file stores it, and equal to another name
/// when the two differ in ASCII letter case only ("News" and "NEWS" are one
/// section, "Ä" and "ä" are two).
class EntryName
{
public:
    EntryName() = default;
    /// The name typed or listed, trimmed as the file stores it.
    explicit EntryName(const QString &text);

    /// The name as it is shown and stored.
    const QString &Text() const { return m_text; }
    /// The name with its ASCII letters folded: equal for names the file takes as one.
    const QString &Key() const { return m_key; }
    bool IsEmpty() const { return m_text.isEmpty(); }
    /// The name of the program-wide section, MainWindow, in any letter case:
    /// the file would take an entry of that name for the program's settings.
    bool IsReserved() const;

    bool operator==(const EntryName &other) const { return m_key == other.m_key; }
    friend size_t qHash(const EntryName &name, size_t seed = 0) { return qHash(name.m_key, seed); }

private:
    QString m_text;
    QString m_key;
};

/// Every key of an entry, in the order of the table below.
enum class EntryKey {
    Url,
    Width,
    Height,
    RefTime,
    View,
    Post,
    AnaUrl,
    AnaStart,
    AnaEnd,
    Zoom,
    TopMost,
    Selector,
    Notify,
    Opacity,
    ClickThrough,
    Agent,
    Dark,
    Style,
    AlertWhen
};

struct EntryKeyInfo
{
    EntryKey key;
    QLatin1StringView name;
    QLatin1StringView def;  ///< the text a read gives when the key is absent
    KeyNumber number;       ///< how its text reads as a number (keyrule.h)
    qint32 min, max;        ///< the bounds of its number
    qint32 numberDefault;   ///< for Whole: the number of a text out of bounds
    bool content;           ///< one of the nine keys the editor writes; else one the web window keeps

    constexpr KeyRule Rule() const { return {number, min, max, numberDefault}; }
};

/// The keys of an entry's section: the nine the editor writes, in the order it
/// writes them, then those the web window keeps for itself (ZOOM in percent,
/// 25 to 500, absent for 100; TOPMOST 1 when the window stays above others;
/// SELECTOR, the CSS selector of the part shown alone; NOTIFY 1 to tell of
/// changes; OPACITY in percent, 25 to 100 (the menu offers 90, 75, 50 and 25),
/// absent for 100; CLICKTHROUGH 1 to let clicks through). A switch or percent
/// is a whole number, blanks around allowed ("01" and "+1" are 1); anything
/// else, or a number out of bounds, reads as the default. Then how the page is
/// shown: AGENT, the user agent (absent: the web engine's own; "mobile": a
/// mobile browser's; else the text as it stands); DARK 1 for a dark view; STYLE,
/// a user style sheet on one line; and ALERTWHEN, when a change is told (absent:
/// every change; "appears:TEXT", "disappears:TEXT", "above:NUMBER",
/// "below:NUMBER"; pages/core/alertwhen.h). The ten placement keys of
/// placement.h follow them in the file.
inline constexpr std::array<EntryKeyInfo, 19> kEntryKeys{{
    {EntryKey::Url, Keys::Url, QLatin1StringView(""), KeyNumber::None, 0, 0, 0, true},
    {EntryKey::Width, Keys::Width, Keys::Zero, KeyNumber::Leading, kInt32Min, kInt32Max, 0, true},
    {EntryKey::Height, Keys::Height, Keys::Zero, KeyNumber::Leading, kInt32Min, kInt32Max, 0, true},
    {EntryKey::RefTime, Keys::RefTime, Keys::Zero, KeyNumber::Leading, kInt32Min, kInt32Max, 0, true},
    {EntryKey::View, Keys::View, Keys::Zero, KeyNumber::Leading, kInt16Min, kInt16Max, 0, true},
    {EntryKey::Post, Keys::Post, QLatin1StringView(""), KeyNumber::None, 0, 0, 0, true},
    {EntryKey::AnaUrl, Keys::AnaUrl, QLatin1StringView(""), KeyNumber::None, 0, 0, 0, true},
    {EntryKey::AnaStart, Keys::AnaStart, QLatin1StringView(""), KeyNumber::None, 0, 0, 0, true},
    {EntryKey::AnaEnd, Keys::AnaEnd, QLatin1StringView(""), KeyNumber::None, 0, 0, 0, true},
    {EntryKey::Zoom, Keys::Zoom, QLatin1StringView(""), KeyNumber::Whole, 25, 500, 100, false},
    {EntryKey::TopMost, Keys::TopMost, QLatin1StringView(""), KeyNumber::Whole, 1, 1, 0, false},
    {EntryKey::Selector, Keys::Selector, QLatin1StringView(""), KeyNumber::None, 0, 0, 0, false},
    {EntryKey::Notify, Keys::Notify, QLatin1StringView(""), KeyNumber::Whole, 1, 1, 0, false},
    {EntryKey::Opacity, Keys::Opacity, QLatin1StringView(""), KeyNumber::Whole, 25, 100, 100, false},
    {EntryKey::ClickThrough, Keys::ClickThrough, QLatin1StringView(""), KeyNumber::Whole, 1, 1, 0, false},
    {EntryKey::Agent, Keys::Agent, QLatin1StringView(""), KeyNumber::None, 0, 0, 0, false},
    {EntryKey::Dark, Keys::Dark, QLatin1StringView(""), KeyNumber::Whole, 1, 1, 0, false},
    {EntryKey::Style, Keys::Style, QLatin1StringView(""), KeyNumber::None, 0, 0, 0, false},
    {EntryKey::AlertWhen, Keys::AlertWhen, QLatin1StringView(""), KeyNumber::None, 0, 0, 0, false},
}};

/// The row of key in kEntryKeys.
constexpr const EntryKeyInfo &EntryKeyOf(EntryKey key)
{
    return kEntryKeys[size_t(key)];
}

/// The number stored text gives for key, as the table says it reads.
qint32 EntryNumberOf(EntryKey key, const QString &text);
/// The text to store for number under key: "" (no key) for the number of an
/// absent key (ZOOM 100, OPACITY 100, a switch off), else the number.
QString EntryTextOf(EntryKey key, qint32 number);

/// One entry: its name and the stored text of every key (the default where absent).
struct Entry
{
    EntryName name;
    std::array<QString, kEntryKeys.size()> texts;

    Entry();
    explicit Entry(const EntryName &entryName);
    /// entryName with the text of every key, in the order of EntryKey.
    Entry(const EntryName &entryName, std::array<QString, kEntryKeys.size()> keyTexts);

    const QString &Text(EntryKey key) const { return texts[size_t(key)]; }
    void SetText(EntryKey key, const QString &text) { texts[size_t(key)] = text; }
    /// The number of key's text, as the table says it reads.
    qint32 Number(EntryKey key) const { return EntryNumberOf(key, Text(key)); }
    /// Gives key the text of number (EntryTextOf).
    void SetNumber(EntryKey key, qint32 number) { SetText(key, EntryTextOf(key, number)); }
};

/// The entry name of file: every key read, absent ones as their defaults.
Entry EntryRead(const EntryName &name, const QString &file);

/// Writes the nine content keys of entry under its name, in their order, in one
/// write (an empty text removes its key). A reserved name or a name the file
/// cannot hold is refused, and nothing is written.
WriteResult EntryWrite(const Entry &entry, const QString &file);

/// Writes one key of entry name (the web window's own keys, ZOOM to CLICKTHROUGH).
WriteResult EntryWriteKey(const EntryName &name, EntryKey key, const QString &text, const QString &file);

/// Removes entry name's section with every key it holds (its placement too).
/// A reserved name is refused, and so is a name the file holds no section of:
/// nothing would be removed.
WriteResult EntryRemove(const EntryName &name, const QString &file);

/// Why name cannot be the name of a new or changed entry in file.
enum class EntryNameProblem {
    None,
    Empty,        ///< no name at all
    Reserved,     ///< MainWindow, in any case
    NotStorable,  ///< the file cannot hold it as itself (a character the code page lacks, a line break)
};
EntryNameProblem CheckEntryName(const EntryName &name, const QString &file);

/// Whether the entry listed as name can be written back: its name is not the
/// reserved one and the file finds its section under that name (a name read
/// from a file in another code page may not be).
bool EntryWritable(const EntryName &name, const QString &file);
