#include "settings/core/profile.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Lines and names

enum LineKind : quint8 { Blank, Comment, Header, KeyLine, Other };

struct Line
{
    qint64 begin = 0;
    quint32 textLen = 0;     // up to the first NUL or the line end: what a read sees
    quint32 contentLen = 0;  // up to the line end
    quint8 eolLen = 0;       // 0 only on a last line without line end
    quint8 kind = Blank;
};

struct Section
{
    QByteArray name;    // as written in the file, trimmed
    QByteArray folded;  // name with ASCII letters folded
    int header = -1;    // line of the header; -1 for the lines above the first header
    int first = 0;      // first line after the header
    int end = 0;        // one past the last line of the section
    // Key lookup of a long section, built on its first use (folded key -> first line).
    mutable std::shared_ptr<QHash<QByteArray, int>> keys;
};

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

inline uchar lower(uchar c)
{
    return (c >= 'A' && c <= 'Z') ? uchar(c + ('a' - 'A')) : c;
}

struct Span
{
    const char *p = nullptr;
    qsizetype n = 0;
    QByteArray bytes() const { return QByteArray(p, n); }
    bool operator==(const Span &o) const
    {
        return n == o.n && (n == 0 || std::memcmp(p, o.p, size_t(n)) == 0);
    }
};

Span trimmed(const char *p, qsizetype n)
{
    while (n > 0 && isBlank(p[0])) {
        ++p;
        --n;
    }
    while (n > 0 && isBlank(p[n - 1]))
        --n;
    return {p, n};
}

Span trimmed(const QByteArray &b)
{
    return trimmed(b.constData(), b.size());
}

// Case folding of ASCII letters only; the second byte of a double-byte character
// is never folded (in Shift-JIS it may well be an ASCII letter).
QByteArray fold(Span s, const ProfileLeadBytes &lead)
{
    QByteArray out(s.p, s.n);
    char *d = out.data();
    for (qsizetype i = 0; i < s.n; ++i) {
        const uchar c = uchar(d[i]);
        if (lead[c] && i + 1 < s.n)
            ++i;
        else
            d[i] = char(lower(c));
    }
    return out;
}

bool foldEquals(Span s, const QByteArray &folded, const ProfileLeadBytes &lead)
{
    if (s.n != folded.size())
        return false;
    const char *f = folded.constData();
    for (qsizetype i = 0; i < s.n; ++i) {
        const uchar c = uchar(s.p[i]);
        if (lead[c] && i + 1 < s.n) {
            if (s.p[i] != f[i] || s.p[i + 1] != f[i + 1])
                return false;
            ++i;
        } else if (lower(c) != uchar(f[i])) {
            return false;
        }
    }
    return true;
}

// What one line of text is. For a header, name gets the trimmed name between the
// first '[' and the last ']'; for a key line, key gets the trimmed key and eq the
// offset of the first '='.
LineKind classify(const char *p, qsizetype n, const ProfileLeadBytes &lead, Span *name = nullptr,
                  qsizetype *eq = nullptr)
{
    qsizetype i = 0;
    while (i < n && isBlank(p[i]))
        ++i;
    if (i == n)
        return Blank;
    if (p[i] == ';')
        return Comment;
    if (p[i] == '[') {
        qsizetype close = -1;
        for (qsizetype j = i + 1; j < n; ++j) {
            const uchar c = uchar(p[j]);
            if (lead[c] && j + 1 < n)
                ++j;
            else if (c == ']')
                close = j;
        }
        if (close >= 0) {
            if (name)
                *name = trimmed(p + i + 1, close - i - 1);
            return Header;
        }
    }
    const void *e = std::memchr(p + i, '=', size_t(n - i));
    if (!e)
        return Other;
    const qsizetype at = static_cast<const char *>(e) - p;
    if (name)
        *name = trimmed(p, at);
    if (eq)
        *eq = at;
    return KeyLine;
}

