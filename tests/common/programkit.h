#pragma once
// Shared by the tests that start the real program: a copy of it in a folder of
// its own (its settings file is the one beside it), its windows found by title,
// a knock that its event loop answers, and an end as a session end gives it.

#include "shell/instance.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

/// Knocks at the door of the program running on settingsPath, as a later start
/// on the same file does, and waits until the program closes it again: it does
/// that from its event loop, so by then the loop has run past every timer that
/// was due when the knock came. False when nothing listens there or the door is
/// not closed within timeoutMs.
inline bool Knock(const QString &settingsPath, int timeoutMs = 30000)
{
    const QByteArray path = QFile::encodeName(QDir(InstanceFolder()).filePath(InstanceName(settingsPath)));
    sockaddr_un address{};
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool closed = false;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
        pollfd door{fd, POLLIN, 0};
        char byte = 0;
        closed = ::poll(&door, 1, timeoutMs) == 1 && ::read(fd, &byte, 1) == 0;
    }
    ::close(fd);
    return closed;
}

/// A copy of the program run from a temporary folder of its own, beside its
/// settings file, and killed if the test leaves it running.
///
///   ProgramKit::Run glimmet;
///   QVERIFY(glimmet.start(ini, {QStringLiteral("AUTOOFF")}));
///   QVERIFY(!glimmet.mainWindow().isEmpty());
///   ...
///   QVERIFY(glimmet.stop());
class Run
{
public:
    Run() = default;
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;
    ~Run()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    /// Installs the program with ini as its settings file and starts it with
    /// arguments, each "NAME=value" of environment added to the test's own.
    /// Its standard error goes to the test's unless captureErrors. False when
    /// it could not be installed or started.
    bool start(const QByteArray &ini, const QStringList &arguments = {}, const QStringList &environment = {},
               bool captureErrors = false)
    {
        if (!m_dir.isValid())
            return false;
        const QString exe = InstallCopy(m_dir.path(), ini);
        if (exe.isEmpty())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString &setting : environment)
            env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
        m_process.setProcessEnvironment(env);
        if (!captureErrors)
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(exe, arguments);
        return m_process.waitForStarted();
    }

    /// The id of the program's first window whose title matches title, or ""
    /// when none shows within timeoutMs.
    QString window(const QString &title, int timeoutMs = 30000) const
    {
        return FindWindow(m_process.processId(), title, timeoutMs);
    }
    /// The id of the main window, or "" when it does not show within timeoutMs.
    QString mainWindow(int timeoutMs = 30000) const
    {
        return window(QStringLiteral("^Glimmet Ver"), timeoutMs);
    }

    /// Knocks at the program's door (see Knock).
    bool knock(int timeoutMs = 30000) const { return Knock(settingsPath(), timeoutMs); }

    /// Ends the program as a session end does; true when it ended normally, with exit code 0.
    bool stop(int timeoutMs = 30000) { return Stop(m_process, timeoutMs) && m_process.exitCode() == 0; }

    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }
    QString settingsPath() const { return m_dir.filePath(QStringLiteral("GLIMMET.INI")); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

}  // namespace ProgramKit
