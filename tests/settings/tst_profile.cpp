// glimmet-test: core
// The settings file as IniGet, IniWrite and IniSections see it: how names, lines,
// blanks, quotes and duplicates read, where writes put their lines and what they
// leave alone, byte-order marks and the Shift-JIS code page, and files that are
// not what a settings file should be.

#include "renamecounter.h"
#include "settings/core/codepage.h"
#include "settings/core/ini.h"
#include "settings/core/profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <random>

#include <iconv.h>
#include <sys/stat.h>

namespace {

// What a row does to its file. Both removals go through IniWrite() in profile(): DeleteKey with an
// empty value, DeleteSection with no key at all.
enum class Op { Get, Sections, Put, DeleteKey, DeleteSection };

// A file that is not there, as "before" or "after" of a row.
const QByteArray kNoFile = QByteArrayLiteral("<no file>");
// Passed as the default of a read, so getting it back means the key was not found; an empty value
// that is stored reads as "" and stays apart from it. In refusalReasons() it also marks a row that
// removes a section.
const QString kAbsent = QStringLiteral("<absent>");

// The size is taken from the array and not by looking for a NUL, so B("k=ab\0cd") has all seven
// bytes; N - 1 drops the NUL that closes the literal.
template <size_t N> QByteArray B(const char (&s)[N])
{
    return QByteArray(s, qsizetype(N - 1));  // keeps embedded NUL bytes
}

QString U(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Converts with iconv, apart from the code under test. An unknown code page, or a character the
// page does not have, gives an empty result and never part of the text.
QByteArray inCodePage(const QString &text, const char *codePage)
{
    const QByteArray utf8 = text.toUtf8();
    iconv_t cd = iconv_open(codePage, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    // Four bytes for each byte of UTF-8, and a few more, so that iconv does not stop for want of
    // room.
    QByteArray out(utf8.size() * 4 + 8, '\0');
    char *in = const_cast<char *>(utf8.constData());
    size_t inLeft = size_t(utf8.size());
    char *o = out.data();
    size_t outLeft = size_t(out.size());
    // iconv returns size_t(-1) when it stops early. The descriptor is closed before that is looked
    // at, so both ways out release it.
    const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    if (rc == size_t(-1))
        return {};
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

// Shift-JIS (CP932) bytes of UTF-8 text.
QByteArray sjis(const char *utf8)
{
    return inCodePage(U(utf8), "CP932");
}

// Writes the mark and then each code unit as it stands, low byte first or high byte first: "s"
// becomes 73 00 or 00 73. Surrogates are not checked or paired, which lets a row put a lone 0xD800
// into a file.
QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray out = bigEndian ? B("\xFE\xFF") : B("\xFF\xFE");
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (bigEndian) {
            out.append(char(u >> 8));
            out.append(char(u & 0xFF));
        } else {
            out.append(char(u & 0xFF));
            out.append(char(u >> 8));
        }
    }
    return out;
}

// A file that cannot be opened gives kNoFile, so the result compares directly with a row's
// "after"; an empty file gives empty bytes.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return kNoFile;
    return f.readAll();
}

// Replaces the whole content without going through the settings code, as another program would.
// The file is closed on return, so the next read sees all of it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Tells whether a file was touched: a replacement by renaming brings another inode, a rewrite in
// place another time.
struct FileStamp
{
    ino_t ino = 0;
    qint64 mtime = 0;
};

// A missing file gives the zeros of FileStamp, so a file that is absent before and after counts as
// untouched.
FileStamp stampOf(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // The time in nanoseconds, so two writes within one second can still be told apart.
    return {st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Makes a row readable in failure output.
QByteArray shown(const QByteArray &b)
{
    // Only the first 400 bytes are shown, and line ends and NUL are spelled out, since they are
    // often all that two versions differ in.
    QByteArray out;
    for (const char c : b.left(400)) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    return out;
}

}  // namespace

// QTest keeps column values in metatypes, so both enums must be declared before a column can hold
// them; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(WriteError)

class tst_profile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void profile_data();
    void profile();
    void refusalReasons_data();
    void refusalReasons();
    void putKeys_data();
    void putKeys();
    void putKeysOutsideCodePage_data();
    void putKeysOutsideCodePage();
    void badInput_data();
    void badInput();
    void manySections();
    void answersFollowCodePageAndFile_data();
    void answersFollowCodePageAndFile();
    void filesReadInTurn();
    void readsInAnyOrder_data();
    void readsInAnyOrder();
    void longValues_data();
    void longValues();
    void realFilesTopLines_data();
    void realFilesTopLines();

private:
    // Rows of profile_data(); codePage is the code page of the rows that follow.
    QByteArray m_codePage = "UTF-8";
    // Adds one row in the column order of profile_data(). The helpers below fill in what their
    // kind of row leaves open, above all what the file must look like afterwards.
    void row(const char *name, Op op, const QByteArray &before, const QString &section, const QString &key,
             const QString &value, const QString &result, const QByteArray &after);
    // "value" carries the default of the read, and "after" is the same as "before": a read may not
    // change the file.
    void get(const char *name, const QByteArray &before, const QString &section, const QString &key,
             const QString &def, const QString &expected)
    {
        row(name, Op::Get, before, section, key, def, expected, before);
    }
    // The names are joined with LF, as profile() joins what it gets; no section at all is the
    // empty string.
    void sections(const char *name, const QByteArray &before, const QStringList &expected)
    {
        row(name, Op::Sections, before, {}, {}, {}, expected.join(QLatin1Char('\n')), before);
    }
    void put(const char *name, const QByteArray &before, const QString &section, const QString &key,
             const QString &value, const QByteArray &after)
    {
        row(name, Op::Put, before, section, key, value, QStringLiteral("ok"), after);
    }
    // A refused write must leave the bytes as they were, so "before" serves as "after" too.
    void putFails(const char *name, const QByteArray &before, const QString &section, const QString &key,
                  const QString &value)
    {
        row(name, Op::Put, before, section, key, value, QStringLiteral("failed"), before);
    }
    // The result is "ok" also where there is nothing to remove: that counts as success and leaves
    // the file alone.
    void deleteKey(const char *name, const QByteArray &before, const QString &section, const QString &key,
                   const QByteArray &after)
    {
        row(name, Op::DeleteKey, before, section, key, {}, QStringLiteral("ok"), after);
    }
    void deleteSection(const char *name, const QByteArray &before, const QString &section,
                       const QByteArray &after)
    {
        row(name, Op::DeleteSection, before, section, {}, {}, QStringLiteral("ok"), after);
    }
};

void tst_profile::cleanup()
{
    // Runs after each row, so the code page a row selected does not reach the next test.
    CodePageSet("");
}

void tst_profile::row(const char *name, Op op, const QByteArray &before, const QString &section,
                      const QString &key, const QString &value, const QString &result,
                      const QByteArray &after)
{
    // The values must come in the order and with the types of the columns in profile_data(); QTest
    // checks the types while the tests run, not the compiler.
    QTest::newRow(name) << m_codePage << op << before << section << key << value << result << after;
}

void tst_profile::profile_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<Op>("op");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");   // the value written, or the default of a read
    QTest::addColumn<QString>("result");  // value read, names one per line, or ok/failed
    QTest::addColumn<QByteArray>("after");

    // The default in most of the reads. No file below stores this text, so a row that expects it
    // says that the key is not found.
    const QString none = QStringLiteral("none");
    // The rows that follow take this code page until m_codePage is set again further down, so
    // moving a row across that line changes what it tests.
    m_codePage = "UTF-8";

    // Names
    get("names match regardless of ASCII case", B("[Sec]\r\nKey=v1\r\n"), "sEC", "kEY", none, "v1");
    // Section and key are found by "SEC" and "KEY", but only the value in the line changes.
    put("write keeps the spelling in the file", B("[Sec]\r\nKey=v1\r\n"), "SEC", "KEY", "v2",
        B("[Sec]\r\nKey=v2\r\n"));
    get("accented letters do not fold", U("[ä]\r\nk=1\r\n").toUtf8(), U("Ä"), "k", none, none);
    get("full-width letters do not fold", U("[ａ]\r\nk=1\r\n").toUtf8(), U("Ａ"), "k", none, none);
    // Only ASCII letters fold, so "Ä" is not the "[ä]" in the file, and the write adds a section
    // instead of changing k there.
    put("other case of accented name appends a section", U("[ä]\r\nk=1\r\n").toUtf8(), U("Ä"), "k", "2",
        U("[ä]\r\nk=1\r\n[Ä]\r\nk=2\r\n").toUtf8());
    get("names given are trimmed on read", B("[Sec]\r\nKey=v1\r\n"), " Sec \t", "\tKey ", none, "v1");
    put("names given are trimmed on write", B("[Sec]\r\nKey=v1\r\n"), "  Sec ", " Key\t", "v2",
        B("[Sec]\r\nKey=v2\r\n"));
    put("new names are written trimmed", B("[a]\r\n"), " new ", "\tk ", "v", B("[a]\r\n[new]\r\nk=v\r\n"));