// A value as a read gives it: trimmed, then one pair of enclosing quotes removed.
QByteArray unquoted(Span v)
{
    if (v.n >= 2 && (v.p[0] == '"' || v.p[0] == '\'') && v.p[v.n - 1] == v.p[0])
        return QByteArray(v.p + 1, v.n - 2);
    return v.bytes();
}

// ---------------------------------------------------------------------------
// Unicode files are handled as UTF-8. UTF-16 text is turned into UTF-8 in a way
// that loses nothing (a lone surrogate becomes its own three-byte sequence), so
// that the lines a write does not touch come back as the very same code units.

QByteArray utf16ToWork(const char *p, qsizetype n, bool bigEndian)
{
    QByteArray out;
    out.reserve(n + n / 2);
    const qsizetype units = n / 2;
    auto unit = [&](qsizetype i) -> uint {
        const uchar a = uchar(p[2 * i]), b = uchar(p[2 * i + 1]);
        return bigEndian ? (uint(a) << 8 | b) : (uint(b) << 8 | a);
    };
    for (qsizetype i = 0; i < units; ++i) {
        uint cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
            const uint lo = unit(i + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if (cp < 0x80) {
            out.append(char(cp));
        } else if (cp < 0x800) {
            out.append(char(0xC0 | (cp >> 6)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.append(char(0xE0 | (cp >> 12)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        } else {
            out.append(char(0xF0 | (cp >> 18)));
            out.append(char(0x80 | ((cp >> 12) & 0x3F)));
            out.append(char(0x80 | ((cp >> 6) & 0x3F)));
            out.append(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

QByteArray workToUtf16(const QByteArray &work, bool bigEndian)
{
    QByteArray out;
    out.reserve(work.size() * 2);
    auto put = [&](uint u) {
        if (bigEndian) {
            out.append(char(u >> 8));
            out.append(char(u & 0xFF));
        } else {
            out.append(char(u & 0xFF));
            out.append(char(u >> 8));
        }
    };
    const uchar *p = reinterpret_cast<const uchar *>(work.constData());
    const qsizetype n = work.size();
    auto cont = [&](qsizetype i) { return i < n && (p[i] & 0xC0) == 0x80; };
    for (qsizetype i = 0; i < n;) {
        const uchar c = p[i];
        if (c < 0x80) {
            put(c);
            i += 1;
        } else if (c >= 0xC0 && c < 0xE0 && cont(i + 1)) {
            put(uint(c & 0x1F) << 6 | (p[i + 1] & 0x3F));
            i += 2;
        } else if (c >= 0xE0 && c < 0xF0 && cont(i + 1) && cont(i + 2)) {
            put(uint(c & 0x0F) << 12 | uint(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F));
            i += 3;
        } else if (c >= 0xF0 && c < 0xF8 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            const uint cp = uint(c & 0x07) << 18 | uint(p[i + 1] & 0x3F) << 12 | uint(p[i + 2] & 0x3F) << 6 |
                            (p[i + 3] & 0x3F);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                put(0xD800 + ((cp - 0x10000) >> 10));
                put(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                put(0xFFFD);
            }
            i += 4;
        } else {
            put(0xFFFD);  // only text handed in as raw bytes can get here
            i += 1;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// A parsed file

struct FileId
{
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    bool operator==(const FileId &o) const
    {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs &&
               ctimeNs == o.ctimeNs;
    }
};

qint64 nanos(const timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileId idOf(const struct stat &st)
{
    return {true, st.st_dev, st.st_ino, st.st_size, nanos(st.st_mtim), nanos(st.st_ctim)};
}

qint64 nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return nanos(t);
}

// A change within this time of the read that saw the file may share its time
// stamps with the state that was read (time stamps advance in clock ticks), so
// such a snapshot is not trusted and the next call reads the file again.
constexpr qint64 kRacyNs = 100'000'000;

struct Snapshot
{
    FileId id;
    qint64 readAtNs = 0;
    ProfileLeadBytes lead;  // the lead bytes the text was parsed with (none for Unicode files)
    ProfileEncoding encoding = ProfileEncoding::CodePage;
    QByteArray text;  // the file's text: raw bytes, or UTF-8 for a Unicode file (no byte-order mark)
    QByteArray tail;  // an odd last byte of a UTF-16 file, kept as it is
    QByteArray eol;   // the file's first line end (CR LF when it has none)
    std::vector<Line> lines;
    std::vector<Section> sections;  // [0] holds the lines above the first header
    QHash<QByteArray, int> firstSection;

    bool racy() const
    {
        if (!id.exists)
            return false;
        // A file system that keeps whole seconds only (ext4 with small inodes, ext3)
        // shows no nanoseconds: a change within the same second looks unchanged.
        const qint64 tick = id.ctimeNs % 1000000000 == 0 ? 1000000000 : 0;
        return std::max(id.mtimeNs, id.ctimeNs) + tick + kRacyNs >= readAtNs;
    }

    const QByteArray &form(const ProfileText &t) const
    {
        return encoding == ProfileEncoding::CodePage ? t.codePage : t.utf8;
    }

    // New lines end like the line they follow, or like the file's first line.
    QByteArray eolAfter(const Line &l) const
    {
        return l.eolLen ? QByteArray(text.constData() + l.begin + l.contentLen, l.eolLen) : eol;
    }

    Span lineText(const Line &l) const { return {text.constData() + l.begin, qsizetype(l.textLen)}; }

    int findSection(const QByteArray &name) const
    {
        const Span s = trimmed(name);
        if (s.n == 0)
            return -1;  // "[]" is never reachable
        return firstSection.value(fold(s, lead), -1);
    }

    int findKey(int section, const QByteArray &key) const
    {
        const Section &sec = sections[size_t(section)];
        const QByteArray folded = fold(trimmed(key), lead);
        if (sec.end - sec.first > 24) {
            if (!sec.keys) {
                auto keys = std::make_shared<QHash<QByteArray, int>>();
                // Backwards, so that the first of duplicate keys is the one kept.
                for (int i = sec.end - 1; i >= sec.first; --i) {
                    if (lines[size_t(i)].kind != KeyLine)
                        continue;
                    const Span t = lineText(lines[size_t(i)]);
                    Span k;
                    classify(t.p, t.n, lead, &k);
                    keys->insert(fold(k, lead), i);
                }
                sec.keys = std::move(keys);
            }
            return sec.keys->value(folded, -1);
        }
        for (int i = sec.first; i < sec.end; ++i) {
            if (lines[size_t(i)].kind != KeyLine)
                continue;
            const Span t = lineText(lines[size_t(i)]);
            Span k;
            classify(t.p, t.n, lead, &k);
            if (foldEquals(k, folded, lead))
                return i;
        }
        return -1;
    }
};

void parse(Snapshot &s)
{
    const char *p = s.text.constData();
    const qsizetype n = s.text.size();
    s.sections.push_back(Section{});
    for (qsizetype pos = 0; pos < n;) {
        qsizetype e = pos;
        while (e < n && p[e] != '\n' && p[e] != '\r')
            ++e;
        Line l;
        l.begin = pos;
        l.contentLen = quint32(e - pos);
        if (e < n) {
            l.eolLen = (p[e] == '\r' && e + 1 < n && p[e + 1] == '\n') ? 2 : 1;
            if (s.eol.isEmpty())
                s.eol = QByteArray(p + e, l.eolLen);
        }
        const void *nul = std::memchr(p + pos, '\0', size_t(e - pos));
        l.textLen = nul ? quint32(static_cast<const char *>(nul) - (p + pos)) : l.contentLen;
        Span name;
        l.kind = classify(p + pos, l.textLen, s.lead, &name);
        const int index = int(s.lines.size());
        if (l.kind == Header) {
            s.sections.back().end = index;
            Section sec;
            sec.name = name.bytes();
            sec.folded = fold(name, s.lead);
            sec.header = index;
            sec.first = sec.end = index + 1;
            if (!sec.name.isEmpty() && !s.firstSection.contains(sec.folded))
                s.firstSection.insert(sec.folded, int(s.sections.size()));
            s.sections.push_back(std::move(sec));
        }
        s.lines.push_back(l);
        pos = e + l.eolLen;
    }
    s.sections.back().end = int(s.lines.size());
    if (s.eol.isEmpty())
        s.eol = "\r\n";
}

std::shared_ptr<Snapshot> makeSnapshot(const QByteArray &bytes, const FileId &id,
                                       const ProfileLeadBytes &lead)
{
    auto s = std::make_shared<Snapshot>();
    s->id = id;
    s->readAtNs = nowNs();
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        s->encoding = ProfileEncoding::Utf8;
        s->text = bytes.mid(3);
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool be = bytes[0] == '\xFE';
        s->encoding = be ? ProfileEncoding::Utf16BE : ProfileEncoding::Utf16LE;
        const qsizetype n = bytes.size() - 2;
        s->text = utf16ToWork(bytes.constData() + 2, n - n % 2, be);
        if (n % 2)
            s->tail = bytes.right(1);
    } else {
        s->encoding = ProfileEncoding::CodePage;
        s->text = bytes;
        s->lead = lead;
    }
    parse(*s);
    return s;
}

QByteArray fileBytes(const Snapshot &s, const QByteArray &text)
{
    switch (s.encoding) {
    case ProfileEncoding::CodePage:
        return text;
    case ProfileEncoding::Utf8:
        return "\xEF\xBB\xBF" + text;
    case ProfileEncoding::Utf16LE:
        return "\xFF\xFE" + workToUtf16(text, false) + s.tail;
    case ProfileEncoding::Utf16BE:
        return "\xFE\xFF" + workToUtf16(text, true) + s.tail;
    }
    return text;
}

// ---------------------------------------------------------------------------
// The cache: one snapshot per path, checked with one stat() per call.

std::recursive_mutex g_mutex;
QHash<QByteArray, std::shared_ptr<Snapshot>> g_cache;

bool readAll(int fd, QByteArray &out, off_t sizeHint)
{
    out.clear();
    out.reserve(qsizetype(sizeHint) + 1);
    char buf[65536];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (r == 0)
            return true;
        out.append(buf, qsizetype(r));
    }
}

std::shared_ptr<Snapshot> load(const QByteArray &path, const ProfileLeadBytes &lead)
{
    struct stat st
    {
    };
    FileId id;
    if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
        id = idOf(st);
    auto it = g_cache.constFind(path);
    if (it != g_cache.constEnd()) {
        const Snapshot &s = **it;
        const bool sameLead = s.encoding != ProfileEncoding::CodePage || s.lead == lead;
        if (s.id == id && sameLead && !s.racy())
            return *it;
    }
    QByteArray bytes;
    if (id.exists) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat fst
            {
            };
            if (::fstat(fd, &fst) == 0 && readAll(fd, bytes, fst.st_size))
                id = idOf(fst);
            else
                bytes.clear();
            ::close(fd);
        } else {
            id = FileId{};  // unreadable: an empty profile
        }
    }
    auto s = makeSnapshot(bytes, id, lead);
    if (g_cache.size() >= 16)
        g_cache.clear();
    g_cache.insert(path, s);
    return s;
}

// ---------------------------------------------------------------------------
// Edits

struct Edit
{
    bool refused = false;
    std::optional<QByteArray> text;  // the new text; nullopt when nothing changes
};

QByteArray withBlanksDropped(const QByteArray &v)
{
    qsizetype i = 0;
    while (i < v.size() && isBlank(v[i]))
        ++i;
    return v.mid(i);
}

bool holdsLineBreak(const QByteArray &b)
{
    return b.contains('\r') || b.contains('\n') || b.contains('\0');
}

Edit computeEdit(const Snapshot &s, const ProfileText &sectionText, const std::optional<ProfileText> &keyText,
                 const std::optional<ProfileText> &valueText)
{
    Edit edit;
    const QByteArray section = trimmed(s.form(sectionText)).bytes();
    const int sec = s.findSection(section);
    const char *p = s.text.constData();

    if (!keyText) {  // remove the section
        if (sec < 0)
            return edit;
        const Section &ss = s.sections[size_t(sec)];
        const Line &first = s.lines[size_t(ss.header)];
        const Line &last = s.lines[size_t(ss.end - 1)];
        QByteArray t = s.text;
        t.remove(first.begin, last.begin + last.contentLen + last.eolLen - first.begin);
        edit.text = t;
        return edit;
    }

    const QByteArray key = trimmed(s.form(*keyText)).bytes();
    const int line = sec >= 0 ? s.findKey(sec, key) : -1;

    if (!valueText) {  // remove the key
        if (line < 0)
            return edit;
        const Line &l = s.lines[size_t(line)];
        QByteArray t = s.text;
        t.remove(l.begin, qsizetype(l.contentLen) + l.eolLen);
        edit.text = t;
        return edit;
    }

    const QByteArray value = withBlanksDropped(s.form(*valueText));
    if (line >= 0) {
        // Keep everything up to the old value's first character (the key as spelled
        // in the file and the blanks around '='); replace the rest of the line.
        const Line &l = s.lines[size_t(line)];
        const Span t = s.lineText(l);
        qsizetype eq = 0;
        Span k;
        classify(t.p, t.n, s.lead, &k, &eq);
        qsizetype from = l.begin + eq + 1;
        const qsizetype to = l.begin + l.contentLen;
        while (from < to && isBlank(p[from]))
            ++from;
        if (Span{p + from, to - from} == Span{value.constData(), value.size()})
            return edit;  // the same value: the file stays untouched
        QByteArray out = s.text;
        out.replace(from, to - from, value);
        edit.text = out;
        return edit;
    }

    // A new line must read back as the key it is meant to be: a key holding '=' or
    // starting with ';' or a bracketed name would make a different line.
    const QByteArray keyLine = key + '=' + value;
    Span readKey;
    if (classify(keyLine.constData(), keyLine.size(), s.lead, &readKey) != KeyLine ||
        !(readKey == Span{key.constData(), key.size()})) {
        edit.refused = true;
        return edit;
    }

    if (sec >= 0) {
        // After the last non-blank line of the section: a trailing comment stays
        // above the new key, blank lines before the next header stay below it.
        const Section &ss = s.sections[size_t(sec)];
        int after = ss.header;
        for (int i = ss.end - 1; i > ss.header; --i) {
            if (s.lines[size_t(i)].kind != Blank) {
                after = i;
                break;
            }
        }
        const Line &l = s.lines[size_t(after)];
        const QByteArray eol = s.eolAfter(l);
        QByteArray insert;
        if (l.eolLen == 0)
            insert += eol;
        insert += keyLine + eol;
        QByteArray out = s.text;
        out.insert(l.begin + l.contentLen + l.eolLen, insert);
        edit.text = out;
        return edit;
    }

    // A new section at the end of the file, with no blank line before it.
    const QByteArray header = '[' + section + ']';
    Span readName;
    if (section.isEmpty() || classify(header.constData(), header.size(), s.lead, &readName) != Header ||
        !(readName == Span{section.constData(), section.size()})) {
        edit.refused = true;
        return edit;
    }
    QByteArray out = s.text;
    const QByteArray eol = s.lines.empty() ? s.eol : s.eolAfter(s.lines.back());
    if (!s.lines.empty() && s.lines.back().eolLen == 0)
        out += eol;
    out += header + eol + keyLine + eol;
    edit.text = out;
    return edit;
}

// ---------------------------------------------------------------------------
// Files

struct Fd
{
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
};

// The file a symbolic link (or a chain of them) finally names; a write replaces
// that file, never the link.
QByteArray resolveLinks(QByteArray path)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st
        {
        };
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n <= 0)
            return path;
        target.truncate(n);
        if (!target.startsWith('/')) {
            const qsizetype slash = path.lastIndexOf('/');
            if (slash >= 0)
                target = path.left(slash + 1) + target;
        }
        path = target;
    }
    return path;
}

void splitPath(const QByteArray &path, QByteArray &dir, QByteArray &base)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        dir = ".";
        base = path;
    } else {
        dir = slash == 0 ? QByteArray("/") : path.left(slash);
        base = path.mid(slash + 1);
    }
}

bool writeAll(int fd, const QByteArray &data, off_t offset)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t w = ::pwrite(fd, p, size_t(left), offset);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        left -= w;
        offset += w;
    }
    return true;
}

void syncFolder(const QByteArray &dir)
{
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The usual way: a new file beside the old one, synced, renamed over it. Returns
// 1 on success, 0 on failure, -1 when the folder refuses the new file.
int replaceFile(const QByteArray &target, const QByteArray &dir, const QByteArray &base,
                const QByteArray &data, const struct stat *old)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + '/' + base + ".tmp-";
        for (int i = 0; i < 6; ++i)
            temp += kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))];
        // 0666 so that a new file gets the usual bits under the umask.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return (errno == EACCES || errno == EPERM || errno == EROFS) ? -1 : 0;
    }
    if (fd < 0)
        return 0;
    Fd file(fd);
    bool ok = true;
    if (old) {
        ok = ::fchmod(fd, old->st_mode & 07777) == 0;
        if (ok && ::geteuid() == 0 && (old->st_uid != 0 || old->st_gid != 0))
            ok = ::fchown(fd, old->st_uid, old->st_gid) == 0;
    }
    ok = ok && writeAll(fd, data, 0) && ::fsync(fd) == 0;
    ok = (::close(file.release()) == 0) && ok;
    ok = ok && ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temp.constData());
        return 0;
    }
    syncFolder(dir);
    return 1;
}

