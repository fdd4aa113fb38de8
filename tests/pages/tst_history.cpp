// glimmet-test: core
// What a watched entry has been, without a display: its texts kept across a
// restart within their limits, a damaged or foreign history file read as far
// as it is sound, the line difference between two texts, the first number of a
// text as prices and counts write it, the conditions that decide whether a
// change is told, and what a notification says of a change.

#include "pages/core/alertwhen.h"
#include "pages/core/history.h"
#include "pages/core/textdiff.h"
#include "pages/core/watch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <vector>

#include <sys/stat.h>

// Drives the history, diff, number, condition and summary code through Qt Test, which runs the
// private slots in the order they are declared. A slot ending in _data is no test itself: it fills
// a table, and the slot of the same name without the suffix runs once per row, fetching the
// columns by name. The history tests write real files, each in a temporary folder of its own,
// while the others pass texts straight to the functions and compare what comes back. No state is
// shared between tests, so each can be run alone. The metatype declaration here lets an optional
// number be a table column.
Q_DECLARE_METATYPE(std::optional<double>)

class tst_History : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keptAcrossARestart();
    void limits_data();
    void limits();
    void damagedFiles_data();
    void damagedFiles();
    void notAPlainFile();
    void diffLines_data();
    void diffLines();
    void randomTextsGiveShortestEdits();
    void hugeDifferenceStaysCheap();
    void firstNumber_data();
    void firstNumber();
    void conditionParse_data();
    void conditionParse();
    void decide_data();
    void decide();
    void summary_data();
    void summary();
};

namespace {

// A fixed start in UTC keeps the times independent of the clock and time zone of the machine.
// Whole minutes also survive the millisecond stamps of the file: at(0) is 1798880400000 and at(10)
// is 1798881000000, the two stamps used in damagedFiles_data.
QDateTime at(int minutes)
{
    return QDateTime(QDate(2027, 1, 2), QTime(9, 0), Qt::UTC).addSecs(60 * minutes);
}

// Joins with line feeds and puts none after the last line, so {"a", "", "b"} becomes three lines
// with an empty one in the middle. The literals hold Japanese text, hence the decoding from UTF-8.
QString lines(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *line : list)
        out.append(QString::fromUtf8(line));
    return out.join(u'\n');
}

}  // namespace

void tst_History::keptAcrossARestart()
{
    QTemporaryDir dir;
    // This subfolder does not exist yet, so the first Append has to create it.
    const QString folder = dir.path() + QStringLiteral("/watch");
    {
        // The inner scope ends this object before the file is read again, so nothing it may hold
        // in memory can help the later Load.
        const ChangeHistory history(folder);
        QVERIFY(history.Append(QStringLiteral("Price"), at(0), QStringLiteral("11,500 円")));
        QVERIFY(history.Append(QStringLiteral("Price"), at(10), QStringLiteral("10,980 円\n在庫あり")));
        // The same text again is no change.
        QVERIFY(history.Append(QStringLiteral("Price"), at(20), QStringLiteral("10,980 円\n在庫あり")));
        // Another spelling of the same name adds to the same history, which is why the Load below
        // finds three items and not two.
        QVERIFY(history.Append(QStringLiteral("price"), at(30), QStringLiteral("9,800 円")));
        QVERIFY(history.Append(QStringLiteral("Other"), at(5), QStringLiteral("x")));
    }
    // A new object reads what the file holds, under any spelling of the name.
    const ChangeHistory again(folder);
    // Four appends under this name give three items, oldest first, because the repeated text is
    // accepted with true but not stored. The second text contains a line feed and must come back
    // whole, so a record cannot simply end at the first line end.
    const QList<HistoryItem> items = again.Load(QStringLiteral("PRICE"));
    QCOMPARE(items.size(), 3);
    QCOMPARE(items.at(0), (HistoryItem{at(0), QStringLiteral("11,500 円")}));
    QCOMPARE(items.at(1), (HistoryItem{at(10), QStringLiteral("10,980 円\n在庫あり")}));
    QCOMPARE(items.at(2), (HistoryItem{at(30), QStringLiteral("9,800 円")}));
    QCOMPARE(again.Load(QStringLiteral("Other")).size(), 1);

    // Removing one entry must leave the others alone, so Other is loaded again afterwards.
    again.Remove(QStringLiteral("Price"));
    QVERIFY(again.Load(QStringLiteral("Price")).isEmpty());
    QCOMPARE(again.Load(QStringLiteral("Other")).size(), 1);
}

