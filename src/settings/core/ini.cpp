#include "settings/core/ini.h"

#include "settings/core/codepage.h"
#include "settings/core/profile.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace {

std::mutex g_handlerMutex;
std::function<void(const QString &)> g_failureHandler;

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
    std::optional<ProfileText> v;
    if (!value.isEmpty())
        v = textOf(value);
    if (ProfilePut(file, textOf(section), k, v, currentLeadBytes()))
        return true;
    std::function<void(const QString &)> handler;
    {
        std::lock_guard lock(g_handlerMutex);
        handler = g_failureHandler;
    }
    if (handler)
        handler(file);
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

void IniSetWriteFailureHandler(std::function<void(const QString &file)> handler)
{
    std::lock_guard lock(g_handlerMutex);
    g_failureHandler = std::move(handler);
}