// For a writable file in a folder that takes no new file. The space is taken
// first, so that a full disk fails before any byte of the old text is overwritten.
bool rewriteInPlace(const QByteArray &target, const QByteArray &data)
{
    Fd file(::open(target.constData(), O_WRONLY | O_CLOEXEC));
    if (file.fd < 0)
        return false;
    struct stat st
    {
    };
    if (::fstat(file.fd, &st) != 0)
        return false;
    const off_t oldSize = st.st_size;
    const off_t newSize = off_t(data.size());
    if (newSize > oldSize) {
        if (::fallocate(file.fd, 0, 0, newSize) != 0) {
            if (errno != EOPNOTSUPP)
                return false;
            // No fallocate on this file system: grow with zeros past the old end.
            const QByteArray zeros(qsizetype(newSize - oldSize), '\0');
            if (!writeAll(file.fd, zeros, oldSize) || ::fsync(file.fd) != 0) {
                if (::ftruncate(file.fd, oldSize) != 0) {
                    // nothing more can be done; the old text is still whole before oldSize
                }
                return false;
            }
        }
    }
    if (!writeAll(file.fd, data, 0))
        return false;
    if (newSize < oldSize && ::ftruncate(file.fd, newSize) != 0)
        return false;
    if (::fsync(file.fd) != 0)
        return false;
    return ::close(file.release()) == 0;
}

