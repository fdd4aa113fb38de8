#include "settings/core/ini.h"

#include "settings/core/codepage.h"
#include "settings/core/inibatch.h"
#include "settings/core/profile.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// A name of ASCII characters trimmed of blanks and with its letters folded, in
// buf, as the engine compares names; false for any other name (or one too long
// for buf), which takes the general way.
template <qsizetype N> bool foldedAscii(const QString &name, char (&buf)[N], QByteArrayView &out)
{
    const QChar *p = name.constData();
    qsizetype from = 0, to = name.size();
    while (from < to && (p[from] == u' ' || p[from] == u'\t'))
        ++from;
    while (to > from && (p[to - 1] == u' ' || p[to - 1] == u'\t'))
        --to;
    if (to - from > N)
        return false;
    for (qsizetype i = from; i < to; ++i) {
        const char16_t c = p[i].unicode();
        if (c >= 0x80)
            return false;
        buf[i - from] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    out = QByteArrayView(buf, to - from);
    return true;
}

bool isAsciiBytes(const char *p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        if (uchar(p[i]) >= 0x80)
            return false;
    }
    return true;
}

// ASCII text as the program's text. Short texts (numbers, switches) come again
// and again, an entry's width, height and interval in every entry of the list:
// the last ones made are shared rather than made anew.
QString asciiText(const char *bytes, qsizetype size)
{
    constexpr qsizetype kShort = 8;
    if (size == 0 || size > kShort)
        return QString::fromLatin1(bytes, size);
    struct Slot
    {
        char bytes[kShort];
        qsizetype size = 0;
        QString text;
    };
    thread_local Slot recent[64];
    quint32 h = quint32(size);
    for (qsizetype i = 0; i < size; ++i)
        h = h * 31 + uchar(bytes[i]);
    Slot &slot = recent[(h ^ (h >> 7)) % 64];
    if (slot.size != size || std::memcmp(slot.bytes, bytes, size_t(size)) != 0) {
        slot.text = QString::fromLatin1(bytes, size);
        std::memcpy(slot.bytes, bytes, size_t(size));
        slot.size = size;
    }
    return slot.text;
}

// A value found by the engine as the program's text.
QString decodeValue(const CodePageState &cp, const char *bytes, qsizetype size, ProfileEncoding encoding)
{
    // ASCII reads the same in UTF-8 and in a code page that keeps it, and Latin-1
    // is the quickest way to make it a QString.
    const bool unicode = encoding != ProfileEncoding::CodePage || cp.utf8;
    if ((unicode || cp.asciiSame) && isAsciiBytes(bytes, size))
        return asciiText(bytes, size);
    if (unicode)
        return QString::fromUtf8(bytes, size);
    return FromAnsi(QByteArray(bytes, size));
}

struct Taken
{
    const CodePageState &cp;
    QString value;
};

void takeValue(void *context, const char *bytes, qsizetype size, ProfileEncoding encoding)
{
    Taken &taken = *static_cast<Taken *>(context);
    taken.value = decodeValue(taken.cp, bytes, size, encoding);
}

struct TakenKeys
{
    const CodePageState &cp;
    QStringList values;
    std::vector<bool> found;
};

void takeKeyValue(void *context, qsizetype index, const char *bytes, qsizetype size, ProfileEncoding encoding)
{
    TakenKeys &taken = *static_cast<TakenKeys *>(context);
    taken.values[index] = decodeValue(taken.cp, bytes, size, encoding);
    taken.found[size_t(index)] = true;
}

// A read's default as the read gives it, for a file in the code page or in
// Unicode: defaults come from a handful of texts, so the answers are kept.
QString cleanedDefault(const QString &def, ProfileEncoding encoding)
{
    struct Slot
    {
        QString text;
        QString forms[2];  // for a file in the code page, for a Unicode file
        quint64 generation = ~quint64(0);
    };
    thread_local Slot memo[32];
    const quint64 generation = CodePageGeneration();
    Slot &slot = memo[qHash(def) % 32];
    if (slot.generation != generation || slot.text != def) {
        const ProfileText t = ToProfileText(def);
        slot.forms[0] = FromAnsi(ProfileCleanDefault(t.codePage));
        slot.forms[1] = QString::fromUtf8(ProfileCleanDefault(t.utf8));
        slot.text = def;
        slot.generation = generation;
    }
    return slot.forms[encoding == ProfileEncoding::CodePage ? 0 : 1];
}

// The values of keys, folded, in the section folded as s, with one look at the
// file; plainDefault, when given, tells the defaults that read as themselves.
QStringList getFolded(const CodePageState &cp, QByteArrayView s, const QByteArrayView *folded,
                      const QList<std::pair<QString, QString>> &keys, const QList<bool> *plainDefault,
                      const QString &file)
{
    TakenKeys taken{cp, QStringList(keys.size()), std::vector<bool>(size_t(keys.size()))};
    ProfileEncoding encoding = ProfileEncoding::CodePage;
    ProfileGetKeysFolded(file, s, folded, keys.size(), cp.lead, &takeKeyValue, &taken, &encoding);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (taken.found[size_t(i)])
            continue;
        taken.values[i] =
            plainDefault && plainDefault->at(i) ? keys[i].second : cleanedDefault(keys[i].second, encoding);
    }
    return std::move(taken.values);
}

// IniGetKeys of ASCII names, as IniGet takes them; false (nothing read) when a
// name is not ASCII or the names do not fit the buffers.
bool getKeysFolded(const QString &section, const QList<std::pair<QString, QString>> &keys,
                   const QString &file, QStringList &values)
{
    const CodePageState &cp = CodePageCurrent();
    char sectionBuf[256];
    QByteArrayView s;
    if (!cp.asciiSame || keys.size() > 32 || !foldedAscii(section, sectionBuf, s))
        return false;
    char keyBuf[32][64];
    QByteArrayView folded[32];
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (!foldedAscii(keys[i].first, keyBuf[i], folded[i]))
            return false;
    }
    values = getFolded(cp, s, folded, keys, nullptr, file);
    return true;
}

