#include "base/pagehost.h"
#include "base/webenv.h"
#include "shell/frmmain.h"
#include "shell/instance.h"
#include "shell/module1.h"
#include "shell/pageloader.h"
#include "shell/session.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

/// SIGTERM, SIGINT and SIGHUP close the main window as "Exit" does, so that a
/// session end or a kill from a script still saves every window's placement.
void closeOnTerminationSignals(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        if (frmMain *form = MainForm())
            form->close();
        else
            QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

int main(int argc, char *argv[])
{
    // The user's words, before the web engine's switch below is added.
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    // --help and --version answer on the terminal, with or without a display.
    if (const InfoRequest info = InfoRequested(words); info != InfoRequest::None) {
        QCoreApplication core(argc, argv);
        return ShowInfo(info);
    }

    PrepareSession(argc, argv);
    PrepareWebEngineEnvironment();
    // Windows share a few renderer processes, about one for every two cores:
    // one renderer for every window of a site made them load one after another
    // on its one main thread, and one per window costs twice the memory. The web
    // engine takes its switches from the command line after --webEngineArgs, or
    // only from its environment variable when that is set.
    static char webEngineArgs[] = "--webEngineArgs";
    static QByteArray rendererLimit =
        "--renderer-process-limit=" + QByteArray::number(std::clamp(QThread::idealThreadCount() / 2, 2, 8));
    std::vector<char *> args(argv, argv + argc);
    if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + ' ' + rendererLimit);
    } else if (!words.contains(QLatin1String(webEngineArgs))) {
        args.push_back(webEngineArgs);
        args.push_back(rendererLimit.data());
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    int rc = 0;
    bool webEngineRan = false;
    {
        QApplication app(count, args.data());
        // The program ends when the main window has unloaded; Qt's own rule (when
        // the last window closes) would end it while a failure box of the closing
        // still waits for its OK, closing the box with it.
        QApplication::setQuitOnLastWindowClosed(false);
        ApplySessionLook();
        // A second start on the same settings brings the first one to the front.
        if (!ClaimSettingsFile(ProgramIniPath()))
            return 0;
        closeOnTerminationSignals(app);

        std::unique_ptr<frmMain> form(Main(words));
        QObject::connect(form.get(), &frmMain::Unloaded, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        rc = QApplication::exec();

        // Every view and page goes before the browser profile, and the profile
        // before the application object.
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (PageHost *pages = LoadedWebPages()) {
            pages->Shutdown();
            webEngineRan = true;
        }
    }
    // The web engine has shut down with the application object.
    if (webEngineRan)
        EndWebEngineHelpers();
    return rc;
}