    // Headers
    get("text after the closing bracket is ignored", B("[s1] ; note\r\nk=1\r\n"), "s1", "k", none, "1");
    get("name runs to the last bracket", B("[a]b]\r\nk=2\r\n"), "a]b", "k", none, "2");
    sections("bracket inside a name is listed", B("[a]b]\r\nk=2\r\n"), {"a]b"});
    get("blanks before header and around name", B(" \t[ lead ]\r\nk=3\r\n"), "lead", "k", none, "3");
    get("bracket line without closing bracket stays in its section", B("[a]\r\n[broken\r\nk=4\r\n"), "a", "k",
        none, "4");
    sections("bracket line without closing bracket is no section", B("[a]\r\n[broken\r\nk=4\r\n"), {"a"});
    // Neither "[]" nor "[  ]" is listed: blanks around a name are cut, so both have the empty
    // name. They still are headers and can be read by that name, as the next rows show.
    sections("empty header is never listed", B("[]\r\nk=5\r\n[b]\r\n[  ]\r\n"), {"b"});
    get("empty header is the section named empty", B("k=top\r\n[]\r\nk=5\r\n"), "", "k", none, "5");
    get("header of blanks is the section named empty", B("[ \t]\r\nk=6\r\n"), " ", "k", none, "6");
    get("the first empty header is the one read", B("[]\r\nj=1\r\n[]\r\nk=5\r\n"), "", "k", none, none);
    get("empty header ends the section above", B("[a]\r\n[]\r\nk=2\r\n"), "a", "k", none, none);
    put("a key of the empty header is written in place", B("[]\r\nk=5\r\n[b]\r\n"), "", "k", "6",
        B("[]\r\nk=6\r\n[b]\r\n"));
    deleteSection("removing the empty name removes the empty header", B("[a]\r\n[]\r\nk=5\r\n[b]\r\n"), "",
                  B("[a]\r\n[b]\r\n"));
    // No header "[]" and no key line above "[a]": there is nothing the empty name could stand for,
    // and a blank name trims to it.
    putFails("empty section name cannot be written", B("[a]\r\n"), " ", "k", "v");

    // The section named "" of a file without "[]" header: the lines above the
    // first header (php.ini, lsmash.ini, oto.ini keep their keys there).
    const QByteArray top = B("; c\r\npre=1\r\nk=top\r\n\r\n[a]\r\npre=in a\r\n");
    get("lines above the first header are the section named empty", top, "", "PRE", none, "1");
    get("a name of blanks reads the lines above the first header", top, " \t", "k", none, "top");
    get("a file without headers is the section named empty", B("a=1\nb=2"), "", "b", none, "2");
    get("an empty header comes before the lines above it", B("k=top\r\n[a]\r\n[]\r\nj=1\r\n"), "", "k", none,
        none);
    get("lines above the first header in a file with a mark", B("\xEF\xBB\xBFk=1\r\n[a]\r\n"), "", "k", none,
        "1");
    sections("lines above the first header are not listed", top, {"a"});
    get("section below lines without header", B("k=top\r\n[s]\r\nk=in\r\n"), "s", "k", none, "in");
    // "pre" also stands in "[a]" with another value. Only the line above the first header changes.
    put("a key above the first header is written in place", top, "", "pre", "x",
        B("; c\r\npre=x\r\nk=top\r\n\r\n[a]\r\npre=in a\r\n"));
    // The new line goes below "k=top" and above the empty line, so the gap ahead of the next
    // header stays where it was.
    put("a new key goes after the last line above the first header", top, "", "new", "2",
        B("; c\r\npre=1\r\nk=top\r\nnew=2\r\n\r\n[a]\r\npre=in a\r\n"));
    // "b=2" has no line end. It gets the LF the file starts with, and the new line ends in LF too.
    put("a new key in a file without headers and without final newline", B("a=1\nb=2"), "", "c", "3",
        B("a=1\nb=2\nc=3\n"));
    // With a "[]" header in the file the empty name means that header, and "k=top" is not its key.
    // So k is new there, and the line at the top stays.
    put("a key of an empty header is written there, not above the first header", B("k=top\r\n[]\r\nj=1\r\n"),
        "", "k", "9", B("k=top\r\n[]\r\nj=1\r\nk=9\r\n"));
    deleteKey("a key above the first header is removed", top, "", "Pre",
              B("; c\r\nk=top\r\n\r\n[a]\r\npre=in a\r\n"));
    // The whole part goes: comment, keys and the empty line, up to "[a]".
    deleteSection("removing the empty name removes the lines above the first header", top, "",
                  B("[a]\r\npre=in a\r\n"));
    deleteSection("removing the empty name from a file without headers empties it", B("a=1\r\nb=2\r\n"), "",
                  B(""));
    // Blank lines alone are no section: "" stays one that is never written.
    putFails("no new section named empty below blank lines", B("\r\n\r\n[a]\r\n"), "", "k", "v");
    putFails("no new section named empty in an empty file", B(""), "", "k", "v");
    putFails("no new section named empty in a missing file", kNoFile, "", "k", "v");
    // Empty lines alone do not make the section, so there is nothing to remove, and the removal
    // succeeds without touching them.
    deleteSection("removing the empty name leaves blank lines above the first header",
                  B("\r\n[a]\r\nk=1\r\n"), "", B("\r\n[a]\r\nk=1\r\n"));
    deleteKey("removing a key of the empty name that is not above the first header changes nothing", top, "",
              "gone", top);
    // A first line removed from a file without mark leaves its line end when the
    // line below starts with the bytes of one: that line would start the file,
    // and the whole file would read as UTF-16 or UTF-8 text.
    deleteKey("removing the first key above a line starting like a UTF-16LE mark",
              B("k=1\r\n\xFF\xFE=2\r\n[a]\r\nj=3\r\n"), "", "k", B("\r\n\xFF\xFE=2\r\n[a]\r\nj=3\r\n"));
    deleteKey("removing the first key above a line starting like a UTF-16BE mark", B("=0\n\xFE\xFF[x=0"), "",
              "", B("\n\xFE\xFF[x=0"));
    // The same for a lone CR as line end: one CR stays ahead of the bytes EF BB BF.
    deleteKey("removing the first key above a line starting like a UTF-8 mark", B("k=1\r\xEF\xBB\xBFj=2\r"),
              "", "K", B("\r\xEF\xBB\xBFj=2\r"));
    // Here "k=1" stays in front, so the marked line cannot become the first and the removed line
    // takes its line end with it.
    deleteKey("removing a later key above a line starting like a mark", B("k=1\nj=2\n\xFF\xFE=3\n"), "", "j",
              B("k=1\n\xFF\xFE=3\n"));
    // This file already has a mark, which settles its encoding. What follows cannot be taken for
    // the file's mark, so no line end has to stay.
    deleteKey("removing the first key of a file with a mark above another mark",
              B("\xEF\xBB\xBFk=1\r\n\xEF\xBB\xBFj=2\r\n"), "", "k", B("\xEF\xBB\xBF\xEF\xBB\xBFj=2\r\n"));

    // Keys, comments
    get("key and value trimmed of blanks", B("[s]\r\nk2\t=\tv2\t\r\n"), "s", "k2", none, "v2");
    get("line without equals sign is no key", B("[s]\r\nnoequals\r\nk=v\r\n"), "s", "noequals", none, none);
    get("key named empty", B("[s]\r\n=e\r\n"), "s", "", none, "e");
    get("split at the first equals sign", B("[s]\r\nk=a=b\r\n"), "s", "k", none, "a=b");
    get("empty value is read as empty", B("[s]\r\nk=\r\n"), "s", "k", none, "");
    get("commented key is skipped", B("[s]\r\n;k=1\r\nk=2\r\n"), "s", "k", none, "2");
    get("comment may start after blanks", B("[s]\r\n \t;k=1\r\n"), "s", "k", none, none);
    get("hash is an ordinary character", B("[s]\r\n#k=1\r\n"), "s", "#k", none, "1");
    get("no inline comments", B("[s]\r\nv=x ; y\r\n"), "s", "v", none, "x ; y");

    // Quotes and blanks on read
    get("one pair of double quotes removed", B("[s]\r\nk=\"quoted  \"\r\n"), "s", "k", none, "quoted  ");
    get("only the outer quotes removed", B("[s]\r\nk=\"a\"b\"\r\n"), "s", "k", none, "a\"b");
    get("single quotes removed", B("[s]\r\nk='x'\r\n"), "s", "k", none, "x");
    get("mismatched quotes kept", B("[s]\r\nk='x\"\r\n"), "s", "k", none, "'x\"");
    get("unclosed quote kept", B("[s]\r\nk=\"abc\r\n"), "s", "k", none, "\"abc");
    get("lone quote kept", B("[s]\r\nk=\"\r\n"), "s", "k", none, "\"");
    get("quotes around blanks after trimming", B("[s]\r\nk=  \"x\"  \r\n"), "s", "k", none, "x");
    get("trailing blanks of value never returned", B("[s]\r\nk=v \t \r\n"), "s", "k", none, "v");
    get("default loses quotes and trailing blanks", B(""), "s", "k", "\"def   \"", "def");
    get("default keeps leading blanks", B(""), "s", "k", "  lead  ", "  lead");
    get("default of a missing file", kNoFile, "s", "k", "'x'", "x");
    get("default with one quote kept", kNoFile, "s", "k", "\"x", "\"x");

    // Duplicates
    get("first duplicate key is read", B("[s]\r\nk=1\r\nK=2\r\n"), "s", "k", none, "1");
    // Keys of one length whose folded bytes differ: a lookup that compares the
    // length first must still compare every byte.
    get("keys of one length stay apart", B("[s]\r\nAN=1\r\nc0=2\r\n"), "s", "C0", none, "2");
    get("key of the same length is no match", B("[s]\r\nAN=1\r\n"), "s", "c0", none, none);
    // Reads stop at the first line of a key, so a write must change that one; a changed second
    // line would never be read.
    put("first duplicate key is changed", B("[s]\r\nk=1\r\nK=2\r\n"), "s", "k", "3",
        B("[s]\r\nk=3\r\nK=2\r\n"));
    // Only one line goes, and the second, "K=2", becomes the one that reads find.
    deleteKey("first duplicate key is removed", B("[s]\r\nk=1\r\nK=2\r\n"), "s", "k", B("[s]\r\nK=2\r\n"));
    // "[s]" and "[S]" are one name. Reads see only the first, so "j" is not found although it
    // stands in the second.
    const QByteArray twice = B("[s]\r\nk=1\r\n[S]\r\nk=2\r\nj=9\r\n");
    get("only the first duplicate section is read", twice, "s", "j", none, none);
    sections("duplicate sections all listed", twice, {"s", "S"});
    put("key added to the first duplicate section", twice, "S", "n", "5",
        B("[s]\r\nk=1\r\nn=5\r\n[S]\r\nk=2\r\nj=9\r\n"));
    // Removing the first section of a name brings the second one to light, here with k=2 and j=9.
    deleteSection("first duplicate section is removed", twice, "s", B("[S]\r\nk=2\r\nj=9\r\n"));