// Whether a read gives def as it stands, in any code page that keeps ASCII and
// in a Unicode file: ASCII text that the engine's cleaning of a default leaves
// as it is.
bool readsAsItself(const QString &def)
{
    for (const QChar c : def) {
        if (c.unicode() >= 0x80)
            return false;
    }
    const QByteArray bytes = def.toLatin1();
    return ProfileCleanDefault(bytes) == bytes;
}

QString decode(const QByteArray &bytes, ProfileEncoding encoding)
{
    return encoding == ProfileEncoding::CodePage ? FromAnsi(bytes) : QString::fromUtf8(bytes);
}

// Whether file is Unicode text (it starts with a byte-order mark): it holds any name.
bool isUnicode(const QString &file)
{
    const ProfileValue probe =
        ProfileGet(file, ProfileText(), ProfileText(), ProfileText(), currentLeadBytes());
    return probe.encoding != ProfileEncoding::CodePage;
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
    // ASCII names (the program's own keys, most entry names) need no conversion:
    // folded here on the stack, looked up, and only the value is converted.
    char sectionBuf[256], keyBuf[64];
    QByteArrayView s, k;
    const CodePageState &cp = CodePageCurrent();
    if (cp.asciiSame && foldedAscii(section, sectionBuf, s) && foldedAscii(key, keyBuf, k)) {
        Taken taken{cp, {}};
        ProfileEncoding encoding = ProfileEncoding::CodePage;
        if (ProfileGetFolded(file, s, k, cp.lead, &takeValue, &taken, &encoding))
            return taken.value;
        return cleanedDefault(def, encoding);
    }
    const ProfileValue v =
        ProfileGet(file, textOf(section), memoText(key), memoText(def), currentLeadBytes());
    return decode(v.bytes, v.encoding);
}

QStringList IniGetKeys(const QString &section, const QList<std::pair<QString, QString>> &keys,
                       const QString &file)
{
    QStringList folded;
    if (getKeysFolded(section, keys, file, folded))
        return folded;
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

IniKeyList::IniKeyList(const QList<std::pair<QString, QString>> &keys) : m_keys(keys)
{
    bool ascii = true;
    for (const auto &[key, def] : keys) {
        char buf[64];
        QByteArrayView folded;
        ascii = ascii && foldedAscii(key, buf, folded);
        if (ascii)
            m_folded.append(folded.toByteArray());
        m_plainDefault.append(readsAsItself(def));
    }
    if (!ascii)
        m_folded.clear();
    for (const QByteArray &folded : std::as_const(m_folded))
        m_views.append(folded);
}

QStringList IniGetKeys(const QString &section, const IniKeyList &keys, const QString &file)
{
    const CodePageState &cp = CodePageCurrent();
    char sectionBuf[256];
    QByteArrayView s;
    if (keys.m_views.isEmpty() || !cp.asciiSame || !foldedAscii(section, sectionBuf, s))
        return IniGetKeys(section, keys.m_keys, file);
    return getFolded(cp, s, keys.m_views.constData(), keys.m_keys, &keys.m_plainDefault, file);
}

WriteResult IniWrite(const QString &section, const std::optional<QString> &key, const QString &value,
                     const QString &file)
{
    WriteResult result;
    // "news😀" would be stored as "news?", the section of another name, and the
    // key "k😀" as "k?", another key (a removal would remove that one).
    const bool held = IniCodePageHolds(section) && (!key || IniCodePageHolds(*key));
    if (!held && !isUnicode(file)) {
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
    // A key the code page cannot hold fails alone, as a key that cannot be
    // stored does: the others are written.
    QList<ProfileKeyValue> pairs;
    QList<qsizetype> indexOf;  // of each pair, its index in values
    QList<ProfileKeyFailure> failures;
    pairs.reserve(values.size());
    std::optional<bool> unicode;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const auto &[key, value] = values[i];
        if (!IniCodePageHolds(key)) {
            if (!unicode)
                unicode = isUnicode(file);
            if (!*unicode) {
                failures.append({i, {WriteError::NameNotStorable, 0}});
                continue;
            }
        }
        pairs.append({textOf(key), valueText(value)});
        indexOf.append(i);
    }
    bool ok = failures.isEmpty();
    QList<ProfileKeyFailure> written;
    if (!pairs.isEmpty() && !ProfilePutKeys(file, textOf(section), pairs, currentLeadBytes(), &written)) {
        ok = false;
        for (const ProfileKeyFailure &f : std::as_const(written))
            failures.append({indexOf[f.index], f.failure});
    }
    if (ok)
        return result;
    std::sort(failures.begin(), failures.end(),
              [](const ProfileKeyFailure &a, const ProfileKeyFailure &b) { return a.index < b.index; });
    for (const ProfileKeyFailure &f : std::as_const(failures)) {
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
    const CodePageState &cp = CodePageCurrent();
    const ProfileNames names = ProfileSections(file, cp.lead);
    QStringList result;
    result.reserve(names.names.size());
    // Converted as values are: ASCII names, most of them, the quick way.
    for (const QByteArray &n : names.names)
        result.append(decodeValue(cp, n.constData(), n.size(), names.encoding));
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

bool IniHoldsName(const QString &name, const QString &file)
{
    // "news😀" in a file in CP932 would be stored as "news?", a name of another section or key.
    return IniCodePageHolds(name) || isUnicode(file);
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
