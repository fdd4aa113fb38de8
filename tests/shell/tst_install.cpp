// glimmet-test: display
// The installed program: "cmake --install" into a folder, then started from
// there as a user starts it; and where the desktop file goes for each prefix. Where its folder is the user's,
// the settings live beside the executable (a portable folder); where it is not (a system-wide installation),
// in the user's configuration folder, unless a settings file beside the executable says otherwise.

#include "filekit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int kWait = 30000;

bool isRoot()
{
    return ::geteuid() == 0;
}

}  // namespace

class tst_Install : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void installsEverythingItNeeds();
    void desktopFileWhereMenusReadIt_data();
    void desktopFileWhereMenusReadIt();
    void settingsPlace_data();
    void settingsPlace();
    void rootsFileLeavesOthersTheirOwn();

private:
    /// Starts the installed program as a user whose home and configuration
    /// folder are home; as root, as the unprivileged user nobody, for whom the
    /// installation's folders are not writable, as they are not for any user of
    /// a system-wide installation.
    bool start(QProcess &process, const QString &home, bool ownFolder,
               const QStringList &arguments = {QStringLiteral("AUTOOFF")});
    /// Waits for the main window, then ends the program as a session end does.
    bool runAndStop(QProcess &process);

    QTemporaryDir m_prefix;
};

void tst_Install::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("GLIMMET_DESKTOP_FILE"));  // the rule for a folder of the user's
    env.remove(QStringLiteral("DESTDIR"));
    cmake.setProcessEnvironment(env);
    cmake.start(QStringLiteral(GLIMMET_CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(GLIMMET_BINARY_DIR), QStringLiteral("--prefix"),
                 m_prefix.path()});
    QVERIFY(cmake.waitForFinished(120000));
    QVERIFY2(cmake.exitCode() == 0, cmake.readAll().constData());
    // Everyone may read and run it, as from /usr/local.
    QVERIFY(QFile::setPermissions(m_prefix.path(), QFile::permissions(m_prefix.path()) | QFile::ReadOther |
                                                       QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
}

void tst_Install::installsEverythingItNeeds()
{
    const QDir prefix(m_prefix.path());
    for (const char *file :
         {"bin/glimmet", "bin/glimmet-ini", "lib/glimmet/libglimmet-pages.so",
          "share/icons/hicolor/32x32/apps/glimmet.png", "share/icons/hicolor/scalable/apps/glimmet.svg",
          "share/man/man1/glimmet.1", "share/man/man1/glimmet-ini.1",
          "share/metainfo/org.example.glimmet.metainfo.xml"})
        QVERIFY2(prefix.exists(QLatin1String(file)), file);
    // A folder of the user's is portable: a desktop file there would point at
    // the old place once the folder has moved.
    QVERIFY(!prefix.exists(QStringLiteral("share/applications")));
    // The companion runs from there too, with no build folder to lean on.
    QProcess ini;
    ini.start(prefix.filePath(QStringLiteral("bin/glimmet-ini")), {QStringLiteral("--help")});
    QVERIFY(ini.waitForFinished(kWait));
    QCOMPARE(ini.exitCode(), 0);
    QVERIFY(ini.readAllStandardOutput().startsWith("usage: glimmet-ini"));
}

bool tst_Install::start(QProcess &process, const QString &home, bool ownFolder, const QStringList &arguments)
{
    const QString exe = QDir(m_prefix.path()).filePath(QStringLiteral("bin/glimmet"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/conf"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString bin = QDir(m_prefix.path()).filePath(QStringLiteral("bin"));
    if (ownFolder) {
        QFile::setPermissions(bin, QFile::permissions(bin) | QFile::WriteOwner);
        process.start(exe, arguments);
    } else if (isRoot()) {
        // nobody may not write the installation's folders, and owns only home.
        if (QProcess::execute(QStringLiteral("chown"),
                              {QStringLiteral("-R"), QStringLiteral("nobody"), home}) != 0)
            return false;
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"), exe} +
                          arguments);
    } else {
        QFile::setPermissions(bin, QFile::permissions(bin) & ~(QFile::WriteOwner | QFile::WriteUser));
        process.start(exe, arguments);
    }
    return process.waitForStarted(kWait);
}

bool tst_Install::runAndStop(QProcess &process)
{
    // The main window's placement is saved when it closes; the title says it is up.
    QElapsedTimer timer;
    timer.start();
    bool shown = false;
    while (!shown && timer.elapsed() < kWait && process.state() == QProcess::Running) {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Glimmet Ver")});
        xdotool.waitForFinished(5000);
        shown = !xdotool.readAllStandardOutput().trimmed().isEmpty();
        if (!shown)
            QTest::qWait(100);
    }
    if (!shown)
        return false;
    // Under runuser the program is runuser's child; the signal goes to the program itself.
    qint64 pid = process.processId();
    if (process.program() == u"runuser") {
        QProcess pgrep;
        pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(pid)});
        pgrep.waitForFinished(5000);
        pid = pgrep.readAllStandardOutput().trimmed().split('\n').first().toLongLong();
        if (pid <= 0)
            return false;
    }
    ::kill(pid_t(pid), SIGTERM);
    return process.waitForFinished(kWait) && process.exitCode() == 0;
}