    // Line ends, NUL bytes
    get("LF line ends", B("[s]\nk=1\nj=2\n"), "s", "j", none, "2");
    get("CR line ends", B("[s]\rk=1\rj=2\r"), "s", "j", none, "2");
    get("mixed line ends without final newline", B("[s]\r\nk=1\nj=2\rl=3"), "s", "l", none, "3");
    get("CR LF is one line end", B("[s]\r\n\r\nk=1\r\n"), "s", "k", none, "1");
    sections("empty file has no section", B(""), {});
    sections("missing file has no section", kNoFile, {});
    get("empty file gives the default", B(""), "s", "k", none, none);
    get("NUL ends the text of the line", B("[s]\r\nk=ab\0cd\r\nj=2\r\n"), "s", "k", none, "ab");
    get("line after NUL still read", B("[s]\r\nk=ab\0cd\r\nj=2\r\n"), "s", "j", none, "2");
    // A NUL ends a header's name, not the header: the Windows functions read
    // "[b\0x]" as the section "b", and its keys as its own.
    sections("NUL inside a header ends its name", B("[a]\r\n[b\0x]\r\nj=1\r\n[s\0]\r\n"), {"a", "b", "s"});
    get("keys below a header with a NUL are its own", B("[a]\r\n[b\0x]\r\nj=1\r\n"), "b", "j", none, "1");
    get("keys below a header with a NUL are not the section above", B("[a]\r\n[b\0x]\r\nj=1\r\n"), "a", "j",
        none, none);
    // The header is found as "B", its name ending at the NUL, and its bytes stay as they are, NUL
    // and rest included.
    put("new key below a header with a NUL", B("[b\0x]\r\nk=1\r\n"), "B", "j", "2",
        B("[b\0x]\r\nk=1\r\nj=2\r\n"));

    // Writing values
    put("value keeps trailing blanks, loses leading", B("[s]\r\n"), "s", "same", " x ",
        B("[s]\r\nsame=x \r\n"));
    put("quotes written as given", B("[s]\r\n"), "s", "k", "\"q\"", B("[s]\r\nk=\"q\"\r\n"));
    // A value of blanks is not the empty value: the key stays, with nothing after the equals sign,
    // where an empty value would remove it.
    put("value of blanks only stored empty", B("[s]\r\n"), "s", "k", "   ", B("[s]\r\nk=\r\n"));
    // A value runs to the end of its line, as there are no inline comments. "; x" is part of the
    // old value and goes with it, while the blanks up to the value stay.
    put("change keeps key spelling and spacing", B("[s]\r\n  Key = v1  ; x\r\nj=2\r\n"), "s", "KEY", "v2",
        B("[s]\r\n  Key = v2\r\nj=2\r\n"));
    // The key already reads as "ab", yet this is no write that changes nothing: the comparison
    // takes in what follows the NUL, and the new line no longer has it.
    put("change drops text after NUL", B("[s]\r\nk=ab\0cd\r\n"), "s", "k", "ab", B("[s]\r\nk=ab\r\n"));
    put("empty value removes the key", B("[s]\r\nk=1\r\nj=2\r\n"), "s", "k", "", B("[s]\r\nj=2\r\n"));

    // Where new lines go
    put("new key after a trailing comment", B("[a]\r\nk=1\r\n; tail\r\n[b]\r\nx=1\r\n"), "a", "new", "2",
        B("[a]\r\nk=1\r\n; tail\r\nnew=2\r\n[b]\r\nx=1\r\n"));
    put("new key before blank lines ahead of next header", B("[a]\r\nk=1\r\n\r\n[b]\r\n"), "a", "new", "2",
        B("[a]\r\nk=1\r\nnew=2\r\n\r\n[b]\r\n"));
    put("new key under a bare header", B("[a]\r\n[b]\r\n"), "a", "k", "1", B("[a]\r\nk=1\r\n[b]\r\n"));
    put("new section at the end without blank line", B("[a]\r\nk=1\r\n"), "b", "x", "1",
        B("[a]\r\nk=1\r\n[b]\r\nx=1\r\n"));
    // The unfinished last line gets a line end first, or "[b]" would be stuck to "k=1".
    put("new section after a last line without newline", B("[a]\r\nk=1"), "b", "x", "1",
        B("[a]\r\nk=1\r\n[b]\r\nx=1\r\n"));
    put("new key after a last line without newline", B("[a]\r\nk=1"), "a", "j", "2",
        B("[a]\r\nk=1\r\nj=2\r\n"));
    put("new file has CR LF and no mark", kNoFile, "s", "k", "v", B("[s]\r\nk=v\r\n"));
    put("empty file gets a section", B(""), "s", "k", "v", B("[s]\r\nk=v\r\n"));
    put("section after lines without header", B("top=1\r\n"), "s", "k", "v", B("top=1\r\n[s]\r\nk=v\r\n"));
    put("new key takes the LF of the file", B("[a]\nk=1\n[b]\n"), "a", "j", "2", B("[a]\nk=1\nj=2\n[b]\n"));
    put("new section takes the CR of the file", B("[a]\rk=1\r"), "b", "x", "1", B("[a]\rk=1\r[b]\rx=1\r"));
    // The line end comes from the last line, CR LF, not from the first, which has LF.
    put("new lines end like the line above in a mixed file", B("[a]\nk=1\r\n"), "b", "x", "1",
        B("[a]\nk=1\r\n[b]\r\nx=1\r\n"));
    // The last line has no end to copy, so the file's first one, LF, ends both "j=2" and the new
    // line, although CR LF stands nearer.
    put("new line after a last line without newline takes the first line end", B("[a]\nk=1\r\nj=2"), "a", "l",
        "3", B("[a]\nk=1\r\nj=2\nl=3\n"));
    // Of all these lines only the text behind "k1 =  " changes; its old trailing blank goes with
    // the old value. The odd blanks, the comments and the lone CR after "[b]" stay.
    put("layout of other lines kept byte for byte",
        B("; head\r\n\r\n  [ a ]  ; c\n k1 =  1 \r\n\t;x\r\n\r\n[b]\rk2=2\r\n"), "a", "k1", "9",
        B("; head\r\n\r\n  [ a ]  ; c\n k1 =  9\r\n\t;x\r\n\r\n[b]\rk2=2\r\n"));

    // Writes that change nothing
    put("same value leaves the file", B("[s]\r\nk=v\r\n"), "s", "k", "v", B("[s]\r\nk=v\r\n"));
    // Compared after the leading blanks are cut, that is, as the value would be stored, so nothing
    // is written.
    put("value differing in leading blanks leaves the file", B("[s]\r\nk=v\r\n"), "s", "k", "  v",
        B("[s]\r\nk=v\r\n"));
    put("same value under other case leaves the file", B("[Sec]\r\nKey = v\r\n"), "SEC", "key", "v",
        B("[Sec]\r\nKey = v\r\n"));
    put("trailing blank is a change", B("[s]\r\nk=v\r\n"), "s", "k", "v ", B("[s]\r\nk=v \r\n"));
    // Both forms read as v, but a write compares with the text in the line and not with what a
    // read gives, so the quotes go.
    put("quoted stored value is a change", B("[s]\r\nk=\"v\"\r\n"), "s", "k", "v", B("[s]\r\nk=v\r\n"));

    // Removing
    deleteKey("removing a key keeps comments around it", B("[s]\r\n; above\r\nk=1\r\n; below\r\nj=2\r\n"),
              "s", "K", B("[s]\r\n; above\r\n; below\r\nj=2\r\n"));
    // A section starts at its header. "; above b" therefore belongs to "[a]" and stays, while the
    // empty line ahead of "[c]" belongs to "[b]" and goes.
    deleteSection("removing a section takes its comments, not the one above",
                  B("[a]\r\nx=1\r\n; above b\r\n[b]\r\n; inside b\r\ny=2\r\n\r\n[c]\r\nz=3\r\n"), "B",
                  B("[a]\r\nx=1\r\n; above b\r\n[c]\r\nz=3\r\n"));
    deleteKey("last key removed leaves a bare header", B("[a]\r\nk=1\r\n[b]\r\n"), "a", "k",
              B("[a]\r\n[b]\r\n"));
    sections("bare headers are listed", B("[a]\r\n[b]\r\n"), {"a", "b"});
    deleteKey("removing a missing key changes nothing", B("[a]\r\nk=1\r\n"), "a", "j", B("[a]\r\nk=1\r\n"));
    deleteKey("removing a key of a missing section changes nothing", B("[a]\r\nk=1\r\n"), "b", "k",
              B("[a]\r\nk=1\r\n"));
    deleteSection("removing a missing section changes nothing", B("[a]\r\nk=1\r\n"), "b",
                  B("[a]\r\nk=1\r\n"));
    // Removing from a file that is not there succeeds and must not create it, whether the key, the
    // section or an empty value asks for it.
    deleteKey("removing a key of a missing file creates none", kNoFile, "a", "k", kNoFile);
    deleteSection("removing a section of a missing file creates none", kNoFile, "a", kNoFile);
    put("empty value on a missing file creates none", kNoFile, "a", "k", "", kNoFile);
    deleteSection("removing the last section without final newline", B("[a]\r\nk=1\r\n[b]\r\nx=1"), "b",
                  B("[a]\r\nk=1\r\n"));
    deleteKey("removing a last line without newline", B("[a]\r\nk=1\r\nj=2"), "a", "j", B("[a]\r\nk=1\r\n"));
    // The file stays and is empty; it is not deleted.
    deleteSection("removing the only section leaves an empty file", B("[a]\r\nk=1\r\n"), "a", B(""));
    // The header's lone CR and the LF of the empty line below the key would make
    // one CR LF, and a line would be lost: the header ends in CR LF instead.
    deleteKey("removing a key between a lone CR and an empty line keeps both lines", B("[s]\rK=\n\nX=1\n"),
              "s", "K", B("[s]\r\n\nX=1\n"));
    deleteKey("removing a key with CR LF after a lone CR", B("[s]\rK=\r\n\nX=1\n"), "s", "K",
              B("[s]\r\n\nX=1\n"));
    // The key is the one named empty, from the line "=". The line above it is empty and ends in a
    // lone CR, so here that empty line gets the CR LF and the header keeps its CR.
    deleteKey("removing a key below empty lines with lone CRs", B("[s]\r\r=\n\n"), "s", "", B("[s]\r\r\n\n"));
    // The next line starts with "X" and not with LF, so nothing can merge and the header keeps its
    // lone CR.
    deleteKey("removing a key between lone CRs", B("[s]\rK=\rX=1\r"), "s", "K", B("[s]\rX=1\r"));
    deleteSection("removing a section after a lone CR", B("[a]\rk=1\r[b]\ny=2\n\n[c]\n"), "b",
                  B("[a]\rk=1\r[c]\n"));

