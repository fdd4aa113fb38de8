// glimmet-test: wm
// The real program, started as a user starts it: the settings file beside the
// executable, the title, the options, and the placement saved on closing.

#include "filekit.h"
#include "shell/instance.h"

#include "programkit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Gives the text xprop prints for one property of one window. If xprop does not start or takes
// over five seconds, the text may be empty or cut short, so callers search it for a word, mostly
// while polling.
QString windowProperty(const QString &id, const QString &property)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), id, property});
    xprop.waitForFinished(5000);
    return QString::fromLocal8Bit(xprop.readAllStandardOutput());
}

// The window the window manager has made active, as xdotool numbers windows.
QString activeWindow()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    xprop.waitForFinished(5000);
    const QString out = QString::fromLocal8Bit(xprop.readAllStandardOutput()).trimmed();
    bool ok = false;
    // xprop prints the window's number last, in hexadecimal, and base 16 accepts the 0x before it:
    // 0x1e00003 becomes "31457283". When the property is not there the last word is no number, and
    // the result is an empty string, which equals no window's id.
    const qulonglong id = out.section(QLatin1Char(' '), -1).toULongLong(&ok, 16);
    return ok ? QString::number(id) : QString();
}

}  // namespace

// The tests run copies of the program in temporary folders, find its windows by process and title,
// and look at them from outside through X properties. What the program saves is read from the
// settings file, mostly after ProgramKit::Stop() has ended it, since the placement is written on
// closing.
class tst_Program : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startsTitledAndSavesPlacementOnClose();
    void settingsBesideRealExecutable();
    void minimizedWithMin();
    void withoutDisplaySaysSoInOneLine_data();
    void withoutDisplaySaysSoInOneLine();
    void helpAndVersionPrintAndExit_data();
    void helpAndVersionPrintAndExit();
    void quietWithoutRuntimeFolder();
    void titleBarsOfferWhatTheWindowsDo();
    void secondStartBringsFirstToFront_data();
    void secondStartBringsFirstToFront();
    void killedProgramDoesNotBlockTheNext();
    void guardCannotBePlanted_data();
    void guardCannotBePlanted();
};

void tst_Program::initTestCase()
{
    // A failure here makes Qt Test skip the other functions, so a program that was not built is
    // reported once.
    QVERIFY(QFile::exists(ProgramKit::Binary()));
}

