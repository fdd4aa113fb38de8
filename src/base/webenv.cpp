#include "base/webenv.h"

#include <QByteArray>
#include <QtGlobal>

#include <unistd.h>

void PrepareWebEngineEnvironment()
{
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}
