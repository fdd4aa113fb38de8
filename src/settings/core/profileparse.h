#pragma once
// Inside the profile engine: how the text of a settings file divides into lines,
// sections and keys, and how a file's bytes become that text and back. Nothing
// here touches a file.

#include "settings/core/profile.h"

#include <QHash>

#include <cstring>
#include <memory>
#include <vector>

namespace ProfileDetail {

enum LineKind : quint8 { Blank, Comment, Header, KeyLine, Other };

// 24 bytes, without padding: a large file has a million of them.
struct Line
{
    qint64 begin = 0;
    quint32 textLen = 0;     // up to the first NUL or the line end: what a read of a key sees
    quint32 contentLen = 0;  // up to the line end
    quint32 eq = 0;          // of a key line: the offset of its '='
    quint8 eolLen = 0;       // 0 only on a last line without line end
    quint8 kind = Blank;
    // Of a key line: the blanks before its key and between the key and '='
    // (0xFF: that many or more, count again).
    quint8 keyLead = 0, keyTrail = 0;

    qint64 end() const { return begin + qint64(contentLen) + eolLen; }
};
static_assert(sizeof(Line) == 24);

struct Section
{
    // The line numbers first: a read looks at them, not at the names.
    int header = -1;           // line of the header; -1 for the lines above the first header
    int first = 0;             // first line after the header
    int end = 0;               // one past the last line of the section
    QByteArray name;           // as written in the file, trimmed
    QByteArray folded;         // name with ASCII letters folded
    bool firstOfName = false;  // no section above has the same folded name: a read finds this one
    // Key lookup of a long section, built on its first use (folded key -> first line).
    mutable std::shared_ptr<QHash<QByteArray, int>> keys;
};

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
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

inline Span spanOf(const QByteArray &b)
{
    return {b.constData(), b.size()};
}

Span trimmed(const char *p, qsizetype n);
inline Span trimmed(const QByteArray &b)
{
    return trimmed(b.constData(), b.size());
}

/// Case folding of ASCII letters only; the second byte of a double-byte character
/// is never folded (in Shift-JIS it may well be an ASCII letter).
QByteArray fold(Span s, const ProfileLeadBytes &lead);
bool foldEquals(Span s, const QByteArray &folded, const ProfileLeadBytes &lead);

/// What one line is. line is the whole line without its line end; a NUL byte ends
/// what a read sees of it at textLen. A header runs from its first '[' to the last
/// ']' of the whole line, and its name ends at a NUL as every name does; a key
/// line is split at the first '=' before any NUL. For a header, name gets the
/// trimmed name; for a key line, name gets the trimmed key and eq the offset of
/// the '='.
LineKind classify(Span line, qsizetype textLen, const ProfileLeadBytes &lead, Span *name = nullptr,
                  qsizetype *eq = nullptr);
/// The same for a line without NUL bytes.
inline LineKind classify(Span line, const ProfileLeadBytes &lead, Span *name = nullptr,
                         qsizetype *eq = nullptr)
{
    return classify(line, line.n, lead, name, eq);
}

/// A value as a read gives it: trimmed, then one pair of enclosing quotes removed.
QByteArray unquoted(Span v);

/// The text of a file, split into lines and sections.
struct ParsedText
{
    ProfileLeadBytes lead;  // the lead bytes the text was parsed with (none for Unicode files)
    ProfileEncoding encoding = ProfileEncoding::CodePage;
    QByteArray text;  // raw bytes, or UTF-8 for a Unicode file (no byte-order mark)
    QByteArray tail;  // an odd last byte of a UTF-16 file, kept as it is
    QByteArray eol;   // the text's first line end (CR LF when it has none)
    std::vector<Line> lines;
    std::vector<Section> sections;  // [0] holds the lines above the first header (header -1)
    QHash<QByteArray, int> firstSection;
    // The section the last look-up found: the program reads its entries in file
    // order, so the next look-up tries the section after it first.
    mutable int lastFound = 0;
    mutable bool inOrder = true;  // the last two look-ups found sections one after the other

    /// A name or value in the form this text is in.
    const QByteArray &form(const ProfileText &t) const
    {
        return encoding == ProfileEncoding::CodePage ? t.codePage : t.utf8;
    }

    /// New lines end like the line they follow, or like the text's first line.
    QByteArray eolAfter(const Line &l) const
    {
        return l.eolLen ? QByteArray(text.constData() + l.begin + l.contentLen, l.eolLen) : eol;
    }

    Span lineText(const Line &l) const { return {text.constData() + l.begin, qsizetype(l.textLen)}; }
    Span lineContent(const Line &l) const { return {text.constData() + l.begin, qsizetype(l.contentLen)}; }
    /// The trimmed key of a key line.
    Span keyOf(const Line &l) const
    {
        if (l.keyLead == 0xFF || l.keyTrail == 0xFF)
            return trimmed(text.constData() + l.begin, qsizetype(l.eq));
        return {text.constData() + l.begin + l.keyLead, qsizetype(l.eq) - l.keyLead - l.keyTrail};
    }

    /// The first section of that (untrimmed) name, or -1. "" is the first "[]"
    /// header, or else the lines above the first header (section 0) when they
    /// are more than blank lines.
    int findSection(const QByteArray &name) const;
    /// The first section of that trimmed and folded name, or -1.
    int findFolded(Span folded) const;
    /// Whether the lines above the first header hold a line that is not blank.
    bool hasTopLines() const;
    /// The first line of section holding that (untrimmed) key, or -1.
    int findKey(int section, const QByteArray &key) const;
    /// The same for a key of ASCII characters, trimmed and folded.
    int findFoldedKey(int section, Span folded) const;
    /// The value of a key line as a read gives it.
    QByteArray valueOf(const Line &l) const { return valueSpan(l).bytes(); }
    Span valueSpan(const Line &l) const;
};

/// Splits t.text into lines and sections; lead and encoding are already set.
void parse(ParsedText &t);

/// The parsed text of a file's bytes. A UTF-8 or UTF-16 byte-order mark makes it
/// Unicode text, held as UTF-8; any other file is text in the code page whose
/// double-byte characters start with lead.
void parseFile(ParsedText &t, const QByteArray &bytes, const ProfileLeadBytes &lead);

/// The whole parse of text, taken as text of the same file as like (encoding,
/// lead bytes, tail).
ParsedText parsedAs(const ParsedText &like, const QByteArray &text);
/// The parse of like's text changed to text: where the two differ in a few
/// lines, only those are parsed again.
ParsedText reparsed(const ParsedText &like, const QByteArray &text);
/// The same in place: t becomes the parse of text.
void reparse(ParsedText &t, const QByteArray &text);

/// The bytes of a file that holds text, in the encoding of t (mark included).
QByteArray fileBytes(const ParsedText &t, const QByteArray &text);

}  // namespace ProfileDetail