void tst_Install::desktopFileWhereMenusReadIt_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("dataHome");      // XDG_DATA_HOME; empty: not set
    QTest::addColumn<QString>("applications");  // where the desktop file goes; empty: nowhere
    QTest::addColumn<QString>("icon");          // its Icon=

    // The user's home, for the rows of the user's own installations.
    const QString home = QStringLiteral("/home/someone");
    const QString svg = QStringLiteral("/share/icons/hicolor/scalable/apps/glimmet.svg");
    QTest::newRow("/usr/local") << "/usr/local"
                                << ""
                                << "/usr/local/share/applications"
                                << "glimmet";
    QTest::newRow("/usr") << "/usr"
                          << ""
                          << "/usr/share/applications"
                          << "glimmet";
    // The icon theme does not look in /opt: the desktop file names the icon's file.
    QTest::newRow("/opt/glimmet") << "/opt/glimmet"
                                  << ""
                                  << "/opt/glimmet/share/applications"
                                  << "/opt/glimmet" + svg;
    QTest::newRow("~/.local") << home + "/.local"
                              << "" << home + "/.local/share/applications"
                              << "glimmet";
    QTest::newRow("~/.local/, with a slash at its end") << home + "/.local/"
                                                        << "" << home + "/.local/share/applications"
                                                        << "glimmet";
    QTest::newRow("a folder under ~/.local: the user's applications folder all the same")
        << home + "/.local/opt/glimmet"
        << "" << home + "/.local/share/applications" << home + "/.local/opt/glimmet" + svg;
    QTest::newRow("~/.local with XDG_DATA_HOME elsewhere: the applications folder there")
        << home + "/.local" << home + "/data" << home + "/data/applications" << home + "/.local" + svg;
    QTest::newRow("a folder of the user's") << home + "/glimmet"
                                            << ""
                                            << ""
                                            << "";
    QTest::newRow("a folder named like ~/.local") << home + "/.localx"
                                                  << ""
                                                  << ""
                                                  << "";
    QTest::newRow("a folder named like /usr") << "/usrlocal"
                                              << ""
                                              << ""
                                              << "";
}