void tst_Program::startsTitledAndSavesPlacementOnClose()
{
    // Declared before the process, so destroyed after it: should a check fail and return early,
    // QProcess ends the program before its folder is removed.
    QTemporaryDir dir;
    const QString exe = ProgramKit::InstallCopy(dir.path());
    QVERIFY(!exe.isEmpty());
    const QString ini = dir.filePath(QStringLiteral("GLIMMET.INI"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A comment, a key of the user's own and a section after [MainWindow] show whether saving
    // keeps what it does not own. VIEW=1 asks for a web window at start-up, which AUTOOFF below
    // must prevent.
    file.write("; my notes\r\n[MainWindow]\r\nDELAY=2.5\r\n[News]\r\nURL=http://127.0.0.1:9/\r\nVIEW=1\r\n");
    file.close();

    QProcess glimmet;
    glimmet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    glimmet.start(exe, {QStringLiteral("AUTOOFF")});
    QVERIFY(glimmet.waitForStarted());
    const QString id =
        ProgramKit::FindWindow(glimmet.processId(), QStringLiteral("^Glimmet Ver 0.28$"), 20000);
    QVERIFY2(!id.isEmpty(), "the main window did not appear");
    // The placement is written as the program closes, so the file is read only after this.
    QVERIFY(ProgramKit::Stop(glimmet));
    QCOMPARE(glimmet.exitCode(), 0);

    const QByteArray after = readFile(ini);
    QVERIFY(after.startsWith("; my notes\r\n[MainWindow]\r\nDELAY=2.5\r\nFLAGS="));
    const QList<QByteArray> keys = {"FLAGS", "MAXPX", "MAXPY", "MINPX", "MINPY",
                                    "NPB",   "NPL",   "NPR",   "NPT",   "SHOWCMD"};
    // indexOf() gives -1 for a key that is not there. Starting at -1 and asking for more each time
    // makes a missing key fail just as one out of order does, even the first: -1 > -1 is false.
    qsizetype last = -1;
    for (const QByteArray &key : keys) {
        // The line end before and the = after make this match a whole key at the start of a line,
        // not a part of a longer one.
        const qsizetype at = after.indexOf("\r\n" + key + "=");
        QVERIFY2(at > last, key.constData());
        last = at;
    }
    QVERIFY(after.contains("SHOWCMD=1\r\n"));
    // The entry's section still ends the file unchanged, so the new keys went into [MainWindow]
    // and were not appended at the end.
    QVERIFY(after.endsWith("[News]\r\nURL=http://127.0.0.1:9/\r\nVIEW=1\r\n"));
    // AUTOOFF opened no web window, so none saved a placement.
    QVERIFY(!after.mid(after.indexOf("[News]")).contains("NPL"));
}

void tst_Program::settingsBesideRealExecutable()
{
    QTemporaryDir real;
    QTemporaryDir elsewhere;
    const QString exe = ProgramKit::InstallCopy(real.path());
    QVERIFY(!exe.isEmpty());
    // The link lies in a folder of its own, so the folder of the command and that of the real
    // executable differ and the settings file can be in only one of them.
    const QString link = elsewhere.filePath(QStringLiteral("glimmet"));
    QVERIFY(QFile::link(exe, link));

    QProcess glimmet;
    glimmet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    glimmet.start(link, {});
    QVERIFY(glimmet.waitForStarted());
    QVERIFY(
        !ProgramKit::FindWindow(glimmet.processId(), QStringLiteral("^Glimmet Ver 0.28$"), 20000).isEmpty());
    QVERIFY(ProgramKit::Stop(glimmet));
    // Checked after the program has closed, when it has saved its placement and the file must
    // exist.
    QVERIFY(QFile::exists(real.filePath(QStringLiteral("GLIMMET.INI"))));
    QVERIFY(!QFile::exists(elsewhere.filePath(QStringLiteral("GLIMMET.INI"))));
}

void tst_Program::minimizedWithMin()
{
    // Without a window manager nothing acts on the request to minimize or sets WM_STATE, so the
    // wait below could only time out.
    if (qEnvironmentVariableIsEmpty("GLIMMET_TEST_WM"))
        QSKIP("minimizing needs a window manager");
    QTemporaryDir dir;
    const QString exe = ProgramKit::InstallCopy(dir.path());
    QVERIFY(!exe.isEmpty());

    QProcess glimmet;
    glimmet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Written in small letters here and in capitals in other tests: the options are taken either
    // way.
    glimmet.start(exe, {QStringLiteral("min"), QStringLiteral("delayoff")});
    QVERIFY(glimmet.waitForStarted());
    const QString id =
        ProgramKit::FindWindow(glimmet.processId(), QStringLiteral("^Glimmet Ver 0.28$"), 20000);
    QVERIFY(!id.isEmpty());
    // The window manager sets WM_STATE some time after the window exists, so the property is
    // polled and not read once.
    QTRY_VERIFY_WITH_TIMEOUT(windowProperty(id, QStringLiteral("WM_STATE")).contains(QLatin1String("Iconic")),
                             10000);
    QVERIFY(ProgramKit::Stop(glimmet));
    // Closed while minimized, the placement says so.
    QVERIFY(readFile(dir.filePath(QStringLiteral("GLIMMET.INI"))).contains("SHOWCMD=2\r\n"));
}

void tst_Program::withoutDisplaySaysSoInOneLine_data()
{
    QTest::addColumn<QString>("display");   // "": not set
    QTest::addColumn<QString>("wayland");   // WAYLAND_DISPLAY, "": not set
    QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM, "": not set
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("line");

    // The expected lines are written out in full, because the test compares the whole of standard
    // error with them.
    const QString english = QStringLiteral(
        "Glimmet needs a graphical session (X11, or Wayland with XWayland); no display is available.");
    const QString japanese =
        QStringLiteral("Glimmetにはグラフィカルセッション（X11、またはXWaylandのあるWayland）が"
                       "必要ですが、使えるディスプレイがありません。");
    QTest::newRow("neither DISPLAY nor WAYLAND_DISPLAY") << ""
                                                         << ""
                                                         << ""
                                                         << "C.UTF-8" << english;
    QTest::newRow("X11 asked for, no display") << ""
                                               << ""
                                               << "xcb"
                                               << "C.UTF-8" << english;
    // A display number that no X server is expected to serve: the variable is set, but connecting
    // fails. The program must say the same as when it is not set.
    QTest::newRow("a display that is gone") << ":65000"
                                            << ""
                                            << ""
                                            << "C.UTF-8" << english;
    QTest::newRow("only WAYLAND_DISPLAY, no such compositor") << ""
                                                              << "wayland-65000"
                                                              << ""
                                                              << "C.UTF-8" << english;
    QTest::newRow("Japanese locale") << ""
                                     << ""
                                     << ""
                                     << "ja_JP.UTF-8" << japanese;
    QTest::newRow("Japanese locale, a display that is gone") << ":65000"
                                                             << ""
                                                             << ""
                                                             << "ja_JP.UTF-8" << japanese;
}

void tst_Program::withoutDisplaySaysSoInOneLine()
{
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QString, platform);
    QFETCH(QString, lang);
    QFETCH(QString, line);

    QTemporaryDir dir;
    const QString exe = ProgramKit::InstallCopy(dir.path());
    QVERIFY(!exe.isEmpty());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Whatever the test itself runs under must not decide the outcome. LC_ALL and LC_MESSAGES take
    // precedence over LANG, and LANGUAGE over the message language, so LANG counts only once they
    // are gone.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "LC_ALL",
                             "LC_MESSAGES", "LANGUAGE"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("LANG"), lang);
    // A variable set to an empty text is not the same as one that is not set, so an empty column
    // leaves the variable out.
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    if (!wayland.isEmpty())
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), wayland);
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);

    // The channels stay separate and are not forwarded, so that standard output and standard error
    // can each be compared below.
    QProcess glimmet;
    glimmet.setProcessEnvironment(environment);
    glimmet.start(exe, {});
    QVERIFY(glimmet.waitForFinished(30000));
    // An exit of its own, not Qt's abort.
    QCOMPARE(glimmet.exitStatus(), QProcess::NormalExit);
    // An ordinary failure code, which lets a script tell this from a normal end.
    QCOMPARE(glimmet.exitCode(), 1);
    QCOMPARE(glimmet.readAllStandardOutput(), QByteArray());
    // That line and nothing else: not what Qt tried first, not the runtime folder.
    QCOMPARE(QString::fromUtf8(glimmet.readAllStandardError()), line + QLatin1Char('\n'));
    // The program gave up before it came to write any settings.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("GLIMMET.INI"))));
}

