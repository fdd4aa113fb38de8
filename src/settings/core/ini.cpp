#include "settings/core/ini.h"

#include "settings/core/codepage.h"
#include "settings/core/inibatch.h"
#include "settings/core/profile.h"

#include <mutex>

namespace {

std::mutex g_handlerMutex;
std::function<void(const QString &, const WriteFailure &)> g_failureHandler;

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
    thread_local Slot slots[8];
    const quint64 generation = CodePageGeneration();
    Slot &slot = slots[(size_t(s.size()) * 31 + (s.isEmpty() ? 0 : s.front().unicode())) % 8];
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

void reportFailure(const QString &file, const WriteFailure &failure)
{
    std::function<void(const QString &, const WriteFailure &)> handler;
    {
        std::lock_guard lock(g_handlerMutex);
        handler = g_failureHandler;
    }
    if (handler)
        handler(file, failure);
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

bool IniPut(const QString &section, const std::optional<QString> &key, const QString &value,
            const QString &file)
{
    std::optional<ProfileText> k;
    if (key)
        k = textOf(*key);
    WriteFailure failure;
    if (ProfilePut(file, textOf(section), k, valueText(value), currentLeadBytes(), &failure))
        return true;
    reportFailure(file, failure);
    return false;
}

bool IniPutKeys(const QString &section, const QList<std::pair<QString, QString>> &values, const QString &file)
{
    QList<ProfileKeyValue> pairs;
    pairs.reserve(values.size());
    for (const auto &[key, value] : values)
        pairs.append({textOf(key), valueText(value)});
    QList<ProfileKeyFailure> failures;
    if (ProfilePutKeys(file, textOf(section), pairs, currentLeadBytes(), &failures))
        return true;
    for (const ProfileKeyFailure &f : failures)
        reportFailure(file, f.failure);
    return false;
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

void IniSetWriteFailureHandler(std::function<void(const QString &file, const WriteFailure &failure)> handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_failureHandler = std::move(handler);
}

void IniSetWriteFailureHandler(std::function<void(const QString &file)> handler)
{
    if (!handler) {
        IniSetWriteFailureHandler(nullptr);
        return;
    }
    IniSetWriteFailureHandler(
        [handler = std::move(handler)](const QString &file, const WriteFailure &) { handler(file); });
}

void IniSetWriteFailureHandler(std::nullptr_t)
{
    std::lock_guard lock(g_handlerMutex);
    g_failureHandler = nullptr;
}

IniBatch::IniBatch(const QString &file) : m_file(file)
{
    ProfileDefer(file);
}

IniBatch::~IniBatch()
{
    Commit();
}

bool IniBatch::Commit()
{
    if (!m_open)
        return true;
    m_open = false;
    qsizetype kept = 0;
    WriteFailure failure;
    if (ProfileCommit(m_file, &kept, &failure))
        return true;
    for (qsizetype i = 0; i < kept; ++i)
        reportFailure(m_file, failure);
    return false;
}
