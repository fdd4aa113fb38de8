// glimmet-test: core
// What a web window watches, without a display: the stored keys read back with
// their defaults for anything a hand may have typed, what a change of
// a page's text says, a change told at most once a minute (and a change that waited
// told when the minute is over), the missing cut told once per run of misses,
// and the previous text kept in a file of its own across a restart, where
// anything else in its place (a named pipe, a link, a folder) is no text and
// holds nothing up.

#include "pages/core/alertwhen.h"
#include "pages/core/watch.h"
#include "settings/core/entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

class tst_Watch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storedValues_data();
    void storedValues();
    void whatAChangeSays_data();
    void whatAChangeSays();
    void changesToldAtMostOnceAMinute_data();
    void changesToldAtMostOnceAMinute();
    void otherNoticesCountForTheMinute();
    void missingCutToldOncePerRun();
    void previousTextKeptPerEntryAndContext();
    void unwritableFolderLosesNothingElse();
    void notAFileInItsPlace_data();
    void notAFileInItsPlace();
};

void tst_Watch::storedValues_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("opacity");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("selector");
    QTest::newRow("absent") << QString() << 100 << false << QString();
    QTest::newRow("offered values") << QStringLiteral("75") << 75 << false << QStringLiteral("75");
    QTest::newRow("blanks around") << QStringLiteral("  50 ") << 50 << false << QStringLiteral("50");
    QTest::newRow("one is a switch, not an opacity")
        << QStringLiteral("1") << 100 << true << QStringLiteral("1");
    QTest::newRow("a percent the menu does not offer")
        << QStringLiteral("60") << 60 << false << QStringLiteral("60");
    QTest::newRow("below the range") << QStringLiteral("24") << 100 << false << QStringLiteral("24");
    QTest::newRow("a switch with a leading zero")
        << QStringLiteral("01") << 100 << true << QStringLiteral("01");
    QTest::newRow("zero would hide the window") << QStringLiteral("0") << 100 << false << QStringLiteral("0");
    QTest::newRow("with a unit") << QStringLiteral("90%") << 100 << false << QStringLiteral("90%");
    QTest::newRow("negative") << QStringLiteral("-25") << 100 << false << QStringLiteral("-25");
    QTest::newRow("huge") << QStringLiteral("99999999999999999999") << 100 << false
                          << QStringLiteral("99999999999999999999");
    QTest::newRow("a word") << QStringLiteral("yes") << 100 << false << QStringLiteral("yes");
    QTest::newRow("a selector with blanks")
        << QStringLiteral("  #main > p ") << 100 << false << QStringLiteral("#main > p");
}

void tst_Watch::storedValues()
{
    QFETCH(QString, stored);
    QFETCH(int, opacity);
    QFETCH(bool, on);
    QFETCH(QString, selector);
    // By the entry table's one rule, as the window reads them.
    QCOMPARE(EntryNumberOf(EntryKey::Opacity, stored), opacity);
    QCOMPARE(EntryNumberOf(EntryKey::Notify, stored) == 1, on);
    QCOMPARE(EntryNumberOf(EntryKey::ClickThrough, stored) == 1, on);
    QCOMPARE(StoredSelector(stored), selector);
    // What is stored reads back as itself; the defaults are no key at all.
    QCOMPARE(EntryNumberOf(EntryKey::Opacity, EntryTextOf(EntryKey::Opacity, opacity)), opacity);
    QCOMPARE(EntryTextOf(EntryKey::Opacity, 100), QString());
    QCOMPARE(EntryNumberOf(EntryKey::Notify, EntryTextOf(EntryKey::Notify, on ? 1 : 0)) == 1, on);
    QVERIFY(EntryTextOf(EntryKey::Notify, 0).isEmpty());
}

