// The child of bench/bench_firstwindow.py: runs the program's start-up (Main)
// with DELAYOFF from a copy of itself beside a settings file that holds one
// entry marked for start-up, after printing the monotonic clock. The driver
// serves the entry's page and takes the time its image is fetched, so what it
// measures is the first web window from its opening to its page loaded (and the
// main window made before it, the same in every build). It builds against the
// program as it is and as it was before the web windows became a library of
// their own, to compare the two.

#if __has_include("base/webenv.h")
#include "base/pagehost.h"
#include "base/webenv.h"
#include "shell/pageloader.h"
#define GLIMMET_PREPARE() PrepareWebEngineEnvironment()
#define GLIMMET_RELEASE()                                                                                    \
    if (PageHost *pages = LoadedWebPages())                                                                  \
    pages->Shutdown()
#else
#include "pages/webprofile.h"
#define GLIMMET_PREPARE() PrepareWebEngine()
#define GLIMMET_RELEASE() WebProfileRelease()
#endif
#include "shell/frmmain.h"
#include "shell/module1.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <ctime>
#include <unistd.h>

int main(int argc, char *argv[])
{
    GLIMMET_PREPARE();
    QApplication app(argc, argv);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("start %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    std::fflush(stdout);
    frmMain *form = Main({QStringLiteral("DELAYOFF")});
    // Runs until the driver closes its input.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
        }
    });
    const int rc = QApplication::exec();
    form->close();
    delete form;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    GLIMMET_RELEASE();
    return rc;
}