void tst_Install::desktopFileWhereMenusReadIt()
{
    QFETCH(QString, prefix);
    QFETCH(QString, dataHome);
    QFETCH(QString, applications);
    QFETCH(QString, icon);

    // Staged through DESTDIR, as a package build does: nothing outside the folder.
    QTemporaryDir stage;
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), stage.path());
    env.insert(QStringLiteral("HOME"), QStringLiteral("/home/someone"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    if (!dataHome.isEmpty())
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.remove(QStringLiteral("GLIMMET_DESKTOP_FILE"));
    cmake.setProcessEnvironment(env);
    cmake.start(QStringLiteral(GLIMMET_CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(GLIMMET_BINARY_DIR), QStringLiteral("--prefix"),
                 prefix});
    QVERIFY(cmake.waitForFinished(120000));
    QVERIFY2(cmake.exitCode() == 0, cmake.readAll().constData());

    // One desktop file at most, in the one place.
    QStringList written;
    QDirIterator it(stage.path(), {QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        written << it.next().mid(stage.path().size());
    if (applications.isEmpty()) {
        QVERIFY2(written.isEmpty(), qPrintable(written.join(u' ')));
        return;
    }
    QCOMPARE(written, QStringList{applications + QStringLiteral("/glimmet.desktop")});

    const QString file = stage.path() + written.first();
    const QByteArray desktop = readFile(file);
    const QString installed = QDir::cleanPath(prefix);
    QVERIFY(desktop.startsWith("[Desktop Entry]\n"));
    QVERIFY2(desktop.contains("\nExec=" + installed.toUtf8() + "/bin/glimmet\n"), desktop.constData());
    QVERIFY2(desktop.contains("\nIcon=" + icon.toUtf8() + "\n"), desktop.constData());
    // The icon it names is there: in the theme's folder, or the file itself.
    const QString iconFile =
        icon.startsWith(u'/') ? icon
                              : installed + QStringLiteral("/share/icons/hicolor/scalable/apps/glimmet.svg");
    QVERIFY2(QFileInfo::exists(stage.path() + iconFile), qPrintable(iconFile));
    // One main category, so that menus list it once.
    QVERIFY(desktop.contains("\nCategories=Network;\n"));
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
        return;
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {file});
    QVERIFY(validate.waitForFinished(kWait));
    // Clean: no error, no warning and no hint.
    const QByteArray said = validate.readAll();
    QVERIFY2(validate.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
}

void tst_Install::settingsPlace_data()
{
    QTest::addColumn<bool>("ownFolder");
    QTest::addColumn<int>("fileBeside");  // its permissions; 0: no file
    QTest::addColumn<bool>("expectBeside");

    const int forAll = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther);
    const int readOnly = int(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QTest::newRow("portable folder: beside the executable") << true << 0 << true;
    QTest::newRow("system-wide: the user's configuration folder") << false << 0 << false;
    QTest::newRow("system-wide, a settings file beside for all to write: that one")
        << false << forAll << true;
    // As root's first start of an installed copy leaves it: the user starts
    // from a copy of it, in a file of their own.
    QTest::newRow("system-wide, a settings file beside the user may not write: a copy")
        << false << readOnly << false;
}

void tst_Install::settingsPlace()
{
    QFETCH(bool, ownFolder);
    QFETCH(int, fileBeside);
    QFETCH(bool, expectBeside);

    const QString beside = QDir(m_prefix.path()).filePath(QStringLiteral("bin/GLIMMET.INI"));
    QFile::remove(beside);
    const QByteArray given = "[MainWindow]\r\nDELAY=0\r\n[News]\r\nURL=http://127.0.0.1:9/\r\n";
    if (fileBeside) {
        QFile file(beside);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(given);
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::Permissions(fileBeside)));
    }
    QTemporaryDir home;
    QVERIFY(QFile::setPermissions(home.path(), QFile::permissions(home.path()) | QFile::ExeOther));
    const QString inConfig = home.filePath(QStringLiteral("conf/glimmet/GLIMMET.INI"));
    const QString expected = expectBeside ? beside : inConfig;

    // --help names the file it would use, and starts nothing.
    QProcess help;
    QVERIFY(start(help, home.path(), ownFolder, {QStringLiteral("--help")}));
    QVERIFY(help.waitForFinished(kWait));
    QCOMPARE(help.exitCode(), 0);
    QVERIFY(help.readAllStandardOutput().contains("\nSettings file: " + QFile::encodeName(expected) + "\n"));

    // Closing writes the placement without a failure box (which would keep
    // the program from ending).
    QProcess glimmet;
    QVERIFY(start(glimmet, home.path(), ownFolder));
    QVERIFY(runAndStop(glimmet));

    QVERIFY(readFile(expected).contains("SHOWCMD=1"));
    if (expectBeside) {
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("conf/glimmet"))));
    } else if (fileBeside) {
        // The copy has the entries of the file beside, which stays as it was.
        QVERIFY(readFile(inConfig).startsWith("[MainWindow]\r\nDELAY=0\r\n"));
        QVERIFY(readFile(inConfig).contains("[News]\r\nURL=http://127.0.0.1:9/\r\n"));
        QCOMPARE(readFile(beside), given);
    } else {
        QVERIFY(!QFileInfo::exists(beside));
    }
    QFile::setPermissions(beside, QFile::ReadOwner | QFile::WriteOwner);
    QFile::remove(beside);
}

void tst_Install::rootsFileLeavesOthersTheirOwn()
{
    if (!isRoot())
        QSKIP("needs root, to start the program as root and as another user");
    const QString beside = QDir(m_prefix.path()).filePath(QStringLiteral("bin/GLIMMET.INI"));
    QFile::remove(beside);
    const QString bin = QDir(m_prefix.path()).filePath(QStringLiteral("bin"));
    // A system-wide installation: only root writes its folders.
    QVERIFY(QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther));

    // Root starts it first: root may write beside the executable, and does.
    QTemporaryDir rootHome;
    QProcess asRoot;
    QVERIFY(start(asRoot, rootHome.path(), true));
    QVERIFY(runAndStop(asRoot));
    QVERIFY(readFile(beside).contains("SHOWCMD=1"));
    const QByteArray rootsFile = readFile(beside);

    // Another user then gets a copy of their own, and closes without a failure.
    QTemporaryDir home;
    QVERIFY(QFile::setPermissions(home.path(), QFile::permissions(home.path()) | QFile::ExeOther));
    QProcess asOther;
    QVERIFY(start(asOther, home.path(), false));
    QVERIFY(runAndStop(asOther));
    QCOMPARE(readFile(beside), rootsFile);
    QVERIFY(readFile(home.filePath(QStringLiteral("conf/glimmet/GLIMMET.INI"))).contains("SHOWCMD=1"));
    QFile::remove(beside);
}

QTEST_GUILESS_MAIN(tst_Install)
#include "tst_install.moc"
