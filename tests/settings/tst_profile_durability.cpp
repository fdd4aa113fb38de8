// glimmet-test: core
// The settings file survives what happens to real files: a writer killed at any
// moment (at random, and before each of its system calls), two writers at once,
// readers while the file is rewritten in place, folders and files that refuse
// writes, a full disk, and changes made behind the program's back.

#include "settings/core/codepage.h"
#include "settings/core/ini.h"
#include "settings/core/inibatch.h"
#include "settings/core/pathguard.h"
#include "settings/core/profile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

namespace {

constexpr uid_t kNobody = 65534;
const QString kAbsent = QStringLiteral("<absent>");

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<no file>");
    return f.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray enc(const QString &path)
{
    return QFile::encodeName(path);
}

struct stat statOf(const QString &path)
{
    struct stat st
    {
    };
    ::stat(enc(path).constData(), &st);
    return st;
}

QStringList temporariesIn(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("GLIMMET.INI.tmp-*")}, QDir::Files | QDir::Hidden);
}

// What a write in a child process reports back.
struct PutResult
{
    int ran = 0;  // 0: the child could not become the unprivileged user
    int ok = 0;
    int failures = 0;
    WriteError reason = WriteError::None;
};

PutResult putAndReport(const QString &file, const QString &key, const QString &value)
{
    PutResult r;
    r.ran = 1;
    const WriteResult written = IniWrite(QStringLiteral("Entry"), key, value, file);
    r.ok = written ? 1 : 0;
    r.failures = written ? 0 : 1;
    r.reason = written.failure.reason;
    return r;
}

// Makes the calling process the unprivileged user when it runs as root.
bool dropToNobody()
{
    return ::geteuid() != 0 ||
           (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
}

// Gives path to the user the writers run as: nobody when the tests run as root.
bool giveToWriter(const QString &path)
{
    return ::geteuid() != 0 || ::chown(enc(path).constData(), kNobody, kNobody) == 0;
}

// Runs work as an unprivileged user, since permission bits do not bind root:
// in a child that drops to nobody when the tests run as root.
PutResult asUnprivileged(const std::function<PutResult()> &work)
{
    if (::geteuid() != 0)
        return work();
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        PutResult r;
        if (dropToNobody())
            r = work();
        [[maybe_unused]] const ssize_t w = ::write(fds[1], &r, sizeof r);
        ::_exit(0);
    }
    ::close(fds[1]);
    PutResult r;
    char *p = reinterpret_cast<char *>(&r);
    size_t got = 0;
    while (got < sizeof r) {
        const ssize_t n = ::read(fds[0], p + got, sizeof r - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return got == sizeof r ? r : PutResult{};
}

// Runs work in a child process; returns its pid.
pid_t spawn(const std::function<void()> &work)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        work();
        ::_exit(0);
    }
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Runs work in a child that stops first and is killed as it is about to make its
// n-th system call (counted from 1). Returns 1 when it was killed there, 0 when
// work ended before, -1 when the child cannot be traced here.
int killAtSystemCall(const std::function<void()> &work, int n)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(3);
        ::raise(SIGSTOP);
        work();
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        waitFor(pid);
        return -1;
    }
    if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
        ::kill(pid, SIGKILL);
        waitFor(pid);
        return -1;
    }
    int calls = 0;
    int signal = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void *>(intptr_t(signal))) != 0)
            break;
        if (::waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status))
            return 0;
        signal = 0;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);  // passed on
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void *>(sizeof info), &info) <= 0)
            break;
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY && ++calls == n) {
            ::kill(pid, SIGKILL);
            waitFor(pid);
            return 1;
        }
    }
    ::kill(pid, SIGKILL);
    waitFor(pid);
    return -1;
}

// A tiny file system for the full-disk cases, unmounted however the test ends:
// a tmpfs, or an ext4 image on a loop device.
struct TinyDisk
{
    QString path;
    QString image;
    bool mounted = false;
    QString problem;  // why it could not be mounted
    TinyDisk(const QString &where, const QString &type) : path(where)
    {
        QDir().mkpath(path);
        if (type == QLatin1String("tmpfs")) {
            mounted = ::mount("tmpfs", enc(path).constData(), "tmpfs", 0, "size=64k,mode=0777") == 0;
            if (!mounted)
                problem = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        // ext4 takes room for a write in other ways than tmpfs: fallocate() grows
        // a file on it even when it then fails for want of space.
        image = where + QStringLiteral(".img");
        QFile img(image);
        if (!img.open(QIODevice::WriteOnly) || !img.resize(2 * 1024 * 1024)) {
            problem = QStringLiteral("cannot make the image");
            return;
        }
        img.close();
        QProcess mkfs;
        mkfs.start(QStringLiteral("mkfs.ext4"), {"-q", "-F", image});
        if (!mkfs.waitForFinished(30000) || mkfs.exitCode() != 0) {
            problem =
                QStringLiteral("mkfs.ext4 failed: ") + QString::fromLocal8Bit(mkfs.readAllStandardError());
            return;
        }
        QProcess mount;
        mount.start(QStringLiteral("mount"), {"-o", "loop", image, path});
        mounted = mount.waitForFinished(30000) && mount.exitCode() == 0;
        if (!mounted)
            problem = QStringLiteral("mount -o loop failed: ") +
                      QString::fromLocal8Bit(mount.readAllStandardError());
        else
            ::chmod(enc(path).constData(), 0777);
    }
    ~TinyDisk()
    {
        if (mounted)
            ::umount2(enc(path).constData(), MNT_DETACH);
        if (!image.isEmpty())
            QFile::remove(image);
    }
    // Fills the disk up to the last byte.
    bool fill() const
    {
        const int fd = ::open(enc(path + QStringLiteral("/filler")).constData(), O_WRONLY | O_CREAT, 0666);
        if (fd < 0)
            return false;
        const QByteArray block(512, 'f');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        while (::write(fd, "f", 1) > 0) {
        }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }
};

const QByteArray kStart = QByteArrayLiteral("; hand-made\r\n[Head]\r\nx=1\r\n\r\n[Entry]\r\n"
                                            "k0=old\r\nk1=old\r\nk2=old\r\nk3=old\r\nk4=old\r\n"
                                            "[Tail]\r\ny=2\r\n");

}  // namespace

