// glimmet-test: core
// The parse of a settings text after a write: a write changes a few lines of a
// large file, and the parse made from the one before by parsing those lines
// again (as a copy, or in place) must be the very parse of the new text, key
// tables and all.

#include "settings/core/profileparse.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace ProfileDetail;

namespace {

ParsedText parsedOf(const QByteArray &text, const ProfileLeadBytes &lead = {})
{
    ParsedText t;
    t.lead = lead;
    t.text = text;
    parse(t);
    return t;
}

// A file of many entries, large enough for a write to be parsed by its lines;
// "[Long]" has enough keys for its own key table.
QByteArray entries(int count)
{
    QByteArray text = "[MainWindow]\r\nSPLIT=!\r\nDELAY=0\r\n";
    for (int i = 0; i < count; ++i) {
        text += "[Page " + QByteArray::number(i) + "]\r\nURL=http://127.0.0.1/page" + QByteArray::number(i) +
                "\r\nWIDTH=200\r\nHEIGHT=150\r\nREFTIME=5\r\nVIEW=0\r\n";
        if (i == count / 2) {
            text += "[Long]\r\n";
            for (int k = 0; k < 40; ++k)
                text += "key" + QByteArray::number(k) + "=value " + QByteArray::number(k) + "\r\n";
        }
    }
    return text;
}

// The text with the first occurrence of what replaced by with.
QByteArray replaced(QByteArray text, const QByteArray &what, const QByteArray &with)
{
    const qsizetype at = text.indexOf(what);
    Q_ASSERT(at >= 0);
    return text.replace(at, what.size(), with);
}

// Everything a read or a write looks at, compared; each key of each section
// looked up through the section's key table too.
void compareParses(const ParsedText &got, const ParsedText &want)
{
    QCOMPARE(got.text, want.text);
    QCOMPARE(got.eol, want.eol);
    QCOMPARE(got.lines.size(), want.lines.size());
    for (size_t i = 0; i < want.lines.size(); ++i) {
        const Line &g = got.lines[i], &w = want.lines[i];
        QVERIFY2(g.begin == w.begin && g.textLen == w.textLen && g.contentLen == w.contentLen &&
                     g.eq == w.eq && g.eolLen == w.eolLen && g.kind == w.kind && g.keyLead == w.keyLead &&
                     g.keyTrail == w.keyTrail,
                 qPrintable(QStringLiteral("line %1 differs").arg(i)));
    }
    QCOMPARE(got.sections.size(), want.sections.size());
    for (size_t i = 0; i < want.sections.size(); ++i) {
        const Section &g = got.sections[i], &w = want.sections[i];
        QVERIFY2(g.header == w.header && g.first == w.first && g.end == w.end && g.name == w.name &&
                     g.folded == w.folded && g.firstOfName == w.firstOfName,
                 qPrintable(QStringLiteral("section %1 differs").arg(i)));
        for (int l = w.first; l < w.end; ++l) {
            if (want.lines[size_t(l)].kind != KeyLine)
                continue;
            const QByteArray key = want.keyOf(want.lines[size_t(l)]).bytes();
            QCOMPARE(got.findKey(int(i), key), want.findKey(int(i), key));
        }
    }
    QCOMPARE(got.firstSection, want.firstSection);
}

// The section's key table built, as a read of one of its keys builds it.
void useKeyTables(const ParsedText &t)
{
    for (size_t i = 0; i < t.sections.size(); ++i)
        t.findKey(int(i), "key0");
}

}  // namespace

class tst_ProfileParse : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reparseIsTheParseOfTheNewText_data();
    void reparseIsTheParseOfTheNewText();
    void randomEditsOfALargeText();
};