    // Lines that would make or hide other lines are refused
    putFails("CR in value", B("[s]\r\nk=1\r\n"), "s", "k", "a\rb");
    // Written as it stands, this value would add a section "[x]" with a key of its own.
    putFails("LF in value", B("[s]\r\nk=1\r\n"), "s", "k", "a\n[x]\nk=2");
    putFails("NUL in value", B("[s]\r\nk=1\r\n"), "s", "k", QString::fromLatin1("a\0b", 3));
    putFails("LF in key", B("[s]\r\n"), "s", "a\nb", "1");
    putFails("CR LF in section", B("[s]\r\n"), "s\r\n[t]", "k", "1");
    // A removal checks its names as a write does, though it would store nothing.
    putFails("LF in section of removal", B("[s]\r\nk=1\r\n"), "s\n", "k", "");
    // The line would be "a=b=1", which splits at the first equals sign and reads as key "a".
    putFails("equals sign in new key", B("[s]\r\n"), "s", "a=b", "1");
    putFails("new key that is a comment", B("[s]\r\n"), "s", ";k", "1");
    // "[t]=1" would be a header, as the text after the closing bracket is ignored; ";k=1" in the
    // row above would be a comment.
    putFails("new key that is a header", B("[s]\r\n"), "s", "[t]", "1");
    put("key starting with a bracket", B("[s]\r\n"), "s", "[x", "1", B("[s]\r\n[x=1\r\n"));
    // Neither the key nor the value is at fault alone, as the row above stores "[x". Together they
    // make "[x=a]", a header named "x=a".
    putFails("new key line that would read as a header", B("[s]\r\n"), "s", "[x", "a]");
    putFails("changed value that would turn the key line into a header", B("[s]\r\n[x=1\r\n"), "s", "[x",
             "a]");
    // Blanks may come before a header, so " [x = ]" would be one as well. The check has to look at
    // the line with its own spelling and spacing, not only at key and value.
    putFails("changed value that would make a header of a spaced key", B("[s]\r\n [x = 1\r\n"), "s", "[X",
             "]");
    putFails("LF in section of a missing file", kNoFile, "a\nb", "k", "1");

    // Byte-order marks
    const QByteArray utf8Bom = B("\xEF\xBB\xBF");
    // From here on CP932 is selected. The files that carry a mark must be read and written by that
    // mark all the same, and the files without one show how Shift-JIS is handled.
    m_codePage = "CP932";
    get("UTF-8 file with mark read as UTF-8", utf8Bom + U("[日本]\r\nk=ä値\r\n").toUtf8(), U("日本"), "k",
        none, U("ä値"));
    sections("UTF-8 file with mark lists UTF-8 names", utf8Bom + U("[日本]\r\n[ä]\r\n").toUtf8(),
             {U("日本"), U("ä")});
    put("UTF-8 file written back as UTF-8 with mark", utf8Bom + U("[日本]\r\nk=1\r\n").toUtf8(), U("日本"),
        "new", U("ü😀"), utf8Bom + U("[日本]\r\nk=1\r\nnew=ü😀\r\n").toUtf8());
    get("UTF-16LE file read", utf16(U("[s]\r\nk=ü😀\r\n"), false), "s", "k", none, U("ü😀"));
    get("UTF-16BE file read", utf16(U("[s]\r\nk=ü😀\r\n"), true), "s", "k", none, U("ü😀"));
    sections("UTF-16LE file lists names", utf16(U("[ß]\r\n[表]\r\n"), false), {U("ß"), U("表")});
    // The new line ends in CR LF, like the line above it, and not in the LF of the file's first
    // line; line ends and mark are in UTF-16 as well.
    put("UTF-16LE file written back as UTF-16LE", utf16(U(";c\n[s]\r\nk=ü\r\n"), false), "s", "j", U("ß😀"),
        utf16(U(";c\n[s]\r\nk=ü\r\nj=ß😀\r\n"), false));
    put("UTF-16BE file written back as UTF-16BE", utf16(U("[s]\r\nk=ü\r\n"), true), "S", "K", U("表"),
        utf16(U("[s]\r\nk=表\r\n"), true));
    deleteSection("UTF-16LE section removed", utf16(U("[a]\r\nk=1\r\n[b]\r\n"), false), "a",
                  utf16(U("[b]\r\n"), false));
    // 0xD800 without its second half is no character. It must come through a write to another line
    // unchanged and not as a replacement character.
    put("UTF-16 file with a lone surrogate kept", utf16(U("[s]\r\nx=") + QChar(0xD800) + U("\r\n"), false),
        "s", "k", "1", utf16(U("[s]\r\nx=") + QChar(0xD800) + U("\r\nk=1\r\n"), false));
    // The byte 0x41 is half a code unit and belongs to no line. The new line is put ahead of it;
    // behind it, each following unit would be shifted by one byte.
    put("UTF-16 file with an odd last byte keeps it last", utf16(U("[s]\r\n"), false) + B("\x41"), "s", "k",
        "1", utf16(U("[s]\r\nk=1\r\n"), false) + B("\x41"));

    // Shift-JIS: trail bytes 0x5C and 0x5D, and ASCII letters as trail bytes
    get("name ending in trail byte 0x5D", sjis("[ソゾ]\r\nk=1\r\n"), U("ソゾ"), "k", none, "1");
    sections("name ending in trail byte 0x5D listed", sjis("[セクションゾ]\r\n[表]\r\n"),
             {U("セクションゾ"), U("表")});
    // "表" and "能" both end in 0x5C and "ゾ" in 0x5D; header and value must be stored as whole
    // characters.
    put("name ending in trail byte 0x5D written", sjis("[ソゾ]\r\nk=1\r\n"), U("ソゾ"), "k", U("表能"),
        sjis("[ソゾ]\r\nk=表能\r\n"));
    put("new section ending in trail byte 0x5D", B("[a]\r\n"), U("ゾ"), "k", "1",
        sjis("[a]\r\n[ゾ]\r\nk=1\r\n"));
    get("value with trail bytes 0x5C", sjis("[s]\r\nk=ソ表能\r\n"), "s", "k", none, U("ソ表能"));
    put("value with trail bytes 0x5C written", sjis("[s]\r\nk=1\r\n"), "s", "k", U("ソ表能\\"),
        sjis("[s]\r\nk=ソ表能\\\r\n"));
    get("trail byte 0x5D after the bracket is no bracket", sjis("[s1] ゾ\r\nk=1\r\n"), "s1", "k", none, "1");
    // The line's last byte is 0x5D, but it is the second half of "ゾ", so the header is not closed,
    // and "k" belongs to "[a]".
    sections("trail byte 0x5D does not close a header", sjis("[a]\r\n[ゾ\r\nk=1\r\n"), {"a"});
    get("trail byte 0x5D line stays in its section", sjis("[a]\r\n[ゾ\r\nk=1\r\n"), "a", "k", none, "1");
    get("trail bytes that are ASCII letters do not fold", sjis("[ア]\r\nk=1\r\n"), U("ヂ"), "k", none, none);
    get("ASCII-letter trail bytes keep two names apart", sjis("[ア]\r\nk=1\r\n[ヂ]\r\nk=2\r\n"), U("ヂ"), "K",
        none, "2");
    // In a value a character that the code page lacks becomes one "?" each: "aäb😀" is stored as
    // "a?b?". Names are not treated like that, as the rows below show.
    put("character outside the code page written as question mark", sjis("[s]\r\n"), "s", "k", U("aäb😀"),
        sjis("[s]\r\nk=a?b?\r\n"));
    get("default passes through the code page", B(""), "s", "k", U("ä表"), U("?表"));
    // A key name outside the code page would be stored as another key ("k?").
    const QByteArray question = sjis("[s]\r\nk?=1\r\n");
    putFails("key outside the code page is refused", question, "s", U("k😀"), "2");
    putFails("new key outside the code page is refused", question, "s", U("ä"), "2");
    // Written with row() itself, as deleteKey() expects success and a file that may differ.
    row("removal of a key outside the code page is refused", Op::DeleteKey, question, "s", U("k😀"), {},
        QStringLiteral("failed"), question);
    // With the mark the file holds any character, so the name refused above is stored as it is.
    put("key outside the code page in a Unicode file", utf8Bom + B("[s]\r\n"), "s", U("k😀"), "1",
        utf8Bom + U("[s]\r\nk😀=1\r\n").toUtf8());
}

