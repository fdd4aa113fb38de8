#include "shell/instance.h"

#include "base/toolkit.h"
#include "shell/frmmain.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

// Released (the file removed) when the process ends normally; after a kill the
// file stays and the next start finds it stale by its dead process id.
std::unique_ptr<QLockFile> g_lock;

void bringMainToFront()
{
    if (frmMain *form = MainForm())
        Toolkit::BringToFront(form);
}

// Asks the process that holds the lock to come to the front. It may have taken
// the lock a moment ago and not be listening yet.
bool askFirstToFront(const QString &socketPath)
{
    QElapsedTimer waited;
    waited.start();
    do {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(1000)) {
            // It closes the connection once it has acted on it; a first process
            // still busy starting up acts on it later all the same.
            socket.waitForDisconnected(10000);
            return true;
        }
        QThread::msleep(100);
    } while (waited.elapsed() < 10000);
    return false;
}

}  // namespace

QString InstanceName(const QString &settingsPath)
{
    const QFileInfo file(settingsPath);
    QString canonical = file.canonicalFilePath();
    if (canonical.isEmpty()) {
        // The file is written on the first save; its folder exists already.
        const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
        canonical = (folder.isEmpty() ? file.absolutePath() : folder) + QLatin1Char('/') + file.fileName();
    }
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("glimmet-") + QString::fromLatin1(hash.left(32));
}

bool ClaimSettingsFile(const QString &settingsPath)
{
    // The user's own folder (XDG_RUNTIME_DIR, mode 0700): other users neither see
    // the socket nor block it.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return true;  // nowhere to meet: run unguarded rather than not at all
    const QString base = QDir(runtime).filePath(InstanceName(settingsPath));

    auto lock = std::make_unique<QLockFile>(base + QLatin1String(".lock"));
    // Stale only when its process is gone, however long the first one has run.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError)
            return true;  // the folder refuses the lock: cannot tell, so run
        if (!askFirstToFront(base))
            std::fprintf(stderr, "Glimmet already runs on %s and does not answer.\n",
                         qPrintable(settingsPath));
        return false;
    }
    g_lock = std::move(lock);

    // Holding the lock, no live process listens here: a socket file left by a
    // killed one is only in the way.
    QLocalServer::removeServer(base);
    auto *server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(base)) {
        delete server;
        return true;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        bringMainToFront();
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromServer();
        }
    });
    return true;
}
