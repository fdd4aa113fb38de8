// glimmet-test: wm
// The real program against pages and servers that misbehave: an analysis server
// that never answers holds up neither the start nor the exit, whatever a page
// does (JavaScript dialogs, a file chooser, a download, new windows, a renderer
// killed) the program ends cleanly on SIGTERM, it starts and ends as well under
// another memory allocator loaded before the C library's, and the web engine's
// start-up report is printed only when asked for.

#include "base/core/processes.h"
#include "filekit.h"
#include "programkit.h"
#include "testserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

constexpr int kWait = 30000;

/// The live processes by their parents, as /proc shows them now.
QHash<qint64, QList<qint64>> processesByParent()
{
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 p = entry.toLongLong(&ok);
        if (!ok)
            continue;
        // A zombie has ended already: it has no parent here.
        if (const qint64 parent = ParentProcess(p))
            children[parent].append(p);
    }
    return children;
}

/// The renderer processes of the program pid: its web engine's zygote forks
/// them, and they keep the zygote's command line, so they are told by their
/// place, one below a child of the program.
QList<qint64> renderers(qint64 pid)
{
    const QHash<qint64, QList<qint64>> children = processesByParent();
    QList<qint64> found;
    for (const qint64 child : children.value(pid))
        found += children.value(child);
    return found;
}

/// Every live process below pid.
QList<qint64> processesBelow(qint64 pid)
{
    const QHash<qint64, QList<qint64>> children = processesByParent();
    QList<qint64> found = children.value(pid);
    for (qsizetype i = 0; i < found.size(); ++i)
        found += children.value(found.at(i));
    return found;
}

/// Whether process pid is still there (a zombie has ended).
bool running(qint64 pid)
{
    return ParentProcess(pid) != 0;
}

/// The lines of section in an INI file's bytes, up to the next section.
QByteArray section(const QByteArray &file, const QByteArray &name)
{
    const qsizetype at = file.indexOf("[" + name + "]\r\n");
    if (at < 0)
        return QByteArray();
    const qsizetype end = file.indexOf("\r\n[", at + 1);
    return file.mid(at, end < 0 ? -1 : end - at);
}

}  // namespace

class tst_Robustness : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void startupWhileAnalysisHangs();
    void exitDuringHungFetch();
    void exitWhilePageIsBusy_data();
    void exitWhilePageIsBusy();
    void exitEndsEveryProcessAndKeepsCookies();
    void startupReportOnlyWhenAsked_data();
    void startupReportOnlyWhenAsked();
    void runsUnderAnotherAllocator_data();
    void runsUnderAnotherAllocator();

private:
    /// A copy of the program in a folder of its own, with ini as its settings file.
    QString install(const QByteArray &ini);
    /// Starts the installed program; its error output is kept for errorOutput.
    void start(QProcess &process,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    /// SIGTERM, then waits up to timeoutMs for a normal exit; the milliseconds it took in *elapsed.
    bool terminate(QProcess &process, int timeoutMs, qint64 *elapsed = nullptr);

    QString m_binary;
    TestServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_exe;
};

void tst_Robustness::initTestCase()
{
    m_binary = QStringLiteral(GLIMMET_BINARY_DIR "/glimmet");
    QVERIFY(QFile::exists(m_binary));
    QVERIFY(m_server.start(2));
}

void tst_Robustness::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(m_server.clear(true));
    m_server.setRoute(QStringLiteral("/busy"), 200, "<html><body>noted</body></html>");
}

QString tst_Robustness::install(const QByteArray &ini)
{
    return ProgramKit::InstallCopy(m_dir->path(), ini);
}

void tst_Robustness::start(QProcess &process, const QProcessEnvironment &environment)
{
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(m_exe, {});
    QVERIFY(process.waitForStarted());
}