void tst_Program::helpAndVersionPrintAndExit_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("display");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("expected");  // a line of the output; %1: the settings file

    QTest::newRow("--help") << "--help" << true << "C.UTF-8"
                            << "Settings file: %1";
    QTest::newRow("--help, no display") << "--help" << false << "C.UTF-8"
                                        << "Settings file: %1";
    // The option stands between MIN and AUTOOFF in every row; this one looks for the line that
    // names such words.
    QTest::newRow("-h with other words") << "-h" << true << "C.UTF-8"
                                         << "Usage: glimmet [DELAYOFF] [MIN] [AUTOOFF]";
    QTest::newRow("--help, Japanese") << "--help" << true << "ja_JP.UTF-8"
                                      << "設定ファイル: %1";
    QTest::newRow("--version") << "--version" << true << "C.UTF-8"
                               << "Glimmet 0.28";
    QTest::newRow("--version, no display") << "--version" << false << "ja_JP.UTF-8"
                                           << "Glimmet 0.28";
}

void tst_Program::helpAndVersionPrintAndExit()
{
    QFETCH(QString, option);
    QFETCH(bool, display);
    QFETCH(QString, lang);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    const QString exe = ProgramKit::InstallCopy(dir.path());
    QVERIFY(!exe.isEmpty());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With XDG_RUNTIME_DIR gone as well, the check for an empty standard error also covers a
    // warning about that folder.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE", "XDG_RUNTIME_DIR"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("LANG"), lang);
    // Both have to go, as either one could still offer the program a display.
    if (!display) {
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    QProcess glimmet;
    glimmet.setProcessEnvironment(environment);
    // The option is neither the first nor the last word, so it must be found wherever it stands,
    // and it must win over the words around it.
    glimmet.start(exe, {QStringLiteral("MIN"), option, QStringLiteral("AUTOOFF")});
    QVERIFY(glimmet.waitForFinished(30000));
    QCOMPARE(glimmet.exitStatus(), QProcess::NormalExit);
    QCOMPARE(glimmet.exitCode(), 0);
    QCOMPARE(glimmet.readAllStandardError(), QByteArray());
    // Split into lines so that the expected text has to be a complete line and not just a part of
    // one.
    const QStringList lines = QString::fromUtf8(glimmet.readAllStandardOutput()).split(QLatin1Char('\n'));
    const QString ini = dir.filePath(QStringLiteral("GLIMMET.INI"));
    // The settings file's path takes the place of %1. In a row without %1, arg() returns the text
    // as it is and Qt only prints a warning from the test.
    QVERIFY2(lines.contains(expected.arg(ini)), qPrintable(lines.join(QLatin1Char('\n'))));
    // It started nothing: no window came to save a placement.
    QVERIFY(!QFile::exists(ini));
}

void tst_Program::quietWithoutRuntimeFolder()
{
    QTemporaryDir dir;
    const QString exe = ProgramKit::InstallCopy(dir.path());
    QVERIFY(!exe.isEmpty());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt warns on standard error when it has to make up a runtime folder because this variable is
    // not set; a user should not see that.
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcess glimmet;
    glimmet.setProcessEnvironment(environment);
    glimmet.start(exe, {QStringLiteral("AUTOOFF")});
    QVERIFY(glimmet.waitForStarted());
    QVERIFY(
        !ProgramKit::FindWindow(glimmet.processId(), QStringLiteral("^Glimmet Ver 0.28$"), 20000).isEmpty());
    QVERIFY(ProgramKit::Stop(glimmet));
    // Standard error is not forwarded in this test, so it can be read here, complete once the
    // program has ended.
    const QByteArray said = glimmet.readAllStandardError();
    // Only the mention of the variable counts; other lines may come from the libraries or the
    // display and do not fail the test.
    QVERIFY2(!said.contains("XDG_RUNTIME_DIR"), said.constData());
}

void tst_Program::titleBarsOfferWhatTheWindowsDo()
{
    QTemporaryDir dir;
    // VIEW=1 without AUTOOFF opens the web window at start-up, and about:blank needs no network.
    const QString exe = ProgramKit::InstallCopy(
        dir.path(), "[News]\r\nURL=about:blank\r\nVIEW=1\r\nWIDTH=200\r\nHEIGHT=100\r\n");
    QVERIFY(!exe.isEmpty());
    QProcess glimmet;
    glimmet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    glimmet.start(exe, {QStringLiteral("DELAYOFF")});
    QVERIFY(glimmet.waitForStarted());
    const QString main =
        ProgramKit::FindWindow(glimmet.processId(), QStringLiteral("^Glimmet Ver 0.28$"), 20000);
    const QString web = ProgramKit::FindWindow(glimmet.processId(), QStringLiteral("^News "), 30000);
    QVERIFY(!main.isEmpty() && !web.isEmpty());

    // _MOTIF_WM_HINTS: flags, functions, decorations, ...
    auto motif = [](const QString &id) {
        QList<uint> fields;
        const QString line = windowProperty(id, QStringLiteral("_MOTIF_WM_HINTS"));
        // The numbers follow the = and are split at the commas; base 0 reads both 0x3 and 3. So "=
        // 0x3, 0x0, 0x8" becomes 3, 0, 8. Without the property there is no =, and the single empty
        // field becomes one 0, which is short of the three fields the callers ask for.
        for (const QString &field : line.section(QLatin1Char('='), 1).split(QLatin1Char(',')))
            fields << field.trimmed().toUInt(nullptr, 0);
        return fields;
    };
    // The first field says which of the others count: functions and decorations mean something
    // only when their bit is set here, so both bits are checked before the fields themselves.
    constexpr uint kHasFunctions = 1, kHasDecorations = 2;
    // The bit for moving, 4, is not named, so the masks below ignore it and a window that may be
    // moved still passes.
    constexpr uint kFuncResize = 2, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32;
    constexpr uint kDecorTitle = 8, kDecorMenu = 16, kDecorMinimize = 32, kDecorMaximize = 64;
    QList<uint> hints;
    // The assignment inside the condition keeps the last answer, so hints holds the fields that
    // ended the wait.
    QTRY_VERIFY_WITH_TIMEOUT((hints = motif(web)).size() >= 3, 10000);
    // The web window: its caption and nothing else, no system menu, no buttons.
    QCOMPARE(hints[0] & (kHasFunctions | kHasDecorations), kHasFunctions | kHasDecorations);
    QCOMPARE(hints[1] & (kFuncResize | kFuncMinimize | kFuncMaximize | kFuncClose), 0U);
    QCOMPARE(hints[2] & (kDecorTitle | kDecorMenu | kDecorMinimize | kDecorMaximize), kDecorTitle);
    // The main window: system menu, minimize and close; no maximize, no resizing.
    hints = motif(main);
    // Fields 0 to 2 are read next, and indexing a shorter list would be out of range.
    QVERIFY(hints.size() >= 3);
    QCOMPARE(hints[0] & (kHasFunctions | kHasDecorations), kHasFunctions | kHasDecorations);
    // Of the four functions exactly 8 and 32 may be set, 40 in all; resizing or maximizing would
    // add 2 or 16.
    QCOMPARE(hints[1] & (kFuncResize | kFuncMinimize | kFuncMaximize | kFuncClose),
             kFuncMinimize | kFuncClose);
    QCOMPARE(hints[2] & (kDecorTitle | kDecorMenu | kDecorMinimize | kDecorMaximize),
             kDecorTitle | kDecorMenu | kDecorMinimize);

    // The window manager, not the program, sets the allowed actions, so there is nothing to read
    // without one.
    if (!qEnvironmentVariableIsEmpty("GLIMMET_TEST_WM")) {
        // What the window manager lets a user do with them: neither is maximized.
        for (const QString &id : {main, web}) {
            QString actions;
            // Waiting for MOVE shows that the list has been written. Without it an answer that
            // came too early, with no actions in it, would pass the two checks below.
            QTRY_VERIFY_WITH_TIMEOUT((actions = windowProperty(id, QStringLiteral("_NET_WM_ALLOWED_ACTIONS")))
                                         .contains(QLatin1String("MOVE")),
                                     10000);
            QVERIFY2(!actions.contains(QLatin1String("MAXIMIZE")), qPrintable(actions));
            QVERIFY2(!actions.contains(QLatin1String("RESIZE")), qPrintable(actions));
        }
    }
    QVERIFY(ProgramKit::Stop(glimmet));
}

void tst_Program::secondStartBringsFirstToFront_data()
{
    QTest::addColumn<bool>("throughLink");

    QTest::newRow("started again the same way") << false;
    QTest::newRow("started again through a symlink") << true;
}

void tst_Program::secondStartBringsFirstToFront()
{
    QFETCH(bool, throughLink);
    // Being minimized and being active are states a window manager gives; on a bare X server only
    // the processes, the output and the file are checked.
    const bool wm = !qEnvironmentVariableIsEmpty("GLIMMET_TEST_WM");

    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString exe = ProgramKit::InstallCopy(dir.path());
    QVERIFY(!exe.isEmpty());
    const QString ini = dir.filePath(QStringLiteral("GLIMMET.INI"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[MainWindow]\r\nDELAY=0\r\n[News]\r\nURL=http://127.0.0.1:9/\r\n");
    file.close();
    // Taken before any program runs, as the state the second start must leave untouched.
    const QByteArray settings = readFile(ini);

    // Minimized under a window manager, so that coming to the front shows.
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(exe, wm ? QStringList{QStringLiteral("MIN"), QStringLiteral("AUTOOFF")}
                        : QStringList{QStringLiteral("AUTOOFF")});
    QVERIFY(first.waitForStarted());
    const QString id = ProgramKit::FindWindow(first.processId(), QStringLiteral("^Glimmet Ver 0.28$"), 20000);
    QVERIFY2(!id.isEmpty(), "the first main window did not appear");
    if (wm)
        QTRY_VERIFY_WITH_TIMEOUT(
            windowProperty(id, QStringLiteral("WM_STATE")).contains(QLatin1String("Iconic")), 10000);

    // Another settings file is another program of its own; its window takes the front.
    QTemporaryDir otherDir;
    // The same program in another folder has another settings file beside it, and it must start
    // even though the first one runs.
    const QString otherExe = ProgramKit::InstallCopy(otherDir.path());
    QVERIFY(!otherExe.isEmpty());
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(otherExe, {QStringLiteral("AUTOOFF")});
    QVERIFY(other.waitForStarted());
    const QString otherId =
        ProgramKit::FindWindow(other.processId(), QStringLiteral("^Glimmet Ver 0.28$"), 20000);
    QVERIFY2(!otherId.isEmpty(), "a program on another settings file did not start");
    // The other window must have become active first, or the later check that the first is active
    // would not show that anything moved it there.
    if (wm)
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), otherId, 10000);

    QString again = exe;
    if (throughLink) {
        // The link is in another folder, but it leads to the same executable and so to the same
        // settings file, which is what makes this a second start.
        again = elsewhere.filePath(QStringLiteral("glimmet"));
        QVERIFY(QFile::link(exe, again));
    }
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment english = QProcessEnvironment::systemEnvironment();
    // The line on standard output is compared in English, so the language is fixed whatever locale
    // the test runs in.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        english.remove(QLatin1String(name));
    english.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    second.setProcessEnvironment(english);
    second.start(again, {QStringLiteral("DELAYOFF")});
    // The second program is not stopped from here: it has to end by itself once it has handed over
    // to the first.
    QVERIFY2(second.waitForFinished(30000), "the second start did not end");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // It says what it did, on the terminal it was started from.
    QCOMPARE(QString::fromLocal8Bit(second.readAllStandardOutput()),
             QStringLiteral("Glimmet already runs on %1: its window was brought to the front.\n").arg(ini));
    // It showed nothing and wrote nothing; the first goes on.
    QCOMPARE(readFile(ini), settings);
    // This and the comparison of the file above come before the first program is stopped, because
    // closing it writes its placement and changes the file.
    QCOMPARE(first.state(), QProcess::Running);
    if (wm) {
        // It was Iconic before, so Normal means the second start restored the window.
        QTRY_VERIFY_WITH_TIMEOUT(
            windowProperty(id, QStringLiteral("WM_STATE")).contains(QLatin1String("Normal")), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), id, 10000);
    }

    QVERIFY(ProgramKit::Stop(other));
    QVERIFY(ProgramKit::Stop(first));
    QCOMPARE(first.exitCode(), 0);
    // The placement saved is the first program's, as it was on closing.
    QVERIFY(readFile(ini).contains("SHOWCMD=1\r\n"));
}

