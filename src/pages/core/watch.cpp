#include "pages/core/watch.h"

#include "pages/core/alertwhen.h"
#include "pages/core/pagestate.h"
#include "settings/core/entry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString StoredSelector(const QString &text)
{
    return text.trimmed();
}

ChangeWatch::Outcome ChangeWatch::Loaded(const QString &text, qint64 nowMs)
{
    Outcome outcome;
    // Copied before m_previous is overwritten, as both the comparison and the start of a wait need
    // the old text.
    const std::optional<QString> before = m_previous;
    m_previous = text;
    if (!before || *before == text)
        return outcome;
    outcome.changed = true;
    // Kept through further changes, so one notification covers everything since the last settled
    // text. If B becomes C and then D during the wait, D is compared with B.
    if (!m_waitingFrom)
        m_waitingFrom = before;
    const Outcome told = Tell(nowMs);
    outcome.notify = told.notify;
    outcome.line = told.line;
    outcome.retryInMs = told.retryInMs;
    return outcome;
}

ChangeWatch::Outcome ChangeWatch::Skipped(const QString &text)
{
    Outcome outcome;
    outcome.changed = m_previous && *m_previous != text;
    m_previous = text;
    m_waitingFrom.reset();
    return outcome;
}

ChangeWatch::Outcome ChangeWatch::Due(qint64 nowMs)
{
    // An earlier call may have settled the change already; a late Due then does nothing.
    if (!m_waitingFrom)
        return {};
    return Tell(nowMs);
}

qint64 ChangeWatch::WaitMs(qint64 nowMs) const
{
    if (!m_lastNotified || nowMs - *m_lastNotified >= m_interval)
        return 0;
    return m_interval - (nowMs - *m_lastNotified);
}

ChangeWatch::Outcome ChangeWatch::Tell(qint64 nowMs)
{
    Outcome outcome;
    if (const qint64 wait = WaitMs(nowMs); wait > 0) {
        outcome.retryInMs = wait;
        return outcome;
    }
    const QString line = ChangeSummary(m_waitingFrom.value_or(QString()), m_previous.value_or(QString()));
    m_waitingFrom.reset();
    // Changed and changed back while it waited: nothing to tell.
    if (line.isEmpty())
        return outcome;
    m_lastNotified = nowMs;
    outcome.notify = true;
    outcome.line = line;
    return outcome;
}

bool MissWatch::Observe(int missingInARow)
{
    // A load without a miss arms the watch again. Counts of 1, 2, 3, 4 give true only at 3; after
    // a 0, the next 3 gives true again.
    if (missingInARow == 0) {
        m_told = false;
        return false;
    }
    if (m_told || missingInARow < kMissingCutsToWarn)
        return false;
    m_told = true;
    return true;
}

// The hash also keeps characters of the entry name out of the path.
QString WatchStore::FilePath(const QString &name) const
{
    // The settings file's own folding: the entry finds its text under any
    // spelling that finds its section.
    const QByteArray digest =
        QCryptographicHash::hash(EntryName(name).Key().toUtf8(), QCryptographicHash::Sha1).toHex();
    return m_folder + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".txt");
}

WatchStore WatchStore::Of(const QString &iniPath)
{
    return WatchStore(WebDataFolder(iniPath) + QStringLiteral("/watch"));
}

QString WebDataFolder(const QString &iniPath)
{
    return QFileInfo(iniPath).absolutePath() + QLatin1String("/glimmet-web");
}

namespace {

// The context's line in the file: one line, whatever it holds.
QByteArray contextLine(const QString &context)
{
    QString line = context;
    // Load takes the first newline as the end of the context, so the context itself must hold
    // none.
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    return line.toUtf8();
}

}  // namespace

std::optional<QString> WatchStore::Load(const QString &name, const QString &context) const
{
    // Only a plain file, opened without following a link and without waiting:
    // a named pipe in its place would wait for a writer for good.
    const int fd = ::open(QFile::encodeName(FilePath(name)).constData(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st
    {
    };
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // Written by Save, so never much larger than kMaxChars characters in UTF-8.
    const QByteArray bytes = file.read(kMaxChars * 4 + 64 * 1024);
    const qsizetype newline = bytes.indexOf('\n');
    if (newline < 0 || bytes.left(newline) != contextLine(context))
        return std::nullopt;
    return QString::fromUtf8(bytes.mid(newline + 1));
}

bool WatchStore::Save(const QString &name, const QString &context, const QString &text) const
{
    if (!QDir().mkpath(m_folder))
        return false;
    // The folder itself, not one a link in its place leads to, and this user's.
    const QByteArray folder = QFile::encodeName(m_folder);
    struct stat st
    {
    };
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    ::chmod(folder.constData(), 0700);
    // A save writes to where a link leads: the link goes, and the text takes its place.
    const QByteArray path = QFile::encodeName(FilePath(name));
    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(path.constData());
    QSaveFile file(FilePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(contextLine(context) + '\n');
    file.write(text.left(kMaxChars).toUtf8());
    return file.commit();
}

void WatchStore::Remove(const QString &name) const
{
    QFile::remove(FilePath(name));
}
