#include "base/core/processes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

// The fields of /proc/pid/stat after the program's name, which is in
// parentheses and may hold spaces and parentheses itself: state, then parent.
bool readStat(qint64 pid, char &state, qint64 &parent)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray line = file.read(1024);
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 2 || fields.at(0).size() != 1)
        return false;
    bool ok = false;
    parent = fields.at(1).toLongLong(&ok);
    state = fields.at(0).at(0);
    return ok;
}

}  // namespace

qint64 ParentProcess(qint64 pid)
{
    char state = 0;
    qint64 parent = 0;
    if (pid <= 0 || !readStat(pid, state, parent) || state == 'Z' || state == 'X')
        return 0;
    return parent;
}

bool IsOwnDescendant(qint64 pid)
{
    const qint64 self = ::getpid();
    // The web engine's processes are at most a few levels below the program;
    // the bound keeps a table that changes meanwhile from being walked forever.
    for (int level = 0; level < 8 && pid > 1 && pid != self; ++level) {
        pid = ParentProcess(pid);
        if (pid == self)
            return true;
    }
    return false;
}

QList<qint64> OwnChildrenRunning(const QString &program)
{
    // Each thread lists the children it started (a child of a thread that has
    // ended is listed by another); without those lists, every process is looked at.
    QList<qint64> candidates;
    bool listed = false;
    const QStringList threads =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        QFile file(QStringLiteral("/proc/self/task/%1/children").arg(thread));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        listed = true;
        for (const QByteArray &pid : file.readAll().split(' ')) {
            bool ok = false;
            const qint64 child = pid.trimmed().toLongLong(&ok);
            if (ok)
                candidates.append(child);
        }
    }
    if (!listed) {
        const QStringList entries =
            QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            if (ok)
                candidates.append(pid);
        }
    }
    QList<qint64> children;
    const qint64 self = ::getpid();
    for (const qint64 pid : std::as_const(candidates)) {
        if (ParentProcess(pid) != self || children.contains(pid))
            continue;
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (QFileInfo(exe).fileName() == program)
            children.append(pid);
    }
    return children;
}
