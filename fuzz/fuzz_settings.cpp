// Fuzz target of the settings engine, the number reading and the address
// templates. An input is one operation:
//
//   byte 0   what to do: 'g' read, 'p' put, 'd' remove a key, 'D' remove a
//            section, 'b' put several keys in one write, 'n' numbers, 'u'
//            address templates (any other byte picks one of them)
//   byte 1   bit 0: the file's code page has Shift-JIS lead bytes
//   then     fields separated by 0x1E: for the settings file the file's bytes,
//            the section, then the key and the value (pairs of them for 'b');
//            for 'n' the text; for 'u' the template, the separator, the page,
//            the start and the end marker
//
// Besides crashes and what the sanitizers find, each operation checks what the
// engine promises: a failed write leaves the file byte for byte; after a write
// every line that is not the key's own (or its new section's header) is the
// same, line end included, the value reads back, and the section list changes
// only by the new or removed section; several keys in one write give the file
// that one write per key gives; every listed section is found; and the parse
// of a write's text made from the parse before it (as the engine keeps what it
// wrote) is the parse of the bytes written, key lookups included.

#include "pages/core/urlexpand.h"
#include "settings/core/numconv.h"
#include "settings/core/profile.h"
#include "settings/core/profileparse.h"
#include "settings/core/profileutf16.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {

QString g_dir;

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_settings: property broken: %s\n", what);
        std::abort();
    }
}

