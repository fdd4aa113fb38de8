#include "settings/core/profileparse.h"

#include "settings/core/profileutf16.h"

#include <algorithm>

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

// keyTag() of the folded form of s, without making it.
quint16 foldedKeyTag(Span s, const ProfileLeadBytes &lead)
{
    quint32 h = quint32(s.n);
    for (qsizetype i = 0; i < s.n; ++i) {
        const uchar c = uchar(s.p[i]);
        if (lead[c] && i + 1 < s.n) {
            h = h * 31 + c;
            h = h * 31 + uchar(s.p[++i]);
        } else {
            h = h * 31 + lower(c);
        }
    }
    return quint16(h ^ (h >> 16));
}

}  // namespace

int ParsedText::findFolded(Span folded) const
{
    // "" is the first "[]" header, as in the Windows profile functions; the
    // lines above the first header are no section anyone can name.
    return firstSection.value(QByteArray::fromRawData(folded.p, folded.n), -1);
}

int ParsedText::findSection(const QByteArray &name) const
{
    char buf[256];
    QByteArray heap;
    return findFolded(foldInto(trimmed(name), lead, buf, heap));
}

int ParsedText::findKey(int section, const QByteArray &key) const
{
    char buf[256];
    QByteArray heap;
    const Span folded = foldInto(trimmed(key), lead, buf, heap);
    const Section &sec = sections[size_t(section)];
    if (sec.end - sec.first > 24)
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
    if (sec.end - sec.first > 24) {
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
    const quint16 tag = keyTag(folded.p, folded.n);
    const quint16 *tags = keyTags.data();
    for (int i = sec.first; i < sec.end; ++i) {
        if (tags[i] != tag)
            continue;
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

void parse(ParsedText &s)
{
    s.lines.clear();
    s.keyTags.clear();
    s.sections.clear();
    s.firstSection.clear();
    s.eol.clear();
    const char *p = s.text.constData();
    const qsizetype n = s.text.size();
    // Room for every line at once: a large file would otherwise be copied over
    // and over as its table of lines grows.
    {
        qsizetype count = 1;
        for (const char *q = p; (q = static_cast<const char *>(std::memchr(q, '\n', size_t(p + n - q)))); ++q)
            ++count;
        s.lines.reserve(size_t(count));
        s.keyTags.reserve(size_t(count));
    }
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
        qsizetype eq = 0;
        l.kind = classify({p + pos, e - pos}, l.textLen, s.lead, &name, &eq);
        l.eq = quint32(eq);
        quint16 tag = 0;
        if (l.kind == KeyLine) {
            const qsizetype lead = name.n ? name.p - (p + pos) : eq;
            const qsizetype trail = eq - lead - name.n;
            l.keyLead = quint8(std::min<qsizetype>(lead, 0xFF));
            l.keyTrail = quint8(std::min<qsizetype>(trail, 0xFF));
            tag = foldedKeyTag(name, s.lead);
        }
        const int index = int(s.lines.size());
        if (l.kind == Header) {
            s.sections.back().end = index;
            Section sec;
            sec.name = name.bytes();
            sec.folded = fold(name, s.lead);
            sec.header = index;
            sec.first = sec.end = index + 1;
            if (!s.firstSection.contains(sec.folded))
                s.firstSection.insert(sec.folded, int(s.sections.size()));
            s.sections.push_back(std::move(sec));
        }
        s.lines.push_back(l);
        s.keyTags.push_back(tag);
        pos = e + l.eolLen;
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

ParsedText reparsed(const ParsedText &like, const QByteArray &text)
{
    ParsedText t;
    t.lead = like.lead;
    t.encoding = like.encoding;
    t.tail = like.tail;
    t.text = text;
    parse(t);
    return t;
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