bool tst_Robustness::terminate(QProcess &process, int timeoutMs, qint64 *elapsed)
{
    QElapsedTimer timer;
    timer.start();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    const bool ended = process.waitForFinished(timeoutMs);
    if (elapsed)
        *elapsed = timer.elapsed();
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    const QByteArray errors = process.readAllStandardError();
    if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qWarning("the program's error output:\n%s", errors.constData());
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void tst_Robustness::startupWhileAnalysisHangs()
{
    m_server.setHang(QStringLiteral("/hang"));
    m_server.setRoute(QStringLiteral("/second"), 200, "<html><body>second</body></html>");
    m_exe = install("[MainWindow]\r\nDELAY=0\r\n"
                    "[Hung]\r\nURL=" +
                    m_server.url(QStringLiteral("/live/!H")).toUtf8() +
                    "\r\nANAURL=" + m_server.url(QStringLiteral("/hang")).toUtf8() +
                    "\r\nWIDTH=200\r\nHEIGHT=100\r\nVIEW=1\r\n"
                    "[Second]\r\nURL=" +
                    m_server.url(QStringLiteral("/second")).toUtf8() +
                    "\r\nWIDTH=200\r\nHEIGHT=100\r\nVIEW=1\r\n");
    QVERIFY(!m_exe.isEmpty());
    QProcess glimmet;
    start(glimmet);

    // Within half the fetch's 60-second time-out: the main window is up and the
    // entry after the hung one has loaded, while the hung fetch is still waiting.
    QVERIFY2(
        !ProgramKit::FindWindow(glimmet.processId(), QStringLiteral("^Glimmet Ver 0.28$"), kWait).isEmpty(),
        "the main window did not appear");
    QVERIFY(m_server.waitForRequests(QStringLiteral("/second"), 1, kWait));
    QVERIFY(
        !ProgramKit::FindWindow(glimmet.processId(), QStringLiteral("^Second [0-9][0-9]:[0-9][0-9]$"), kWait)
             .isEmpty());
    QCOMPARE(m_server.requests(QStringLiteral("/hang")).size(), 1);
    QVERIFY(m_server.requests(QStringLiteral("/live/")).isEmpty());
    QVERIFY(terminate(glimmet, kWait));
}

void tst_Robustness::exitDuringHungFetch()
{
    m_server.setHang(QStringLiteral("/hang"));
    m_exe = install(
        "[MainWindow]\r\nDELAY=0\r\n[Hung]\r\nURL=" + m_server.url(QStringLiteral("/live/!H")).toUtf8() +
        "\r\nANAURL=" + m_server.url(QStringLiteral("/hang")).toUtf8() +
        "\r\nWIDTH=200\r\nHEIGHT=100\r\nVIEW=1\r\n");
    QVERIFY(!m_exe.isEmpty());
    QProcess glimmet;
    start(glimmet);
    QVERIFY(m_server.waitForRequests(QStringLiteral("/hang"), 1, kWait));
    QVERIFY(
        !ProgramKit::FindWindow(glimmet.processId(), QStringLiteral("^Glimmet Ver 0.28$"), kWait).isEmpty());

    qint64 elapsed = 0;
    const bool ended = terminate(glimmet, kWait, &elapsed);
    QVERIFY(ended);
    QVERIFY2(elapsed < 2000, qPrintable(QStringLiteral("%1 ms to exit").arg(elapsed)));
    const QByteArray ini = readFile(m_dir->filePath(QStringLiteral("GLIMMET.INI")));
    QVERIFY2(section(ini, "Hung").contains("\r\nNPL="), ini.constData());
    QVERIFY2(section(ini, "MainWindow").contains("\r\nNPL="), ini.constData());
}

void tst_Robustness::exitWhilePageIsBusy_data()
{
    QTest::addColumn<QByteArray>("page");      // served at /page; "" when the address says it all
    QTest::addColumn<QByteArray>("url");       // the entry's address, {base} for the server
    QTest::addColumn<QByteArray>("action");    // what the test does once the page is ready
    QTest::addColumn<QByteArray>("after");     // the request of /busy that tells the page went on
    QTest::addColumn<QByteArray>("notAsked");  // a path the page must not reach, or ""

    const QByteArray ready = "fetch('/busy?before').then(function () {";
    const QByteArray page = "{base}/page";
    QTest::newRow("alert") << ready + "alert('hi'); fetch('/busy?after-alert'); });" << page << QByteArray()
                           << QByteArray("/busy?after-alert") << QByteArray();
    QTest::newRow("confirm") << ready + "var r = confirm('sure?'); fetch('/busy?after-' + r); });" << page
                             << QByteArray() << QByteArray("/busy?after-false") << QByteArray();
    QTest::newRow("prompt") << ready + "var r = prompt('name?', 'x'); fetch('/busy?after-' + r); });" << page
                            << QByteArray() << QByteArray("/busy?after-null") << QByteArray();
    QTest::newRow("javascript: address")
        << QByteArray() << QByteArray("javascript:alert(1);location.href='{base}/busy?after-js'")
        << QByteArray() << QByteArray("/busy?after-js") << QByteArray();
    QTest::newRow("file chooser") << QByteArray("fetch('/busy?before');"
                                                "var f = document.getElementById('f');"
                                                "f.onclick = function () { setTimeout(function () {"
                                                "  fetch('/busy?after-chooser'); }, 300); };")
                                  << page << QByteArray("click") << QByteArray("/busy?after-chooser")
                                  << QByteArray();
    QTest::newRow("download") << ready +
                                     "location.href = '/file.bin';"
                                     "setTimeout(function () { fetch('/busy?after-download'); }, 500); });"
                              << page << QByteArray() << QByteArray("/busy?after-download") << QByteArray();
    QTest::newRow("new windows") << ready + "window.open('/popup'); open('/popup', '_blank');"
                                            "fetch('/busy?after-open'); });"
                                 << page << QByteArray() << QByteArray("/busy?after-open")
                                 << QByteArray("/popup");
    QTest::newRow("renderer killed") << QByteArray("fetch('/busy?before');") << page
                                     << QByteArray("kill renderer") << QByteArray() << QByteArray();
}

void tst_Robustness::exitWhilePageIsBusy()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, notAsked);

    // A page that fills its window, so that a click anywhere lands on the file input.
    m_server.setRoute(QStringLiteral("/page"), 200,
                      "<!doctype html><html><body style='margin:0'>"
                      "<input type='file' id='f' style='position:fixed;left:0;top:0;width:100%;height:100%'>"
                      "<script>" +
                          page + "</script></body></html>");
    m_server.setRoute(QStringLiteral("/file.bin"), 200, QByteArray(4096, 'x'), "application/octet-stream",
                      {{"Content-Disposition", "attachment; filename=\"file.bin\""}});
    url.replace("{base}", m_server.url(QString()).toUtf8());
    // The web window clear of the main window, which opens at the top left, above it.
    m_exe = install("[MainWindow]\r\nDELAY=0\r\n[Busy]\r\nURL=" + url +
                    "\r\nWIDTH=300\r\nHEIGHT=200\r\nVIEW=1\r\nNPL=600\r\nNPT=400\r\nNPR=930\r\nNPB=630\r\n"
                    "SHOWCMD=1\r\n");
    QVERIFY(!m_exe.isEmpty());
    QProcess glimmet;
    start(glimmet);
    if (!page.isEmpty())
        QVERIFY(m_server.waitForRequests(QStringLiteral("/page"), 1, kWait));

    if (action == "click") {
        const QString id = ProgramKit::FindWindow(glimmet.processId(), QStringLiteral("^Busy "), kWait);
        QVERIFY(!id.isEmpty());
        QVERIFY(m_server.waitForRequests(QStringLiteral("/busy?before"), 1, kWait));
        // The page takes clicks once its renderer has drawn it: click until one arrives.
        QVERIFY(QTest::qWaitFor(
            [&] {
                QProcess::execute(QStringLiteral("xdotool"),
                                  {QStringLiteral("mousemove"), QStringLiteral("--window"), id,
                                   QStringLiteral("40"), QStringLiteral("40"), QStringLiteral("click"),
                                   QStringLiteral("1")});
                return m_server.waitForRequests(QString::fromLatin1(after), 1, 1000);
            },
            kWait));
    } else if (action == "kill renderer") {
        QVERIFY(m_server.waitForRequests(QStringLiteral("/busy?before"), 1, kWait));
        const QList<qint64> killed = renderers(glimmet.processId());
        QVERIFY(!killed.isEmpty());
        for (const qint64 renderer : killed)
            QCOMPARE(::kill(pid_t(renderer), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(renderers(glimmet.processId()) != killed, kWait);
    }
    // The page goes on at once, whatever it asked; told afterwards, so the exit is tried either way.
    const bool wentOn = after.isEmpty() || m_server.waitForRequests(QString::fromLatin1(after), 1, 10000);
    QVERIFY(
        !ProgramKit::FindWindow(glimmet.processId(), QStringLiteral("^Glimmet Ver 0.28$"), kWait).isEmpty());

    QVERIFY2(terminate(glimmet, kWait), "the program did not end cleanly");
    const QByteArray ini = readFile(m_dir->filePath(QStringLiteral("GLIMMET.INI")));
    QVERIFY2(section(ini, "Busy").contains("\r\nNPL="), ini.constData());
    QVERIFY2(wentOn, after.constData());
    if (!notAsked.isEmpty())
        QVERIFY(m_server.requests(QString::fromLatin1(notAsked)).isEmpty());
}

// The exit with windows of two sites open: when the program has ended, so has
// every process it started (its web engine's page processes and the helpers
// they were started from), each window's placement is saved, nothing is said on
// the way, and the cookies of the pages, from a server's answer or from a
// script, are there for the next start.
void tst_Robustness::exitEndsEveryProcessAndKeepsCookies()
{
    m_server.setRoute(QStringLiteral("/login"), 200,
                      "<html><body><script>document.cookie = 'script=yes; max-age=3600; path=/';"
                      "fetch('/busy?set');</script></body></html>",
                      "text/html", {{"Set-Cookie", "kept=yes; Max-Age=3600; Path=/"}});
    m_server.setRoute(QStringLiteral("/other"), 200, "<html><body>other site</body></html>");
    QByteArray ini = "[MainWindow]\r\nDELAY=0\r\n";
    const QStringList names = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    for (int i = 0; i < names.size(); ++i) {
        // A and B on one site, C on another: more than one page process.
        const QString url =
            i < 2 ? m_server.url(QStringLiteral("/login")) : m_server.url(QStringLiteral("/other"), 1);
        ini += "[" + names[i].toUtf8() + "]\r\nURL=" + url.toUtf8() +
               "\r\nWIDTH=200\r\nHEIGHT=100\r\nVIEW=1\r\n";
    }
    m_exe = install(ini);
    QVERIFY(!m_exe.isEmpty());
    QProcess glimmet;
    start(glimmet);
    QVERIFY(m_server.waitForRequests(QStringLiteral("/busy?set"), 2, kWait));
    QVERIFY(m_server.waitForRequests(QStringLiteral("/other"), 1, kWait));
    QTRY_VERIFY_WITH_TIMEOUT(renderers(glimmet.processId()).size() >= 2, kWait);
    const QList<qint64> started = processesBelow(glimmet.processId());

    ::kill(pid_t(glimmet.processId()), SIGTERM);
    QVERIFY(glimmet.waitForFinished(kWait));
    QList<qint64> left;
    for (const qint64 pid : started) {
        if (running(pid))
            left.append(pid);
    }
    const QByteArray errors = glimmet.readAllStandardError();
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("%1 of the program's %2 processes outlived it")
                                            .arg(left.size())
                                            .arg(started.size())));
    QCOMPARE(glimmet.exitStatus(), QProcess::NormalExit);
    QCOMPARE(glimmet.exitCode(), 0);
    for (const char *said : {"Release of profile", "WebEnginePage", "QObject", "Render process", "WARNING"})
        QVERIFY2(!errors.contains(said), errors.constData());
    const QByteArray saved = readFile(m_dir->filePath(QStringLiteral("GLIMMET.INI")));
    for (const QString &name : names)
        QVERIFY2(section(saved, name.toUtf8()).contains("\r\nNPL="), saved.constData());

    // The next start sends both cookies with its first request.
    m_server.clear();
    QProcess again;
    start(again);
    QVERIFY(m_server.waitForRequests(QStringLiteral("/login"), 1, kWait));
    const QByteArray cookies = m_server.requests(QStringLiteral("/login")).first().header("Cookie");
    QVERIFY2(cookies.contains("kept=yes") && cookies.contains("script=yes"), cookies.constData());
    QVERIFY(terminate(again, kWait));
}