Q_DECLARE_METATYPE(WriteError)

class tst_profile_durability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void killedWriter();
    void killedBeforeEverySystemCall_data();
    void killedBeforeEverySystemCall();
    void twoWriters();
    void readersDuringRewriteInPlace_data();
    void readersDuringRewriteInPlace();
    void refusedWrites_data();
    void refusedWrites();
    void fullDisk_data();
    void fullDisk();
    void readOnlyFileSystem();
    void changeBehindTheCache_data();
    void changeBehindTheCache();
    void changeAboveTheFile_data();
    void changeAboveTheFile();
    void childsReadHidesNoChange();
    void childsLookAtOwnWriteWatchHidesNoChange();
    void oneWatchQueue();
    void changeRightAfterOwnWrite_data();
    void batchOfWrites_data();
    void batchOfWrites();
    void changeRightAfterOwnWrite();
    void replacementKeepsIdentity_data();
    void replacementKeepsIdentity();
};

void tst_profile_durability::init()
{
    QVERIFY(CodePageSet("UTF-8"));
}

// A writer killed at random points leaves the old file or the new one: the
// file always parses, untouched lines stay, each key holds an old or a new value.
void tst_profile_durability::killedWriter()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    QVERIFY(writeFile(file, kStart));
    QRandomGenerator random(4242);
    int changed = 0;
    for (int round = 0; round < 8; ++round) {
        const pid_t pid = spawn([&] {
            for (int n = round * 100000;; ++n) {
                // Values of changing length, so that no write could succeed by overwriting in place.
                const QString value = QStringLiteral("v%1").arg(n) + QString(n % 7, QLatin1Char('p'));
                IniWrite(QStringLiteral("Entry"), QStringLiteral("k%1").arg(n % 5), value, file);
            }
        });
        QVERIFY(pid > 0);
        ::usleep(useconds_t(2000 + random.bounded(40000)));
        ::kill(pid, SIGKILL);
        QVERIFY(WIFSIGNALED(waitFor(pid)));

        QCOMPARE(IniSections(file), (QStringList{"Head", "Entry", "Tail"}));
        QByteArray expected = "; hand-made\r\n[Head]\r\nx=1\r\n\r\n[Entry]\r\n";
        for (int k = 0; k < 5; ++k) {
            const QString key = QStringLiteral("k%1").arg(k);
            const QString value = IniGet(QStringLiteral("Entry"), key, kAbsent, file);
            QVERIFY2(value == QLatin1String("old") || value.startsWith(QLatin1Char('v')), qPrintable(value));
            if (value != QLatin1String("old"))
                ++changed;
            expected += key.toUtf8() + '=' + value.toUtf8() + "\r\n";
        }
        expected += "[Tail]\r\ny=2\r\n";
        QCOMPARE(readFile(file), expected);  // nothing but whole lines, nothing lost
    }
    QVERIFY2(changed > 0, "the writer was killed before any write, every time");
    // The temporary files of killed writers go with the next write.
    QVERIFY(IniWrite(QStringLiteral("Head"), QStringLiteral("x"), QStringLiteral("after"), file));
    QCOMPARE(temporariesIn(dir.path()), QStringList());
}

// A writer killed just before any one of its system calls leaves the old file or
// the new one, and the next write leaves nothing else behind. In place, a file
// that shrinks may hold the new text and blanks (which read as nothing) until the
// file is cut to its new size.
void tst_profile_durability::killedBeforeEverySystemCall_data()
{
    QTest::addColumn<bool>("inPlace");   // the folder takes no new file
    QTest::addColumn<bool>("lockFile");  // a lock file is already there
    QTest::addColumn<int>("length");     // of the new value; the old one has 200 characters

    QTest::newRow("replacing the file, value grows") << false << true << 400;
    QTest::newRow("replacing the file, value shrinks") << false << true << 1;
    QTest::newRow("in place, value grows") << true << false << 400;
    QTest::newRow("in place, value shrinks") << true << false << 1;
    QTest::newRow("in place beside a lock file, value shrinks") << true << true << 1;
}

