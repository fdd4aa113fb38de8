#include "settings/core/ini.h"

#include "settings/core/codepage.h"
#include "settings/core/profile.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace {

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