void tst_Watch::whatAChangeSays_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("line");
    QTest::newRow("same") << "a\nb"
                          << "a\nb" << QString();
    QTest::newRow("only blanks and empty lines differ") << "a\n\nb"
                                                        << "  a \n b\n\n"
                                                        << QString();
    QTest::newRow("a line changed") << "price\n100 yen\nend"
                                    << "price\n120 yen\nend"
                                    << "100 yen → 120 yen";
    QTest::newRow("a line added on top") << "old news"
                                         << "breaking\nold news"
                                         << "breaking";
    QTest::newRow("a line added at the end") << "a"
                                             << "a\nb"
                                             << "b";
    QTest::newRow("the last line gone") << "a\nb"
                                        << "a" << QStringLiteral("消えた行: b");
    QTest::newRow("from nothing") << QString() << "\n first \nsecond"
                                  << "first";
    QTest::newRow("carriage returns") << "a\r\nb\r\n"
                                      << "a\r\nc\r\n"
                                      << "b → c";
    QTest::newRow("a line added in the middle is no replacement") << "head\nfoot"
                                                                  << "head\nnew\nfoot"
                                                                  << "new";
    QTest::newRow("a long line is cut")
        << "x" << QString(500, u'y')
        << QStringLiteral("x → ") + QString(kNotifyLineMax - 1, u'y') + QChar(0x2026);
}

void tst_Watch::whatAChangeSays()
{
    QFETCH(QString, before);
    QFETCH(QString, now);
    QFETCH(QString, line);
    QCOMPARE(ChangeSummary(before, now), line);
}

void tst_Watch::changesToldAtMostOnceAMinute_data()
{
    // Loads as "time:text" (time in seconds), then what each load does:
    // '-' nothing, 'c' changed but told later, 'N' changed and told now.
    QTest::addColumn<QStringList>("loads");
    QTest::addColumn<QString>("outcomes");
    QTest::addColumn<int>("dueAt");        // when Due() is then called (seconds), -1 for not
    QTest::addColumn<QString>("dueLine");  // what it tells ("" for nothing)
    QTest::newRow("the first text is only kept") << QStringList{"0:a"} << "-" << -1 << QString();
    QTest::newRow("the same text again") << QStringList{"0:a", "10:a", "20:a"} << "---" << -1 << QString();
    QTest::newRow("changes a minute apart")
        << QStringList{"0:a", "1:b", "61:c", "200:d"} << "-NNN" << -1 << QString();
    QTest::newRow("a page that changes every second")
        << QStringList{"0:a", "1:b", "2:c", "3:d", "4:e", "60:f", "61:g"} << "-NccccN" << -1 << QString();
    QTest::newRow("a change that waited is told when the minute is over")
        << QStringList{"0:a", "1:b", "30:c"} << "-Nc" << 61 << "c";
    QTest::newRow("too early, nothing yet") << QStringList{"0:a", "1:b", "30:c"} << "-Nc" << 40 << QString();
    QTest::newRow("changed back while waiting: nothing to tell")
        << QStringList{"0:a", "1:b", "30:a", "40:b"} << "-Ncc" << 61 << QString();
}

void tst_Watch::changesToldAtMostOnceAMinute()
{
    QFETCH(QStringList, loads);
    QFETCH(QString, outcomes);
    QFETCH(int, dueAt);
    QFETCH(QString, dueLine);
    ChangeWatch watch;
    int told = 0;
    for (int i = 0; i < loads.size(); ++i) {
        const QStringList parts = loads.at(i).split(u':');
        const qint64 at = parts.at(0).toLongLong() * 1000;
        const ChangeWatch::Outcome outcome = watch.Loaded(parts.at(1), at);
        const QChar expected = outcomes.at(i);
        QCOMPARE(outcome.changed, expected != u'-');
        QCOMPARE(outcome.notify, expected == u'N');
        if (outcome.notify) {
            ++told;
            // "before → after", after being the text now.
            QCOMPARE(outcome.line.section(QStringLiteral(" → "), -1), parts.at(1));
        }
        QCOMPARE(outcome.retryInMs > 0, expected == u'c');
    }
    // Never more than one notification a minute.
    QVERIFY(told <= 1 + (loads.constLast().section(u':', 0, 0).toInt() / 60));
    if (dueAt >= 0) {
        const ChangeWatch::Outcome due = watch.Due(dueAt * 1000LL);
        QCOMPARE(due.notify, !dueLine.isEmpty());
        QCOMPARE(due.line.section(QStringLiteral(" → "), -1), dueLine);
        // Told once: the next call has nothing left.
        if (due.notify)
            QVERIFY(!watch.Due(dueAt * 1000LL + 120000).notify);
    }
}