void tst_profile_durability::killedBeforeEverySystemCall()
{
    QFETCH(bool, inPlace);
    QFETCH(bool, lockFile);
    QFETCH(int, length);

    QTemporaryDir top;
    QVERIFY(::chmod(enc(top.path()).constData(), 0755) == 0);
    const QString folder = top.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkdir(folder));
    const QString file = folder + QStringLiteral("/GLIMMET.INI");
    const QByteArray before =
        "; kept\r\n[Entry]\r\nk=" + QByteArray(200, 'o') + "\r\nj=1\r\n[Tail]\r\ny=2\r\n";
    const QString value(length, QLatin1Char('n'));
    QByteArray after = before;
    after.replace(QByteArray(200, 'o'), value.toUtf8());
    QVERIFY(writeFile(file, before));
    QVERIFY(giveToWriter(file));
    if (lockFile) {
        QVERIFY(writeFile(folder + QStringLiteral("/.GLIMMET.INI.lock"), {}));
        QVERIFY(giveToWriter(folder + QStringLiteral("/.GLIMMET.INI.lock")));
    }
    QVERIFY(::chmod(enc(folder).constData(), inPlace ? 0555 : 0777) == 0);
    const auto put = [&](const QString &key, const QString &v) {
        return [&, key, v] {
            if (!dropToNobody() || !IniWrite(QStringLiteral("Entry"), key, v, file))
                ::_exit(1);
        };
    };

    int kills = 0;
    for (int n = 1; n < 1000; ++n) {
        // The file as it was before the write, in place (same file, same owner).
        const int fd = ::open(enc(file).constData(), O_WRONLY | O_TRUNC);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, before.constData(), size_t(before.size())), ssize_t(before.size()));
        ::close(fd);
        ProfileCacheClear();

        const int killed = killAtSystemCall(put(QStringLiteral("k"), value), n);
        if (killed < 0)
            QSKIP("cannot trace a child process here (ptrace refused)");
        if (killed == 0)
            break;
        ++kills;
        const QByteArray now = readFile(file);
        const bool padded =
            inPlace && now.startsWith(after) && now.mid(after.size()).count(' ') == now.size() - after.size();
        QVERIFY2(now == before || now == after || padded,
                 qPrintable(
                     QStringLiteral("killed before system call %1: %2").arg(n).arg(QString::fromUtf8(now))));
        QCOMPARE(IniGet(QStringLiteral("Tail"), QStringLiteral("y"), kAbsent, file), QStringLiteral("2"));

        // The next write finds a whole file and leaves no temporary file behind.
        const pid_t next = spawn(put(QStringLiteral("j"), QStringLiteral("2")));
        QCOMPARE(waitFor(next), 0);
        QCOMPARE(IniGet(QStringLiteral("Entry"), QStringLiteral("j"), kAbsent, file), QStringLiteral("2"));
        QCOMPARE(temporariesIn(folder), QStringList());
    }
    ::chmod(enc(folder).constData(), 0755);
    QVERIFY2(kills > 10, "the write made hardly any system call");
}

// Two processes writing different keys of one file at once lose nothing.
void tst_profile_durability::twoWriters()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    QVERIFY(writeFile(file, kStart));
    const int count = 200;
    auto writer = [&](QChar prefix) {
        return [&, prefix] {
            for (int i = 0; i < count; ++i) {
                if (!IniWrite(QStringLiteral("Entry"), QString(prefix) + QString::number(i),
                              QString::number(i * 7), file))
                    ::_exit(1);
            }
        };
    };
    const pid_t a = spawn(writer(QLatin1Char('A')));
    const pid_t b = spawn(writer(QLatin1Char('B')));
    QCOMPARE(waitFor(a), 0);
    QCOMPARE(waitFor(b), 0);
    for (const QChar prefix : {QLatin1Char('A'), QLatin1Char('B')}) {
        for (int i = 0; i < count; ++i) {
            QCOMPARE(IniGet(QStringLiteral("Entry"), QString(prefix) + QString::number(i), kAbsent, file),
                     QString::number(i * 7));
        }
    }
    QCOMPARE(IniGet(QStringLiteral("Tail"), QStringLiteral("y"), kAbsent, file), QStringLiteral("2"));
    QStringList entries = entriesOf(dir.path());
    entries.removeAll(QStringLiteral(".GLIMMET.INI.lock"));
    QCOMPARE(entries, QStringList{"GLIMMET.INI"});
}

// While a writer rewrites the file in place (the folder takes no new file),
// readers in other processes see the old file or the new one, never a mix: a
// shrinking file would show the new text followed by the old one's tail, here
// a second "[End]".
void tst_profile_durability::readersDuringRewriteInPlace_data()
{
    QTest::addColumn<bool>("lockFile");  // a lock file is there: writers do not lock the file itself
    QTest::newRow("the writers' lock on the file itself") << false;
    QTest::newRow("the writers' lock beside it") << true;
}

