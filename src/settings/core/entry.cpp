/*
 * Turns an entry, a name with a text per key, into a section of the settings file and back. The
 * table kEntryKeys gives the order of the file calls, while the texts lie at the index of each
 * key's enum value. Names are checked before a write or removal reaches the file, and a refusal
 * comes back as NameNotStorable.
 */
#include "settings/core/entry.h"

#include <QtGlobal>

#include <algorithm>

// m_key is copied from m_text, so m_text must be declared before it. data() detaches that copy:
// "ÄBc" keeps its text and gets the key "Äbc".
EntryName::EntryName(const QString &text) : m_text(IniStoredName(text)), m_key(m_text)
{
    // The file's rule: ASCII letters only (a Unicode fold would take "Ä" and
    // "ä", two sections of the file, for one). A name without capitals shares
    // its text as its key.
    const auto upper = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    const auto first = std::find_if(m_text.cbegin(), m_text.cend(), upper);
    if (first == m_text.cend())
        return;
    QChar *c = m_key.data() + (first - m_text.cbegin());
    for (QChar *end = m_key.data() + m_key.size(); c != end; ++c) {
        if (upper(*c))
            *c = QChar(c->unicode() + (u'a' - u'A'));
    }
}

// Compared by key, so capitals make no difference: "MainWindow" is reserved too.
bool EntryName::IsReserved() const
{
    return m_key == QLatin1String("mainwindow");
}

qint32 EntryNumberOf(EntryKey key, const QString &text)
{
    return KeyNumberOf(EntryKeyOf(key).Rule(), text);
}

QString EntryTextOf(EntryKey key, qint32 number)
{
    return KeyTextOf(EntryKeyOf(key).Rule(), number);
}

Entry::Entry()
{
    // Made once and shared: a list load makes an entry per row.
    static const std::array<QString, kEntryKeys.size()> defaults = [] {
        std::array<QString, kEntryKeys.size()> d;
        // Placed by key value, not by table position, so the enum's values must stay below the
        // table's size.
        for (const EntryKeyInfo &info : kEntryKeys)
            d[size_t(info.key)] = info.def;
        return d;
    }();
    texts = defaults;
}

Entry::Entry(const EntryName &entryName) : Entry()
{
    name = entryName;
}

Entry::Entry(const EntryName &entryName, std::array<QString, kEntryKeys.size()> keyTexts)
    : name(entryName), texts(std::move(keyTexts))
{}

Entry EntryRead(const EntryName &name, const QString &file)
{
    // Every key in the table's order, with one look at the file.
    static const IniKeyList keys = [] {
        QList<std::pair<QString, QString>> list;
        for (const EntryKeyInfo &info : kEntryKeys)
            list.append({QString(info.name), QString(info.def)});
        return IniKeyList(list);
    }();
    QStringList read = IniGetKeys(name.Text(), keys, file);
    std::array<QString, kEntryKeys.size()> texts;
    for (size_t i = 0; i < kEntryKeys.size(); ++i)
        texts[size_t(kEntryKeys[i].key)] = std::move(read[qsizetype(i)]);
    return Entry(name, std::move(texts));
}

namespace {

WriteResult refused(WriteError reason)
{
    WriteResult result;
    result.failure.reason = reason;
    return result;
}

}  // namespace

// A name without a section passes the check, so a new entry can be stored. The window's own keys
// are left out, so that an older copy of them in entry does not replace what the window has
// written.
WriteResult EntryWrite(const Entry &entry, const QString &file)
{
    if (CheckEntryName(entry.name, file) != EntryNameProblem::None)
        return refused(WriteError::NameNotStorable);
    QList<std::pair<QString, QString>> values;
    for (const EntryKeyInfo &info : kEntryKeys) {
        if (info.content)
            values.append({QString(info.name), entry.Text(info.key)});
    }
    return IniWriteKeys(entry.name.Text(), values, file);
}

// Does not ask whether the section exists; a caller that depends on it asks EntryWritable first.
WriteResult EntryWriteKey(const EntryName &name, EntryKey key, const QString &text, const QString &file)
{
    if (name.IsEmpty() || name.IsReserved())
        return refused(WriteError::NameNotStorable);
    return IniWrite(name.Text(), QString(EntryKeyOf(key).name), text, file);
}

WriteResult EntryRemove(const EntryName &name, const QString &file)
{
    if (!EntryWritable(name, file))
        return refused(WriteError::NameNotStorable);
    // No key at all, as against an empty one, means the whole section.
    return IniWrite(name.Text(), std::nullopt, QString(), file);
}

EntryNameProblem CheckEntryName(const EntryName &name, const QString &file)
{
    if (name.IsEmpty())
        return EntryNameProblem::Empty;
    if (name.IsReserved())
        return EntryNameProblem::Reserved;
    // A line break would split the section's header line in the file.
    for (const QChar c : name.Text()) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return EntryNameProblem::NotStorable;
    }
    return IniHoldsName(name.Text(), file) ? EntryNameProblem::None : EntryNameProblem::NotStorable;
}

// Asks for a section already there, where CheckEntryName asks only whether the name could be
// stored.
bool EntryWritable(const EntryName &name, const QString &file)
{
    return !name.IsEmpty() && !name.IsReserved() && IniHasSection(name.Text(), file);
}
