#include "settings/core/profileparse.h"

#include "settings/core/profileutf16.h"

#include <algorithm>
#include <bit>

#include <sys/mman.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ProfileDetail {

namespace {

inline uchar lower(uchar c)
{
    return (c >= 'A' && c <= 'Z') ? uchar(c + ('a' - 'A')) : c;
}

}  // namespace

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

LineKind classify(Span line, qsizetype textLen, const ProfileLeadBytes &lead, Span *name, qsizetype *eq)
{
    const char *p = line.p;
    const qsizetype n = line.n;
    qsizetype i = 0;
    while (i < textLen && isBlank(p[i]))
        ++i;
    if (i == textLen)
        return Blank;
    if (p[i] == ';')
        return Comment;
    if (p[i] == '[') {
        // The closing bracket is looked for past a NUL too: "[b\0x]" is the section
        // "b", as the Windows functions read it, not a line of the section above.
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
                *name = trimmed(p + i + 1, std::min(close, textLen) - i - 1);
            return Header;
        }
    }
    const void *e = std::memchr(p + i, '=', size_t(textLen - i));
    if (!e)
        return Other;
    const qsizetype at = static_cast<const char *>(e) - p;
    if (name)
        *name = trimmed(p, at);
    if (eq)
        *eq = at;
    return KeyLine;
}

QByteArray unquoted(Span v)
{
    if (v.n >= 2 && (v.p[0] == '"' || v.p[0] == '\'') && v.p[v.n - 1] == v.p[0])
        return QByteArray(v.p + 1, v.n - 2);
    return v.bytes();
}

namespace {

// The folded form of a name, in buf when it fits (most names do), else in heap.
Span foldInto(Span s, const ProfileLeadBytes &lead, char (&buf)[256], QByteArray &heap)
{
    if (s.n > qsizetype(sizeof buf)) {
        heap = fold(s, lead);
        return spanOf(heap);
    }
    for (qsizetype i = 0; i < s.n; ++i) {
        const uchar c = uchar(s.p[i]);
        if (lead[c] && i + 1 < s.n) {
            buf[i] = s.p[i];
            buf[i + 1] = s.p[i + 1];
            ++i;
        } else {
            buf[i] = char(lower(c));
        }
    }
    return {buf, s.n};
}

// Makes the memory pages of a table about to be filled in one call, rather
// than one page fault at a time as it fills.
void populate(void *p, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(p) + page - 1) & ~(page - 1);
    const uintptr_t to = (uintptr_t(p) + bytes) & ~(page - 1);
    if (to > from + 16 * page)
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(p);
    Q_UNUSED(bytes);
#endif
}

// Where the line at pos ends: its first CR or LF, or n.
qsizetype lineEnd(const char *p, qsizetype pos, qsizetype n)
{
#ifdef __SSE2__
    // Sixteen bytes at a time: lines are a few dozen bytes long.
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (; pos + 16 <= n; pos += 16) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + pos));
        const unsigned ends = unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(sixteen, cr), _mm_cmpeq_epi8(sixteen, lf))));
        if (ends)
            return pos + std::countr_zero(ends);
    }
#endif
    while (pos < n && p[pos] != '\n' && p[pos] != '\r')
        ++pos;
    return pos;
}

}  // namespace

int ParsedText::findFolded(Span folded) const
{
    // The entries are read one after another in file order: the section after
    // the one found last is most often the one asked for, and comparing its
    // name costs less than hashing it.
    const size_t next = size_t(lastFound) + 1;
    if (inOrder && next < sections.size() && sections[next].firstOfName &&
        spanOf(sections[next].folded) == folded) {
        lastFound = int(next);
        return lastFound;
    }
    // Reads in no order do not try the next section first: it would only cost
    // them a look at memory far from the one they want.
    const int found = firstSection.value(QByteArray::fromRawData(folded.p, folded.n), -1);
    if (found > 0) {
        inOrder = size_t(found) == next;
        lastFound = found;
        return found;
    }
    // "" is the first "[]" header, as in the Windows profile functions; in a
    // file without one, it is the lines above the first header (php.ini,
    // lsmash.ini, oto.ini and the like keep their keys there), as long as
    // there is more than blank lines.
    if (folded.n == 0 && hasTopLines())
        return 0;
    return -1;
}