void tst_Watch::otherNoticesCountForTheMinute()
{
    // A notice of the cut at 10 s: a change at 30 s waits until 70 s.
    ChangeWatch watch;
    QCOMPARE(watch.WaitMs(0), 0);
    watch.Loaded(QStringLiteral("a"), 0);
    watch.NoteNotified(10000);
    QCOMPARE(watch.WaitMs(30000), 40000);
    const ChangeWatch::Outcome change = watch.Loaded(QStringLiteral("b"), 30000);
    QVERIFY(change.changed);
    QVERIFY(!change.notify);
    QCOMPARE(change.retryInMs, 40000);
    QVERIFY(!watch.Due(69999).notify);
    QCOMPARE(watch.Due(70000).line, QStringLiteral("a → b"));
    QCOMPARE(watch.WaitMs(70000), kNotifyIntervalMs);
}

void tst_Watch::missingCutToldOncePerRun()
{
    // The load status's count of misses in a row after each load.
    const QList<int> inARow = {1, 2, 3, 4, 5, 5, 0, 1, 2, 3, 0, 1};
    const QList<bool> told = {false, false, true,  false, false, false,
                              false, false, false, true,  false, false};
    MissWatch watch;
    for (int i = 0; i < inARow.size(); ++i)
        QCOMPARE(watch.Observe(inARow.at(i)), told.at(i));
}

void tst_Watch::previousTextKeptPerEntryAndContext()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("glimmet-web/watch"));
    const WatchStore store(folder);
    QCOMPARE(store.Load(QStringLiteral("News"), QStringLiteral("ctx")), std::nullopt);

    const QString text = QStringLiteral("天気\n晴れ\n\n<b>&amp;</b>");
    QVERIFY(store.Save(QStringLiteral("News"), QStringLiteral("ctx"), text));
    // A new store (the next start) finds it under the name in any ASCII case,
    // and only for the same context.
    const WatchStore again(folder);
    QCOMPARE(again.Load(QStringLiteral("NEWS"), QStringLiteral("ctx")), std::optional<QString>(text));
    QCOMPARE(again.Load(QStringLiteral("News"), QStringLiteral("other")), std::nullopt);
    QCOMPARE(again.Load(QStringLiteral("Weather"), QStringLiteral("ctx")), std::nullopt);
    // Non-ASCII case is another name, as in the settings file.
    QVERIFY(store.FilePath(QStringLiteral("Ä")) != store.FilePath(QStringLiteral("ä")));
    // A context with line breaks is still one line of the file.
    QVERIFY(store.Save(QStringLiteral("Multi"), QStringLiteral("a\nb\rc"), QStringLiteral("t")));
    QCOMPARE(store.Load(QStringLiteral("Multi"), QStringLiteral("a\nb\rc")), std::optional<QString>(u"t"_qs));

    // The file's name tells nothing of the entry and leaves the folder for no name.
    for (const QString &name : {QStringLiteral("../../x"), QStringLiteral("/etc/passwd"), QString()}) {
        const QFileInfo file(store.FilePath(name));
        QCOMPARE(file.absolutePath(), QFileInfo(folder).absoluteFilePath());
        QVERIFY(store.Save(name, QString(), QStringLiteral("t")));
    }
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // A huge text is kept cut; removing forgets it.
    const QString huge(WatchStore::kMaxChars + 10, u'x');
    QVERIFY(store.Save(QStringLiteral("Huge"), QString(), huge));
    QCOMPARE(store.Load(QStringLiteral("Huge"), QString())->size(), WatchStore::kMaxChars);
    store.Remove(QStringLiteral("news"));
    QCOMPARE(store.Load(QStringLiteral("News"), QStringLiteral("ctx")), std::nullopt);

    // A damaged file (no context line, or binary) is no previous text.
    QFile damaged(store.FilePath(QStringLiteral("Damaged")));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray("\xff\xfe\x00garbage", 10));
    damaged.close();
    QCOMPARE(store.Load(QStringLiteral("Damaged"), QStringLiteral("ctx")), std::nullopt);
}

