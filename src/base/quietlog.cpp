/*
 * Filters the Qt log through one process-wide message handler, installed by the first
 * DropLogMessage call, that swallows listed messages and passes the rest to the handler it
 * replaced. The mutex guards the list, since any thread may log.
 */
#include "base/quietlog.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>

#include <cstdio>

namespace {

QMutex g_mutex;
QList<QPair<QtMsgType, QString>> g_dropped;
QtMessageHandler g_previousHandler = nullptr;
bool g_installed = false;

void dropListed(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_mutex);
        const QString text = message.trimmed();
        for (const auto &[droppedType, droppedText] : std::as_const(g_dropped)) {
            if (type == droppedType && text == droppedText)
                return;
        }
    }
    if (g_previousHandler) {
        g_previousHandler(type, context, message);
    } else {
        const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
}

}  // namespace

void DropLogMessage(QtMsgType type, const QString &text)
{
    QMutexLocker lock(&g_mutex);
    g_dropped.append({type, text});
    // Installed once only: a second install would return dropListed as its own previous handler,
    // and an unlisted message would then recurse endlessly.
    if (!g_installed) {
        g_installed = true;
        g_previousHandler = qInstallMessageHandler(dropListed);
    }
}