// Serialises writers of one file: a lock file beside it, or the file itself when
// the folder takes no new file. The lock is released when the descriptor closes.
int lockFor(const QByteArray &target, const QByteArray &dir, const QByteArray &base, bool exists)
{
    const QByteArray lockPath = dir + "/." + base + ".lock";
    int fd = ::open(lockPath.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 && exists)
        fd = ::open(target.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

}  // namespace

ProfileValue ProfileGet(const QString &path, const ProfileText &section, const ProfileText &key,
                        const ProfileText &def, const ProfileLeadBytes &lead)
{
    std::lock_guard lock(g_mutex);
    const auto s = load(QFile::encodeName(path), lead);
    ProfileValue result;
    result.encoding = s->encoding;
    const int sec = s->findSection(s->form(section));
    const int line = sec >= 0 ? s->findKey(sec, s->form(key)) : -1;
    if (line >= 0) {
        const Span t = s->lineText(s->lines[size_t(line)]);
        qsizetype eq = 0;
        classify(t.p, t.n, s->lead, nullptr, &eq);
        result.bytes = unquoted(trimmed(t.p + eq + 1, t.n - eq - 1));
        result.found = true;
        return result;
    }
    // The default loses its trailing blanks and one pair of enclosing quotes, and
    // then the trailing blanks that were inside them.
    const QByteArray &d = s->form(def);
    qsizetype n = d.size();
    while (n > 0 && isBlank(d[n - 1]))
        --n;
    QByteArray v = unquoted({d.constData(), n});
    while (!v.isEmpty() && isBlank(v.back()))
        v.chop(1);
    result.bytes = v;
    return result;
}

ProfileNames ProfileSections(const QString &path, const ProfileLeadBytes &lead)
{
    std::lock_guard lock(g_mutex);
    const auto s = load(QFile::encodeName(path), lead);
    ProfileNames result;
    result.encoding = s->encoding;
    for (size_t i = 1; i < s->sections.size(); ++i) {
        if (!s->sections[i].name.isEmpty())
            result.names.append(s->sections[i].name);
    }
    return result;
}

bool ProfilePut(const QString &path, const ProfileText &section, const std::optional<ProfileText> &key,
                const std::optional<ProfileText> &value, const ProfileLeadBytes &lead)
{
    // CR, LF or NUL would split or cut the line and so make or hide other lines.
    for (const ProfileText *t : {&section, key ? &*key : nullptr, value ? &*value : nullptr}) {
        if (t && (holdsLineBreak(t->codePage) || holdsLineBreak(t->utf8)))
            return false;
    }
    std::lock_guard guard(g_mutex);
    const QByteArray target = resolveLinks(QFile::encodeName(path));
    QByteArray dir, base;
    splitPath(target, dir, base);

    // Most writes change nothing (a placement saved again); they need no lock.
    Edit edit = computeEdit(*load(target, lead), section, key, value);
    if (edit.refused)
        return false;
    if (!edit.text)
        return true;

    struct stat old
    {
    };
    const bool exists = ::stat(target.constData(), &old) == 0;
    if (exists) {
        if (!S_ISREG(old.st_mode) || ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            return false;
    } else {
        struct stat ds
        {
        };
        if (errno != ENOENT || ::stat(dir.constData(), &ds) != 0 || !S_ISDIR(ds.st_mode) ||
            ::faccessat(AT_FDCWD, dir.constData(), W_OK | X_OK, AT_EACCESS) != 0)
            return false;
    }

    Fd locked(lockFor(target, dir, base, exists));
    if (locked.fd < 0)
        return false;
    // Another process may have written since: edit what is in the file now.
    const auto current = load(target, lead);
    edit = computeEdit(*current, section, key, value);
    if (edit.refused)
        return false;
    if (!edit.text)
        return true;
    const QByteArray data = fileBytes(*current, *edit.text);
    const bool existsNow = ::stat(target.constData(), &old) == 0;
    g_cache.clear();  // whatever happens next, the next read looks at the file again

    const int replaced = replaceFile(target, dir, base, data, existsNow ? &old : nullptr);
    if (replaced >= 0)
        return replaced == 1;
    return existsNow && rewriteInPlace(target, data);
}

void ProfileCacheClear()
{
    std::lock_guard lock(g_mutex);
    g_cache.clear();
}
