#include "base/webenv.h"

#include "base/core/processes.h"
#include "base/quietlog.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

void PrepareWebEngineEnvironment()
{
    // The web engine's start-up report (GL type, switches) is for developers:
    // shown only when QT_LOGGING_RULES asks for it, as those rules come after these.
    static bool quieted = false;
    if (!quieted && !qEnvironmentVariableIsSet("QT_LOGGING_RULES")) {
        quieted = true;
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
        // Its notice about the sandbox is an info message without a category of its own.
        DropLogMessage(QtInfoMsg, QStringLiteral("Sandboxing disabled by user."));
    }
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

void EndWebEngineHelpers()
{
    // The engine's helpers (the zygotes its page processes were forked from) wait
    // for this process's end of their connection, which comes only after all of
    // its memory has been given back. The engine has finished with them.
    const QString path = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    const QString program =
        path.isEmpty() ? QStringLiteral("QtWebEngineProcess") : QFileInfo(path).fileName();
    const QList<qint64> helpers = OwnChildrenRunning(program);
    for (const qint64 pid : helpers)
        ::kill(pid_t(pid), SIGTERM);
    // They end at once; one that does not goes on its own when this process has gone.
    QElapsedTimer waited;
    waited.start();
    for (const qint64 pid : helpers) {
        while (::waitpid(pid_t(pid), nullptr, WNOHANG) == 0 && waited.elapsed() < 200)
            ::usleep(500);
    }
}