QString pathOf(const char *name)
{
    return g_dir + QLatin1Char('/') + QLatin1String(name);
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    check(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "the fuzz file can be written");
    check(f.write(bytes) == bytes.size(), "the fuzz file is written whole");
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ProfileLeadBytes shiftJisLead()
{
    ProfileLeadBytes lead;
    for (int b = 0x81; b <= 0x9F; ++b)
        lead.set(size_t(b));
    for (int b = 0xE0; b <= 0xFC; ++b)
        lead.set(size_t(b));
    return lead;
}

bool isUtf16(const QByteArray &file)
{
    return file.startsWith("\xFF\xFE") || file.startsWith("\xFE\xFF");
}

// The text of a file as lines of (content, line end), split as the engine
// documents it: CR LF, a lone CR and a lone LF each end a line.
struct TextLine
{
    QByteArray content;
    QByteArray eol;
    bool operator==(const TextLine &) const = default;
};

std::vector<TextLine> linesOf(const QByteArray &file)
{
    QByteArray text = file;
    if (file.startsWith("\xEF\xBB\xBF")) {
        text = file.mid(3);
    } else if (isUtf16(file)) {
        const qsizetype n = file.size() - 2;
        text = ProfileDetail::utf16ToWork(file.constData() + 2, n - n % 2, file[0] == '\xFE');
    }
    std::vector<TextLine> lines;
    for (qsizetype pos = 0; pos < text.size();) {
        qsizetype e = pos;
        while (e < text.size() && text[e] != '\r' && text[e] != '\n')
            ++e;
        qsizetype eolLen = 0;
        if (e < text.size())
            eolLen = (text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ? 2 : 1;
        lines.push_back({text.mid(pos, e - pos), text.mid(e, eolLen)});
        pos = e + eolLen;
    }
    return lines;
}

// The lines that differ between before and after: what is left of each once
// their longest common start and end are taken off.
struct Difference
{
    std::vector<TextLine> removed, added;
    size_t at = 0;  // index in before of the first differing line
    std::vector<TextLine> before;
};

Difference differenceOf(const QByteArray &beforeFile, const QByteArray &afterFile)
{
    Difference d;
    d.before = linesOf(beforeFile);
    const std::vector<TextLine> after = linesOf(afterFile);
    size_t head = 0;
    while (head < d.before.size() && head < after.size() && d.before[head] == after[head])
        ++head;
    size_t tail = 0;
    while (tail < d.before.size() - head && tail < after.size() - head &&
           d.before[d.before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    d.at = head;
    d.removed.assign(d.before.begin() + qsizetype(head), d.before.end() - qsizetype(tail));
    d.added.assign(after.begin() + qsizetype(head), after.end() - qsizetype(tail));
    return d;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimmed(QByteArray b)
{
    while (!b.isEmpty() && isBlank(b.front()))
        b.remove(0, 1);
    while (!b.isEmpty() && isBlank(b.back()))
        b.chop(1);
    return b;
}

// What a read gives of a value that was written.
QByteArray readBackOf(const QByteArray &value)
{
    const QByteArray v = trimmed(value);
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
        return v.mid(1, v.size() - 2);
    return v;
}

QByteArray withBlanksDropped(const QByteArray &v)
{
    qsizetype i = 0;
    while (i < v.size() && isBlank(v[i]))
        ++i;
    return v.mid(i);
}

// A put that wrote: one line changed, or one added (with its section's header
// when the section is new), after a last line that then got a line end.
void checkPutShape(const Difference &d, const QByteArray &key, const QByteArray &value)
{
    std::vector<TextLine> removed = d.removed, added = d.added;
    if (removed.size() == 1 && removed[0].eol.isEmpty() && added.size() >= 2 &&
        added[0].content == removed[0].content && !added[0].eol.isEmpty()) {
        // The last line had no line end and got one for the lines after it.
        removed.erase(removed.begin());
        added.erase(added.begin());
    }
    check(removed.size() <= 1, "a put changes at most one line");
    check(added.size() == 1 || (removed.empty() && added.size() == 2),
          "a put adds one line, or a header and it");
    if (added.size() == 2)
        check(trimmed(added[0].content).startsWith('['), "the line before a new key is its section's header");
    const TextLine &line = added.back();
    check(line.content.endsWith(withBlanksDropped(value)), "the key's line ends with the value");
    if (removed.empty())
        check(line.content == trimmed(key) + '=' + withBlanksDropped(value), "a new key line is key=value");
    else
        check(removed[0].eol == line.eol, "a changed line keeps its line end");
}

bool startsWithMark(const QByteArray &b)
{
    return b.startsWith("\xEF\xBB\xBF") || b.startsWith("\xFF\xFE") || b.startsWith("\xFE\xFF");
}

// A removal that wrote: the lines of the key or the section went, and nothing
// else, except that a line ending in a lone CR just above them ends in CR LF
// when an empty line ending in LF follows them (else the two line ends would
// read as one and a line would be lost), and that the first line of a file
// without byte-order mark leaves its line end, as an empty line, when the line
// below it starts with the bytes of a mark (else the file would read as UTF-8
// or UTF-16 text).
void checkRemovalShape(const Difference &d, bool section, bool marked)
{
    check(!d.removed.empty(), "a removal that writes removes a line");
    if (d.added.empty()) {
        check(section || d.removed.size() == 1, "removing a key removes one line");
        return;
    }
    const size_t next = d.at + d.removed.size();
    if (d.at == 0 && !marked && d.removed.size() == 1) {
        check(!section && d.added.size() == 1 && d.added[0].content.isEmpty() &&
                  d.added[0].eol == d.removed[0].eol && next < d.before.size() &&
                  startsWithMark(d.before[next].content),
              "only the first line above a line that starts with a byte-order mark leaves its line end");
        return;
    }
    check(!section && d.added.size() == 1 && d.removed.size() == 2, "a removal adds no line");
    check(d.removed[0].content == d.added[0].content && d.removed[0].eol == "\r" &&
              d.added[0].eol == "\r\n" && next < d.before.size() && d.before[next].content.isEmpty() &&
              d.before[next].eol == "\n",
          "only a lone CR before an empty LF line becomes CR LF");
}

// What a read or a write looks at in two parses, compared: the lines, the
// sections, the name table, and every key of every section looked up (which
// builds the key tables of long sections, or uses those kept from before).
bool sameParse(const ProfileDetail::ParsedText &got, const ProfileDetail::ParsedText &want)
{
    using namespace ProfileDetail;
    if (got.text != want.text || got.eol != want.eol || got.tail != want.tail ||
        got.encoding != want.encoding || got.lead != want.lead || got.lines.size() != want.lines.size() ||
        got.sections.size() != want.sections.size() || got.firstSection != want.firstSection)
        return false;
    for (size_t i = 0; i < want.lines.size(); ++i) {
        const Line &g = got.lines[i], &w = want.lines[i];
        if (g.begin != w.begin || g.textLen != w.textLen || g.contentLen != w.contentLen || g.eq != w.eq ||
            g.eolLen != w.eolLen || g.kind != w.kind || g.keyLead != w.keyLead || g.keyTrail != w.keyTrail)
            return false;
    }
    for (size_t i = 0; i < want.sections.size(); ++i) {
        const Section &g = got.sections[i], &w = want.sections[i];
        if (g.header != w.header || g.first != w.first || g.end != w.end || g.name != w.name ||
            g.folded != w.folded || g.firstOfName != w.firstOfName)
            return false;
        for (int l = w.first; l < w.end; ++l) {
            if (want.lines[size_t(l)].kind != KeyLine)
                continue;
            const QByteArray key = want.keyOf(want.lines[size_t(l)]).bytes();
            if (got.findKey(int(i), key) != want.findKey(int(i), key))
                return false;
        }
    }
    return got.hasTopLines() == want.hasTopLines() && got.findSection("") == want.findSection("");
}

// Every key of every section looked up, so that long sections have their key
// tables built, as reads before a write leave them.
void lookUpEveryKey(const ProfileDetail::ParsedText &t)
{
    for (size_t i = 0; i < t.sections.size(); ++i) {
        for (int l = t.sections[i].first; l < t.sections[i].end; ++l) {
            if (t.lines[size_t(l)].kind == ProfileDetail::KeyLine)
                t.findKey(int(i), t.keyOf(t.lines[size_t(l)]).bytes());
        }
    }
}

// The parse of after made from the parse of before, as a copy and in place,
// against the whole parse of after; once as the files are, once behind a
// block of lines long enough that only the lines a write changed are parsed
// again (a small text is always parsed whole).
void checkIncrementalParse(const QByteArray &before, const QByteArray &after, const ProfileLeadBytes &lead)
{
    using namespace ProfileDetail;
    ParsedText old;
    parseFile(old, before, lead);
    ParsedText whole;
    parseFile(whole, after, lead);
    if (old.encoding != whole.encoding)
        return;  // a write keeps the encoding: no parse of one is made from the other
    QByteArray block = "[block]\r\n";
    while (block.size() < 8192)
        block += "key" + QByteArray::number(block.size()) + "=v\r\n";
    for (const QByteArray &front : {QByteArray(), block}) {
        ParsedText from = parsedAs(old, front + old.text);
        const ParsedText want = parsedAs(old, front + whole.text);
        lookUpEveryKey(from);
        check(sameParse(reparsed(from, want.text), want),
              "a write's parse made from the one before is the whole parse");
        reparse(from, want.text);
        check(sameParse(from, want), "a write's parse brought forward in place is the whole parse");
    }
}

QList<QByteArray> sectionsOf(const QString &file, const ProfileLeadBytes &lead)
{
    return ProfileSections(file, lead).names;
}

void fuzzReads(const QList<QByteArray> &fields, const ProfileLeadBytes &lead)
{
    const QString file = pathOf("GLIMMET.INI");
    writeBytes(file, fields.value(0));
    ProfileCacheClear();
    const QList<QByteArray> names = sectionsOf(file, lead);
    const QByteArray key = fields.value(1);
    for (const QByteArray &name : names) {
        check(!name.isEmpty(), "no empty name is listed");
        check(ProfileHasSection(file, ProfileText::bytes(name), lead), "every listed section is found");
        ProfileGet(file, ProfileText::bytes(name), ProfileText::bytes(key), ProfileText::bytes("d"), lead);
    }
    ProfileCacheClear();
    check(sectionsOf(file, lead) == names, "a second parse lists the same");
}

void fuzzPut(char op, QList<QByteArray> fields, const ProfileLeadBytes &lead)
{
    const QByteArray before = fields.value(0);
    if (isUtf16(before)) {
        // Names and values reach a UTF-16 file through UTF-8: bytes that are no
        // UTF-8 could not come back as themselves.
        for (qsizetype i = 1; i < fields.size(); ++i)
            fields[i] = QString::fromUtf8(fields[i]).toUtf8();
    }
    const QByteArray section = fields.value(1);
    const QString file = pathOf("GLIMMET.INI");
    writeBytes(file, before);
    ProfileCacheClear();
    const QList<QByteArray> namesBefore = sectionsOf(file, lead);
    const bool hadSection = ProfileHasSection(file, ProfileText::bytes(section), lead);

    if (op == 'b') {
        QList<ProfileKeyValue> values;
        for (qsizetype i = 2; i + 1 < fields.size() && values.size() < 4; i += 2) {
            std::optional<ProfileText> value;
            if (!fields[i + 1].isEmpty())
                value = ProfileText::bytes(fields[i + 1]);
            values.append({ProfileText::bytes(fields[i]), value});
        }
        const QString oneByOne = pathOf("ONE.INI");
        writeBytes(oneByOne, before);
        bool allOk = true;
        for (const ProfileKeyValue &kv : values)
            allOk = ProfilePut(oneByOne, ProfileText::bytes(section), kv.key, kv.value, lead) && allOk;
        QList<ProfileKeyFailure> failures;
        const bool ok = ProfilePutKeys(file, ProfileText::bytes(section), values, lead, &failures);
        check(ok == allOk, "one write succeeds where one write per key does");
        check(ok == failures.isEmpty(), "a failed key is named");
        const QByteArray after = readBytes(file);
        check(after == readBytes(oneByOne), "one write gives the file of one write per key");
        checkIncrementalParse(before, after, lead);
        return;
    }

    const std::optional<ProfileText> key =
        op == 'D' ? std::nullopt : std::optional(ProfileText::bytes(fields.value(2)));
    std::optional<ProfileText> value;
    if (op == 'p' && !fields.value(3).isEmpty())
        value = ProfileText::bytes(fields.value(3));
    WriteFailure failure;
    const bool ok = ProfilePut(file, ProfileText::bytes(section), key, value, lead, &failure);
    const QByteArray after = readBytes(file);
    if (!ok) {
        check(failure.reason != WriteError::None, "a failed write says why");
        check(after == before, "a failed write leaves the file byte for byte");
        return;
    }
    check(failure.reason == WriteError::None, "a write that succeeds reports no failure");
    checkIncrementalParse(before, after, lead);
    const QList<QByteArray> namesAfter = sectionsOf(file, lead);
    if (after == before) {
        check(namesAfter == namesBefore, "an untouched file lists the same sections");
    } else if (value) {
        checkPutShape(differenceOf(before, after), key->codePage, value->codePage);
        QList<QByteArray> expected = namesBefore;
        if (!hadSection)
            expected.append(trimmed(section));
        check(namesAfter == expected, "a put adds its section and no other");
    } else {
        checkRemovalShape(differenceOf(before, after), !key, startsWithMark(before));
        // The section named "" (a "[]" header, or the lines above the first
        // header) is never listed.
        const bool listed = !trimmed(section).isEmpty();
        check(namesAfter.size() == namesBefore.size() - (key || !listed ? 0 : 1),
              "a removal takes its section only");
    }
    if (value) {
        const ProfileValue read =
            ProfileGet(file, ProfileText::bytes(section), *key, ProfileText::bytes("<absent>"), lead);
        check(read.found && read.bytes == readBackOf(value->codePage), "the value written reads back");
    }
}

void fuzzNumbers(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    const double d = LeadingNumber(text);
    const double spaced = LeadingNumber(QStringLiteral(" \t") + text);
    check(d == spaced || (std::isnan(d) && std::isnan(spaced)), "leading blanks are skipped");
    ToInt16(text);
    const qint32 n = ToInt32(text);
    check(ToInt32(QString::number(n)) == n, "a number written as text reads back");
    if (bytes.size() >= 4) {
        qint32 raw = 0;
        std::memcpy(&raw, bytes.constData(), sizeof raw);
        check(ToInt32(QString::number(raw)) == raw, "any 32-bit number reads back");
        check(ToInt16(QString::number(qint16(raw))) == qint16(raw), "any 16-bit number reads back");
    }
}

void fuzzTemplates(const QList<QByteArray> &fields)
{
    const QString text = QString::fromUtf8(fields.value(0));
    const QString split = QString::fromUtf8(fields.value(1)).left(2);
    const QString page = QString::fromUtf8(fields.value(2));
    const QString ss = QString::fromUtf8(fields.value(3));
    const QString es = QString::fromUtf8(fields.value(4));
    const bool failing = !page.isEmpty() && page.front() == QLatin1Char('!');
    // Every macro answers at once, so the walk has ended when UrlExpandText returns.
    const auto source = [&](QChar letter, MacroDone done) {
        if (letter == u'H')
            done(failing ? std::nullopt : std::optional(AnaCut(page, ss, es)));
        else
            done(letter == u'X' ? QStringLiteral("320") : QStringLiteral("240"));
    };
    std::optional<QString> expanded;
    bool ended = false;
    UrlExpandText(text, split, source, [&](const std::optional<QString> &address) {
        expanded = address;
        ended = true;
    });
    check(ended, "a walk whose macros all answer at once ends at once");
    if (split.size() != 1)
        check(expanded == text, "without a one-character separator nothing expands");

    const QString cut = AnaCut(page, ss, es);
    if (!cut.isEmpty())
        check(page.contains(ss + cut + es), "the cut stands between its markers");
    if (es.isEmpty())
        check(cut.isEmpty(), "an empty end marker cuts nothing");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Files on a memory file system when there is one: each input writes one.
    QByteArray base = access("/dev/shm", W_OK) == 0 ? QByteArray("/dev/shm") : QDir::tempPath().toLocal8Bit();
    QByteArray templ = base + "/glimmet-fuzz-XXXXXX";
    check(mkdtemp(templ.data()) != nullptr, "a folder for the fuzz files");
    g_dir = QString::fromLocal8Bit(templ);
    std::atexit([] { QDir(g_dir).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 64 * 1024)
        return 0;
    static const char ops[] = "gpdDbnu";
    char op = char(data[0]);
    if (!std::memchr(ops, op, sizeof ops - 1))
        op = ops[data[0] % (sizeof ops - 1)];
    const ProfileLeadBytes lead = (data[1] & 1) ? shiftJisLead() : ProfileLeadBytes{};
    const QByteArray rest(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));
    const QList<QByteArray> fields = rest.split('\x1E');

    switch (op) {
    case 'g':
        fuzzReads(fields, lead);
        break;
    case 'p':
    case 'd':
    case 'D':
    case 'b':
        fuzzPut(op, fields, lead);
        break;
    case 'n':
        fuzzNumbers(rest);
        break;
    case 'u':
        fuzzTemplates(fields);
        break;
    }
    return 0;
}