void tst_Robustness::startupReportOnlyWhenAsked_data()
{
    QTest::addColumn<QString>("rules");  // QT_LOGGING_RULES, null for none
    QTest::addColumn<bool>("reported");
    QTest::newRow("no logging rules") << QString() << false;
    QTest::newRow("rules that ask for it") << QStringLiteral("qt.webenginecontext.info=true") << true;
}

void tst_Robustness::startupReportOnlyWhenAsked()
{
    QFETCH(QString, rules);
    QFETCH(bool, reported);

    m_server.setRoute(QStringLiteral("/page"), 200, "<html><body>page</body></html>");
    m_exe =
        install("[MainWindow]\r\nDELAY=0\r\n[Page]\r\nURL=" + m_server.url(QStringLiteral("/page")).toUtf8() +
                "\r\nVIEW=1\r\n");
    QVERIFY(!m_exe.isEmpty());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    if (!rules.isNull())
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
    QProcess glimmet;
    start(glimmet, environment);
    // The web engine has started once the page is asked for.
    QVERIFY(m_server.waitForRequests(QStringLiteral("/page"), 1, kWait));
    ::kill(static_cast<pid_t>(glimmet.processId()), SIGTERM);
    QVERIFY(glimmet.waitForFinished(kWait));
    const QString errors = QString::fromLocal8Bit(glimmet.readAllStandardError());

    QCOMPARE(errors.contains(QLatin1String("qt.webenginecontext")), reported);
    QCOMPARE(errors.contains(QLatin1String("Init Parameters:")), reported);
    if (!reported)
        QVERIFY2(!errors.contains(QLatin1String("Sandboxing disabled by user.")), qPrintable(errors));
}