void tst_Program::killedProgramDoesNotBlockTheNext()
{
    QTemporaryDir dir;
    const QString exe = ProgramKit::InstallCopy(dir.path());
    QVERIFY(!exe.isEmpty());

    QProcess killed;
    killed.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    killed.start(exe, {QStringLiteral("AUTOOFF")});
    QVERIFY(killed.waitForStarted());
    QVERIFY(
        !ProgramKit::FindWindow(killed.processId(), QStringLiteral("^Glimmet Ver 0.28$"), 20000).isEmpty());
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the program has no chance to tidy up. Once this returns the
    // process is gone and any lock the system held for it is released.
    QVERIFY(killed.waitForFinished(30000));
    // Folder and name come from the program's own functions, called here in the same environment
    // as the program was given, so they lead to the same socket.
    const QString left =
        QDir(InstanceFolder()).filePath(InstanceName(dir.filePath(QStringLiteral("GLIMMET.INI"))));
    // Without these leftovers the next start would meet a clean folder, and the test would prove
    // nothing about a killed program.
    QVERIFY2(QFile::exists(left), "the killed program left no socket behind");
    QVERIFY2(QFile::exists(left + QLatin1String(".lock")), "the killed program left no lock behind");

    QProcess next;
    next.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    next.start(exe, {QStringLiteral("AUTOOFF")});
    QVERIFY(next.waitForStarted());
    QVERIFY2(!ProgramKit::FindWindow(next.processId(), QStringLiteral("^Glimmet Ver 0.28$"), 20000).isEmpty(),
             "the start after the kill did not show its window");

    // It listens where the killed one did, and holds the settings file as it did.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(left);
    // Strictly shorter, so that at least one zero byte stays behind the path; a longer one would
    // overrun the array in memcpy().
    QVERIFY(path.size() < qsizetype(sizeof address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(probe >= 0);
    // Connecting to a socket file that nobody listens on is refused, so success means a living
    // listener and not merely the file the killed program left.
    const int connected = ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    // Saved at once, as close() may change errno before the message is made.
    const int error = errno;
    ::close(probe);
    QVERIFY2(connected == 0, std::strerror(error));
    QProcess third;
    third.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Ends by itself only if the new program holds the settings file; two programs running side by
    // side would time out here.
    third.start(exe, {});
    QVERIFY2(third.waitForFinished(30000), "a start beside the new program did not end");
    QCOMPARE(third.exitCode(), 0);
    QVERIFY(ProgramKit::Stop(next));
}

// Another user's folder, or one open to others, where the guard would meet
// the later start: not used. The guard keeps to a folder of this user's own,
// or else to a lock beside the settings file; a second start still ends.
void tst_Program::guardCannotBePlanted_data()
{
    QTest::addColumn<QString>("runtime");  // "" unset, else a folder made for the row
    QTest::addColumn<QString>("planted");  // the folder made for the row, below the test's folder
    QTest::addColumn<uint>("owner");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("link");      // planted is a link to a folder of the owner and mode
    QTest::addColumn<QString>("where");  // the folder the lock is expected in

    // The number customarily given to the user nobody. The test runs as root, so it stands for a
    // user other than the one the program runs as.
    const uint nobody = 65534;
    // When XDG_RUNTIME_DIR is not set, Qt falls back to runtime-<user> in the temporary folder,
    // here tmp/runtime-root. Another user owns it, so the lock is expected in the cache folder.
    QTest::newRow("no runtime folder, its usual place taken by another user")
        << ""
        << "tmp/runtime-root" << nobody << 0700u << false << "cache/glimmet/instance";
    QTest::newRow("runtime folder of another user")
        << "run"
        << "run" << nobody << 0700u << false << "cache/glimmet/instance";
    QTest::newRow("runtime folder open to everyone")
        << "run"
        << "run" << 0u << 0777u << false << "cache/glimmet/instance";
    // The one row in which the folder made is also the one used: owned by the same user and closed
    // to others.
    QTest::newRow("own runtime folder") << "run"
                                        << "run" << 0u << 0700u << false << "run";
    // With no runtime folder given and the cache folder refused, the lock is expected beside the
    // settings file in app.
    QTest::newRow("cache folder of another user")
        << ""
        << "cache/glimmet/instance" << nobody << 0700u << false << "app";
    QTest::newRow("cache folder open to everyone")
        << ""
        << "cache/glimmet/instance" << 0u << 0777u << false << "app";
    // The folder behind the link has the right owner and mode, so the link alone must be the
    // reason to refuse it.
    QTest::newRow("cache folder a link") << ""
                                         << "cache/glimmet/instance" << 0u << 0700u << true << "app";
}

void tst_Program::guardCannotBePlanted()
{
    QFETCH(QString, runtime);
    QFETCH(QString, planted);
    QFETCH(uint, owner);
    QFETCH(uint, mode);
    QFETCH(bool, link);
    QFETCH(QString, where);
    QCOMPARE(::geteuid(), uid_t(0));  // making a folder of another user takes root

    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkpath(QStringLiteral("app")) && root.mkpath(QStringLiteral("tmp")) &&
            root.mkpath(QStringLiteral("cache")));
    // The folder that gets the owner and mode. With a link it lies at elsewhere and the link takes
    // the planted path; otherwise it is the planted path itself.
    const QString made = root.filePath(link ? QStringLiteral("elsewhere") : planted);
    QVERIFY(root.mkpath(made));
    if (link) {
        // The link's parent folder, cache/glimmet, has to exist before the link can be made in it.
        QVERIFY(root.mkpath(QFileInfo(root.filePath(planted)).path()));
        QVERIFY(QFile::link(made, root.filePath(planted)));
    }
    const QByteArray madePath = QFile::encodeName(made);
    // Only the last folder of the path changes hands; those above it, such as cache/glimmet, keep
    // the test's own user.
    QCOMPARE(::chown(madePath.constData(), owner, owner), 0);
    // Set explicitly because the umask narrows the mode of a folder as it is made: with 022, a
    // folder meant to be 0777 would come out as 0755 and the row would test something else.
    QCOMPARE(::chmod(madePath.constData(), mode), 0);

    const QString exe =
        ProgramKit::InstallCopy(root.filePath(QStringLiteral("app")),
                                "[MainWindow]\r\nDELAY=0\r\n[News]\r\nURL=http://127.0.0.1:9/\r\n");
    QVERIFY(!exe.isEmpty());
    const QString ini = root.filePath(QStringLiteral("app/GLIMMET.INI"));
    const QByteArray settings = readFile(ini);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The folders in which the guard could end up are all moved below the test's folder, so
    // neither the user's real folders nor another running program can play a part.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty())
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(runtime));
    env.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(exe, {QStringLiteral("AUTOOFF")});
    QVERIFY(first.waitForStarted());
    QVERIFY2(
        !ProgramKit::FindWindow(first.processId(), QStringLiteral("^Glimmet Ver 0.28$"), 20000).isEmpty(),
        "the first main window did not appear");

    QProcess second;
    // The same environment as the first, so that both look for the guard in the same places.
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(exe, {QStringLiteral("DELAYOFF")});
    // Kept in a variable because QVERIFY2 returns from the function when it fails: both programs
    // are stopped before that.
    const bool ended = second.waitForFinished(20000);
    if (!ended) {
        ProgramKit::Stop(second);
        ProgramKit::Stop(first);
    }
    QVERIFY2(ended, "a second program ran on the same settings file");
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    // Compared while the first program still runs; closing it would add its placement.
    QCOMPARE(readFile(ini), settings);

    // The lock is where it belongs, and nothing of Glimmet's is in a folder it may not trust.
    const QStringList there = QDir(root.filePath(where)).entryList(QDir::Files | QDir::System | QDir::Hidden);
    // Exactly one: none would mean that the guard went elsewhere, two that the programs did not
    // meet on the same lock.
    QVERIFY2(there.filter(QStringLiteral(".lock")).size() == 1, qPrintable(there.join(QLatin1Char(' '))));
    // Only the row with an own runtime folder skips this, as the lock belongs there. With a link,
    // made is the folder behind it, so something written through the link would show too.
    if (where != planted)
        QVERIFY2(QDir(made).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 qPrintable(QDir(made)
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                                .join(QLatin1Char(' '))));
    QVERIFY(ProgramKit::Stop(first));
}

// The test itself needs no display, only a core application; the windows belong to the programs it
// starts.
QTEST_GUILESS_MAIN(tst_Program)
#include "tst_program.moc"