void tst_Watch::unwritableFolderLosesNothingElse()
{
    // The folder's place is taken by a file: nothing can be kept there, by root either.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("watch")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();
    const WatchStore store(blocker.fileName());
    QVERIFY(!store.Save(QStringLiteral("News"), QString(), QStringLiteral("t")));
    QCOMPARE(store.Load(QStringLiteral("News"), QString()), std::nullopt);
    QVERIFY(blocker.open(QIODevice::ReadOnly));
    QCOMPARE(blocker.readAll(), QByteArray("not a folder"));

    // Its place is taken by a link to another folder: nothing is kept through
    // it, and the other folder stays as it was.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(
        QFile::setPermissions(elsewhere, QFile::permissions(elsewhere) | QFile::ReadOther | QFile::ExeOther));
    const QFile::Permissions before = QFile::permissions(elsewhere);
    QVERIFY(QFile::link(elsewhere, dir.filePath(QStringLiteral("linked"))));
    const WatchStore linked(dir.filePath(QStringLiteral("linked")));
    QVERIFY(!linked.Save(QStringLiteral("News"), QString(), QStringLiteral("t")));
    QCOMPARE(QFile::permissions(elsewhere), before);
    QVERIFY(QDir(elsewhere).isEmpty());
}

void tst_Watch::notAFileInItsPlace_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("replaced");  // the next Save puts the text in its place
    QTest::newRow("a named pipe") << QStringLiteral("fifo") << true;
    QTest::newRow("a link to another entry's kept text") << QStringLiteral("link") << true;
    QTest::newRow("a dangling link") << QStringLiteral("dangling") << true;
    QTest::newRow("a folder") << QStringLiteral("folder") << false;
}

void tst_Watch::notAFileInItsPlace()
{
    QFETCH(QString, kind);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const WatchStore store(dir.filePath(QStringLiteral("watch")));
    const QString other = QStringLiteral("Other");
    QVERIFY(store.Save(other, QStringLiteral("ctx"), QStringLiteral("the other entry's text")));
    const QByteArray path = QFile::encodeName(store.FilePath(QStringLiteral("News")));
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else if (kind == u"link")
        QCOMPARE(::symlink(QFile::encodeName(store.FilePath(other)).constData(), path.constData()), 0);
    else if (kind == u"dangling")
        QCOMPARE(::symlink("nowhere.txt", path.constData()), 0);
    else
        QCOMPARE(::mkdir(path.constData(), 0700), 0);

    auto loading = std::async(std::launch::async,
                              [&store] { return store.Load(QStringLiteral("News"), QStringLiteral("ctx")); });
    const bool done = loading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!done) {
        // Waiting in its open for a writer: give it one, so the test can end.
        const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
        ::close(writer);
    }
    QVERIFY2(done, "the load waited for whatever is in the file's place");
    QCOMPARE(loading.get(), std::nullopt);

    // The next save keeps the text in a file of its own, where it can, and
    // touches nothing else.
    QCOMPARE(store.Save(QStringLiteral("News"), QStringLiteral("ctx"), QStringLiteral("news")), replaced);
    if (replaced)
        QCOMPARE(store.Load(QStringLiteral("News"), QStringLiteral("ctx")),
                 std::optional<QString>(u"news"_qs));
    QCOMPARE(store.Load(other, QStringLiteral("ctx")), std::optional<QString>(u"the other entry's text"_qs));
}

QTEST_GUILESS_MAIN(tst_Watch)
#include "tst_watch.moc"
