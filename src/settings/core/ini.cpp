#include "settings/core/ini.h"

#include "settings/core/codepage.h"
#include "settings/core/profile.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace {

std::mutex g_handlerMutex;
std::function<void(const QString &, const WriteFailure &)> g_failureHandler;

// The lead bytes of the code page's double-byte characters: the bytes that iconv
// finds incomplete on their own. UTF-8 needs none, as none of its multi-byte
// sequences holds an ASCII byte.
ProfileLeadBytes leadBytesOf(const QByteArray &codePage)
{
    ProfileLeadBytes lead;
    const QByteArray upper = codePage.toUpper();
    if (upper == "UTF-8" || upper == "UTF8")
        return lead;
    iconv_t cd = iconv_open("UTF-8", codePage.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return lead;
    for (int b = 0x80; b < 0x100; ++b) {
        char in = char(b);
        char out[16];
        char *inPtr = &in;
        char *outPtr = out;
        size_t inLeft = 1, outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) && errno == EINVAL)
            lead.set(size_t(b));
    }
    iconv_close(cd);
    return lead;
}

ProfileLeadBytes currentLeadBytes()
{
    static std::mutex mutex;
    static QByteArray name;
    static ProfileLeadBytes lead;
    std::lock_guard lock(mutex);
    const QByteArray cp = CodePageName();
    if (cp != name) {
        lead = leadBytesOf(cp);
        name = cp;
    }
    return lead;
}

ProfileText textOf(const QString &s)
{
    return {ToAnsi(s), s.toUtf8()};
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
    const ProfileValue v = ProfileGet(file, textOf(section), textOf(key), textOf(def), currentLeadBytes());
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
