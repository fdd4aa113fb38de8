#include "settings/core/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <QList>

#include <algorithm>
#include <mutex>

namespace {

std::mutex g_mutex;
QByteArray g_selected;  // "" means the locale's codeset

QByteArray localeCodeset()
{
    static const QByteArray codeset = [] {
        // The program may not have called setlocale yet; ask for the environment's
        // locale without disturbing the current one.
        locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        QByteArray name;
        if (loc) {
            name = nl_langinfo_l(CODESET, loc);
            freelocale(loc);
        }
        if (name.isEmpty() || name == "ANSI_X3.4-1968")
            name = "UTF-8";  // a C locale: treat the file as UTF-8 rather than lose every non-ASCII byte
        return name;
    }();
    return codeset;
}

QByteArray current()
{
    std::lock_guard lock(g_mutex);
    return g_selected.isEmpty() ? localeCodeset() : g_selected;
}

bool isUtf8(const QByteArray &name)
{
    const QByteArray n = name.toUpper();
    return n == "UTF-8" || n == "UTF8";
}

// Runs bytes through iconv; an unconvertible or invalid input sequence is replaced
// by "?" (one per input unit skipped) so that nothing stops the conversion.
QByteArray convert(const QByteArray &from, const QByteArray &to, const QByteArray &in, int inUnit,
                   const QByteArray &replacement)
{
    iconv_t cd = iconv_open(to.constData(), from.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return in;
    QByteArray out;
    out.reserve(in.size() * 2 + 8);
    char *inPtr = const_cast<char *>(in.constData());
    size_t inLeft = static_cast<size_t>(in.size());
    char buf[4096];
    while (inLeft > 0) {
        char *outPtr = buf;
        size_t outLeft = sizeof buf;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buf, static_cast<qsizetype>(outPtr - buf));
        if (rc != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: skip one input unit and put a question mark instead.
        out.append(replacement);
        const size_t skip = std::min(inLeft, static_cast<size_t>(inUnit));
        inPtr += skip;
        inLeft -= skip;
    }
    char *outPtr = buf;
    size_t outLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buf, static_cast<qsizetype>(outPtr - buf));
    iconv_close(cd);
    return out;
}

}  // namespace

QByteArray CodePageName()
{
    return current();
}

bool CodePageSet(const QByteArray &name)
{
    if (!name.isEmpty()) {
        iconv_t cd = iconv_open(name.constData(), "UTF-8");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return false;
        iconv_close(cd);
    }
    std::lock_guard lock(g_mutex);
    g_selected = name;
    return true;
}

QByteArray ToAnsi(const QString &text)
{
    const QByteArray cp = current();
    if (isUtf8(cp))
        return text.toUtf8();
    // From UTF-32 so that one input unit is one character, whatever it is.
    QByteArray ucs4;
    const QList<uint> chars = text.toUcs4();
    ucs4.resize(chars.size() * 4);
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const uint c = chars[i];
        ucs4[i * 4] = char(c & 0xff);
        ucs4[i * 4 + 1] = char((c >> 8) & 0xff);
        ucs4[i * 4 + 2] = char((c >> 16) & 0xff);
        ucs4[i * 4 + 3] = char((c >> 24) & 0xff);
    }
    return convert("UTF-32LE", cp, ucs4, 4, "?");
}

QString FromAnsi(const QByteArray &bytes)
{
    const QByteArray cp = current();
    if (isUtf8(cp))
        return QString::fromUtf8(bytes);
    return QString::fromUtf8(convert(cp, "UTF-8", bytes, 1, "?"));
}