void tst_profile_durability::readersDuringRewriteInPlace()
{
    QFETCH(bool, lockFile);
    QTemporaryDir top;
    QVERIFY(::chmod(enc(top.path()).constData(), 0755) == 0);
    const QString folder = top.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkdir(folder));
    const QString file = folder + QStringLiteral("/GLIMMET.INI");
    const QString longValue(300, QLatin1Char('x'));
    QVERIFY(writeFile(file, "[Entry]\r\nk=" + longValue.toUtf8() + "\r\n[End]\r\n"));
    QVERIFY(giveToWriter(file));
    if (lockFile)
        QVERIFY(writeFile(folder + QStringLiteral("/.GLIMMET.INI.lock"), {}));
    QVERIFY(::chmod(enc(folder).constData(), 0555) == 0);

    const pid_t writer = spawn([&] {
        if (!dropToNobody())
            ::_exit(1);
        for (int i = 0; i < 300; ++i) {
            if (!IniWrite(QStringLiteral("Entry"), QStringLiteral("k"),
                          i % 2 ? longValue : QStringLiteral("s"), file))
                ::_exit(1);
        }
    });
    QVERIFY(writer > 0);
    int reads = 0;
    int status = 0;
    QStringList seen;
    while (::waitpid(writer, &status, WNOHANG) == 0) {
        ProfileCacheClear();  // every read reads the file
        const QStringList names = IniSections(file);
        const QString value = IniGet(QStringLiteral("Entry"), QStringLiteral("k"), kAbsent, file);
        ++reads;
        if (names != QStringList{"Entry", "End"} || (value != longValue && value != QLatin1String("s")))
            seen.append(names.join(QLatin1Char(',')) + QLatin1Char('/') + value.left(20));
    }
    ::chmod(enc(folder).constData(), 0755);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(reads > 0);
    QVERIFY2(seen.isEmpty(), qPrintable(QStringLiteral("%1 of %2 reads saw a partial file: %3")
                                            .arg(seen.size())
                                            .arg(reads)
                                            .arg(seen.value(0))));
}

// Folders and files that refuse the write, as an unprivileged user sees them.
void tst_profile_durability::refusedWrites_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");    // -1: no file
    QTest::addColumn<bool>("fileOwned");  // the file belongs to the writer
    QTest::addColumn<QString>("where");   // the path under the folder
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<WriteError>("reason");

    QTest::newRow("new file in a read-only folder")
        << 0555 << -1 << false << "GLIMMET.INI" << false << WriteError::PermissionDenied;
    QTest::newRow("read-only file") << 0777 << 0444 << false << "GLIMMET.INI" << false
                                    << WriteError::PermissionDenied;
    QTest::newRow("file of another user")
        << 0777 << 0644 << false << "GLIMMET.INI" << false << WriteError::PermissionDenied;
    QTest::newRow("read-only file in a read-only folder")
        << 0555 << 0444 << true << "GLIMMET.INI" << false << WriteError::PermissionDenied;
    QTest::newRow("missing folder") << 0777 << -1 << false << "missing/GLIMMET.INI" << false
                                    << WriteError::FolderMissing;
    QTest::newRow("a folder where the file should be")
        << 0777 << -2 << false << "GLIMMET.INI" << false << WriteError::NotAFile;
    QTest::newRow("writable file in a read-only folder is written in place")
        << 0555 << 0644 << true << "GLIMMET.INI" << true << WriteError::None;
}

void tst_profile_durability::refusedWrites()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(bool, fileOwned);
    QFETCH(QString, where);
    QFETCH(bool, succeeds);
    QFETCH(WriteError, reason);

    // Without root the writer is the user who made the file, so it is no other user's.
    if (fileMode >= 0 && !fileOwned && (fileMode & 0200) && ::geteuid() != 0)
        QSKIP("a file of another user needs root to make");

    QTemporaryDir top;
    QVERIFY(::chmod(enc(top.path()).constData(), 0755) == 0);  // the unprivileged user may pass
    const QString folder = top.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkdir(folder));
    const QString file = folder + QLatin1Char('/') + where;
    const bool hasFile = fileMode >= 0;
    if (fileMode == -2)
        QVERIFY(QDir().mkdir(file));
    if (hasFile) {
        QVERIFY(writeFile(file, kStart));
        QVERIFY(::chmod(enc(file).constData(), mode_t(fileMode)) == 0);
        if (fileOwned && ::geteuid() == 0)
            QVERIFY(::chown(enc(file).constData(), kNobody, kNobody) == 0);
    }
    QVERIFY(::chmod(enc(folder).constData(), mode_t(folderMode)) == 0);
    const QStringList entriesBefore = entriesOf(folder);
    const ino_t inode = statOf(file).st_ino;

    const PutResult r = asUnprivileged([&] { return putAndReport(file, QStringLiteral("k1"), "new"); });
    ::chmod(enc(folder).constData(), 0755);  // so that the temporary folder can be removed
    if (!r.ran)
        QSKIP("cannot run the writer as an unprivileged user here");

    QCOMPARE(bool(r.ok), succeeds);
    QCOMPARE(entriesOf(folder), entriesBefore);  // no temporary file, no lock file
    if (succeeds) {
        QCOMPARE(r.failures, 0);
        QByteArray expected = kStart;
        expected.replace("k1=old", "k1=new");
        QCOMPARE(readFile(file), expected);
        QCOMPARE(statOf(file).st_ino, inode);  // the same file, rewritten in place
    } else {
        QCOMPARE(r.failures, 1);
        QCOMPARE(r.reason, reason);
        QCOMPARE(readFile(file), hasFile ? kStart : QByteArrayLiteral("<no file>"));
    }
}