void tst_History::limits_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("textBytes");
    QTest::addColumn<int>("kept");

    QTest::newRow("a hundred short texts are all kept") << 100 << 10 << 100;
    QTest::newRow("the oldest of more than a hundred go") << 130 << 10 << 100;
    // Ten texts of 102,400 bytes make 1,024,000, which still fits in a megabyte of 1,048,576. An
    // eleventh would bring it to 1,126,400, so ten of the twenty stay.
    QTest::newRow("a megabyte holds the newest of large texts") << 20 << 100 * 1024 << 10;
    // Dropping the oldest cannot help when there is only one text, so it is shortened instead of
    // leaving the history empty.
    QTest::newRow("one text over the whole limit is kept cut") << 1 << 3 * 1024 * 1024 << 1;
}

void tst_History::limits()
{
    QFETCH(int, count);
    QFETCH(int, textBytes);
    QFETCH(int, kept);

    QTemporaryDir dir;
    const ChangeHistory history(dir.path());
    QList<HistoryItem> items;
    for (int i = 0; i < count; ++i) {
        // The number in front makes each text different, so none is skipped as a repeat and the
        // survivors can be told apart. The filler is plain ASCII, so the characters counted here
        // equal the bytes in the file.
        QString text = QString::number(i) + QLatin1Char(' ');
        text += QString(textBytes - text.size(), u'x');
        items.append({at(i), text});
    }
    // Written as Append writes, and read back.
    const QList<HistoryItem> within = HistoryWithinLimits(items);
    QCOMPARE(within.size(), kept);
    // Only the first eight characters are compared because the oversized text loses its end. They
    // still hold the item number, such as "129 xxxx", and so prove that the newest item was kept.
    QCOMPARE(within.constLast().text.left(8), items.constLast().text.left(8));
    for (const HistoryItem &item : within)
        QVERIFY(history.Append(QStringLiteral("e"), item.when, item.text));
    // With a hundred items already stored, this one is the hundred and first. Append must
    // therefore apply the limits itself, and the item just added must never be the one that goes.
    QVERIFY(history.Append(QStringLiteral("e"), at(count), QStringLiteral("last")));
    QVERIFY(QFileInfo(history.FilePath(QStringLiteral("e"))).size() <= kHistoryMaxBytes);
    const QList<HistoryItem> read = history.Load(QStringLiteral("e"));
    QVERIFY(read.size() <= kHistoryMaxItems);
    QCOMPARE(read.constLast().text, QStringLiteral("last"));
}

void tst_History::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("readable");

    // After the header line each record is a line with milliseconds and a length, then the text
    // and a line feed. The length covers the text without that last line feed: "de\nfg" counts 5.
    // The length is what allows line feeds inside a text.
    const QByteArray good = "GLIMMET-HISTORY 1\n1798880400000 3\nabc\n1798881000000 5\nde\nfg\n";
    QTest::newRow("sound") << good << 2;
    // Losing three bytes leaves "de\n", three of the five announced, so the second record is
    // dropped whole and not returned in part.
    QTest::newRow("cut in the last record") << good.left(good.size() - 3) << 1;
    QTest::newRow("a length past the end") << QByteArray("GLIMMET-HISTORY 1\n1798880400000 999\nabc\n") << 0;
    // This parses as a number, so a reader that checks only for digits it can convert would go on
    // with a length below zero.
    QTest::newRow("a negative length") << QByteArray("GLIMMET-HISTORY 1\n1798880400000 -1\nabc\n") << 0;
    QTest::newRow("garbage after a sound record") << good.left(38) + QByteArray(200, '\xff') << 1;
    QTest::newRow("another program's file") << QByteArray("[section]\nkey=value\n") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    // A hundred thousand digits without a blank or a line feed: the record line never ends, and
    // the reader must give up on it instead of taking it for a record.
    QTest::newRow("a header line without end")
        << QByteArray("GLIMMET-HISTORY 1\n") + QByteArray(100000, '7') << 0;
}

