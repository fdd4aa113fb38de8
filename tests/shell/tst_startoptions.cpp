// glimmet-test: core
// The command line, the settings path and the title text read at start-up.

#include "shell/core/startup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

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
    QTest::newRow("two spaces between MIN and AUTOOFF") << "MIN  AUTOOFF" << false << true << true;
    QTest::newRow("mixed case, any order") << "AutoOff DelayOff Min" << true << true << true;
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
    QCOMPARE(PathAddSep(QStringLiteral("/a")), QStringLiteral("/a/"));
    QCOMPARE(PathAddSep(QStringLiteral("/a/")), QStringLiteral("/a/"));
}

void tst_StartOptions::settingsPlace_data()
{
    QTest::addColumn<bool>("fileBeside");
    QTest::addColumn<bool>("folderWritable");
    QTest::addColumn<bool>("beside");

    QTest::newRow("portable folder, first start") << false << true << true;
    QTest::newRow("portable folder, file there") << true << true << true;
    QTest::newRow("installed, folder not the user's") << false << false << false;
    QTest::newRow("installed, but a file beside wins") << true << false << true;
}

void tst_StartOptions::settingsPlace()
{
    QFETCH(bool, fileBeside);
    QFETCH(bool, folderWritable);
    QFETCH(bool, beside);

    QTemporaryDir exe, config;
    if (fileBeside) {
        QFile file(exe.filePath(QStringLiteral("GLIMMET.INI")));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QStringList asked;
    const QString path = ChooseIniPath(exe.path(), config.path(), [&](const QString &folder) {
        asked << folder;
        return folderWritable;
    });
    QCOMPARE(path, beside ? exe.filePath(QStringLiteral("GLIMMET.INI"))
                          : config.filePath(QStringLiteral("glimmet/GLIMMET.INI")));
    // Only the executable's folder is ever asked about, and only when no file is there.
    QCOMPARE(asked, fileBeside ? QStringList() : QStringList{exe.path()});
}

void tst_StartOptions::userConfigHome()
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/srv/conf/");
    QCOMPARE(UserConfigHome(), QStringLiteral("/srv/conf"));
    // A relative one does not count, as the base directory rules say.
    qputenv("XDG_CONFIG_HOME", "conf");
    QCOMPARE(UserConfigHome(), QDir::homePath() + QStringLiteral("/.config"));
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(UserConfigHome(), QDir::homePath() + QStringLiteral("/.config"));
    if (!saved.isNull())
        qputenv("XDG_CONFIG_HOME", saved);
}

void tst_StartOptions::title()
{
    QCOMPARE(TitleText(), QStringLiteral("Glimmet Ver 0.28"));
}

QTEST_GUILESS_MAIN(tst_StartOptions)
#include "tst_startoptions.moc"
