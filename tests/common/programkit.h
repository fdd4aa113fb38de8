#pragma once
// Shared by the tests that start the real program: a copy of it in a folder of
// its own (its settings file is the one beside it), its windows found by title,
// and an end as a session end gives it.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>

#include <csignal>

namespace ProgramKit {

/// The program as built.
inline QString Binary()
{
    return QStringLiteral(GLIMMET_BINARY_DIR "/glimmet");
}

/// A copy of the program in dir, with ini as its settings file unless ini is
/// null; the copy's path, or "" when it could not be made.
inline QString InstallCopy(const QString &dir, const QByteArray &ini = QByteArray())
{
    const QString target = QDir(dir).filePath(QStringLiteral("glimmet"));
    if (!QFile::copy(Binary(), target))
        return QString();
    QFile::setPermissions(target, QFile::permissions(Binary()));
    if (!ini.isNull()) {
        QFile file(QDir(dir).filePath(QStringLiteral("GLIMMET.INI")));
        if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size())
            return QString();
    }
    return target;
}

/// The first window of process pid whose title matches the regular expression
/// title, or "" when none shows within timeoutMs.
inline QString FindWindow(qint64 pid, const QString &title, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                       QString::number(pid), QStringLiteral("--name"), title});
        xdotool.waitForFinished(5000);
        const QString out = QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
        if (!out.isEmpty())
            return out.split(QLatin1Char('\n')).first();
        QTest::qWait(50);
    } while (timer.elapsed() < timeoutMs);
    return QString();
}

/// SIGTERM, as a session end sends it, then waits up to timeoutMs for the
/// program to end normally.
inline bool Stop(QProcess &process, int timeoutMs = 30000)
{
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    return process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
}

}  // namespace ProgramKit
