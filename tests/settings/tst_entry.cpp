// glimmet-test: core
// The entry and its name as the whole program shares them: names matched by
// the settings file's one rule, every key read with its default and bound,
// the nine content keys written in their order, and the names the file cannot
// hold refused rather than stored as another name. And the program-wide keys
// of MainWindow, read by their table's rules and written in one save.

#include "filekit.h"
#include "settings/core/codepage.h"
#include "settings/core/entry.h"
#include "settings/core/programkeys.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {}  // namespace

// QTest calls init() and cleanup() around each test function and around each row of its data, so a
// row starts with an empty folder and no settings file. The tests work on real files through
// m_file, because the bytes on disk are part of what they check.
class tst_Entry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void names_data();
    void names();
    void keysReadWithDefaultsAndBounds();
    void contentKeysWrittenInOrder();
    void namesTheFileCannotHold_data();
    void namesTheFileCannotHold();
    void programKeysReadByTheirRules_data();
    void programKeysReadByTheirRules();
    void programKeysWrittenInOneSave();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Only a path: init() creates no file here, so a test that reads before writing sees a missing
    // one.
    QString m_file;
};

void tst_Entry::init()
{
    // Assigning the new folder destroys the previous QTemporaryDir, which deletes that folder with
    // whatever the last row left in it. The last folder goes when the test object does.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("GLIMMET.INI"));
}

void tst_Entry::cleanup()
{
    // The selected code page outlives the call that set it. Without this the CP932 rows of
    // namesTheFileCannotHold() would decide how the tests after them read and write.
    CodePageSet(QByteArray());
}

void tst_Entry::names_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");  // one section of the file

    QTest::newRow("ASCII case") << "News"
                                << "NEWS" << true;
    QTest::newRow("non-ASCII case: two sections") << "Ä"
                                                  << "ä" << false;
    QTest::newRow("Greek case") << "Σ"
                                << "σ" << false;
    QTest::newRow("full-width letters are not folded") << "Ｎｅｗｓ"
                                                       << "ｎｅｗｓ" << false;
    QTest::newRow("blanks around, as the file trims them") << " News\t"
                                                           << "news" << true;
    QTest::newRow("blanks inside count") << "Ne ws"
                                         << "News" << false;
}

void tst_Entry::names()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(EntryName(a) == EntryName(b), same);
    // Names that compare equal must hash alike, or a hash container would miss one under the
    // other's spelling. The rows with same = false also expect different hashes; that holds for
    // these strings and is no general promise of a hash.
    QCOMPARE(qHash(EntryName(a)) == qHash(EntryName(b)), same);
    // The engine agrees: a write under one name is read under the other exactly
    // when the names are the same.
    QVERIFY(IniWrite(a, QStringLiteral("URL"), QStringLiteral("from a"), m_file));
    // For "Ä" and "ä" the read finds no section and returns the empty default, which is not "from
    // a", so both sides are false. For "News" and "NEWS" it finds the line just written.
    QCOMPARE(IniGet(b, QStringLiteral("URL"), QString(), m_file) == QLatin1String("from a"), same);

    // These four checks do not depend on the row. The reserved name follows the same rule as other
    // names: outer blanks and ASCII case do not matter, while a blank inside or one more character
    // makes a different name.
    QVERIFY(EntryName(QStringLiteral("MainWindow")).IsReserved());
    QVERIFY(EntryName(QStringLiteral(" mainWINDOW ")).IsReserved());
    QVERIFY(!EntryName(QStringLiteral("Main Window")).IsReserved());
    QVERIFY(!EntryName(QStringLiteral("MainWindow2")).IsReserved());
}

void tst_Entry::keysReadWithDefaultsAndBounds()
{
    // The values are picked to lie outside what their readers take as they stand: a unit, a number
    // beyond 32 bits, a fraction, one beyond 16 bits, and a zoom just past its range.
    writeFile(m_file, "[News]\r\nWIDTH=12px\r\nHEIGHT=99999999999\r\nREFTIME=2.5\r\nVIEW=70000\r\n"
                      "ZOOM=501\r\nTOPMOST=1\r\n");
    // Asked for as "news" while the header says "[News]": the section is found, and the entry
    // keeps the spelling it was asked by.
    const Entry entry = EntryRead(EntryName(QStringLiteral("news")), m_file);
    QCOMPARE(entry.name.Text(), QStringLiteral("news"));
    // Texts as they stand, absent keys as their defaults.
    QCOMPARE(entry.Text(EntryKey::Width), QStringLiteral("12px"));
    QCOMPARE(entry.Text(EntryKey::Url), QString());
    QCOMPARE(entry.Text(EntryKey::AnaEnd), QString());
    // Numbers as their readers take them, within their bounds.
    QCOMPARE(entry.Number(EntryKey::Width), 12);
    // 99999999999 is beyond 2147483647 and is held at that limit instead of wrapping. VIEW=70000
    // is held at 32767 in the same way, but ZOOM=501 falls back to its default of 100, so a bound
    // does not mean the same for each key.
    QCOMPARE(entry.Number(EntryKey::Height), std::numeric_limits<qint32>::max());
    QCOMPARE(entry.Number(EntryKey::RefTime), 2);
    QCOMPARE(entry.Number(EntryKey::View), 32767);
    QCOMPARE(entry.Number(EntryKey::Zoom), 100);  // out of its range: the default
    QCOMPARE(entry.Number(EntryKey::TopMost), 1);

    // A section that is not there is no error: the entry comes back with the default of each key,
    // so a caller cannot tell it from a stored entry by these values alone.
    const Entry absent = EntryRead(EntryName(QStringLiteral("Nowhere")), m_file);
    QCOMPARE(absent.Text(EntryKey::Width), QStringLiteral("0"));
    QCOMPARE(absent.Text(EntryKey::View), QStringLiteral("0"));
    QCOMPARE(absent.Number(EntryKey::Zoom), 100);
    QCOMPARE(absent.Number(EntryKey::TopMost), 0);
}