// A write that needs more room than the disk has fails and keeps the old file.
void tst_profile_durability::fullDisk_data()
{
    QTest::addColumn<QString>("type");  // of the file system
    QTest::addColumn<bool>("inPlace");  // the folder takes no new file: the file is rewritten in place
    for (const char *type : {"tmpfs", "ext4"}) {
        QTest::addRow("replacing the file on %s", type) << QString::fromLatin1(type) << false;
        QTest::addRow("rewriting in place on %s", type) << QString::fromLatin1(type) << true;
    }
}

void tst_profile_durability::fullDisk()
{
    QFETCH(QString, type);
    QFETCH(bool, inPlace);
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs root");
    QTemporaryDir top;
    QVERIFY(::chmod(enc(top.path()).constData(), 0755) == 0);
    TinyDisk disk(top.filePath(QStringLiteral("disk")), type);
    if (!disk.mounted)
        QSKIP(qPrintable(QStringLiteral("cannot mount a small %1 here: %2").arg(type, disk.problem)));
    const QString file = disk.path + QStringLiteral("/GLIMMET.INI");
    QVERIFY(writeFile(file, kStart));
    if (inPlace)
        QVERIFY(::chown(enc(file).constData(), kNobody, kNobody) == 0);
    QVERIFY(disk.fill());
    if (inPlace)
        QVERIFY(::chmod(enc(disk.path).constData(), 0555) == 0);
    const QStringList entriesBefore = entriesOf(disk.path);

    const QString big(16 * 1024, QLatin1Char('b'));
    const auto write = [&] { return putAndReport(file, QStringLiteral("k2"), big); };
    const PutResult r = inPlace ? asUnprivileged(write) : write();
    ::chmod(enc(disk.path).constData(), 0777);
    if (!r.ran)
        QSKIP("cannot run the writer as an unprivileged user here");

    QCOMPARE(r.ok, 0);
    QCOMPARE(r.failures, 1);
    QCOMPARE(r.reason, WriteError::DiskFull);
    QCOMPARE(readFile(file), kStart);  // byte for byte, its size included
    QStringList entries = entriesOf(disk.path);
    entries.removeAll(QStringLiteral(".GLIMMET.INI.lock"));
    QStringList expected = entriesBefore;
    expected.removeAll(QStringLiteral(".GLIMMET.INI.lock"));
    QCOMPARE(entries, expected);  // the temporary file is gone
    QCOMPARE(IniGet(QStringLiteral("Entry"), QStringLiteral("k2"), kAbsent, file), QStringLiteral("old"));
}

// A file on a file system mounted read-only is not written, and the failure
// says so.
void tst_profile_durability::readOnlyFileSystem()
{
    if (::geteuid() != 0)
        QSKIP("mounting a file system needs root");
    QTemporaryDir top;
    TinyDisk disk(top.filePath(QStringLiteral("disk")), QStringLiteral("tmpfs"));
    if (!disk.mounted)
        QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here: ") + disk.problem));
    const QString file = disk.path + QStringLiteral("/GLIMMET.INI");
    QVERIFY(writeFile(file, kStart));
    QVERIFY(::mount(nullptr, enc(disk.path).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);

    const PutResult r = putAndReport(file, QStringLiteral("k1"), QStringLiteral("new"));
    QCOMPARE(r.ok, 0);
    QCOMPARE(r.failures, 1);
    QCOMPARE(r.reason, WriteError::ReadOnlyFileSystem);
    QCOMPARE(readFile(file), kStart);
}

// A change made by another process or by hand is seen by the next read, even
// when it keeps the size and the modification time.
void tst_profile_durability::changeBehindTheCache_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("rewritten in place, same size and time") << "in place";
    QTest::newRow("replaced by another file, same size and time") << "replaced";
    QTest::newRow("written by another process") << "process";
}

void tst_profile_durability::changeBehindTheCache()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    QVERIFY(writeFile(file, "[Entry]\r\nk=aaaa\r\n"));
    const timespec old[2] = {{1600000000, 123456789}, {1600000000, 123456789}};
    QVERIFY(::utimensat(AT_FDCWD, enc(file).constData(), old, 0) == 0);
    // A file changed a moment ago is read afresh each time (its time stamps may not
    // have advanced yet); let it settle so that the reads below trust the cache.
    QTest::qSleep(300);
    QCOMPARE(IniGet(QStringLiteral("Entry"), QStringLiteral("k"), kAbsent, file), QStringLiteral("aaaa"));
    QCOMPARE(IniGet(QStringLiteral("Entry"), QStringLiteral("k"), kAbsent, file), QStringLiteral("aaaa"));

    if (how == QLatin1String("in place")) {
        const int fd = ::open(enc(file).constData(), O_WRONLY);
        QVERIFY(fd >= 0);
        QCOMPARE(::pwrite(fd, "bbbb", 4, 11), ssize_t(4));
        ::close(fd);
        QVERIFY(::utimensat(AT_FDCWD, enc(file).constData(), old, 0) == 0);
    } else if (how == QLatin1String("replaced")) {
        const QString other = dir.filePath(QStringLiteral("other"));
        QVERIFY(writeFile(other, "[Entry]\r\nk=bbbb\r\n"));
        QVERIFY(::utimensat(AT_FDCWD, enc(other).constData(), old, 0) == 0);
        QVERIFY(::rename(enc(other).constData(), enc(file).constData()) == 0);
    } else {
        const pid_t pid = spawn([&] {
            ::_exit(IniWrite(QStringLiteral("Entry"), QStringLiteral("k"), QStringLiteral("bbbb"), file) ? 0
                                                                                                         : 1);
        });
        QCOMPARE(waitFor(pid), 0);
    }
    QCOMPARE(statOf(file).st_size, off_t(17));
    QCOMPARE(IniGet(QStringLiteral("Entry"), QStringLiteral("k"), kAbsent, file), QStringLiteral("bbbb"));
}

