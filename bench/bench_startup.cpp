// Time from process start to the main window shown, and the memory of the
// process tree then, for the program with AUTOOFF and 100 entries (and the time
// for 10,000 entries), side by side with a bare Widgets window of the same size.
//
//   build/bench/bench_startup [RUNS]
//
// The program under test is this same binary started as "--child": it runs the
// program's own start-up (Main) from a copy in a temporary folder, so that the
// settings file beside it holds the entries, and reports when the main window
// is first exposed. It links what the program links (the shell and the layers
// under it, not the web windows). Every child prints the monotonic clock then;
// the driver measures from just before it starts them, then reads the PSS of
// the child and its children from /proc and closes the child's input to end it.

#include "base/webenv.h"
#include "shell/frmmain.h"
#include "shell/instance.h"
#include "shell/module1.h"
#include "shell/session.h"
#include "shown.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int runChild(int argc, char *argv[])
{
    // As the program starts: its session checks, its font and translations,
    // and its claim on the settings file.
    PrepareSession(argc, argv);
    PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ApplySessionLook();
    if (!ClaimSettingsFile(ProgramIniPath()))
        return 1;
    frmMain *form = Main({QStringLiteral("AUTOOFF")});
    // Main has shown the window already; its first Expose comes from the event loop.
    new ShownReporter(form, ShownReporter::StayUntilStdinCloses);
    const int rc = QApplication::exec();
    delete form;
    return rc;
}

/// Proportional set size of pid and every process below it, in KiB.
qint64 treePssKiB(qint64 pid)
{
    QList<qint64> todo{pid};
    qint64 total = 0;
    while (!todo.isEmpty()) {
        const qint64 p = todo.takeLast();
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(p));
        if (rollup.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : rollup.readAll().split('\n')) {
                if (line.startsWith("Pss:"))
                    total += line.mid(4).trimmed().split(' ').first().toLongLong();
            }
        }
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(p));
        if (children.open(QIODevice::ReadOnly)) {
            for (const QByteArray &child : children.readAll().split(' ')) {
                if (!child.trimmed().isEmpty())
                    todo.append(child.trimmed().toLongLong());
            }
        }
    }
    return total;
}

struct Sample
{
    double ms = -1;
    double pssMiB = -1;
};

Sample measure(const QString &program, const QStringList &args)
{
    Sample sample;
    QProcess child;
    const qint64 start = monotonicNs();
    child.start(program, args);
    if (!child.waitForStarted(10000))
        return sample;
    QByteArray out;
    while (!out.contains('\n') && child.waitForReadyRead(60000))
        out += child.readAllStandardOutput();
    const QList<QByteArray> words = out.trimmed().split(' ');
    if (words.size() == 2 && words.at(0) == "shown")
        sample.ms = (words.at(1).toLongLong() - start) / 1e6;
    // What stays resident once the window is up and the start-up work is done.
    QThread::msleep(500);
    sample.pssMiB = treePssKiB(child.processId()) / 1024.0;
    child.closeWriteChannel();
    if (!child.waitForFinished(30000))
        child.kill();
    return sample;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

/// A copy of this program in a folder of its own, with a settings file of entries entries.
QString prepare(const QTemporaryDir &dir, int entries)
{
    const QString self = QCoreApplication::applicationFilePath();
    const QString copy = dir.filePath(QStringLiteral("bench_startup"));
    QFile::copy(self, copy);
    QFile::setPermissions(copy, QFile::permissions(self));
    QFile ini(dir.filePath(QStringLiteral("GLIMMET.INI")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[MainWindow]\r\nSPLIT=!\r\nDELAY=0\r\n");
    for (int i = 0; i < entries; ++i) {
        ini.write(
            QStringLiteral("[Entry %1]\r\nURL=http://127.0.0.1:9/page%1?w=!X\r\nWIDTH=320\r\nHEIGHT=240\r\n"
                           "REFTIME=5\r\nVIEW=1\r\nNPL=10\r\nNPT=10\r\nNPR=358\r\nNPB=279\r\nSHOWCMD=1\r\n")
                .arg(i)
                .toUtf8());
    }
    return copy;
}

struct Series
{
    const char *label;
    QString program;
    QStringList args;
    std::vector<double> ms, pss;
};

}  // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
    QTemporaryDir small, large;
    const QDir benchDir(QCoreApplication::applicationDirPath());
    std::vector<Series> series = {
        {"bare Widgets window", benchDir.filePath(QStringLiteral("bare_window")), {}, {}, {}},
        {"bare window, WebEngine linked",
         benchDir.filePath(QStringLiteral("bare_window_webengine")),
         {},
         {},
         {}},
        {"Glimmet, 100 entries, AUTOOFF", prepare(small, 100), {QStringLiteral("--child")}, {}, {}},
        {"Glimmet, 10,000 entries, AUTOOFF", prepare(large, 10000), {QStringLiteral("--child")}, {}, {}},
    };
    // One warm-up of each, so that all start from a warm file cache; then the
    // runs interleaved, so that a change in the machine's load hits all alike.
    for (Series &s : series)
        measure(s.program, s.args);
    for (int i = 0; i < runs; ++i) {
        for (Series &s : series) {
            const Sample sample = measure(s.program, s.args);
            s.ms.push_back(sample.ms);
            s.pss.push_back(sample.pssMiB);
        }
    }
    const double bareMs = median(series[0].ms), barePss = median(series[0].pss);
    std::printf("start to main window shown, and PSS of the process tree then (median of %d runs)\n", runs);
    std::printf("  %-34s %9s %9s %8s %8s\n", "", "ms", "(min)", "x bare", "PSS MiB");
    for (const Series &s : series) {
        const double ms = median(s.ms), pss = median(s.pss);
        std::printf("  %-34s %9.1f %9.1f %8.2f %8.1f (x %.2f)\n", s.label, ms,
                    *std::min_element(s.ms.begin(), s.ms.end()), bareMs > 0 ? ms / bareMs : 0, pss,
                    barePss > 0 ? pss / barePss : 0);
    }
    return 0;
}
