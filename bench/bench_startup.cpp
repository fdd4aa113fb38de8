// Time from process start to the main window shown, with 100 entries and
// AUTOOFF, side by side with a bare Widgets window of the same size.
//
//   build/bench/bench_startup [RUNS]
//
// The program under test is this same binary started as "--child": it runs the
// program's own start-up (Main) from a copy in a temporary folder, so that the
// settings file beside it holds the 100 entries, and reports when the main
// window is first exposed. Both children print the monotonic clock then; the
// driver measures from just before it starts them.

#include "pages/webprofile.h"
#include "shell/core/globals.h"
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
    PrepareSession(argc, argv);
    PrepareWebEngine();
    QApplication app(argc, argv);
    // As the program starts: its font and translations, and its claim on the settings file.
    ApplySessionLook();
    if (!ClaimSettingsFile(IniPathFor(QCoreApplication::applicationDirPath())))
        return 1;
    frmMain *form = Main({QStringLiteral("AUTOOFF")});
    // Main has shown the window already; its first Expose comes from the event loop.
    new ShownReporter(form);
    const int rc = QApplication::exec();
    delete form;
    WebProfileRelease();
    return rc;
}

double measure(const QString &program, const QStringList &args)
{
    QProcess child;
    const qint64 start = monotonicNs();
    child.start(program, args);
    if (!child.waitForStarted(10000))
        return -1;
    QByteArray out;
    while (!out.contains('\n') && child.waitForReadyRead(30000))
        out += child.readAllStandardOutput();
    child.waitForFinished(30000);
    const QList<QByteArray> words = out.trimmed().split(' ');
    if (words.size() != 2 || words.at(0) != "shown")
        return -1;
    return (words.at(1).toLongLong() - start) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    QTemporaryDir dir;
    const QString self = QCoreApplication::applicationFilePath();
    const QString copy = dir.filePath(QStringLiteral("bench_startup"));
    QFile::copy(self, copy);
    QFile::setPermissions(copy, QFile::permissions(self));
    QFile ini(dir.filePath(QStringLiteral("GLIMMET.INI")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[MainWindow]\r\nSPLIT=!\r\nDELAY=0\r\n");
    for (int i = 0; i < 100; ++i) {
        ini.write(
            QStringLiteral("[Entry %1]\r\nURL=http://127.0.0.1:9/page%1?w=!X\r\nWIDTH=320\r\nHEIGHT=240\r\n"
                           "REFTIME=5\r\nVIEW=1\r\nNPL=10\r\nNPT=10\r\nNPR=358\r\nNPB=279\r\nSHOWCMD=1\r\n")
                .arg(i)
                .toUtf8());
    }
    ini.close();
    const QDir benchDir(QCoreApplication::applicationDirPath());
    const QString bare = benchDir.filePath(QStringLiteral("bare_window"));
    const QString bareWeb = benchDir.filePath(QStringLiteral("bare_window_webengine"));

    std::vector<double> program, reference, linked;
    // One warm-up of each, so that all start from a warm file cache.
    measure(copy, {QStringLiteral("--child")});
    measure(bare, {});
    measure(bareWeb, {});
    for (int i = 0; i < runs; ++i) {
        program.push_back(measure(copy, {QStringLiteral("--child")}));
        reference.push_back(measure(bare, {}));
        linked.push_back(measure(bareWeb, {}));
    }
    const double p = median(program), r = median(reference), l = median(linked);
    std::printf("start to main window shown (median of %d runs)\n", runs);
    std::printf("  Glimmet, 100 entries, AUTOOFF : %8.1f ms (min %.1f)\n", p,
                *std::min_element(program.begin(), program.end()));
    std::printf("  bare Widgets window           : %8.1f ms (min %.1f)\n", r,
                *std::min_element(reference.begin(), reference.end()));
    // Linking Qt WebEngine alone makes QApplication create an OpenGL share context
    // at construction; this line shows that cost apart from the program's own work.
    std::printf("  bare window, WebEngine linked : %8.1f ms (min %.1f)\n", l,
                *std::min_element(linked.begin(), linked.end()));
    std::printf("  ratio to the bare window      : %8.2f\n", r > 0 ? p / r : 0);
    std::printf("  ratio to the linked window    : %8.2f\n", l > 0 ? p / l : 0);
    return 0;
}