// A change that makes the path name another file: a folder on the way moved
// away and another put in its place, or a link on the way pointed elsewhere. The
// new file has the old one's size and time stamps.
void tst_profile_durability::changeAboveTheFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the file's folder moved, another in its place") << "folder";
    QTest::newRow("a folder above moved, another in its place") << "above";
    QTest::newRow("a link to the folder pointed elsewhere") << "link";
}

void tst_profile_durability::changeAboveTheFile()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    const timespec old[2] = {{1600000000, 123456789}, {1600000000, 123456789}};
    auto put = [&](const QString &folder, const QByteArray &text) {
        return QDir().mkpath(folder) && writeFile(folder + QStringLiteral("/GLIMMET.INI"), text) &&
               ::utimensat(AT_FDCWD, enc(folder + QStringLiteral("/GLIMMET.INI")).constData(), old, 0) == 0;
    };
    const QString a = dir.filePath(QStringLiteral("a"));
    QVERIFY(put(a + QStringLiteral("/b"), "[Entry]\r\nk=aaaa\r\n"));
    QString file = a + QStringLiteral("/b/GLIMMET.INI");
    if (how == QLatin1String("link")) {
        QVERIFY(::symlink("a/b", enc(dir.filePath(QStringLiteral("link"))).constData()) == 0);
        file = dir.filePath(QStringLiteral("link/GLIMMET.INI"));
    }
    QTest::qSleep(300);  // settled: the reads below trust the cache
    QCOMPARE(IniGet(QStringLiteral("Entry"), QStringLiteral("k"), kAbsent, file), QStringLiteral("aaaa"));
    QCOMPARE(IniGet(QStringLiteral("Entry"), QStringLiteral("k"), kAbsent, file), QStringLiteral("aaaa"));

    if (how == QLatin1String("folder")) {
        QVERIFY(::rename(enc(a + QStringLiteral("/b")).constData(),
                         enc(a + QStringLiteral("/old")).constData()) == 0);
        QVERIFY(put(a + QStringLiteral("/b"), "[Entry]\r\nk=bbbb\r\n"));
    } else if (how == QLatin1String("above")) {
        QVERIFY(::rename(enc(a).constData(), enc(dir.filePath(QStringLiteral("old"))).constData()) == 0);
        QVERIFY(put(a + QStringLiteral("/b"), "[Entry]\r\nk=bbbb\r\n"));
    } else {
        QVERIFY(put(dir.filePath(QStringLiteral("c")), "[Entry]\r\nk=bbbb\r\n"));
        const QByteArray next = enc(dir.filePath(QStringLiteral("next")));
        QVERIFY(::symlink("c", next.constData()) == 0);
        QVERIFY(::rename(next.constData(), enc(dir.filePath(QStringLiteral("link"))).constData()) == 0);
    }
    QCOMPARE(IniGet(QStringLiteral("Entry"), QStringLiteral("k"), kAbsent, file), QStringLiteral("bbbb"));
}

// A child made by fork() that reads the file takes no news of a change away
// from its parent.
void tst_profile_durability::childsReadHidesNoChange()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    QVERIFY(writeFile(file, "[Entry]\r\nk=aaaa\r\n"));
    QTest::qSleep(300);
    QCOMPARE(IniGet(QStringLiteral("Entry"), QStringLiteral("k"), kAbsent, file), QStringLiteral("aaaa"));
    QCOMPARE(IniGet(QStringLiteral("Entry"), QStringLiteral("k"), kAbsent, file), QStringLiteral("aaaa"));

    const int fd = ::open(enc(file).constData(), O_WRONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(::pwrite(fd, "bbbb", 4, 11), ssize_t(4));
    ::close(fd);
    const pid_t pid = spawn([&] {
        ::_exit(IniGet(QStringLiteral("Entry"), QStringLiteral("k"), kAbsent, file) == QLatin1String("bbbb")
                    ? 0
                    : 1);
    });
    QCOMPARE(waitFor(pid), 0);
    QCOMPARE(IniGet(QStringLiteral("Entry"), QStringLiteral("k"), kAbsent, file), QStringLiteral("bbbb"));
}

// The same for the watch on the file this process has just written: the
// child's look at it takes no news of a change away from its parent.
void tst_profile_durability::childsLookAtOwnWriteWatchHidesNoChange()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    QVERIFY(writeFile(file, "[Entry]\r\nk=aaaa\r\n"));
    const auto watch = ProfileDetail::FileWatch::Start(enc(file));
    QVERIFY(watch);
    QVERIFY(!watch->Changed());

    const int fd = ::open(enc(file).constData(), O_WRONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(::pwrite(fd, "bbbb", 4, 11), ssize_t(4));
    ::close(fd);
    const pid_t pid = spawn([&] { ::_exit(watch->Changed() ? 0 : 1); });
    QCOMPARE(waitFor(pid), 0);
    QVERIFY(watch->Changed());
}