void tst_profile::profile()
{
    QFETCH(QByteArray, codePage);
    QFETCH(Op, op);
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, result);
    QFETCH(QByteArray, after);

    // Selected before the first call on the file, since names, values and defaults all pass
    // through it.
    QVERIFY(CodePageSet(codePage));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    if (before != kNoFile)
        writeFile(file, before);
    // Taken after the starting content is written, so only what the operation does can change it.
    const FileStamp stamp = stampOf(file);

    // Reads leave this as it was made, with no failure in it, so the check of the reason below
    // holds for them too.
    WriteResult written;
    switch (op) {
    case Op::Get:
        // For reads the "value" column is the default, which goes through the same trimming of
        // quotes and trailing blanks as a stored value; the rows on defaults depend on that.
        QCOMPARE(IniGet(section, key, value, file), result);
        // Read among other keys with one look at the file, the same value.
        QCOMPARE(IniGetKeys(section, {{"absent key", "d"}, {key, value}, {key, value}}, file),
                 QStringList({"d", result, result}));
        // And so with the keys made ready once for many reads.
        QCOMPARE(IniGetKeys(section, IniKeyList({{"absent key", "d"}, {key, value}, {key, value}}), file),
                 QStringList({"d", result, result}));
        break;
    case Op::Sections:
        QCOMPARE(IniSections(file).join(QLatin1Char('\n')), result);
        break;
    case Op::Put:
        written = IniWrite(section, key, value, file);
        QCOMPARE(written ? "ok" : "failed", result);
        break;
    case Op::DeleteKey:
        // An empty value is the request to remove the key; there is no separate call.
        written = IniWrite(section, key, QString(), file);
        QCOMPARE(written ? "ok" : "failed", result);
        break;
    case Op::DeleteSection:
        // Without a key the request is for the whole section. That differs from a key with the
        // empty name, which is a key like others.
        written = IniWrite(section, std::nullopt, QString(), file);
        QCOMPARE(written ? "ok" : "failed", result);
        break;
    }

    const QByteArray now = readFile(file);
    // Printed before the comparison, as QCOMPARE ends the function on a difference and its own
    // message hides which line ends differ.
    if (now != after)
        qWarning() << "file now:" << shown(now) << "\nexpected:" << shown(after);
    QCOMPARE(now, after);
    // A failure says why; a success has no reason.
    QCOMPARE(written.failure.reason != WriteError::None, result == QLatin1String("failed"));

    QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Covers reads, refused writes and writes with nothing to change. These may not leave even the
    // lock file, which is why it is taken out of the list only in the other branch.
    if (after == before) {
        // Untouched means untouched: same file, same time stamp, nothing beside it.
        QCOMPARE(stampOf(file).ino, stamp.ino);
        QCOMPARE(stampOf(file).mtime, stamp.mtime);
        QCOMPARE(entries, before == kNoFile ? QStringList{} : QStringList{"GLIMMET.INI"});
    } else {
        // A write that changes the file leaves its lock file beside it; that is expected.
        entries.removeAll(QStringLiteral(".GLIMMET.INI.lock"));
        QCOMPARE(entries, QStringList{"GLIMMET.INI"});  // no temporary file left
    }

    // What was written reads back.
    if (result == QLatin1String("ok") && op == Op::Put) {
        const QString back = IniGet(section, key, kAbsent, file);
        if (value.isEmpty())
            QCOMPARE(back, kAbsent);
        else
            QVERIFY2(back != kAbsent, qPrintable(back));
    }
}

// A write that is refused says why, and the failure handler hears it.
void tst_profile::refusalReasons_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");  // "<absent>": remove the section
    QTest::addColumn<QString>("value");
    QTest::addColumn<WriteError>("reason");

    // The section "s" has the key "[x", so the rows reach the header check both by a new line,
    // with "[y", and by a change to one that exists.
    const QByteArray file = B("[s]\r\n[x=1\r\n");
    QTest::newRow("LF in value") << file << "s"
                                 << "k"
                                 << "a\nb" << WriteError::LineBreakInValue;
    QTest::newRow("NUL in value") << file << "s"
                                  << "k" << QString::fromLatin1("a\0b", 3) << WriteError::LineBreakInValue;
    QTest::newRow("CR in key") << file << "s"
                               << "a\rb"
                               << "1" << WriteError::LineBreakInName;
    QTest::newRow("LF in a section to remove") << file << "s\n"
                                               << kAbsent << "" << WriteError::LineBreakInName;
    // The name is trimmed to nothing, and this file has no lines above its first header that it
    // could stand for.
    QTest::newRow("empty section name") << file << " \t"
                                        << "k"
                                        << "1" << WriteError::NameNotStorable;
    QTest::newRow("equals sign in a new key") << file << "s"
                                              << "a=b"
                                              << "1" << WriteError::NameNotStorable;
    QTest::newRow("new key and value that read as a header") << file << "s"
                                                             << "[y"
                                                             << "a]" << WriteError::ValueNotStorable;
    QTest::newRow("changed value that reads as a header") << file << "s"
                                                          << "[x"
                                                          << "a]" << WriteError::ValueNotStorable;
}

void tst_profile::refusalReasons()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(WriteError, reason);

    QVERIFY(CodePageSet("UTF-8"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    writeFile(file, before);
    // A missing key asks for the removal of the section, which a key with an empty name would not.
    const std::optional<QString> k = key == kAbsent ? std::nullopt : std::optional<QString>(key);
    const WriteResult written = IniWrite(section, k, value, file);
    QVERIFY(!written);
    QCOMPARE(written.failure.reason, reason);
    QCOMPARE(readFile(file), before);

    WriteFailure failure;
    // The same request one layer down, in bytes. UTF-8 is selected and the file has no mark, so
    // toUtf8() gives the bytes as the file would hold them. The first refusal left the file alone,
    // so both calls meet the same content.
    QVERIFY(!ProfilePut(file, ProfileText::bytes(section.toUtf8()),
                        k ? std::optional(ProfileText::bytes(k->toUtf8())) : std::nullopt,
                        value.isEmpty() ? std::nullopt : std::optional(ProfileText::bytes(value.toUtf8())),
                        {}, &failure));
    QCOMPARE(failure.reason, reason);
}

// Several keys of one section in one write: the same file as one IniWrite per key,
// made with one replacement of the file. When the write as a whole fails, the keys
// go one by one, and only those that cannot be written fail.
void tst_profile::putKeys_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("failedKeys");
    // How often the file is replaced: once when all keys go together, not at all when nothing
    // changes or nothing can be written, and more often when the keys go one by one.
    QTest::addColumn<int>("renames");

    const QStringList place = {"FLAGS", "MAXPX", "NPL", "SHOWCMD"};
    QTest::newRow("new file") << kNoFile << "Entry" << place << QStringList{"0", "-1", "10", "1"}
                              << B("[Entry]\r\nFLAGS=0\r\nMAXPX=-1\r\nNPL=10\r\nSHOWCMD=1\r\n")
                              << QStringList{} << 1;
    // NPL changes where it stands. The other three go below "; tail" and above the empty line, in
    // the order given, each ending in LF like the line above.
    QTest::newRow("keys changed in place, others added after the last line")
        << B("; c\n[Entry]\nURL=x\nNPL=5\n; tail\n\n[Next]\nk=1\n") << "entry" << place
        << QStringList{"0", "-1", "10", "1"}
        << B("; c\n[Entry]\nURL=x\nNPL=10\n; tail\nFLAGS=0\nMAXPX=-1\nSHOWCMD=1\n\n[Next]\nk=1\n")
        << QStringList{} << 1;
    // ANAURL is not in the file, so its removal has nothing to do and does not count as a failure.
    QTest::newRow("empty values remove their keys")
        << B("[E]\r\nURL=x\r\nPOST=p\r\nWIDTH=1\r\n") << "E" << QStringList{"URL", "POST", "ANAURL", "WIDTH"}
        << QStringList{"", "", "", "2"} << B("[E]\r\nWIDTH=2\r\n") << QStringList{} << 1;
    // The third pair finds the line that the first one changed, so "k" ends as 4 in its old place
    // and no second line of it appears.
    QTest::newRow("the same key twice: the last value stays")
        << B("[E]\r\nk=1\r\n") << "E" << QStringList{"k", "j", "k"} << QStringList{"2", "3", "4"}
        << B("[E]\r\nk=4\r\nj=3\r\n") << QStringList{} << 1;
    QTest::newRow("nothing to change leaves the file alone")
        << B("[E]\r\nk=1\r\n") << "E" << QStringList{"k", "gone"} << QStringList{"1", ""}
        << B("[E]\r\nk=1\r\n") << QStringList{} << 0;
    // The line break in the second value makes the write as a whole fail. One by one, "k" and "j"
    // each replace the file, which makes two, and only "bad" is reported.
    QTest::newRow("a key that cannot be stored fails alone")
        << B("[E]\r\nk=1\r\n") << "E" << QStringList{"k", "bad", "j"} << QStringList{"2", "a\nb", "3"}
        << B("[E]\r\nk=2\r\nj=3\r\n") << QStringList{"bad"} << 2;
    // Again one by one, but "[x" is refused and only "j" is written, so the file is replaced once.
    QTest::newRow("a value that would make a header fails alone")
        << B("[E]\r\n[x=1\r\n") << "E" << QStringList{"[x", "j"} << QStringList{"a]", "3"}
        << B("[E]\r\n[x=1\r\nj=3\r\n") << QStringList{"[x"} << 1;
    // The section's lines are planned apart from the rest of the file: what
    // lies around them, and the file's own line ends, stay as a write per key
    // leaves them.
    QTest::newRow("a section between others, lone CR line ends")
        << B("[A]\rk=1\r[E]\rx=1\r\r[B]\rj=2\r") << "E" << QStringList{"x", "y", "k"}
        << QStringList{"2", "3", ""} << B("[A]\rk=1\r[E]\rx=2\ry=3\r\r[B]\rj=2\r") << QStringList{} << 1;
    // "x=1" ends without a line end. It and both new lines get the file's first one, the LF after
    // "[A]", although "[E]" right above ends in CR LF.
    QTest::newRow("the last section without a line end: new lines end as the file's first")
        << B("[A]\nk=1\n[E]\r\nx=1") << "E" << QStringList{"y", "z"} << QStringList{"2", "3"}
        << B("[A]\nk=1\n[E]\r\nx=1\ny=2\nz=3\n") << QStringList{} << 1;
    // "[ e ]" has the same name after trimming and folding, but comes second, so its "x" stays 1.
    QTest::newRow("two sections of the name: only the first is written")
        << B("[E]\nx=1\n[F]\n[ e ]\nx=1\n") << "E" << QStringList{"x", "y"} << QStringList{"2", "3"}
        << B("[E]\nx=2\ny=3\n[F]\n[ e ]\nx=1\n") << QStringList{} << 1;
    QTest::newRow("a new section at the end, then its other keys")
        << B("[A]\nk=1") << "E" << QStringList{"a", "b"} << QStringList{"1", "2"}
        << B("[A]\nk=1\n[E]\na=1\nb=2\n") << QStringList{} << 1;
    // Removing "x=1" would join the header's CR with the LF of the empty line, so the header ends
    // in CR LF. "y" then goes right below it and takes that line end, which gives CR LF twice and
    // then the empty line.
    QTest::newRow("a removed line between a lone CR and an empty line keeps every line")
        << B("[E]\rx=1\n\n[F]\n") << "E" << QStringList{"x", "y"} << QStringList{"", "2"}
        << B("[E]\r\ny=2\r\n\n[F]\n") << QStringList{} << 1;
    QTest::newRow("a file in UTF-8 with its mark")
        << B("\xEF\xBB\xBF; \xE3\x83\x9A\r\n[\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8]\r\nk=1\r\n[B]\r\n")
        << U("ページ") << QStringList{"k", "j"} << QStringList{"2", U("値")}
        << B("\xEF\xBB\xBF; "
             "\xE3\x83\x9A\r\n[\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8]\r\nk=2\r\nj=\xE5\x80\xA4\r\n[B]\r\n")
        << QStringList{} << 1;
    // "gone" is to be removed from a file that does not exist, so it has nothing to change and
    // does not fail. The other two would have to be written and are both reported.
    QTest::newRow("missing folder: every key that would change fails")
        << B("@missing") << "E" << QStringList{"k", "gone", "j"} << QStringList{"1", "", "2"} << kNoFile
        << QStringList{"k", "j"} << 0;
}

