#include "base/webenv.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <unistd.h>

namespace {

QtMessageHandler g_previousHandler = nullptr;

/// Drops the web engine's start-up notice about the sandbox, which it writes as
/// an info message without a category of its own.
void quietStartupNotice(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtInfoMsg && message == QLatin1String("Sandboxing disabled by user."))
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

}  // namespace

void PrepareWebEngineEnvironment()
{
    // The web engine's start-up report (GL type, switches) is for developers:
    // shown only when QT_LOGGING_RULES asks for it, as those rules come after these.
    static bool quieted = false;
    if (!quieted && !qEnvironmentVariableIsSet("QT_LOGGING_RULES")) {
        quieted = true;
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
        g_previousHandler = qInstallMessageHandler(quietStartupNotice);
    }
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}