bool ParsedText::hasTopLines() const
{
    const Section &top = sections.front();
    for (int i = top.first; i < top.end; ++i) {
        if (lines[size_t(i)].kind != Blank)
            return true;
    }
    return false;
}

int ParsedText::findSection(const QByteArray &name) const
{
    char buf[256];
    QByteArray heap;
    return findFolded(foldInto(trimmed(name), lead, buf, heap));
}

// A section of up to this many lines is looked through line by line, which
// costs no more than a hash of the key (bench_ini: a random key of 4 to 24
// keys is read as fast as one of 48); a longer one gets a table of its keys.
constexpr int kScannedLines = 24;

int ParsedText::findKey(int section, const QByteArray &key) const
{
    char buf[256];
    QByteArray heap;
    const Span folded = foldInto(trimmed(key), lead, buf, heap);
    const Section &sec = sections[size_t(section)];
    if (sec.end - sec.first > kScannedLines)
        return findFoldedKey(section, folded);
    const QByteArray foldedKey = QByteArray::fromRawData(folded.p, folded.n);
    for (int i = sec.first; i < sec.end; ++i) {
        const Line &l = lines[size_t(i)];
        if (l.kind == KeyLine && foldEquals(keyOf(l), foldedKey, lead))
            return i;
    }
    return -1;
}

int ParsedText::findFoldedKey(int section, Span folded) const
{
    const Section &sec = sections[size_t(section)];
    if (sec.end - sec.first > kScannedLines) {
        if (!sec.keys) {
            auto keys = std::make_shared<QHash<QByteArray, int>>();
            // Backwards, so that the first of duplicate keys is the one kept.
            for (int i = sec.end - 1; i >= sec.first; --i) {
                if (lines[size_t(i)].kind == KeyLine)
                    keys->insert(fold(keyOf(lines[size_t(i)]), lead), i);
            }
            sec.keys = std::move(keys);
        }
        return sec.keys->value(QByteArray::fromRawData(folded.p, folded.n), -1);
    }
    // An ASCII key: a byte of a double-byte character (a lead byte is never
    // ASCII, its trail byte follows one) cannot match it at the same place
    // without the lead byte failing first, so the bytes are compared folded.
    for (int i = sec.first; i < sec.end; ++i) {
        const Line &l = lines[size_t(i)];
        if (l.kind != KeyLine)
            continue;
        const Span k = keyOf(l);
        if (k.n != folded.n)
            continue;
        qsizetype j = 0;
        while (j < k.n && lower(uchar(k.p[j])) == uchar(folded.p[j]))
            ++j;
        if (j == k.n)
            return i;
    }
    return -1;
}

Span ParsedText::valueSpan(const Line &l) const
{
    const Span t = lineText(l);
    const qsizetype eq = l.eq;
    const Span v = trimmed(t.p + eq + 1, t.n - eq - 1);
    if (v.n >= 2 && (v.p[0] == '"' || v.p[0] == '\'') && v.p[v.n - 1] == v.p[0])
        return {v.p + 1, v.n - 2};
    return v;
}

// The line of s.text at pos: its record and, of a header or key line, the
// trimmed name.
inline void parseLine(const QByteArray &text, const ProfileLeadBytes &leadBytes, qsizetype pos, Line &l,
                      Span &name)
{
    const char *p = text.constData();
    const qsizetype n = text.size();
    const qsizetype e = lineEnd(p, pos, n);
    l.begin = pos;
    l.contentLen = quint32(e - pos);
    if (e < n)
        l.eolLen = (p[e] == '\r' && e + 1 < n && p[e + 1] == '\n') ? 2 : 1;
    const void *nul = std::memchr(p + pos, '\0', size_t(e - pos));
    l.textLen = nul ? quint32(static_cast<const char *>(nul) - (p + pos)) : l.contentLen;
    qsizetype eq = 0;
    l.kind = classify({p + pos, e - pos}, l.textLen, leadBytes, &name, &eq);
    l.eq = quint32(eq);
    if (l.kind == KeyLine) {
        const qsizetype lead = name.n ? name.p - (p + pos) : eq;
        const qsizetype trail = eq - lead - name.n;
        l.keyLead = quint8(std::min<qsizetype>(lead, 0xFF));
        l.keyTrail = quint8(std::min<qsizetype>(trail, 0xFF));
    }
}

