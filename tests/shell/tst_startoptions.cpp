// glimmet-test: core
// The command line, the settings path and the title text read at start-up.

#include "shell/core/startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// Checks the start-up functions by their results: how a command line turns into options, which
// settings file is chosen and seeded, which language the terminal texts take, and what the title
// reads. Qt Test runs a slot once per row of the slot named like it with _data, and the row's
// columns are fetched by name, so a column and its QFETCH or QTEST must keep the same spelling.
// Writable folders are simulated by a callback, while files are made in temporary folders. The
// tests that touch environment variables change them for the whole process and put the former
// values back afterwards.
class tst_StartOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandLine_data();
    void commandLine();
    void argumentsJoinedBySingleSpaces();
    void settingsPath_data();
    void settingsPath();
    void settingsPlace_data();
    void settingsPlace();
    void userFileStartsAsACopy_data();
    void userFileStartsAsACopy();
    void terminalTexts_data();
    void terminalTexts();
    void infoOptions_data();
    void infoOptions();
    void userConfigHome();
    void title();
};

void tst_StartOptions::commandLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("delayOff");
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<bool>("autoOff");

    QTest::newRow("no words") << "" << false << false << false;
    QTest::newRow("lower-case min and delayoff") << "min delayoff" << true << true << false;
    // Two spaces in a row leave an empty word between the options when the line is split at single
    // spaces; it must count as no option and not end the parsing.
    QTest::newRow("two spaces between MIN and AUTOOFF") << "MIN  AUTOOFF" << false << true << true;
    QTest::newRow("mixed case, any order") << "AutoOff DelayOff Min" << true << true << true;
    // MINIMUM begins with MIN and still must not set minimized, so words are compared whole, not
    // by their start.
    QTest::newRow("unknown words ignored") << "--help MINIMUM x AUTOOFF" << false << false << true;
    QTest::newRow("leading and trailing spaces") << " DELAYOFF " << true << false << false;
    QTest::newRow("a tab is part of the word") << "MIN\tAUTOOFF" << false << false << false;
    QTest::newRow("option with a suffix is no option") << "MIN, AUTOOFF." << false << false << false;
}

void tst_StartOptions::commandLine()
{
    QFETCH(QString, line);
    const StartOptions options = ParseCommandLine(line);
    QTEST(options.delayOff, "delayOff");
    QTEST(options.minimized, "minimized");
    QTEST(options.autoOff, "autoOff");
}

void tst_StartOptions::argumentsJoinedBySingleSpaces()
{
    // QString compares null and empty as equal, so this holds for either kind of result.
    QCOMPARE(CommandLineText({}), QString());
    QCOMPARE(CommandLineText({"min", "delayoff"}), QStringLiteral("min delayoff"));
    // An argument that holds a space splits into two words, as on the joined command line.
    const StartOptions options = ParseCommandLine(CommandLineText({"MIN AUTOOFF"}));
    QVERIFY(options.minimized);
    QVERIFY(options.autoOff);
}

void tst_StartOptions::settingsPath_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ordinary folder") << "/opt/glimmet"
                                     << "/opt/glimmet/GLIMMET.INI";
    QTest::newRow("root folder gets one separator") << "/"
                                                    << "/GLIMMET.INI";
    QTest::newRow("folder already ending in a separator") << "/home/u/"
                                                          << "/home/u/GLIMMET.INI";
    QTest::newRow("Japanese folder name") << "/home/u/ツール"
                                          << "/home/u/ツール/GLIMMET.INI";
}

void tst_StartOptions::settingsPath()
{
    QFETCH(QString, dir);
    QTEST(IniPathFor(dir), "expected");
    // The separator is added at most once: the second call passes text that already ends in one
    // and gets it back unchanged.
    QCOMPARE(PathAddSep(QStringLiteral("/a")), QStringLiteral("/a/"));
    QCOMPARE(PathAddSep(QStringLiteral("/a/")), QStringLiteral("/a/"));
}

// The first three columns describe what is on disk and beside is the expected answer; sharedBin,
// though last, is an input again.
void tst_StartOptions::settingsPlace_data()
{
    QTest::addColumn<bool>("fileBeside");
    QTest::addColumn<bool>("fileWritable");
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<bool>("beside");
    QTest::addColumn<bool>("sharedBin");

    QTest::newRow("portable folder, first start") << false << false << true << true << false;
    QTest::newRow("portable folder, file there") << true << true << true << true << false;
    QTest::newRow("installed, folder not the user's") << false << false << false << false << false;
    QTest::newRow("installed, a file beside for everyone to write") << true << true << false << true << false;
    // Left by root's first start of an installed copy: everyone else would fail every write.
    QTest::newRow("installed, someone else's file beside") << true << false << false << false << false;
    // The file's own writability decides, not the folder's: a writable folder does not help when
    // the file in it cannot be written, so the user's configuration folder is expected.
    QTest::newRow("own folder, but a file beside this user may not write")
        << true << false << true << false << false;
    // Installed with --prefix ~/.local: ~/.local/bin holds the user's programs, not their settings.
    QTest::newRow("the user's shared bin folder, first start") << false << false << true << false << true;
    // A file already there outweighs the shared folder rule: the same folder without the file, in
    // the row above, gives the user's path.
    QTest::newRow("the user's shared bin folder, a file there of an earlier start")
        << true << true << true << true << true;
}

