#include "base/webenv.h"

#include "base/quietlog.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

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