void parse(ParsedText &s)
{
    s.lines.clear();
    s.sections.clear();
    s.firstSection.clear();
    s.eol.clear();
    const char *p = s.text.constData();
    const qsizetype n = s.text.size();
    // Room for every line at once: a large file would otherwise be copied over
    // and over as its table of lines grows.
    {
        // Headers are counted where they start a line, which most do.
        qsizetype count = 1, headers = 1;
        for (const char *q = p; (q = static_cast<const char *>(std::memchr(q, '\n', size_t(p + n - q))));
             ++q) {
            ++count;
            if (q + 1 < p + n && q[1] == '[')
                ++headers;
        }
        s.lines.reserve(size_t(count));
        populate(s.lines.data(), size_t(count) * sizeof(Line));
        s.sections.reserve(size_t(headers) + 1);
        s.firstSection.reserve(headers);
    }
    s.lastFound = 0;
    s.inOrder = true;
    s.sections.push_back(Section{});
    for (qsizetype pos = 0; pos < n;) {
        Line l;
        Span name;
        parseLine(s.text, s.lead, pos, l, name);
        if (l.eolLen && s.eol.isEmpty())
            s.eol = QByteArray(p + l.begin + l.contentLen, l.eolLen);
        const int index = int(s.lines.size());
        if (l.kind == Header) {
            s.sections.back().end = index;
            Section sec;
            sec.name = name.bytes();
            sec.folded = fold(name, s.lead);
            sec.header = index;
            sec.first = sec.end = index + 1;
            // One look-up: a name seen for the first time gets its slot as 0,
            // which no section that has a header is.
            int &first = s.firstSection[sec.folded];
            if (first == 0) {
                first = int(s.sections.size());
                sec.firstOfName = true;
            }
            s.sections.push_back(std::move(sec));
        }
        s.lines.push_back(l);
        pos = l.end();
    }
    s.sections.back().end = int(s.lines.size());
    if (s.eol.isEmpty())
        s.eol = "\r\n";
}

void parseFile(ParsedText &s, const QByteArray &bytes, const ProfileLeadBytes &lead)
{
    s.tail.clear();
    s.lead = ProfileLeadBytes{};
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        s.encoding = ProfileEncoding::Utf8;
        s.text = bytes.mid(3);
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool be = bytes[0] == '\xFE';
        s.encoding = be ? ProfileEncoding::Utf16BE : ProfileEncoding::Utf16LE;
        const qsizetype n = bytes.size() - 2;
        s.text = utf16ToWork(bytes.constData() + 2, n - n % 2, be);
        if (n % 2)
            s.tail = bytes.right(1);
    } else {
        s.encoding = ProfileEncoding::CodePage;
        s.text = bytes;
        s.lead = lead;
    }
    parse(s);
}