// Guards and the watch on the file just written share one inotify queue: a
// user has 128 of them in all.
void tst_profile_durability::oneWatchQueue()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    QVERIFY(IniWrite(QStringLiteral("Entry"), QStringLiteral("k"), QStringLiteral("1"), file));
    QCOMPARE(IniGet(QStringLiteral("Entry"), QStringLiteral("k"), kAbsent, file), QStringLiteral("1"));
    QVERIFY(IniWrite(QStringLiteral("Entry"), QStringLiteral("k"), QStringLiteral("2"), file));
    QCOMPARE(IniGet(QStringLiteral("Entry"), QStringLiteral("k"), kAbsent, file), QStringLiteral("2"));
    int queues = 0;
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System)) {
        char target[64] = {};
        const QByteArray link = "/proc/self/fd/" + fd.toLatin1();
        if (::readlink(link.constData(), target, sizeof target - 1) > 0 &&
            std::strcmp(target, "anon_inode:inotify") == 0)
            ++queues;
    }
    QCOMPARE(queues, 1);
}

// What this process has just written is read without reading the file again,
// yet a change made by anyone else right after it (within the same clock tick
// of the file's time stamps, keeping the size) is seen by the next read.
void tst_profile_durability::changeRightAfterOwnWrite_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("rewritten in place, same size") << "in place";
    QTest::newRow("rewritten in place, same size and time") << "in place, time kept";
    QTest::newRow("replaced by another file, same size and time") << "replaced";
    QTest::newRow("written by another process") << "process";
    QTest::newRow("written by another process, twice") << "process twice";
}

void tst_profile_durability::changeRightAfterOwnWrite()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("GLIMMET.INI"));
    QVERIFY(writeFile(file, "[Entry]\r\nk=aaaa\r\n"));
    QCOMPARE(IniGet(QStringLiteral("Entry"), QStringLiteral("k"), kAbsent, file), QStringLiteral("aaaa"));
    QVERIFY(IniWrite(QStringLiteral("Entry"), QStringLiteral("k"), QStringLiteral("cccc"), file));
    QCOMPARE(IniGet(QStringLiteral("Entry"), QStringLiteral("k"), kAbsent, file), QStringLiteral("cccc"));
    const struct stat written = statOf(file);

    auto putFromChild = [&](const char *value) {
        const pid_t pid = spawn([&] {
            ::_exit(IniWrite(QStringLiteral("Entry"), QStringLiteral("k"), QString::fromLatin1(value), file)
                        ? 0
                        : 1);
        });
        return waitFor(pid) == 0;
    };
    if (how.startsWith(QLatin1String("in place"))) {
        const int fd = ::open(enc(file).constData(), O_WRONLY);
        QVERIFY(fd >= 0);
        QCOMPARE(::pwrite(fd, "bbbb", 4, 11), ssize_t(4));
        ::close(fd);
        if (how.endsWith(QLatin1String("time kept"))) {
            const timespec stamps[2] = {written.st_atim, written.st_mtim};
            QVERIFY(::utimensat(AT_FDCWD, enc(file).constData(), stamps, 0) == 0);
        }
    } else if (how == QLatin1String("replaced")) {
        const QString other = dir.filePath(QStringLiteral("other"));
        QVERIFY(writeFile(other, "[Entry]\r\nk=bbbb\r\n"));
        const timespec stamps[2] = {written.st_atim, written.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, enc(other).constData(), stamps, 0) == 0);
        QVERIFY(::rename(enc(other).constData(), enc(file).constData()) == 0);
    } else if (how == QLatin1String("process")) {
        QVERIFY(putFromChild("bbbb"));
    } else {
        // The second write may be given the inode number the first one freed.
        QVERIFY(putFromChild("dddd"));
        QVERIFY(putFromChild("bbbb"));
    }
    QCOMPARE(statOf(file).st_size, written.st_size);
    QCOMPARE(IniGet(QStringLiteral("Entry"), QStringLiteral("k"), kAbsent, file), QStringLiteral("bbbb"));
    // And this process's next write builds on that change, not on its own text.
    QVERIFY(IniWrite(QStringLiteral("Entry"), QStringLiteral("n"), QStringLiteral("1"), file));
    QCOMPARE(readFile(file), QByteArray("[Entry]\r\nk=bbbb\r\nn=1\r\n"));
}

// The writes of a batch (an exit's placements) go to the file in one write at
// its end: meanwhile the file is untouched and reads see them; a refusal comes
// at once; another process's write meanwhile is kept; a failure of the one
// write is reported once for each write it held, and nothing is created.
void tst_profile_durability::batchOfWrites_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("longFile");  // each kept write parses only the lines it changed
    QTest::newRow("kept, then written") << "plain" << false;
    QTest::newRow("kept, then written, in a long file") << "plain" << true;
    QTest::newRow("another process writes meanwhile") << "process" << false;
    QTest::newRow("another process writes meanwhile, in a long file") << "process" << true;
    QTest::newRow("a refused write fails at once") << "refused" << false;
    QTest::newRow("the one write fails") << "fails" << false;
}