void tst_ProfileParse::reparseIsTheParseOfTheNewText_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("doubleByte");

    const QByteArray base = entries(200);
    QTest::newRow("a value changed") << base << replaced(base, "page7\r\nWIDTH=200", "page7\r\nWIDTH=2000")
                                     << false;
    QTest::newRow("placement keys added")
        << base
        << replaced(base, "page9\r\nWIDTH=200\r\n", "page9\r\nWIDTH=200\r\nNPL=1\r\nNPT=2\r\nNPR=3\r\n")
        << false;
    QTest::newRow("a key removed") << base
                                   << replaced(base, "[Page 11]\r\nURL=http://127.0.0.1/page11\r\n",
                                               "[Page 11]\r\n")
                                   << false;
    QTest::newRow("a key in the long section")
        << base << replaced(base, "key20=value 20", "key20=other") << false;
    QTest::newRow("lines added above the long section")
        << base << replaced(base, "[Page 50]\r\n", "[Page 50]\r\nA=1\r\nB=2\r\n") << false;
    QTest::newRow("a key renamed in the long section")
        << base << replaced(base, "key5=", "renamed=") << false;
    QTest::newRow("a section added") << base
                                     << replaced(base, "VIEW=0\r\n[Page 30]", "VIEW=0\r\n[New]\r\n[Page 30]")
                                     << false;
    QTest::newRow("a section removed")
        << base
        << replaced(base, "[Page 31]\r\nURL=http://127.0.0.1/page31\r\n", "URL=http://127.0.0.1/page31\r\n")
        << false;
    QTest::newRow("a header renamed") << base << replaced(base, "[Page 32]", "[Page 320]") << false;
    QTest::newRow("a key line made a header")
        << base << replaced(base, "page33\r\n", "page33\r\n[X]\r\n") << false;
    QTest::newRow("the first line") << base << replaced(base, "[MainWindow]", "[Main]") << false;
    QTest::newRow("the first key") << base << replaced(base, "SPLIT=!", "SPLIT=?") << false;
    QTest::newRow("a line end split in two") << base << replaced(base, "page40\r\n", "page40\r\r\n") << false;
    QTest::newRow("a CR that a new LF joins") << replaced(base, "page41\r\n", "page41\rWIDTH")
                                              << replaced(base, "page41\r\n", "page41\r\nWIDTH") << false;
    QTest::newRow("a line end removed") << base << replaced(base, "page42\r\nWIDTH", "page42WIDTH") << false;
    QTest::newRow("added at the end") << base << base + "NPL=4\r\n" << false;
    QTest::newRow("added at the end without line end") << base << base + "NPL=4" << false;
    QTest::newRow("the last line end removed") << base << base.chopped(2) << false;
    QTest::newRow("a NUL in a value") << base << replaced(base, "page43", QByteArray("pa\0ge43", 7)) << false;
    QTest::newRow("a blank key") << base << replaced(base, "REFTIME=5", "  REFTIME  =5") << false;
    QTest::newRow("double-byte text") << base << replaced(base, "page44", "\x83\x5D\x83\x5D]") << true;
    QTest::newRow("lines with LF only")
        << QByteArray(base).replace("\r\n", "\n")
        << QByteArray(base).replace("\r\n", "\n").replace("page45\n", "page45\nX=1\n") << false;
    QTest::newRow("the same text") << base << base << false;
}

void tst_ProfileParse::reparseIsTheParseOfTheNewText()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(bool, doubleByte);

    ProfileLeadBytes lead;
    if (doubleByte) {
        for (int b = 0x81; b <= 0x9F; ++b)
            lead.set(size_t(b));
    }
    const ParsedText old = parsedOf(before, lead);
    useKeyTables(old);
    const ParsedText got = reparsed(old, after);
    compareParses(got, parsedOf(after, lead));
    // The parse it came from is left as it was.
    compareParses(old, parsedOf(before, lead));
    // The same made in place.
    ParsedText inPlace = old;
    reparse(inPlace, after);
    compareParses(inPlace, parsedOf(after, lead));
}

void tst_ProfileParse::randomEditsOfALargeText()
{
    // Writes one after the other, each parse made from the one before, as a
    // batch of writes makes them.
    QRandomGenerator random(17);
    const QList<QByteArray> pieces = {"\r\n", "\n", "\r", "[S]\r\n",           "[Page 3]", "k=v\r\n",
                                      "=",    "x",  " ",  QByteArray("\0", 1), "key7=",    "]"};
    ParsedText current = parsedOf(entries(120));
    for (int round = 0; round < 400; ++round) {
        QByteArray text = current.text;
        const qsizetype at = random.bounded(text.size() + 1);
        const qsizetype cut = std::min<qsizetype>(random.bounded(12), text.size() - at);
        QByteArray with;
        for (int n = random.bounded(4); n > 0; --n)
            with += pieces.at(random.bounded(pieces.size()));
        text.replace(at, cut, with);
        if (round % 7 == 0)
            useKeyTables(current);
        if (round % 2)
            current = reparsed(current, text);
        else
            reparse(current, text);
        compareParses(current, parsedOf(text));
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("round %1: %2 bytes at %3 became \"%4\"")
                                 .arg(round)
                                 .arg(cut)
                                 .arg(at)
                                 .arg(QString::fromLatin1(with.toPercentEncoding()))));
    }
}

QTEST_GUILESS_MAIN(tst_ProfileParse)
#include "tst_profileparse.moc"