namespace {

// The line of s that holds byte at (the last line for the end of the text).
int lineAt(const ParsedText &s, qsizetype at)
{
    const auto it = std::upper_bound(s.lines.begin(), s.lines.end(), at,
                                     [](qsizetype pos, const Line &l) { return pos < l.begin; });
    return int(it - s.lines.begin()) - 1;
}

// Where text differs from the text of a parse: the lines first to after of the
// parse give way to lines, and the lines after them move by delta.
struct Stretch
{
    int first = 0;
    int after = 0;
    qsizetype delta = 0;
    std::vector<Line> lines;
};

// The stretch of like's lines that text changes, parsed anew; false where it
// adds, removes, moves or renames a header, or reaches the first line.
bool findStretch(const ParsedText &like, const QByteArray &text, Stretch &st)
{
    const QByteArray &old = like.text;
    const qsizetype oldLen = old.size(), newLen = text.size();
    // A small text is parsed whole; in a large one a write changes a few lines.
    constexpr qsizetype kWholeBelow = 4096;
    if (oldLen < kWholeBelow || newLen < kWholeBelow || like.lines.empty() || like.sections.empty())
        return false;
    const char *a = old.constData(), *b = text.constData();
    const qsizetype shorter = std::min(oldLen, newLen);
    // Whole blocks first: the texts are alike for all but a few lines.
    constexpr qsizetype kBlock = 256;
    qsizetype prefix = 0;
    while (prefix + kBlock <= shorter && std::memcmp(a + prefix, b + prefix, kBlock) == 0)
        prefix += kBlock;
    while (prefix < shorter && a[prefix] == b[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix + kBlock <= shorter - prefix &&
           std::memcmp(a + oldLen - suffix - kBlock, b + newLen - suffix - kBlock, kBlock) == 0)
        suffix += kBlock;
    while (suffix < shorter - prefix && a[oldLen - 1 - suffix] == b[newLen - 1 - suffix])
        ++suffix;
    // From the line that holds the byte before the change (its line end may join
    // the change's first byte), new lines up to the first one past the change
    // that starts where a line of like starts: from there on the lines are
    // like's, moved.
    const int first = lineAt(like, std::max<qsizetype>(prefix - 1, 0));
    if (first <= 0)
        return false;  // the first line end decides the line end of new lines
    st.first = first;
    st.delta = newLen - oldLen;
    const qsizetype changedEnd = newLen - suffix;
    std::vector<std::pair<int, QByteArray>> headers;
    size_t after = size_t(first);
    for (qsizetype pos = like.lines[size_t(first)].begin;;) {
        Line l;
        Span name;
        parseLine(text, like.lead, pos, l, name);
        if (l.kind == Header)
            headers.emplace_back(int(st.lines.size()), name.bytes());
        st.lines.push_back(l);
        pos = l.end();
        if (pos >= newLen) {
            after = like.lines.size();
            break;
        }
        if (pos >= changedEnd) {
            while (after < like.lines.size() && like.lines[after].begin < pos - st.delta)
                ++after;
            if (after < like.lines.size() && like.lines[after].begin == pos - st.delta)
                break;
        }
    }
    st.after = int(after);
    // The headers of the stretch as they were, at the same places.
    std::vector<std::pair<int, QByteArray>> before;
    for (size_t i = size_t(first); i < after; ++i) {
        const Line &l = like.lines[i];
        if (l.kind == Header) {
            Span name;
            classify(like.lineContent(l), l.textLen, like.lead, &name);
            before.emplace_back(int(i) - first, name.bytes());
        }
    }
    return before == headers;
}

// Puts new lines in place of old in table.
template <typename T> void splice(std::vector<T> &table, int first, int after, const std::vector<T> &with)
{
    const size_t oldCount = size_t(after - first), newCount = with.size();
    // One move of what follows, in either direction.
    if (newCount > oldCount)
        table.insert(table.begin() + after, newCount - oldCount, T{});
    else if (newCount < oldCount)
        table.erase(table.begin() + first + qsizetype(newCount), table.begin() + after);
    std::copy(with.begin(), with.end(), table.begin() + first);
}

// t, the parse of the text before, made the parse of text by the stretch.
void applyStretch(ParsedText &t, const QByteArray &text, const Stretch &st)
{
    t.text = text;
    splice(t.lines, st.first, st.after, st.lines);
    for (size_t i = size_t(st.first) + st.lines.size(); i < t.lines.size(); ++i)
        t.lines[i].begin += st.delta;
    const int shift = int(st.lines.size()) - (st.after - st.first);
    for (Section &sec : t.sections) {
        const bool touched = sec.header < st.after && sec.end > st.first;
        const bool moves = sec.header >= st.after;
        if (moves) {
            sec.header += shift;
            sec.first += shift;
        }
        if (sec.end >= st.after)
            sec.end += shift;
        // A key table holds line numbers: built again on its next use.
        if (sec.keys && (touched || (moves && shift != 0)))
            sec.keys.reset();
    }
    t.lastFound = 0;
    t.inOrder = true;
}

}  // namespace

ParsedText parsedAs(const ParsedText &like, const QByteArray &text)
{
    ParsedText t;
    t.lead = like.lead;
    t.encoding = like.encoding;
    t.tail = like.tail;
    t.text = text;
    parse(t);
    return t;
}

ParsedText reparsed(const ParsedText &like, const QByteArray &text)
{
    Stretch st;
    if (!findStretch(like, text, st))
        return parsedAs(like, text);
    ParsedText t = like;
    applyStretch(t, text, st);
    return t;
}

void reparse(ParsedText &t, const QByteArray &text)
{
    Stretch st;
    if (findStretch(t, text, st)) {
        applyStretch(t, text, st);
        return;
    }
    t.text = text;
    parse(t);
}

QByteArray fileBytes(const ParsedText &s, const QByteArray &text)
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

}  // namespace ProfileDetail
