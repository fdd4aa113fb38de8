#include "settings/core/profileedit.h"

namespace ProfileDetail {

namespace {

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

bool holdsLineBreak(const ProfileText &t)
{
    return holdsLineBreak(t.codePage) || holdsLineBreak(t.utf8);
}

// Whether line reads back as a key line of key (trimmed, folded alike).
bool readsAsKey(const QByteArray &line, Span key, const ProfileLeadBytes &lead)
{
    Span read;
    return classify(spanOf(line), lead, &read) == KeyLine && foldEquals(read, fold(key, lead), lead);
}

bool startsWithMark(const char *p, qsizetype n)
{
    const QByteArrayView text(p, n);
    return text.startsWith("\xEF\xBB\xBF") || text.startsWith("\xFF\xFE") || text.startsWith("\xFE\xFF");
}

// Removes lines [first, last) with their own line ends. A line ending in a lone
// CR just above them would then run into an empty line ending in LF below them,
// and the two line ends would read as one CR LF: a line would be lost. The LF
// that ends the removed lines stays instead and joins that CR, so the line above
// ends in CR LF and the empty line below stays a line. (The line above cannot
// take a lone LF: when it is empty, that LF would join the CR before it.)
// Lines at the start of a file without byte-order mark may stand above a line
// that starts with the bytes of one: that line would become the file's start,
// and the whole file would read as UTF-8 or UTF-16 text. The removed lines'
// last line end stays there instead, as an empty first line.
QByteArray withLinesRemoved(const ParsedText &s, int first, int last)
{
    const qint64 from = s.lines[size_t(first)].begin;
    const qint64 to = s.lines[size_t(last - 1)].end();
    QByteArray t = s.text;
    qint64 kept = 0;
    if (from > 0) {
        // The removed lines then end in LF: a lone CR before that LF would have made it CR LF.
        if (t[from - 1] == '\r' && to < t.size() && t[to] == '\n')
            kept = 1;
    } else if (s.encoding == ProfileEncoding::CodePage && startsWithMark(t.constData() + to, t.size() - to)) {
        kept = s.lines[size_t(last - 1)].eolLen;
    }
    t.remove(from, to - from - kept);
    return t;
}

}  // namespace

WriteError lineBreakIn(const ProfileText &section, const std::optional<ProfileText> &key,
                       const std::optional<ProfileText> &value)
{
    if (holdsLineBreak(section) || (key && holdsLineBreak(*key)))
        return WriteError::LineBreakInName;
    if (value && holdsLineBreak(*value))
        return WriteError::LineBreakInValue;
    return WriteError::None;
}

Edit planPut(const ParsedText &s, const ProfileText &sectionText, const std::optional<ProfileText> &keyText,
             const std::optional<ProfileText> &valueText)
{
    Edit edit;
    edit.refused = lineBreakIn(sectionText, keyText, valueText);
    if (edit.refused != WriteError::None)
        return edit;
    const QByteArray section = trimmed(s.form(sectionText)).bytes();
    const int sec = s.findSection(section);
    const char *p = s.text.constData();

    if (!keyText) {  // remove the section
        if (sec < 0)
            return edit;
        // The section "" of a file without "[]" header is the lines above the
        // first header: they go, and the file starts with that header.
        const Section &ss = s.sections[size_t(sec)];
        edit.text = withLinesRemoved(s, ss.header >= 0 ? ss.header : ss.first, ss.end);
        return edit;
    }

    const QByteArray key = trimmed(s.form(*keyText)).bytes();
    const int line = sec >= 0 ? s.findKey(sec, key) : -1;

    if (!valueText) {  // remove the key
        if (line >= 0)
            edit.text = withLinesRemoved(s, line, line + 1);
        return edit;
    }

    const QByteArray value = withBlanksDropped(s.form(*valueText));
    if (line >= 0) {
        // Keep everything up to the old value's first character (the key as spelled
        // in the file and the blanks around '='); replace the rest of the line.
        const Line &l = s.lines[size_t(line)];
        qsizetype eq = 0;
        Span k;
        classify(s.lineContent(l), l.textLen, s.lead, &k, &eq);
        qsizetype from = l.begin + eq + 1;
        const qsizetype to = l.begin + l.contentLen;
        while (from < to && isBlank(p[from]))
            ++from;
        if (Span{p + from, to - from} == spanOf(value))
            return edit;  // the same value: the file stays untouched
        // The changed line must still read as this key: "[x=" with "a]" would
        // make it a header.
        const QByteArray changed = QByteArray(p + l.begin, from - l.begin) + value;
        if (!readsAsKey(changed, k, s.lead)) {
            edit.refused = WriteError::ValueNotStorable;
            return edit;
        }
        QByteArray out = s.text;
        out.replace(from, to - from, value);
        edit.text = out;
        return edit;
    }

    // A new line must read back as the key it is meant to be: a key holding '=' or
    // starting with ';' or a bracketed name would make a different line, and so
    // would "[x" with a value holding ']'.
    const QByteArray keyLine = key + '=' + value;
    if (!readsAsKey(keyLine, spanOf(key), s.lead)) {
        edit.refused = readsAsKey(key + '=', spanOf(key), s.lead) ? WriteError::ValueNotStorable
                                                                  : WriteError::NameNotStorable;
        return edit;
    }

    if (sec >= 0) {
        // After the last non-blank line of the section: a trailing comment stays
        // above the new key, blank lines before the next header stay below it.
        // The lines above the first header have no header to follow: a new key
        // of theirs goes after the last of them that is not blank (there is one,
        // or they are no section).
        const Section &ss = s.sections[size_t(sec)];
        int after = ss.header;
        for (int i = ss.end - 1; i > ss.header; --i) {
            if (s.lines[size_t(i)].kind != Blank) {
                after = i;
                break;
            }
        }
        if (after < 0) {
            edit.refused = WriteError::NameNotStorable;
            return edit;
        }
        const Line &l = s.lines[size_t(after)];
        const QByteArray eol = s.eolAfter(l);
        QByteArray insert;
        if (l.eolLen == 0)
            insert += eol;
        insert += keyLine + eol;
        QByteArray out = s.text;
        out.insert(l.end(), insert);
        edit.text = out;
        return edit;
    }

    // A new section at the end of the file, with no blank line before it.
    const QByteArray header = '[' + section + ']';
    Span readName;
    if (section.isEmpty() || classify(spanOf(header), s.lead, &readName) != Header ||
        !(readName == spanOf(section))) {
        edit.refused = WriteError::NameNotStorable;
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

Edit planPutKeys(const ParsedText &s, const ProfileText &section, const QList<ProfileKeyValue> &values)
{
    Edit result;
    // Every input is checked first, so that a refused key fails the whole write
    // before any text is built.
    for (const ProfileKeyValue &kv : values) {
        result.refused = lineBreakIn(section, kv.key, kv.value);
        if (result.refused != WriteError::None)
            return result;
    }
    // Until the section exists, each key is planned on the whole text the one
    // before it left.
    ParsedText current;
    const ParsedText *at = &s;
    qsizetype next = 0;
    int sec = -1;
    for (; next < values.size(); ++next) {
        sec = at->findSection(trimmed(at->form(section)).bytes());
        if (sec > 0 && at->sections[size_t(sec)].header >= 0)
            break;
        const ProfileKeyValue &kv = values[next];
        Edit edit = planPut(*at, section, kv.key, kv.value);
        if (edit.refused != WriteError::None)
            return edit;
        if (!edit.text)
            continue;
        current = reparsed(s, *edit.text);
        at = &current;
        result.text = current.text;
    }
    if (next == values.size())
        return result;

    // From then on a key changes only the lines of that section: the rest are
    // planned on the section's lines alone (its header to its last line, line
    // ends included), parsed again after each key instead of the whole file, and
    // put back in their place. A placement of ten keys made ten parses of the
    // whole file.
    const Section &ss = at->sections[size_t(sec)];
    const qint64 from = at->lines[size_t(ss.header)].begin;
    const qint64 to = at->lines[size_t(ss.end - 1)].end();
    ParsedText part = parsedAs(*at, at->text.mid(from, to - from));
    part.eol = at->eol;  // what a new line after a last line without line end takes
    bool changed = false;
    for (; next < values.size(); ++next) {
        const ProfileKeyValue &kv = values[next];
        Edit edit = planPut(part, section, kv.key, kv.value);
        if (edit.refused != WriteError::None)
            return edit;
        if (!edit.text)
            continue;
        reparse(part, *edit.text);
        part.eol = at->eol;
        changed = true;
    }
    if (changed)
        result.text = at->text.left(from) + part.text + at->text.mid(to);
    return result;
}

}  // namespace ProfileDetail