void tst_profile::putKeys()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, failedKeys);
    QFETCH(int, renames);

    QVERIFY(CodePageSet("UTF-8"));
    QTemporaryDir dir;
    // The mark is not file content here: the path leads into a folder that is never made.
    const bool missing = before == "@missing";
    const QString file =
        dir.filePath(missing ? QStringLiteral("missing/GLIMMET.INI") : QStringLiteral("GLIMMET.INI"));
    // A second copy of the same content, to which the keys are written singly below, so both ways
    // start from equal bytes.
    const QString oneByOne = dir.filePath(QStringLiteral("ONE.INI"));
    if (!missing && before != kNoFile) {
        writeFile(file, before);
        writeFile(oneByOne, before);
    }
    const FileStamp stamp = stampOf(file);
    QList<std::pair<QString, QString>> pairs;
    for (qsizetype i = 0; i < keys.size(); ++i)
        pairs.append({keys[i], values[i]});

    // Made after the starting content is in place and read before the single writes begin, so it
    // counts what IniWriteKeys() does and nothing else.
    RenameCounter counter(dir.path(), QStringLiteral("GLIMMET.INI"));
    QVERIFY(counter.isValid());
    // The result names each key that could not be written, and no other.
    const WriteResult written = IniWriteKeys(section, pairs, file);
    QCOMPARE(written.ok(), failedKeys.isEmpty());
    QStringList failed;
    // The failures come as positions in the list and not as names, so they stay clear when a key
    // is given twice.
    for (qsizetype index : written.failedKeys)
        failed.append(keys.at(index));
    QCOMPARE(failed, failedKeys);
    QCOMPARE(written.failure.reason != WriteError::None, !failedKeys.isEmpty());
    QCOMPARE(readFile(file), after);
    QCOMPARE(counter.count(), renames);
    // Writing nothing must also show on the file itself: same inode, same time.
    if (renames == 0 && !missing) {
        QCOMPARE(stampOf(file).ino, stamp.ino);
        QCOMPARE(stampOf(file).mtime, stamp.mtime);
    }

    // The same file, and the same failures, as one IniWrite per key.
    if (!missing) {
        QStringList failedOneByOne;
        // Single writes are the measure for the joint one: the same bytes and the same keys
        // refused, in the same order.
        for (const auto &[key, value] : pairs) {
            if (!IniWrite(section, key, value, oneByOne))
                failedOneByOne.append(key);
        }
        QCOMPARE(readFile(oneByOne), after);
        QCOMPARE(failedOneByOne, failedKeys);
    }
    for (const QString &e : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        QVERIFY2(!e.contains(QLatin1String(".tmp-")), qPrintable(e));
}

// Several keys in one write, one of them a name the code page cannot hold: in
// a file in the code page it fails alone (it would be stored as another key),
// in a Unicode file it is written as it is.
void tst_profile::putKeysOutsideCodePage_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QList<qsizetype>>("failedKeys");

    // "k?" is in the file, so a "k😀" stored with a question mark would change its value to 2.
    // Position 1, the middle key, is reported, and the keys before and after it are written.
    QTest::newRow("file in the code page")
        << B("[E]\r\nk?=1\r\n") << B("[E]\r\nk?=1\r\na=1\r\nb=3\r\n") << QList<qsizetype>{1};
    QTest::newRow("file in UTF-8 with its mark")
        << B("\xEF\xBB\xBF[E]\r\nk?=1\r\n")
        << B("\xEF\xBB\xBF[E]\r\nk?=1\r\na=1\r\nk\xF0\x9F\x98\x80=2\r\nb=3\r\n") << QList<qsizetype>{};
}

void tst_profile::putKeysOutsideCodePage()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QList<qsizetype>, failedKeys);

    QVERIFY(CodePageSet("CP932"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    writeFile(file, before);
    // The name that cannot be held stands between two that can, which shows that neither is lost
    // by the failure of their neighbour.
    const WriteResult written =
        IniWriteKeys(QStringLiteral("E"), {{"a", "1"}, {U("k😀"), "2"}, {"b", "3"}}, file);
    QCOMPARE(written.failedKeys, failedKeys);
    QCOMPARE(written.failure.reason, failedKeys.isEmpty() ? WriteError::None : WriteError::NameNotStorable);
    QCOMPARE(readFile(file), after);
}

// Files that are not what a settings file should be: a read never fails and
// gives the same answer every time, and a write adds its section and loses none
// of the bytes already there.
void tst_profile::badInput_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("content");

    // A fixed seed: the content looks random but is the same in each run, so a failure can be
    // repeated.
    QRandomGenerator random(20240611);
    QByteArray garbage(256 * 1024, Qt::Uninitialized);
    for (char &c : garbage)
        c = char(random.bounded(256));
    garbage[0] = 'G';  // no byte-order mark by chance
    QByteArray textual;
    // The characters that carry meaning in the file, a plain letter, and 0x83, a lead byte of
    // Shift-JIS. With 0x5D behind it, 0x83 makes one character under CP932, while under UTF-8 the
    // 0x5D is a closing bracket.
    const char pieces[][8] = {"[", "]",  "=",  ";", "\r", "\n",   "\0",
                              " ", "\t", "\"", "'", "a",  "\x83", "\x5d"};
    for (int i = 0; i < 100000; ++i)
        textual += pieces[random.bounded(int(std::size(pieces)))];
    textual[0] = 'T';

    QTest::newRow("binary garbage") << QByteArray("UTF-8") << garbage;
    QTest::newRow("binary garbage in Shift-JIS") << QByteArray("CP932") << garbage;
    QTest::newRow("random INI punctuation") << QByteArray("UTF-8") << textual;
    QTest::newRow("random INI punctuation in Shift-JIS") << QByteArray("CP932") << textual;
    QTest::newRow("NUL bytes everywhere")
        << QByteArray("UTF-8") << B("\0[a\0]\0\r\n\0k=\0\r\n[b]\r\nk\0=1\r\n\0\0\0");
    // badInput() knows this row by "after=1" and then also checks the length of the long value and
    // the key below it.
    QTest::newRow("ten megabyte line")
        << QByteArray("UTF-8") << "[big]\r\nv=" + QByteArray(10 * 1024 * 1024, 'x') + "\r\nafter=1\r\n";
    QTest::newRow("mixed CR LF and LF") << QByteArray("UTF-8") << B("[a]\r\nk=1\n[b]\nk=2\r\n\n\r[c]\rk=3");
    QTest::newRow("no final newline") << QByteArray("UTF-8") << B("[a]\r\nk=1\r\n[b]\r\nk=2");
    QTest::newRow("repeated section")
        << QByteArray("UTF-8") << B("[a]\r\nk=1\r\n[a]\r\nk=2\r\n[A]\r\nj=3\r\n");
    // In "[a\x83]" the lead byte takes the bracket as its second half, so this header is not
    // closed. In the other places the lead byte has no second half, as a line end or a bracket
    // further on must not be swallowed.
    QTest::newRow("Shift-JIS lead byte at line ends")
        << QByteArray("CP932") << B("[a\x83]\r\n[b]\x83\r\nk=\x83\r\n[c\x83\r\n");
    // The mark and 100000 bytes make an even length. With an odd one, a write would put its lines
    // ahead of the last byte, and the content would no longer be the start of the file.
    QTest::newRow("UTF-16 mark with garbage") << QByteArray("UTF-8") << B("\xFF\xFE") + garbage.left(100000);
    QTest::newRow("UTF-8 mark with invalid UTF-8")
        << QByteArray("UTF-8") << B("\xEF\xBB\xBF[\xC3]\r\nk=\xFF\xFE\r\n");
}