void tst_History::damagedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, readable);

    QTemporaryDir dir;
    const ChangeHistory history(dir.path());
    QFile file(history.FilePath(QStringLiteral("e")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the buffered bytes to disk; without it Load could see an empty or partial
    // file.
    file.close();
    QCOMPARE(history.Load(QStringLiteral("e")).size(), readable);
    // The next change is kept after what could be read, and the file is sound again.
    QVERIFY(history.Append(QStringLiteral("e"), at(100), QStringLiteral("new")));
    // Were the new record merely added behind the damaged bytes, reading would stop at the damage
    // and never reach it. One item more than before, with the new text last, shows that the
    // unreadable rest is gone.
    const QList<HistoryItem> items = history.Load(QStringLiteral("e"));
    QCOMPARE(items.size(), readable + 1);
    QCOMPARE(items.constLast().text, QStringLiteral("new"));
}

void tst_History::notAPlainFile()
{
    QTemporaryDir dir;
    const ChangeHistory history(dir.path());
    const QString path = history.FilePath(QStringLiteral("e"));
    // The pipe has no writer, and opening such a pipe for reading normally waits until one comes.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // A FIFO would block a plain open for good.
    QElapsedTimer timer;
    timer.start();
    QVERIFY(history.Load(QStringLiteral("e")).isEmpty());
    QVERIFY(timer.elapsed() < 5000);
    // A folder under the name: nothing read, the write fails, nothing breaks.
    QVERIFY(QFile::remove(path));
    // The pipe had to be removed first, since mkdir fails on a name that is taken. The same holds
    // for the folder before the link is made below.
    QVERIFY(QDir().mkdir(path));
    QVERIFY(history.Load(QStringLiteral("e")).isEmpty());
    QVERIFY(!history.Append(QStringLiteral("e"), at(1), QStringLiteral("x")));
    // A link to another file is not followed.
    QVERIFY(QDir(path).removeRecursively());
    const QString other = dir.path() + QStringLiteral("/other");
    {
        const ChangeHistory elsewhere(dir.path() + QStringLiteral("/o"));
        // The link points to a sound history with one item. An empty result below therefore comes
        // from refusing the link, not from a target that could not be read.
        QVERIFY(elsewhere.Append(QStringLiteral("x"), at(1), QStringLiteral("secret")));
        QVERIFY(QFile::link(elsewhere.FilePath(QStringLiteral("x")), path));
    }
    QVERIFY(history.Load(QStringLiteral("e")).isEmpty());
}

void tst_History::diffLines_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("now");
    QTest::addColumn<QString>("expected");  // one letter per line: = - +, then the text

    // Rows write a text as its lines with bars between them. Empty parts are skipped, so no row
    // here can contain an empty line.
    const auto l = [](const char *s) { return QString::fromUtf8(s).split(u'|', Qt::SkipEmptyParts); };
    QTest::newRow("the same") << l("a|b|c") << l("a|b|c") << QStringLiteral("=a =b =c");
    QTest::newRow("a line changed") << l("a|b|c") << l("a|x|c") << QStringLiteral("=a -b +x =c");
    QTest::newRow("a line added in the middle") << l("a|c") << l("a|b|c") << QStringLiteral("=a +b =c");
    QTest::newRow("a line removed at the start") << l("a|b|c") << l("b|c") << QStringLiteral("-a =b =c");
    QTest::newRow("lines added at the end") << l("a") << l("a|b|c") << QStringLiteral("=a +b +c");
    QTest::newRow("from nothing") << QStringList() << l("a|b") << QStringLiteral("+a +b");
    QTest::newRow("to nothing") << l("a|b") << QStringList() << QStringLiteral("-a -b");
    QTest::newRow("both empty") << QStringList() << QStringList() << QString();
    QTest::newRow("two runs of changes")
        << l("a|b|c|d|e") << l("a|B|c|d|E|f") << QStringLiteral("=a -b +B =c =d -e +E +f");
    // Removing and adding in turn, as in -1 +3 -2 +4, would be just as short. This row fixes the
    // order within a run, which the check for shortest edits cannot do.
    QTest::newRow("removed lines come first in a run")
        << l("x|1|2|y") << l("x|3|4|y") << QStringLiteral("=x -1 -2 +3 +4 =y");
    // A move has no mark of its own and shows as a removal and an addition. Keeping b and c costs
    // two edits; keeping a would cost four.
    QTest::newRow("a moved line") << l("a|b|c") << l("b|c|a") << QStringLiteral("-a =b =c +a");
}