void tst_Entry::contentKeysWrittenInOrder()
{
    // The section starts with keys that EntryWrite() must leave alone, so the comparison below
    // shows both their bytes and their place ahead of the new lines.
    writeFile(m_file, "[News]\r\nNPL=5\r\nZOOM=150\r\nSELECTOR=#a > p\r\nNOTIFY=1\r\n");
    // Made from the name alone, without reading the file, so keys not set below hold their
    // defaults. That is why HEIGHT=0 and REFTIME=0 appear in the result, while keys whose default
    // is empty get no line.
    Entry entry(EntryName(QStringLiteral("NEWS")));
    entry.SetText(EntryKey::Url, QStringLiteral("http://127.0.0.1/"));
    entry.SetText(EntryKey::Width, QStringLiteral("320"));
    entry.SetText(EntryKey::View, QStringLiteral("1"));
    entry.SetText(EntryKey::AnaEnd, QStringLiteral("]"));
    entry.SetText(EntryKey::Zoom, QStringLiteral("300"));  // the window's own: not written
    QVERIFY(EntryWrite(entry, m_file));
    // Empty texts remove their keys; the others follow in the editor's order;
    // the keys the window keeps stay as they were.
    QCOMPARE(readFile(m_file), QByteArray("[News]\r\nNPL=5\r\nZOOM=150\r\nSELECTOR=#a > p\r\nNOTIFY=1\r\n"
                                          "URL=http://127.0.0.1/\r\nWIDTH=320\r\n"
                                          "HEIGHT=0\r\nREFTIME=0\r\nVIEW=1\r\nANAES=]\r\n"));
    // Reading back gives the entry that was written, except for the three keys taken from the
    // file: ZOOM is 150 as stored and not the 300 set above, and SELECTOR and NOTIFY were never
    // set in the entry.
    QCOMPARE(EntryRead(EntryName(QStringLiteral("news")), m_file).texts, ([&] {
                 Entry expected = entry;
                 expected.SetText(EntryKey::Zoom, QStringLiteral("150"));
                 expected.SetText(EntryKey::Selector, QStringLiteral("#a > p"));
                 expected.SetText(EntryKey::Notify, QStringLiteral("1"));
                 return expected.texts;
             }()));

    // Removal takes the whole section, also the lines EntryWrite() does not touch, and as it was
    // the only section no byte remains.
    QVERIFY(EntryRemove(EntryName(QStringLiteral("news")), m_file));
    QCOMPARE(readFile(m_file), QByteArray());
}

// A name the file cannot hold as itself is refused, whoever writes it, and the
// file is left as it was: under CP932 "news😀" and "news🌙" would both become
// "[news?]", each reading the other's keys.
void tst_Entry::namesTheFileCannotHold_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("holds");

    // Without a byte-order mark the selected code page decides what the file can hold. The row
    // that puts the UTF-8 mark in front of the same text holds the emoji although CP932 is
    // selected, because the mark comes first.
    const QByteArray plain = "[Other]\r\nURL=o\r\n";
    QTest::newRow("CP932 lacks the emoji") << QByteArray("CP932") << plain << "news😀" << false;
    QTest::newRow("CP932 lacks the moon") << QByteArray("CP932") << plain << "news🌙" << false;
    QTest::newRow("CP932 holds Japanese") << QByteArray("CP932") << plain << "ニュース" << true;
    QTest::newRow("a UTF-8 file holds the emoji under CP932")
        << QByteArray("CP932") << QByteArray("\xEF\xBB\xBF") + plain << "news😀" << true;
    QTest::newRow("UTF-8 holds the emoji") << QByteArray("UTF-8") << plain << "news😀" << true;
}

