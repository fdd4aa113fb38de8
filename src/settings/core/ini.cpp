#include "settings/core/ini.h"

#include "settings/core/codepage.h"
#include "settings/core/inibatch.h"
#include "settings/core/profile.h"

namespace {

ProfileLeadBytes currentLeadBytes()
{
    return CodePageLeadBytes();
}

ProfileText textOf(const QString &s)
{
    return ToProfileText(s);
}

// Keys and defaults come from a handful of texts: their two forms are kept
// for the next call (a lookup costs about what the conversion of a name does).
ProfileText memoText(const QString &s)
{
    struct Slot
    {
        QString text;
        ProfileText forms;
        quint64 generation = ~quint64(0);
    };
    thread_local Slot memo[64];
    const quint64 generation = CodePageGeneration();
    Slot &slot = memo[qHash(s) % 64];
    if (slot.generation != generation || slot.text != s) {
        slot.forms = ToProfileText(s);
        slot.text = s;
        slot.generation = generation;
    }
    return slot.forms;
}

QString decode(const QByteArray &bytes, ProfileEncoding encoding)
{
    return encoding == ProfileEncoding::CodePage ? FromAnsi(bytes) : QString::fromUtf8(bytes);
}

std::optional<ProfileText> valueText(const QString &value)
{
    if (value.isEmpty())
        return std::nullopt;
    return textOf(value);
}

}  // namespace

QString IniGet(const QString &section, const QString &key, const QString &def, const QString &file)
{
    const ProfileValue v =
        ProfileGet(file, textOf(section), memoText(key), memoText(def), currentLeadBytes());
    return decode(v.bytes, v.encoding);
}

QStringList IniGetKeys(const QString &section, const QList<std::pair<QString, QString>> &keys,
                       const QString &file)
{
    QList<std::pair<ProfileText, ProfileText>> texts;
    texts.reserve(keys.size());
    for (const auto &[key, def] : keys)
        texts.append({memoText(key), memoText(def)});
    QStringList values;
    values.reserve(keys.size());
    for (const ProfileValue &v : ProfileGetKeys(file, textOf(section), texts, currentLeadBytes()))
        values.append(decode(v.bytes, v.encoding));
    return values;
}

WriteResult IniWrite(const QString &section, const std::optional<QString> &key, const QString &value,
                     const QString &file)
{
    WriteResult result;
    if (!IniHoldsName(section, file)) {
        // "news😀" would be stored as "news?", the section of another name.
        result.failure.reason = WriteError::NameNotStorable;
        return result;
    }
    std::optional<ProfileText> k;
    if (key)
        k = textOf(*key);
    ProfilePut(file, textOf(section), k, valueText(value), currentLeadBytes(), &result.failure);
    return result;
}

WriteResult IniWriteKeys(const QString &section, const QList<std::pair<QString, QString>> &values,
                         const QString &file)
{
    WriteResult result;
    if (!IniHoldsName(section, file)) {
        result.failure.reason = WriteError::NameNotStorable;
        for (qsizetype i = 0; i < values.size(); ++i)
            result.failedKeys.append(i);
        return result;
    }
    QList<ProfileKeyValue> pairs;
    pairs.reserve(values.size());
    for (const auto &[key, value] : values)
        pairs.append({textOf(key), valueText(value)});
    QList<ProfileKeyFailure> failures;
    if (ProfilePutKeys(file, textOf(section), pairs, currentLeadBytes(), &failures))
        return result;
    for (const ProfileKeyFailure &f : failures) {
        if (result.failedKeys.isEmpty())
            result.failure = f.failure;
        result.failedKeys.append(f.index);
    }
    if (result.failure.reason == WriteError::None)
        result.failure.reason = WriteError::IoError;  // failed without saying why
    return result;
}

QStringList IniSections(const QString &file)
{
    const ProfileNames names = ProfileSections(file, currentLeadBytes());
    QStringList result;
    result.reserve(names.names.size());
    for (const QByteArray &n : names.names)
        result.append(decode(n, names.encoding));
    return result;
}

bool IniHasSection(const QString &section, const QString &file)
{
    return ProfileHasSection(file, textOf(section), currentLeadBytes());
}

QString IniStoredName(const QString &name)
{
    // The engine trims spaces and tabs only, as the Windows functions do.
    qsizetype from = 0, to = name.size();
    while (from < to && (name[from] == u' ' || name[from] == u'\t'))
        ++from;
    while (to > from && (name[to - 1] == u' ' || name[to - 1] == u'\t'))
        --to;
    return name.mid(from, to - from);
}

bool IniHoldsName(const QString &section, const QString &file)
{
    // "news😀" in a file in CP932 would be stored as "news?", the section of another name.
    if (IniCodePageHolds(section))
        return true;
    const ProfileValue probe =
        ProfileGet(file, textOf(section), ProfileText(), ProfileText(), currentLeadBytes());
    return probe.encoding != ProfileEncoding::CodePage;
}

bool IniCodePageHolds(const QString &text)
{
    return FromAnsi(ToAnsi(text)) == text;
}

IniBatch::IniBatch(const QString &file) : m_file(file)
{
    ProfileDefer(file);
}

IniBatch::~IniBatch()
{
    Commit();
}

WriteResult IniBatch::Commit(qsizetype *kept)
{
    qsizetype count = 0;
    WriteResult result;
    if (m_open) {
        m_open = false;
        ProfileCommit(m_file, &count, &result.failure);
    }
    if (kept)
        *kept = result.ok() ? 0 : count;
    return result;
}