void tst_History::diffLines()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, now);
    QFETCH(QString, expected);

    QStringList got;
    for (const DiffLine &line : DiffLines(before, now)) {
        const QChar mark = line.kind == DiffLine::Kind::Same      ? u'='
                           : line.kind == DiffLine::Kind::Removed ? u'-'
                                                                  : u'+';
        got.append(mark + line.text);
    }
    QCOMPARE(got.join(u' '), expected);

    // Whatever the path, the removed and same lines give before, the added and same now.
    QStringList a, b;
    for (const DiffLine &line : DiffLines(before, now)) {
        if (line.kind != DiffLine::Kind::Added)
            a.append(line.text);
        if (line.kind != DiffLine::Kind::Removed)
            b.append(line.text);
    }
    QCOMPARE(a, before);
    QCOMPARE(b, now);
}

void tst_History::randomTextsGiveShortestEdits()
{
    // Texts of few distinct lines, where many paths exist: every one found must
    // rebuild both texts and be as short as the longest common subsequence allows.
    QRandomGenerator random(20270102);
    for (int round = 0; round < 300; ++round) {
        QStringList a, b;
        // The length is drawn once, in the loop's start, and lies between 0 and 11, so empty texts
        // can occur too. With only the letters a to c, lines repeat often and many paths tie.
        for (int i = int(random.bounded(12)); i > 0; --i)
            a.append(QString(QChar(u'a' + random.bounded(3))));
        for (int i = int(random.bounded(12)); i > 0; --i)
            b.append(QString(QChar(u'a' + random.bounded(3))));
        // Cell i, j holds the length of the longest common subsequence of a from line i and b from
        // line j. The extra row and column stand for an exhausted text and stay 0, so the loops
        // run from the end and need no special case at the edge.
        std::vector<std::vector<int>> lcs(size_t(a.size() + 1), std::vector<int>(size_t(b.size() + 1), 0));
        for (qsizetype i = a.size() - 1; i >= 0; --i)
            for (qsizetype j = b.size() - 1; j >= 0; --j)
                lcs[size_t(i)][size_t(j)] = a.at(i) == b.at(j) ? lcs[size_t(i + 1)][size_t(j + 1)] + 1
                                                               : std::max(lcs[size_t(i + 1)][size_t(j)],
                                                                          lcs[size_t(i)][size_t(j + 1)]);
        QStringList rebuiltA, rebuiltB;
        int edits = 0;
        for (const DiffLine &line : DiffLines(a, b)) {
            if (line.kind != DiffLine::Kind::Added)
                rebuiltA.append(line.text);
            if (line.kind != DiffLine::Kind::Removed)
                rebuiltB.append(line.text);
            edits += line.kind != DiffLine::Kind::Same;
        }
        QCOMPARE(rebuiltA, a);
        QCOMPARE(rebuiltB, b);
        // Each common line saves one removal and one addition. For a b c against b c a the longest
        // common part is 2 lines, so the shortest edit is 3 + 3 - 4 = 2.
        QCOMPARE(edits, int(a.size() + b.size()) - 2 * lcs[0][0]);
    }
}

void tst_History::hugeDifferenceStaysCheap()
{
    QStringList before, now;
    for (int i = 0; i < 20000; ++i) {
        // The prefixes a and b make sure that no line occurs in both texts, the worst case for a
        // search of common lines. A full table as in the random test would need about 400 million
        // cells here.
        before.append(QStringLiteral("a%1").arg(i));
        now.append(QStringLiteral("b%1").arg(i));
    }
    const QList<DiffLine> diff = DiffLines(before, now);
    // All 20,000 removals and 20,000 additions must be there, since cheap must not mean cut short.
    // The first and last kinds show that the order of removed before added holds at this size too.
    QCOMPARE(diff.size(), 40000);
    QCOMPARE(diff.first().kind, DiffLine::Kind::Removed);
    QCOMPARE(diff.last().kind, DiffLine::Kind::Added);
}