void tst_profile::badInput()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, content);
    QVERIFY(CodePageSet(codePage));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    writeFile(file, content);

    // There is no expected list for such files. The first answers are kept, and the later ones
    // must agree with them.
    const QStringList names = IniSections(file);
    QStringList values;
    for (const QString &name : names)
        values.append(IniGet(name, QStringLiteral("k"), kAbsent, file));
    // Drops what the reads have kept, so the next call works from the file again and not from the
    // first answer.
    ProfileCacheClear();
    QCOMPARE(IniSections(file), names);  // a fresh parse says the same

    QVERIFY(IniWrite(QStringLiteral("zz-new"), QStringLiteral("k"), QStringLiteral("v"), file));
    QCOMPARE(IniGet(QStringLiteral("zz-new"), QStringLiteral("k"), kAbsent, file), QStringLiteral("v"));
    const QByteArray now = readFile(file);
    QVERIFY2(now.startsWith(content), "the bytes already in the file are kept");
    // The new header and key line take 15 characters, 17 with a line end ahead of them, so 34
    // bytes even in UTF-16. More than 64 would mean that something else was added.
    QVERIFY(now.size() - content.size() < 64);

    // The new section comes last, and the names and values from before the write are the same, so
    // appending did not change how the old bytes are read.
    QCOMPARE(IniSections(file), names + QStringList{"zz-new"});
    for (qsizetype i = 0; i < names.size(); ++i)
        QCOMPARE(IniGet(names[i], QStringLiteral("k"), kAbsent, file), values[i]);

    if (content.contains("after=1")) {
        QCOMPARE(IniGet(QStringLiteral("big"), QStringLiteral("v"), {}, file).size(), 10 * 1024 * 1024);
        QCOMPARE(IniGet(QStringLiteral("big"), QStringLiteral("after"), {}, file), QStringLiteral("1"));
    }
}

// Every section is listed, however many there are, with names of any length.
void tst_profile::manySections()
{
    QVERIFY(CodePageSet("UTF-8"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    QByteArray content;
    QStringList expected;
    for (int i = 0; i < 3000; ++i) {
        // Up to 49 letters follow the number, so the names differ in length. Where i is a multiple
        // of 50 none follow and the name ends in a blank, which is why the expected name is
        // trimmed.
        const QString name = QStringLiteral("Entry %1 ").arg(i) + QString(i % 50, QLatin1Char('n'));
        expected.append(name.trimmed());
        content += "[" + name.toUtf8() + "]\r\nURL=http://example.invalid/" + QByteArray::number(i) + "\r\n";
    }
    writeFile(file, content);
    QCOMPARE(IniSections(file), expected);
    QCOMPARE(IniGet(expected.last(), QStringLiteral("url"), {}, file),
             QStringLiteral("http://example.invalid/2999"));

    // Takes one section out of the middle; the list must close up there and keep its order on both
    // sides.
    QVERIFY(IniWrite(expected[1500], std::nullopt, QString(), file));
    expected.removeAt(1500);
    QCOMPARE(IniSections(file), expected);
}

// Reads keep what they worked out for the next call (the code page's state, the
// cleaned default, the file last asked about): each answer must still follow the
// code page selected since, the encoding of the file read and the file named.
void tst_profile::answersFollowCodePageAndFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("def");
    QTest::addColumn<QString>("inCp932");  // read with CP932 selected
    QTest::addColumn<QString>("inUtf8");   // the same read, then with UTF-8 selected

    // The default passes through the code page as a stored value would: CP932 has no "ä" and gives
    // "?", UTF-8 keeps it.
    QTest::newRow("default outside the code page") << B("[s]\r\n") << U("ä表") << U("?表") << U("ä表");
    // The mark decides for this file, so the default keeps its "ä" even while CP932 is selected.
    QTest::newRow("default of a Unicode file")
        << B("\xEF\xBB\xBF[s]\r\n") << U("ä表") << U("ä表") << U("ä表");
    // Nothing in the file changes between the two reads. Read as UTF-8, the two bytes of "表" are
    // one invalid byte and a backslash, so the expected text is made from the same bytes.
    QTest::newRow("value in Shift-JIS")
        << sjis("[s]\r\nk=表\r\n") << U("d") << U("表") << QString::fromUtf8(sjis("表"));
    QTest::newRow("section after a Shift-JIS name with an ASCII trail byte")
        << sjis("[s]\r\nk=0\r\n[ア]\r\nk=1\r\n") << U("d") << U("0") << U("0");
}

void tst_profile::answersFollowCodePageAndFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, def);
    QFETCH(QString, inCp932);
    QFETCH(QString, inUtf8);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    writeFile(file, content);
    // The second round comes back to CP932 after UTF-8 was used, so an answer kept from either
    // code page and given under the other would show.
    for (int round = 0; round < 2; ++round) {
        QVERIFY(CodePageSet("CP932"));
        QCOMPARE(IniGet(QStringLiteral("s"), QStringLiteral("k"), def, file), inCp932);
        // Other case and blanks around the names: the answer must be the same when the names as
        // given differ from those of the call before.
        QCOMPARE(IniGet(QStringLiteral(" S"), QStringLiteral("K\t"), def, file), inCp932);
        QVERIFY(CodePageSet("UTF-8"));
        QCOMPARE(IniGet(QStringLiteral("s"), QStringLiteral("k"), def, file), inUtf8);
        QCOMPARE(IniGet(QStringLiteral("S "), QStringLiteral("\tk"), def, file), inUtf8);
    }
}

// Two files asked about in turn, one of them changed between the reads: each
// read answers from its own file as it is.
void tst_profile::filesReadInTurn()
{
    QVERIFY(CodePageSet("UTF-8"));
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("A.INI"));
    const QString b = dir.filePath(QStringLiteral("B.INI"));
    writeFile(a, "[s]\r\nk=in a\r\n");
    writeFile(b, "[s]\r\nk=in b\r\n");
    const QString s = QStringLiteral("s"), k = QStringLiteral("k");
    // The order a, b, b, a has both a change of file and the same file twice, and each round
    // begins with the file the last one ended with.
    for (int round = 0; round < 3; ++round) {
        QCOMPARE(IniGet(s, k, kAbsent, a), QStringLiteral("in a"));
        QCOMPARE(IniGet(s, k, kAbsent, b), QStringLiteral("in b"));
        QCOMPARE(IniGet(s, k, kAbsent, b), QStringLiteral("in b"));
        QCOMPARE(IniGet(s, k, kAbsent, a), QStringLiteral("in a"));
    }
    QVERIFY(IniWrite(s, k, QStringLiteral("a again"), a));
    // The write went to "a". Reading "b" first shows that its answer is not taken from the file
    // just written.
    QCOMPARE(IniGet(s, k, kAbsent, b), QStringLiteral("in b"));
    QCOMPARE(IniGet(s, k, kAbsent, a), QStringLiteral("a again"));
    // This goes past IniWrite(), as when another program saves the file, so the next read has to
    // notice the change from the file itself.
    writeFile(b, "[s]\r\nk=b changed elsewhere\r\n");
    QCOMPARE(IniGet(s, k, kAbsent, b), QStringLiteral("b changed elsewhere"));
    QCOMPARE(IniGet(s, k, kAbsent, a), QStringLiteral("a again"));
}

// Reads find the first section of a name and the first line of a key whatever
// the order they come in: the order of the file (as the list load reads), any
// other, alone or several keys at once. Sections of 1 to 20 lines hold their
// key at every place, with a later line of the same key, and some have a
// second section of the same name in other letters right after them.
void tst_profile::readsInAnyOrder_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("together");
    QTest::newRow("file order, one key at a time") << "file" << false;
    QTest::newRow("file order, the keys of a section together") << "file" << true;
    QTest::newRow("backwards") << "backwards" << false;
    QTest::newRow("shuffled") << "shuffled" << false;
    QTest::newRow("shuffled, keys together") << "shuffled" << true;
}

