#include "pages/core/history.h"

#include "pages/core/watch.h"
#include "settings/core/entry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file: this line, then one record per text, oldest first:
//   <milliseconds since 1970 UTC> <length in bytes>\n<the text in UTF-8>\n
// The length makes any text safe to keep, line breaks and all.
constexpr char kHeader[] = "GLIMMET-HISTORY 1\n";

QByteArray recordHead(const HistoryItem &item, qsizetype bytes)
{
    return QByteArray::number(item.when.toMSecsSinceEpoch()) + ' ' + QByteArray::number(bytes) + '\n';
}

qint64 recordSize(const HistoryItem &item)
{
    const qsizetype bytes = item.text.toUtf8().size();
    return recordHead(item, bytes).size() + bytes + 1;
}

// The bytes of the file at path when it is a regular file: never waits on a
// FIFO or a device planted under its name, and reads no more than a history
// may hold.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return file.read(limit);
}

QList<HistoryItem> parse(const QByteArray &bytes)
{
    QList<HistoryItem> items;
    const QByteArray header(kHeader);
    if (!bytes.startsWith(header))
        return items;
    qsizetype at = header.size();
    while (at < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', at);
        if (newline < 0 || newline - at > 40)
            break;
        const QList<QByteArray> fields = bytes.mid(at, newline - at).split(' ');
        if (fields.size() != 2)
            break;
        bool timeOk = false, lengthOk = false;
        const qint64 ms = fields[0].toLongLong(&timeOk);
        const qint64 length = fields[1].toLongLong(&lengthOk);
        const qsizetype start = newline + 1;
        if (!timeOk || !lengthOk || length < 0 || length > bytes.size() - start - 1 ||
            bytes.at(start + length) != '\n')
            break;
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        if (!when.isValid())
            break;
        items.append({when, QString::fromUtf8(bytes.constData() + start, length)});
        at = start + length + 1;
    }
    return items;
}

}  // namespace

QList<HistoryItem> HistoryWithinLimits(QList<HistoryItem> items)
{
    if (items.size() > kHistoryMaxItems)
        items.remove(0, items.size() - kHistoryMaxItems);
    qint64 total = qint64(sizeof(kHeader) - 1);
    qsizetype keepFrom = items.size();
    while (keepFrom > 0) {
        const qint64 size = recordSize(items.at(keepFrom - 1));
        if (total + size > kHistoryMaxBytes)
            break;
        total += size;
        --keepFrom;
    }
    if (keepFrom == items.size() && !items.isEmpty()) {
        // The newest text alone is over the limit: keep its start.
        HistoryItem newest = items.takeLast();
        const qint64 room = kHistoryMaxBytes - total - 64;
        QByteArray utf8 = newest.text.toUtf8().left(room);
        // Never cut a character in two.
        while (!utf8.isEmpty() && (uchar(utf8.back()) & 0xC0) == 0x80)
            utf8.chop(1);
        if (!utf8.isEmpty() && uchar(utf8.back()) >= 0xC0)
            utf8.chop(1);
        newest.text = QString::fromUtf8(utf8);
        return {newest};
    }
    items.remove(0, keepFrom);
    return items;
}

ChangeHistory ChangeHistory::Of(const QString &iniPath)
{
    return ChangeHistory(WebDataFolder(iniPath) + QStringLiteral("/watch"));
}

QString ChangeHistory::FilePath(const QString &name) const
{
    // Folded as the settings file folds names, as the previous texts are.
    const QByteArray digest =
        QCryptographicHash::hash(EntryName(name).Key().toUtf8(), QCryptographicHash::Sha1).toHex();
    return m_folder + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".history");
}

QList<HistoryItem> ChangeHistory::Load(const QString &name) const
{
    // A little more than the limit: a file written here is never larger.
    const std::optional<QByteArray> bytes = readRegularFile(FilePath(name), kHistoryMaxBytes + 64 * 1024);
    return bytes ? parse(*bytes) : QList<HistoryItem>();
}

bool ChangeHistory::Append(const QString &name, const QDateTime &when, const QString &text) const
{
    QList<HistoryItem> items = Load(name);
    if (!items.isEmpty() && items.constLast().text == text)
        return true;
    items.append({when.toUTC(), text});
    items = HistoryWithinLimits(std::move(items));

    if (!QDir().mkpath(m_folder))
        return false;
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QByteArray out(kHeader);
    for (const HistoryItem &item : std::as_const(items)) {
        const QByteArray utf8 = item.text.toUtf8();
        out += recordHead(item, utf8.size());
        out += utf8;
        out += '\n';
    }
    QSaveFile file(FilePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(out);
    return file.commit();
}

void ChangeHistory::Remove(const QString &name) const
{
    QFile::remove(FilePath(name));
}