void tst_StartOptions::settingsPlace()
{
    QFETCH(bool, fileBeside);
    QFETCH(bool, fileWritable);
    QFETCH(bool, folderWritable);
    QFETCH(bool, beside);
    QFETCH(bool, sharedBin);

    QTemporaryDir exe, config;
    const QString besidePath = exe.filePath(QStringLiteral("GLIMMET.INI"));
    // An empty file is enough, since its existence is what counts here; whether it can be written
    // is answered by the callback below, so the test needs no real permissions and gives the same
    // result for root.
    if (fileBeside) {
        QFile file(besidePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QStringList asked;
    const QString path = ChooseIniPath(
        exe.path(), config.path(),
        [&](const QString &target) {
            asked << target;
            // Every target but the file itself gets the folder's answer, so a question about a
            // wrong path shows up in the list of asked paths rather than here.
            return target == besidePath ? fileWritable : folderWritable;
        },
        sharedBin ? exe.path() + QLatin1Char('/') : QStringLiteral("/nowhere/.local/bin"));
    QCOMPARE(path, beside ? besidePath : config.filePath(QStringLiteral("glimmet/GLIMMET.INI")));
    // The file is asked about when it is there, else the folder that would take it
    // (not a shared one, whose settings never go beside the programs).
    const QStringList expected = fileBeside  ? QStringList{besidePath}
                                 : sharedBin ? QStringList()
                                             : QStringList{exe.path()};
    // Comparing the whole list also fixes the number of questions: one at most, and none for a
    // shared folder without a file.
    QCOMPARE(asked, expected);
}

void tst_StartOptions::userFileStartsAsACopy_data()
{
    QTest::addColumn<bool>("fileBeside");
    QTest::addColumn<bool>("userFile");
    QTest::addColumn<QByteArray>("expected");  // the user's file afterwards; null: none

    const QByteArray admin = "[MainWindow]\r\nDELAY=3\r\n[News]\r\nURL=http://example.com/\r\n";
    QTest::newRow("first start: a copy of the file beside") << true << false << admin;
    QTest::newRow("the user's own file stays as it is") << true << true << QByteArray("[Mine]\r\n");
    // A default QByteArray is null, which the test reads as "no file expected"; an empty but
    // non-null value would mean an empty file.
    QTest::newRow("nothing beside: nothing made") << false << false << QByteArray();
}

void tst_StartOptions::userFileStartsAsACopy()
{
    QFETCH(bool, fileBeside);
    QFETCH(bool, userFile);
    QFETCH(QByteArray, expected);

    QTemporaryDir exe, config;
    const QString besidePath = exe.filePath(QStringLiteral("GLIMMET.INI"));
    if (fileBeside) {
        QFile file(besidePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[MainWindow]\r\nDELAY=3\r\n[News]\r\nURL=http://example.com/\r\n");
        // The mode is changed after the content is written and closed, because opening the file
        // for writing would then fail for an ordinary user.
        file.close();
        // The administrator's: read-only to everyone.
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    const QString userPath = UserIniPathFor(config.path());
    QCOMPARE(userPath, config.filePath(QStringLiteral("glimmet/GLIMMET.INI")));
    if (userFile) {
        // Opening a file for writing does not create its folder. In the first-start row nothing
        // makes that folder here, so SeedUserIni has to.
        QVERIFY(QDir().mkpath(QFileInfo(userPath).absolutePath()));
        QFile file(userPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Mine]\r\n");
    }

    // True is expected just when a copy was made: with a file beside and no user file yet. The
    // other two rows expect false.
    QCOMPARE(SeedUserIni(exe.path(), userPath), fileBeside && !userFile);
    QFile result(userPath);
    if (expected.isNull()) {
        QVERIFY(!result.exists());
    } else {
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(result.readAll(), expected);
        // This user's to write, whatever the original's mode.
        QVERIFY(result.permissions() & QFile::WriteOwner);
    }
    // Only the settings file: nothing half-copied beside it.
    QCOMPARE(QDir(QFileInfo(userPath).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             expected.isNull() ? QStringList() : QStringList{QStringLiteral("GLIMMET.INI")});
    // The file beside the executable is never copied onto itself.
    QVERIFY(!SeedUserIni(exe.path(), besidePath));
}

// Rows run through the order LC_ALL, LC_MESSAGES, LANG: the first one set decides, even when a
// later one names another language. An empty value stands for an unset variable.
void tst_StartOptions::terminalTexts_data()
{
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcMessages");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<bool>("japanese");

    QTest::newRow("LANG Japanese") << QByteArray() << QByteArray() << QByteArray("ja_JP.UTF-8") << true;
    QTest::newRow("LANG C") << QByteArray() << QByteArray() << QByteArray("C.UTF-8") << false;
    QTest::newRow("LC_MESSAGES before LANG")
        << QByteArray() << QByteArray("en_US.UTF-8") << QByteArray("ja_JP.UTF-8") << false;
    QTest::newRow("LC_ALL before all")
        << QByteArray("ja_JP.UTF-8") << QByteArray("C") << QByteArray("C") << true;
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << false;
}

void tst_StartOptions::terminalTexts()
{
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcMessages);
    QFETCH(QByteArray, lang);
    QFETCH(bool, japanese);

    const QList<QPair<const char *, QByteArray>> variables = {
        {"LC_ALL", lcAll}, {"LC_MESSAGES", lcMessages}, {"LANG", lang}};
    // qgetenv gives null for an unset variable and a non-null empty value for one set to nothing;
    // the restoring loop relies on that difference.
    QList<QByteArray> saved;
    for (const auto &[name, value] : variables) {
        saved << qgetenv(name);
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // The answer is kept and compared after the environment is restored, because a failing
    // QCOMPARE returns at once and would leave the changed variables to the tests that follow.
    const bool inJapanese = TerminalInJapanese();
    for (int i = 0; i < variables.size(); ++i) {
        if (saved[i].isNull())
            qunsetenv(variables[i].first);
        else
            qputenv(variables[i].first, saved[i]);
    }
    QCOMPARE(inJapanese, japanese);
    // The help names the settings file in the language chosen.
    const QString help = HelpText(QStringLiteral("/u/.config/glimmet/GLIMMET.INI"), inJapanese);
    QVERIFY(help.endsWith((japanese ? QStringLiteral("設定ファイル: ") : QStringLiteral("Settings file: ")) +
                          QStringLiteral("/u/.config/glimmet/GLIMMET.INI\n")));
}

void tst_StartOptions::infoOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The enum travels as int, so rows and result are both cast; Qt Test insists that a value has
    // exactly the type of its column.
    QTest::addColumn<int>("request");

    QTest::newRow("none") << QStringList{"MIN", "AUTOOFF"} << int(InfoRequest::None);
    QTest::newRow("--help among the options") << QStringList{"MIN", "--help"} << int(InfoRequest::Help);
    QTest::newRow("-h") << QStringList{"-h"} << int(InfoRequest::Help);
    // Both words are present here, so letting --help win over an earlier --version would fail this
    // row.
    QTest::newRow("--version") << QStringList{"--version", "--help"} << int(InfoRequest::Version);
    QTest::newRow("only the whole word")
        << QStringList{"--helpme", "help", "-version"} << int(InfoRequest::None);
}

void tst_StartOptions::infoOptions()
{
    QFETCH(QStringList, arguments);
    QTEST(int(InfoRequested(arguments)), "request");
}

void tst_StartOptions::userConfigHome()
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/srv/conf/");
    // The trailing separator is expected to be dropped, so a caller can append "/glimmet" without
    // doubling it.
    QCOMPARE(UserConfigHome(), QStringLiteral("/srv/conf"));
    // A relative one does not count, as the base directory rules say.
    qputenv("XDG_CONFIG_HOME", "conf");
    QCOMPARE(UserConfigHome(), QDir::homePath() + QStringLiteral("/.config"));
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(UserConfigHome(), QDir::homePath() + QStringLiteral("/.config"));
    // If the variable was unset before, it stays unset from the step above; setting it to a null
    // value would instead leave it defined but empty.
    if (!saved.isNull())
        qputenv("XDG_CONFIG_HOME", saved);
}

void tst_StartOptions::title()
{
    // The version is part of the expected text, so a new version number has to be entered here as
    // well.
    QCOMPARE(TitleText(), QStringLiteral("Glimmet Ver 0.28"));
}

// The generated main creates a QCoreApplication, so these tests run without a display; code that
// needs widgets or a QGuiApplication cannot be tested here.
QTEST_GUILESS_MAIN(tst_StartOptions)
#include "tst_startoptions.moc"