void tst_Robustness::runsUnderAnotherAllocator_data()
{
    QTest::addColumn<QString>("library");  // preloaded, as a user or a memory tool preloads it
    QTest::addColumn<QString>("setting");  // NAME=VALUE for the allocator, or ""
    QTest::newRow("glibc's debugging allocator")
        << QStringLiteral("libc_malloc_debug.so.0") << QStringLiteral("MALLOC_CHECK_=3");
    QTest::newRow("jemalloc") << QStringLiteral("libjemalloc.so.2") << QString();
}

void tst_Robustness::runsUnderAnotherAllocator()
{
    QFETCH(QString, library);
    QFETCH(QString, setting);
    if (!QFile::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/") + library) &&
        !QFile::exists(QStringLiteral("/lib/x86_64-linux-gnu/") + library) &&
        !QFile::exists(QStringLiteral("/usr/lib/") + library))
        QSKIP("the allocator is not installed (scripts/setup.sh installs it)");

    m_server.setRoute(QStringLiteral("/page"), 200,
                      "<html><body><script>fetch('/busy?shown');</script>page</body></html>");
    m_exe =
        install("[MainWindow]\r\nDELAY=0\r\n[Page]\r\nURL=" + m_server.url(QStringLiteral("/page")).toUtf8() +
                "\r\nWIDTH=200\r\nHEIGHT=100\r\nVIEW=1\r\n");
    QVERIFY(!m_exe.isEmpty());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), library);
    if (!setting.isEmpty())
        environment.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    QProcess glimmet;
    start(glimmet, environment);
    // Started as far as the page's script running in its window.
    QVERIFY2(m_server.waitForRequests(QStringLiteral("/busy?shown"), 1, kWait),
             glimmet.readAllStandardError().constData());
    QVERIFY(terminate(glimmet, kWait));
    const QByteArray saved = readFile(m_dir->filePath(QStringLiteral("GLIMMET.INI")));
    QVERIFY2(section(saved, "Page").contains("\r\nNPL="), saved.constData());
}

QTEST_GUILESS_MAIN(tst_Robustness)
#include "tst_robustness.moc"