void tst_profile_durability::batchOfWrites()
{
    QFETCH(QString, how);
    QFETCH(bool, longFile);
    QTemporaryDir dir;
    const QString file = how == QLatin1String("fails") ? dir.filePath(QStringLiteral("missing/GLIMMET.INI"))
                                                       : dir.filePath(QStringLiteral("GLIMMET.INI"));
    QByteArray filler;
    for (int i = 0; longFile && i < 400; ++i)
        filler += "[F" + QByteArray::number(i) + "]\r\nURL=f\r\n";
    const QByteArray start = "[MainWindow]\r\nSPLIT=!\r\n" + filler + "[A]\r\nURL=a\r\n";
    if (how != QLatin1String("fails"))
        QVERIFY(writeFile(file, start));
    // Read first: the reads in the batch must not answer from this earlier text.
    QCOMPARE(IniGet(QStringLiteral("A"), QStringLiteral("NPT"), kAbsent, file), kAbsent);
    {
        IniBatch batch(file);
        QVERIFY(IniWriteKeys(QStringLiteral("A"), {{"NPL", "1"}, {"NPT", "2"}}, file));
        QVERIFY(IniWrite(QStringLiteral("B"), QStringLiteral("NPL"), QStringLiteral("3"), file));
        if (how == QLatin1String("refused")) {
            const WriteResult refused =
                IniWrite(QStringLiteral("B"), QStringLiteral("X"), QStringLiteral("a\nb"), file);
            QCOMPARE(refused.failure.reason, WriteError::LineBreakInValue);
        }
        QVERIFY(IniWrite(QStringLiteral("MainWindow"), QStringLiteral("NPL"), QStringLiteral("4"), file));
        QCOMPARE(IniGet(QStringLiteral("A"), QStringLiteral("NPT"), kAbsent, file), QStringLiteral("2"));
        QCOMPARE(IniGet(QStringLiteral("B"), QStringLiteral("NPL"), kAbsent, file), QStringLiteral("3"));
        QCOMPARE(IniGet(QStringLiteral("MainWindow"), QStringLiteral("NPL"), kAbsent, file),
                 QStringLiteral("4"));
        QCOMPARE(IniGet(QStringLiteral("F399"), QStringLiteral("URL"), kAbsent, file),
                 longFile ? QStringLiteral("f") : kAbsent);
        if (how == QLatin1String("fails")) {
            qsizetype failed = 0;
            const WriteResult result = batch.Commit(&failed);
            QCOMPARE(result.failure.reason, WriteError::FolderMissing);
            QCOMPARE(failed, qsizetype(3));
            QVERIFY(!QFileInfo::exists(QFileInfo(file).absolutePath()));
            return;
        }
        QCOMPARE(readFile(file), start);
        if (how == QLatin1String("process")) {
            // A process of its own (a fork would share the batch).
            QProcess tool;
            tool.start(QStringLiteral(GLIMMET_BINARY_DIR "/glimmet-ini"), {file, "put", "C", "k", "v"});
            QVERIFY(tool.waitForFinished(30000));
            QCOMPARE(tool.exitCode(), 0);
        }
    }
    QByteArray expected =
        "[MainWindow]\r\nSPLIT=!\r\nNPL=4\r\n" + filler + "[A]\r\nURL=a\r\nNPL=1\r\nNPT=2\r\n";
    if (how == QLatin1String("process"))
        expected += "[C]\r\nk=v\r\n";
    expected += "[B]\r\nNPL=3\r\n";
    QCOMPARE(readFile(file), expected);
    QCOMPARE(IniGet(QStringLiteral("MainWindow"), QStringLiteral("NPL"), kAbsent, file), QStringLiteral("4"));
}

// A write replaces the contents, not the file's nature: its permission bits, its
// owner, and a symbolic link that points at it.
void tst_profile_durability::replacementKeepsIdentity_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("permission bits kept") << 0640 << false << false;
    QTest::newRow("owner kept") << 0664 << true << false;
    QTest::newRow("symbolic link followed") << 0600 << false << true;
}

void tst_profile_durability::replacementKeepsIdentity()
{
    QFETCH(int, mode);
    QFETCH(bool, otherOwner);
    QFETCH(bool, throughLink);
    if (otherOwner && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("real/GLIMMET.INI"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("real"))));
    QVERIFY(writeFile(target, kStart));
    QVERIFY(::chmod(enc(target).constData(), mode_t(mode)) == 0);
    if (otherOwner)
        QVERIFY(::chown(enc(target).constData(), kNobody, kNobody) == 0);
    QString file = target;
    if (throughLink) {
        file = dir.filePath(QStringLiteral("GLIMMET.INI"));
        QVERIFY(::symlink("real/GLIMMET.INI", enc(file).constData()) == 0);
    }
    const struct stat before = statOf(target);

    QVERIFY(IniWrite(QStringLiteral("Entry"), QStringLiteral("k3"), QStringLiteral("new"), file));

    QByteArray expected = kStart;
    expected.replace("k3=old", "k3=new");
    QCOMPARE(readFile(target), expected);
    const struct stat after = statOf(target);
    QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    if (throughLink) {
        struct stat link
        {
        };
        QVERIFY(::lstat(enc(file).constData(), &link) == 0);
        QVERIFY(S_ISLNK(link.st_mode));
        QCOMPARE(IniGet(QStringLiteral("Entry"), QStringLiteral("k3"), kAbsent, file), QStringLiteral("new"));
    }
}

QTEST_GUILESS_MAIN(tst_profile_durability)
#include "tst_profile_durability.moc"