void tst_profile::readsInAnyOrder()
{
    QFETCH(QString, order);
    QFETCH(bool, together);
    QVERIFY(CodePageSet("UTF-8"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    // One section to ask for, its keys with their defaults, and the answers in the same order, so
    // a Read can be used for single reads and for one joint read.
    struct Read
    {
        QString section;
        QList<std::pair<QString, QString>> keys;  // key, default
        QStringList expected;
    };
    QList<Read> reads;
    QByteArray content = "[MainWindow]\r\nSPLIT=!\r\n";
    for (int s = 0; s < 60; ++s) {
        // Sections get 1 to 20 lines, and then it starts again: s = 19 gives 20, s = 20 gives 1.
        const int lines = 1 + s % 20;
        const QByteArray name = "Sec " + QByteArray::number(s);
        content += "[" + name + "]\r\n";
        Read read{QString::fromLatin1(name), {}, {}};
        for (int j = 0; j < lines; ++j) {
            const QByteArray key = "K" + QByteArray::number(j);
            // Odd keys are written in small letters, "k1", and asked for as "K1", so the lookup
            // has to fold them.
            content += (j % 2 ? key.toLower() : key) + "=" + name + "-" + QByteArray::number(j) + "\r\n";
            read.keys.append({QString::fromLatin1(key), kAbsent});
            read.expected.append(QString::fromLatin1(name + "-" + QByteArray::number(j)));
        }
        // A second line for the key in the middle: with 5 lines that is K2. Its value "later" must
        // not be returned, as the first line counts.
        content += "K" + QByteArray::number(lines / 2) + "=later\r\n";
        // A key that no section has: the search must end at the section's last line and not run on
        // into the next one.
        read.keys.append({QStringLiteral("KX"), kAbsent});
        read.expected.append(kAbsent);
        reads.append(read);
        if (s % 3 == 0) {
            // The same section again: a read never finds it, by either spelling.
            content += "[" + name.toUpper() + "]\r\nK0=shadow\r\nKY=shadow\r\n";
            // The read above is already stored as a copy. This one asks by "SEC 0" and still
            // expects the values of "[Sec 0]", and KY, which stands only in the second section,
            // must not be found.
            read.section = QString::fromLatin1(name.toUpper());
            read.keys.append({QStringLiteral("KY"), kAbsent});
            read.expected.append(kAbsent);
            reads.append(read);
        }
    }
    writeFile(file, content);
    // Only the order of the reads changes; the file is written before and stays the same. The seed
    // is fixed, so a failing order comes again in the next run.
    if (order == QLatin1String("backwards"))
        std::reverse(reads.begin(), reads.end());
    else if (order == QLatin1String("shuffled"))
        std::shuffle(reads.begin(), reads.end(), std::mt19937(17));
    for (const Read &read : std::as_const(reads)) {
        // One call for all keys of the section; the answers must match in order, the missing ones
        // as their default.
        if (together) {
            QCOMPARE(IniGetKeys(read.section, read.keys, file), read.expected);
            continue;
        }
        for (qsizetype k = 0; k < read.keys.size(); ++k)
            QCOMPARE(IniGet(read.section, read.keys[k].first, kAbsent, file), read.expected[k]);
    }
}

// Values of any length are written and read whole.
void tst_profile::longValues_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("just over the old 255-byte limit") << 300;
    QTest::newRow("beyond any old buffer") << 100000;
    QTest::newRow("several megabytes") << 5 * 1024 * 1024;
}

void tst_profile::longValues()
{
    QFETCH(int, length);
    QVERIFY(CodePageSet("UTF-8"));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    QString value;
    value.reserve(length);
    // The letters repeat every 26 characters, so a piece that is lost or moved shows in the
    // comparison, unless it is a multiple of that.
    for (int i = 0; i < length; ++i)
        value.append(QChar(u'a' + i % 26));
    QVERIFY(IniWrite(QStringLiteral("s"), QStringLiteral("URL"), value, file));
    // A second write to the same section has to keep the long line whole while it adds its own
    // below it.
    QVERIFY(IniWrite(QStringLiteral("s"), QStringLiteral("after"), QStringLiteral("1"), file));
    QCOMPARE(IniGet(QStringLiteral("s"), QStringLiteral("URL"), {}, file), value);
    // The first read may be answered from what the writes left in memory; after this the value
    // must come from the file.
    ProfileCacheClear();
    QCOMPARE(IniGet(QStringLiteral("s"), QStringLiteral("URL"), {}, file), value);
    QCOMPARE(IniGet(QStringLiteral("s"), QStringLiteral("after"), {}, file), QStringLiteral("1"));
    QCOMPARE(readFile(file), "[s]\r\nURL=" + value.toUtf8() + "\r\nafter=1\r\n");
}

// Settings files that other programs wrote, with keys above their first header
// (read from the shared folder beside the project, never copied into it): each
// of those keys reads as section "", and a write and a removal of the first one
// change its line and no other byte.
void tst_profile::realFilesTopLines_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("key");          // the first key above the first header
    QTest::addColumn<qsizetype>("line");          // where its line starts in the file
    QTest::addColumn<qsizetype>("value");         // where its value starts
    QTest::addColumn<qsizetype>("end");           // where its line's text ends
    QTest::addColumn<qsizetype>("next");          // where the next line starts
    QTest::addColumn<QList<QByteArray>>("keys");  // every key there, first of its name
    QTest::addColumn<QList<QByteArray>>("values");

    // The expected keys, values and offsets are worked out here by a small scan of the bytes that
    // uses none of the settings code, so the two can be held against each other.
    const QDir corpus(QStringLiteral(GLIMMET_TEST_DATA_DIR "/../../shared/ini-corpus"));
    QFile sources(corpus.filePath(QStringLiteral("SOURCES.tsv")));
    // Where the folder is absent the test is skipped and does not fail.
    if (!sources.open(QIODevice::ReadOnly))
        QSKIP("no folder of real settings files beside the project");
    // Cuts blanks and tabs only. QByteArray::trimmed() would also take other white space, which
    // the scan keeps as part of a name or value.
    auto trim = [](QByteArray b) {
        while (!b.isEmpty() && (b.front() == ' ' || b.front() == '\t'))
            b.remove(0, 1);
        while (!b.isEmpty() && (b.back() == ' ' || b.back() == '\t'))
            b.chop(1);
        return b;
    };
    for (const QByteArray &row : sources.readAll().split('\n')) {
        const QList<QByteArray> cells = row.split('\t');
        // Files read as UTF-8 (and marked ones): a byte is a byte for their names.
        if (cells.size() < 6 || row.startsWith('#') || cells[5] != "utf8")
            continue;
        const QString path = corpus.filePath(QString::fromUtf8(cells[0]));
        QByteArray bytes = readFile(path);
        // The scan goes byte by byte, which would not find lines and names in UTF-16.
        if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
            continue;
        // The mark is no part of the first line, but the offsets still count from the start of the
        // file.
        const qsizetype mark = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        QList<QByteArray> keys, values, folded;
        // -1 says that no key has been seen yet; the other three mean nothing until it is set.
        qsizetype firstLine = -1, firstValue = 0, firstEnd = 0, firstNext = 0;
        for (qsizetype pos = mark; pos < bytes.size();) {
            qsizetype e = pos;
            while (e < bytes.size() && bytes[e] != '\r' && bytes[e] != '\n')
                ++e;
            qsizetype next = e;
            // CR LF is one line end, a lone CR or LF is one too, and a last line without any stops
            // at the end of the file.
            if (next < bytes.size())
                next += (bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n') ? 2 : 1;
            const QByteArray text = bytes.mid(pos, e - pos);
            const QByteArray t = trim(text);
            // The first header ends the part that belongs to the empty name. A "[" without a "]"
            // after it is no header and is looked at as a key line.
            if (t.startsWith('[') && t.indexOf(']') > 0)
                break;
            const qsizetype eq = text.indexOf('=');
            if (!t.isEmpty() && !t.startsWith(';') && eq >= 0) {
                const QByteArray key = trim(text.left(eq));
                QByteArray value = trim(text.mid(eq + 1));
                // One pair of equal quotes is taken off. The size check keeps a lone quote, which
                // is its own first and last character.
                if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
                    value = value.mid(1, value.size() - 2);
                // Only the first line of a name is expected, as reads never reach a later one.
                if (!folded.contains(key.toLower())) {
                    folded.append(key.toLower());
                    keys.append(key);
                    values.append(value);
                }
                // For a file "a = 1\r\n" the line starts at 0, the value at 4, its text ends at 5
                // and the next line starts at 7. The blanks after the equals sign are skipped,
                // since a write keeps them.
                if (firstLine < 0) {
                    firstLine = pos;
                    firstValue = pos + eq + 1;
                    while (firstValue < e && (bytes[firstValue] == ' ' || bytes[firstValue] == '\t'))
                        ++firstValue;
                    firstEnd = e;
                    firstNext = next;
                }
            }
            pos = next;
        }
        // A file with no key above its first header gives no row.
        if (firstLine >= 0) {
            QTest::newRow(cells[0].constData())
                << path << keys.first() << firstLine << firstValue << firstEnd << firstNext << keys << values;
        }
    }
}

void tst_profile::realFilesTopLines()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, key);
    QFETCH(qsizetype, line);
    QFETCH(qsizetype, value);
    QFETCH(qsizetype, end);
    QFETCH(qsizetype, next);
    QFETCH(QList<QByteArray>, keys);
    QFETCH(QList<QByteArray>, values);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    const QByteArray original = readFile(path);
    // The test works on a copy in its own folder; the shared file is only read.
    writeFile(file, original);
    const ProfileText none = ProfileText::bytes("<absent>");
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const ProfileValue read = ProfileGet(file, ProfileText::bytes(""), ProfileText::bytes(keys[i]), none);
        // "found" is checked apart from the bytes, so a default cannot pass for a stored value.
        QVERIFY2(read.found, keys[i].constData());
        QCOMPARE(read.bytes, values[i]);
    }

    QVERIFY(ProfilePut(file, ProfileText::bytes(""), ProfileText::bytes(key), ProfileText::bytes("changed")));
    // Everything from the value's first byte to the end of the line's text gives way, quotes and
    // trailing blanks included. What comes before and the line end stay, so the offsets of the
    // original are enough to build the expected file.
    QCOMPARE(readFile(file), original.left(value) + "changed" + original.mid(end));
    QCOMPARE(ProfileGet(file, ProfileText::bytes(""), ProfileText::bytes(key), none).bytes, "changed");
    // No value asks for removal. The line goes from its start to the start of the next, with its
    // line end, and the change made just before goes with it.
    QVERIFY(ProfilePut(file, ProfileText::bytes(""), ProfileText::bytes(key), std::nullopt));
    QCOMPARE(readFile(file), original.left(line) + original.mid(next));
}

QTEST_GUILESS_MAIN(tst_profile)
#include "tst_profile.moc"
