#include "settings/core/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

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

bool isUtf8(const QByteArray &name)
{
    const QByteArray n = name.toUpper();
    return n == "UTF-8" || n == "UTF8";
}

// Runs bytes through an open converter; an unconvertible or invalid input
// sequence is replaced by "?" (one per input unit skipped) so that nothing stops
// the conversion. The converter is left in its initial state.
QByteArray convert(iconv_t cd, const char *in, size_t inLeft, int inUnit, const QByteArray &replacement)
{
    QByteArray out;
    out.reserve(qsizetype(inLeft) * 2 + 8);
    char *inPtr = const_cast<char *>(in);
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
    return out;
}

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; });
}

QByteArray ucs4Of(const QString &text)
{
    // UTF-32 so that one input unit is one character, whatever it is.
    QByteArray ucs4;
    ucs4.reserve(text.size() * 4);
    for (qsizetype i = 0; i < text.size(); ++i) {
        uint c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text.at(++i).unicode());
        const char bytes[4] = {char(c & 0xff), char((c >> 8) & 0xff), char((c >> 16) & 0xff),
                               char((c >> 24) & 0xff)};
        ucs4.append(bytes, 4);
    }
    return ucs4;
}

// The code page in use with its two converters, opened once per code page: an
// iconv_open costs several times the conversion of a name.
struct CodePage
{
    QByteArray name;
    bool utf8 = true;
    bool asciiSame = true;  // ASCII text is the same bytes in the code page
    iconv_t toPage = kNoConverter;
    iconv_t fromPage = kNoConverter;
    ProfileLeadBytes lead;

    ~CodePage() { close(); }

    void close()
    {
        if (toPage != kNoConverter)
            iconv_close(toPage);
        if (fromPage != kNoConverter)
            iconv_close(fromPage);
        toPage = fromPage = kNoConverter;
    }

    bool open(const QByteArray &page)
    {
        close();
        name = page;
        utf8 = isUtf8(page);
        lead.reset();
        asciiSame = true;
        if (utf8)
            return true;
        toPage = iconv_open(page.constData(), "UTF-32LE");
        fromPage = iconv_open("UTF-8", page.constData());
        if (toPage == kNoConverter || fromPage == kNoConverter) {
            close();
            return false;
        }
        // The lead bytes of the double-byte characters: the bytes that the
        // converter finds incomplete on their own.
        for (int b = 0x80; b < 0x100; ++b) {
            char in = char(b);
            char out[16];
            char *inPtr = &in;
            char *outPtr = out;
            size_t inLeft = 1, outLeft = sizeof out;
            iconv(fromPage, nullptr, nullptr, nullptr, nullptr);
            if (iconv(fromPage, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) &&
                errno == EINVAL)
                lead.set(size_t(b));
        }
        iconv(fromPage, nullptr, nullptr, nullptr, nullptr);
        // Whether ASCII needs no conversion, both ways (it does not in every code page).
        QString ascii;
        for (char16_t c = 1; c < 0x80; ++c)
            ascii.append(QChar(c));
        const QByteArray in = ucs4Of(ascii);
        const QByteArray there = convert(toPage, in.constData(), size_t(in.size()), 4, "?");
        const QByteArray back = convert(fromPage, there.constData(), size_t(there.size()), 1, "?");
        asciiSame = there == ascii.toLatin1() && back == there;
        return true;
    }
};

std::mutex g_mutex;
QByteArray g_selected;  // "" means the locale's codeset
// Never destroyed: statics of the program may still convert text as they go.
CodePage &g_page = *new CodePage;
bool g_opened = false;
std::atomic<quint64> g_generation{0};

// The code page in use; the caller holds g_mutex.
CodePage &page()
{
    if (!g_opened) {
        g_opened = true;
        if (!g_page.open(localeCodeset()))
            g_page.open("UTF-8");
    }
    return g_page;
}

}  // namespace

QByteArray CodePageName()
{
    std::lock_guard lock(g_mutex);
    return g_selected.isEmpty() ? localeCodeset() : g_selected;
}

bool CodePageSet(const QByteArray &name)
{
    const QByteArray wanted = name.isEmpty() ? localeCodeset() : name;
    CodePage opened;
    if (!opened.open(wanted)) {
        if (!name.isEmpty())
            return false;
        opened.open("UTF-8");
    }
    std::lock_guard lock(g_mutex);
    g_selected = name;
    std::swap(g_page.name, opened.name);
    std::swap(g_page.utf8, opened.utf8);
    std::swap(g_page.asciiSame, opened.asciiSame);
    std::swap(g_page.toPage, opened.toPage);
    std::swap(g_page.fromPage, opened.fromPage);
    std::swap(g_page.lead, opened.lead);
    g_opened = true;
    ++g_generation;
    return true;
}

quint64 CodePageGeneration()
{
    return g_generation.load(std::memory_order_acquire);
}

bool CodePageIsUtf8()
{
    std::lock_guard lock(g_mutex);
    return page().utf8;
}

ProfileLeadBytes CodePageLeadBytes()
{
    std::lock_guard lock(g_mutex);
    return page().lead;
}

QByteArray ToAnsi(const QString &text)
{
    std::lock_guard lock(g_mutex);
    CodePage &cp = page();
    if (cp.utf8)
        return text.toUtf8();
    if (cp.asciiSame && isAscii(text))
        return text.toLatin1();
    const QByteArray ucs4 = ucs4Of(text);
    return convert(cp.toPage, ucs4.constData(), size_t(ucs4.size()), 4, "?");
}

ProfileText ToProfileText(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    std::lock_guard lock(g_mutex);
    CodePage &cp = page();
    // The same bytes in both forms share one buffer: UTF-8 itself, and ASCII
    // text wherever the code page keeps ASCII as it is.
    if (cp.utf8 || (cp.asciiSame && utf8.size() == text.size() && isAscii(utf8)))
        return {utf8, utf8};
    const QByteArray ucs4 = ucs4Of(text);
    return {convert(cp.toPage, ucs4.constData(), size_t(ucs4.size()), 4, "?"), utf8};
}

QString FromAnsi(const QByteArray &bytes)
{
    std::lock_guard lock(g_mutex);
    CodePage &cp = page();
    if (cp.utf8)
        return QString::fromUtf8(bytes);
    if (cp.asciiSame && isAscii(bytes))
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(convert(cp.fromPage, bytes.constData(), size_t(bytes.size()), 1, "?"));
}