void tst_Entry::namesTheFileCannotHold()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, before);
    QFETCH(QString, name);
    QFETCH(bool, holds);
    QVERIFY(CodePageSet(codePage));
    writeFile(m_file, before);

    const EntryName entryName(name);
    // The check answers before anything is written. The two writes below do not rely on a caller
    // having asked it: each must refuse the name by itself.
    QCOMPARE(CheckEntryName(entryName, m_file),
             holds ? EntryNameProblem::None : EntryNameProblem::NotStorable);
    const WriteResult one = IniWrite(name, QStringLiteral("URL"), QStringLiteral("x"), m_file);
    QCOMPARE(one.ok(), holds);
    Entry entry(entryName);
    // "y" differs from the "x" stored just before, so reading "y" back shows that EntryWrite()
    // wrote the key too and not only IniWrite().
    entry.SetText(EntryKey::Url, QStringLiteral("y"));
    const WriteResult all = EntryWrite(entry, m_file);
    QCOMPARE(all.ok(), holds);
    if (holds) {
        QCOMPARE(IniGet(name, QStringLiteral("URL"), QString(), m_file), QStringLiteral("y"));
        QVERIFY(EntryWritable(entryName, m_file));
        // The new section goes to the end, after "[Other]", and its name comes back from the file
        // unchanged, with no "?" in it.
        QCOMPARE(IniSections(m_file).last(), name);
    } else {
        QCOMPARE(one.failure.reason, WriteError::NameNotStorable);
        QCOMPARE(all.failure.reason, WriteError::NameNotStorable);
        QCOMPARE(readFile(m_file), before);
        QVERIFY(!EntryWritable(entryName, m_file));
    }
}

void tst_Entry::programKeysReadByTheirRules_data()
{
    // The key travels as an int, which QTest can store without a metatype declaration; the test
    // casts it back.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("stored");  // "<absent>": no such key
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");

    const int split = int(ProgramKey::Split), delay = int(ProgramKey::Delay);
    const int first = int(ProgramKey::ColumnWidth1), url = int(ProgramKey::ColumnWidth5);
    QTest::newRow("SPLIT absent") << split << "<absent>"
                                  << "!" << 0;
    QTest::newRow("SPLIT kept as it stands") << split << "#$"
                                             << "#$" << 0;
    QTest::newRow("DELAY absent") << delay << "<absent>"
                                  << "0" << 0;
    QTest::newRow("DELAY's leading number, halves to even") << delay << "2.5min"
                                                            << "2.5min" << 2;
    QTest::newRow("DELAY held to 16 bits") << delay << "70000"
                                           << "70000" << 32767;
    // An absent or unusable width gives the column's own default, 600 for the first and 2650 for
    // the fifth, while the text stays as stored, or empty when absent. The lower bound is tried
    // from both sides: 14 is refused, 15 taken. Unlike DELAY, where 70000 becomes 32767, a width
    // out of range is not moved to the nearest bound.
    QTest::newRow("COLWIDTH1 absent: the column's own") << first << "<absent>" << QString() << 600;
    QTest::newRow("COLWIDTH5 absent: the column's own") << url << "<absent>" << QString() << 2650;
    QTest::newRow("COLWIDTH1 stored") << first << "1200"
                                      << "1200" << 1200;
    QTest::newRow("COLWIDTH1 with a unit") << first << "900tw"
                                           << "900tw" << 900;
    QTest::newRow("COLWIDTH1 too narrow: the column's own") << first << "14"
                                                            << "14" << 600;
    QTest::newRow("COLWIDTH1 the narrowest") << first << "15"
                                             << "15" << 15;
    QTest::newRow("COLWIDTH5 too wide: the column's own") << url << "30001"
                                                          << "30001" << 2650;
    QTest::newRow("COLWIDTH5 not a number: the column's own") << url << "wide"
                                                              << "wide" << 2650;
}

void tst_Entry::programKeysReadByTheirRules()
{
    QFETCH(int, key);
    QFETCH(QString, stored);
    const ProgramKey programKey = ProgramKey(key);
    // The line for the key under test, or nothing when the row wants it absent. This QByteArray
    // constructor reads up to a NUL, so the table's name must end in one.
    const QByteArray line =
        stored == QLatin1String("<absent>")
            ? QByteArray()
            : QByteArray(ProgramKeyOf(programKey).name.data()) + '=' + stored.toUtf8() + "\r\n";
    // "[News]" repeats SPLIT and DELAY with other values. A reader that ignored sections would
    // return "?" or 9 in the rows where the key is absent from "[MainWindow]".
    writeFile(m_file, "[MainWindow]\r\nNPL=5\r\n" + line + "[News]\r\nSPLIT=?\r\nDELAY=9\r\n");
    const ProgramSettings settings = ProgramRead(m_file);
    QTEST(settings.Text(programKey), "text");
    QTEST(settings.Number(programKey), "number");
}

void tst_Entry::programKeysWrittenInOneSave()
{
    writeFile(m_file, "[MainWindow]\r\nDELAY=3\r\nNPL=5\r\n");
    QVERIFY(ProgramWrite({{ProgramKey::Split, QStringLiteral("#")},
                          {ProgramKey::Delay, QString()},
                          {ProgramKey::ColumnWidth2, QStringLiteral("2000")}},
                         m_file));
    // An empty text removes its key; new keys follow in the order given.
    QCOMPARE(readFile(m_file), QByteArray("[MainWindow]\r\nNPL=5\r\nSPLIT=#\r\nCOLWIDTH2=2000\r\n"));
}

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(tst_Entry)
#include "tst_entry.moc"