void tst_History::firstNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<double>>("number");

    // A single mark followed by three digits separates groups, so this is 11500 and not 11.5. With
    // fewer digits after it, as in 12.5 or 1,5 below, the mark is a decimal one.
    QTest::newRow("a price with a comma group")
        << QStringLiteral("価格 11,500 円") << std::optional<double>(11500);
    QTest::newRow("full-width digits and comma")
        << QStringLiteral("９，８００円") << std::optional<double>(9800);
    QTest::newRow("dot groups") << QStringLiteral("1.234.567 Besucher") << std::optional<double>(1234567);
    QTest::newRow("a decimal point") << QStringLiteral("12.5 °C") << std::optional<double>(12.5);
    QTest::newRow("a decimal comma") << QStringLiteral("1,5 l") << std::optional<double>(1.5);
    // When both marks occur, the later one is the decimal mark and the earlier one groups,
    // whichever of the two is the comma. This row and the next are the same number in both styles.
    QTest::newRow("groups and a decimal point")
        << QStringLiteral("$1,234.50") << std::optional<double>(1234.5);
    QTest::newRow("groups and a decimal comma")
        << QStringLiteral("1.234,50 €") << std::optional<double>(1234.5);
    QTest::newRow("negative") << QStringLiteral("気温 -3 度") << std::optional<double>(-3);
    QTest::newRow("full-width minus") << QStringLiteral("－２") << std::optional<double>(-2);
    // The hyphen follows a letter here, while in the row with -3 a blank stands before it and
    // makes it a sign.
    QTest::newRow("a hyphen between words is no sign") << QStringLiteral("No-5") << std::optional<double>(5);
    QTest::newRow("the first of several")
        << QStringLiteral("残り 3 件 / 全 120 件") << std::optional<double>(3);
    // The comma has no digit right after it, so it belongs to the sentence and neither groups nor
    // starts decimals.
    QTest::newRow("a mark at the end ends the number")
        << QStringLiteral("100, 200") << std::optional<double>(100);
    // No number is an empty optional, distinct from a text that really says 0.
    QTest::newRow("no digits") << QStringLiteral("在庫なし") << std::optional<double>();
    QTest::newRow("empty") << QString() << std::optional<double>();
}

void tst_History::firstNumber()
{
    QFETCH(QString, text);
    QFETCH(std::optional<double>, number);
    QCOMPARE(FirstNumber(text), number);
}

void tst_History::conditionParse_data()
{
    QTest::addColumn<QString>("stored");
    // The kind travels as an int, which Qt Test can store and print without a declaration for the
    // enum.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("written");

    using K = AlertCondition::Kind;
    QTest::newRow("absent") << QString() << int(K::Always) << QString() << 0.0 << QString();
    QTest::newRow("appears") << QStringLiteral("appears:在庫あり") << int(K::Appears)
                             << QStringLiteral("在庫あり") << 0.0 << QStringLiteral("appears:在庫あり");
    // Blanks around the word and the text are dropped and the case of the word does not matter,
    // but writing gives one plain form.
    QTest::newRow("disappears, blanks and case")
        << QStringLiteral("  Disappears : 売り切れ ") << int(K::Disappears) << QStringLiteral("売り切れ")
        << 0.0 << QStringLiteral("disappears:売り切れ");
    // The number is read with its groups and written without them, so the written form can differ
    // from the stored one.
    QTest::newRow("below with groups") << QStringLiteral("below:10,000") << int(K::Below) << QString()
                                       << 10000.0 << QStringLiteral("below:10000");
    QTest::newRow("above with a decimal")
        << QStringLiteral("above:12.5") << int(K::Above) << QString() << 12.5 << QStringLiteral("above:12.5");
    // Only the first colon separates the word from the text.
    QTest::newRow("a text with a colon keeps it")
        << QStringLiteral("appears:10:00") << int(K::Appears) << QStringLiteral("10:00") << 0.0
        << QStringLiteral("appears:10:00");
    // From here on nothing stored can be understood, and each row falls back to Always, written as
    // an empty string. A mistyped condition thus leads to every change being told instead of
    // silence.
    QTest::newRow("below without a number")
        << QStringLiteral("below:cheap") << int(K::Always) << QString() << 0.0 << QString();
    QTest::newRow("appears without a text")
        << QStringLiteral("appears:") << int(K::Always) << QString() << 0.0 << QString();
    QTest::newRow("an unknown word") << QStringLiteral("equals:5") << int(K::Always) << QString() << 0.0
                                     << QString();
    QTest::newRow("no colon") << QStringLiteral("below 5") << int(K::Always) << QString() << 0.0 << QString();
}

void tst_History::conditionParse()
{
    QFETCH(QString, stored);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(double, number);
    QFETCH(QString, written);

    const AlertCondition condition = AlertCondition::Parse(stored);
    QCOMPARE(int(condition.kind), kind);
    QCOMPARE(condition.text, text);
    QCOMPARE(condition.number, number);
    QCOMPARE(condition.Text(), written);
    // What Text writes must parse back to an equal condition, or saving and loading would change
    // it bit by bit.
    QCOMPARE(AlertCondition::Parse(condition.Text()), condition);
}

void tst_History::decide_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("now");
    QTest::addColumn<bool>("tell");
    QTest::addColumn<bool>("unreadable");

    QTest::newRow("always: a change")
        << QString() << QStringLiteral("a") << QStringLiteral("b") << true << false;
    // An equal text wins even over the condition that tells everything.
    QTest::newRow("no change is never told")
        << QString() << QStringLiteral("a") << QStringLiteral("a") << false << false;
    QTest::newRow("below: still above") << QStringLiteral("below:10,000") << QStringLiteral("11,500 円")
                                        << QStringLiteral("10,980 円") << false << false;
    QTest::newRow("below: now below") << QStringLiteral("below:10,000") << QStringLiteral("10,980 円")
                                      << QStringLiteral("9,800 円") << true << false;
    QTest::newRow("below: full-width") << QStringLiteral("below:10000") << QStringLiteral("１０，９８０円")
                                       << QStringLiteral("９，８００円") << true << false;
    QTest::newRow("above: crossed") << QStringLiteral("above:30") << QStringLiteral("待ち 25 人")
                                    << QStringLiteral("待ち 31 人") << true << false;
    // The limit itself does not count: 30 is not above 30.
    QTest::newRow("above: equal is not above")
        << QStringLiteral("above:30") << QStringLiteral("29") << QStringLiteral("30") << false << false;
    // With no number to compare, nothing is told, but the unreadable flag is set so that a caller
    // can tell this from a limit not reached.
    QTest::newRow("below: no number now")
        << QStringLiteral("below:10") << QStringLiteral("5") << QStringLiteral("在庫なし") << false << true;
    QTest::newRow("appears") << QStringLiteral("appears:在庫あり") << QStringLiteral("在庫なし")
                             << QStringLiteral("在庫あり") << true << false;
    QTest::newRow("appears: not there")
        << QStringLiteral("appears:在庫あり") << QStringLiteral("a") << QStringLiteral("b") << false << false;
    QTest::newRow("disappears") << QStringLiteral("disappears:売り切れ") << QStringLiteral("売り切れ")
                                << QStringLiteral("残り1点") << true << false;
    // The text did change, but the watched words are still in it, so a change alone is not enough.
    QTest::newRow("disappears: still there")
        << QStringLiteral("disappears:売り切れ") << QStringLiteral("売り切れ です")
        << QStringLiteral("売り切れ") << false << false;
}

void tst_History::decide()
{
    QFETCH(QString, condition);
    QFETCH(QString, before);
    QFETCH(QString, now);
    QFETCH(bool, tell);
    QFETCH(bool, unreadable);

    const AlertDecision decision = DecideAlert(AlertCondition::Parse(condition), before, now);
    QCOMPARE(decision.tell, tell);
    QCOMPARE(decision.unreadable, unreadable);
}

void tst_History::summary_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("summary");

    // Lines that stayed the same are left out; only the replaced one is shown, as old and new with
    // an arrow between.
    QTest::newRow("a line took another's place")
        << lines({"商品", "11,500 円", "送料無料"}) << lines({"商品", "10,980 円", "送料無料"})
        << QStringLiteral("11,500 円 → 10,980 円");
    QTest::newRow("a line added") << lines({"a", "c"}) << lines({"a", "b", "c"}) << QStringLiteral("b");
    QTest::newRow("a line lost") << lines({"a", "b"}) << lines({"a"}) << QStringLiteral("消えた行: b");
    // The texts differ byte for byte, yet once blanks are trimmed and empty lines dropped both are
    // a and b, so the summary is empty.
    QTest::newRow("blanks and empty lines do not count")
        << lines({"a", "", "  b  "}) << lines({"a", "b"}) << QString();
    // Each side is cut on its own. The ellipsis counts toward the limit, so kNotifyLineMax - 1
    // letters and one mark fill it exactly.
    QTest::newRow("long lines are cut")
        << QString(300, u'a') << QString(300, u'b')
        << QString(kNotifyLineMax - 1, u'a') + QChar(0x2026) + QStringLiteral(" → ") +
               QString(kNotifyLineMax - 1, u'b') + QChar(0x2026);
}

void tst_History::summary()
{
    QFETCH(QString, before);
    QFETCH(QString, now);
    QFETCH(QString, summary);
    QCOMPARE(ChangeSummary(before, now), summary);
}

// This main starts a core application without a GUI, so the tests need no display. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_History)
#include "tst_history.moc"
