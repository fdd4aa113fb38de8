// glimmet-test: core
// The guard that keeps one program per settings file, against what others may
// put in its way: without a runtime folder the lock lies beside the settings
// file, and in a folder that everyone may write to (a shared folder, sticky as
// /tmp is) another user may plant a named pipe, a link or a lock of their own
// there. None of them holds up the start or makes it end; a live holder still
// does. The folder of the user's cache takes the guard only when no one else
// may move it away.
//
// The tests run as root. The planting user is root; the program's user is
// nobody: the claim runs in a child process of this test that takes nobody's
// ids before it claims, so that the owner rule and what an ordinary user may
// see of other processes are those of a real user's.

#include "shell/instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

const char kClaimWord[] = "--claim";

/// The child: claims the settings file named on its command line as nobody,
/// prints whether it may run, and with --hold keeps the claim until its input
/// closes. Exit code 0: it may run; 3: another runs on the file.
int claimAsNobody(int argc, char **argv)
{
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) {
        std::perror("taking nobody's ids");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const bool claimed = ClaimSettingsFile(QString::fromLocal8Bit(argv[2]));
    std::printf("%s\n", claimed ? "claimed" : "not claimed");
    std::fflush(stdout);
    if (claimed && argc > 3 && qstrcmp(argv[3], "--hold") == 0) {
        char byte = 0;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
    }
    return claimed ? 0 : 3;
}

/// What is at path, as lstat() sees it: its type and owner, for "nothing was touched".
QString describe(const QString &path)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("nothing");
    return QStringLiteral("mode %1 owner %2 size %3")
        .arg(st.st_mode, 0, 8)
        .arg(st.st_uid)
        .arg(S_ISREG(st.st_mode) ? qint64(st.st_size) : 0);
}

void chownTo(const QString &path, uid_t owner)
{
    QCOMPARE(::lchown(QFile::encodeName(path).constData(), owner, owner == kNobody ? kNogroup : 0), 0);
}

/// A lock as the toolkit's lock files of earlier versions wrote it: its
/// holder's process id, program and host.
QByteArray lockNaming(qint64 pid)
{
    return QByteArray::number(pid) + "\nglimmet\n" + QSysInfo::machineHostName().toUtf8() + "\n";
}

}  // namespace

class tst_Instance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void plantedLockHoldsNothingUp_data();
    void plantedLockHoldsNothingUp();
    void liveHolderStillEndsTheNext();
    void cacheFolderTakenOnlyWhenSafe_data();
    void cacheFolderTakenOnlyWhenSafe();

private:
    /// Starts the child that claims the settings file as nobody.
    void startClaim(QProcess &child, bool hold);
    /// Waits for child to end; false (and child ended) when it does not within 10 s.
    bool ended(QProcess &child);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_shared;  // a folder everyone may write to, sticky, root's
    QString m_ini;
    QString m_lock;  // where the lock goes beside m_ini
};

void tst_Instance::initTestCase()
{
    QCOMPARE(::geteuid(), uid_t(0));  // planting as another user, and becoming nobody, take root
}

void tst_Instance::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // nobody must reach the shared folder.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFile::permissions(m_dir->path()) | QFile::ExeOther));
    m_shared = m_dir->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(m_shared));
    QCOMPARE(::chmod(QFile::encodeName(m_shared).constData(), 01777), 0);
    m_ini = m_shared + QStringLiteral("/GLIMMET.INI");
    m_lock = m_shared + QStringLiteral("/.GLIMMET.INI.instance.lock");
}

void tst_Instance::startClaim(QProcess &child, bool hold)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No runtime folder, and no cache folder to make one in: the lock goes
    // beside the settings file.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const QString notAFolder = m_dir->filePath(QStringLiteral("not-a-folder"));
    QFile blocker(notAFolder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), notAFolder + QStringLiteral("/cache"));
    child.setProcessEnvironment(env);
    QStringList args{QString::fromLatin1(kClaimWord), m_ini};
    if (hold)
        args << QStringLiteral("--hold");
    child.start(QCoreApplication::applicationFilePath(), args);
    QVERIFY(child.waitForStarted());
}

bool tst_Instance::ended(QProcess &child)
{
    if (child.waitForFinished(10000))
        return true;
    child.kill();
    child.waitForFinished(5000);
    return false;
}

void tst_Instance::plantedLockHoldsNothingUp_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("said");  // in the refusal, or "" when the lock is used
    QTest::newRow("nothing there") << ""
                                   << "";
    QTest::newRow("another user's named pipe") << "fifo"
                                               << "named pipe";
    QTest::newRow("a named pipe of the user's own") << "own fifo"
                                                    << "named pipe";
    QTest::newRow("a link to another user's lock naming pid 1") << "link"
                                                                << "symbolic link";
    QTest::newRow("a dangling link") << "dangling"
                                     << "symbolic link";
    QTest::newRow("another user's lock naming pid 1") << "other's lock"
                                                      << "another user";
    QTest::newRow("a folder") << "folder"
                              << "a folder";
    QTest::newRow("a second name of a file of the user's") << "hard link"
                                                           << "more than one name";
    // Left by a Glimmet that was killed, its process id since taken by another process.
    QTest::newRow("the user's own lock naming pid 1, held by none") << "own lock"
                                                                    << "";
}

void tst_Instance::plantedLockHoldsNothingUp()
{
    QFETCH(QString, planted);
    QFETCH(QString, said);
    const QByteArray lock = QFile::encodeName(m_lock);
    const QString target = m_dir->filePath(QStringLiteral("target"));
    QFile targetFile(target);
    QVERIFY(targetFile.open(QIODevice::WriteOnly));
    targetFile.write(lockNaming(1));
    targetFile.close();

    if (planted == u"fifo" || planted == u"own fifo") {
        QCOMPARE(::mkfifo(lock.constData(), 0666), 0);
        chownTo(m_lock, planted == u"fifo" ? 0 : kNobody);
    } else if (planted == u"link") {
        QVERIFY(QFile::link(target, m_lock));
    } else if (planted == u"dangling") {
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("nowhere")), m_lock));
    } else if (planted == u"other's lock" || planted == u"own lock") {
        QVERIFY(QFile::copy(target, m_lock));
        QVERIFY(QFile::setPermissions(m_lock, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        chownTo(m_lock, planted == u"own lock" ? kNobody : 0);
    } else if (planted == u"folder") {
        QVERIFY(QDir().mkpath(m_lock));
    } else if (planted == u"hard link") {
        chownTo(target, kNobody);
        QCOMPARE(::link(QFile::encodeName(target).constData(), lock.constData()), 0);
    }
    const QString before = describe(m_lock);
    const QString targetBefore = describe(target);

    QProcess child;
    startClaim(child, false);
    QVERIFY2(ended(child), "the start waited for what is in the lock's place");
    const QByteArray out = child.readAllStandardOutput();
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(out, QByteArray("claimed\n"));
    if (said.isEmpty()) {
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        // Taken, and given back at the end.
        QCOMPARE(describe(m_lock), QStringLiteral("nothing"));
    } else {
        QVERIFY2(errors.contains(said) && errors.contains(m_lock) && errors.contains(m_ini),
                 qPrintable(errors));
        // Not used: it is there as it was.
        QCOMPARE(describe(m_lock), before);
    }
    QCOMPARE(describe(target), targetBefore);
}

void tst_Instance::liveHolderStillEndsTheNext()
{
    QProcess first;
    startClaim(first, true);
    QVERIFY(first.waitForReadyRead(10000));
    QCOMPARE(first.readAllStandardOutput(), QByteArray("claimed\n"));
    const QFileInfo lock(m_lock);
    QVERIFY(lock.isFile() && !lock.isSymLink());
    QCOMPARE(lock.ownerId(), kNobody);

    QProcess second;
    startClaim(second, false);
    QVERIFY(ended(second));
    QCOMPARE(second.exitCode(), 3);
    QVERIFY2(second.readAllStandardError().contains("already runs"),
             "the second start did not say why it ends");

    first.closeWriteChannel();
    QVERIFY(ended(first));
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(m_lock));
    QProcess third;
    startClaim(third, false);
    QVERIFY(ended(third));
    QCOMPARE(third.readAllStandardOutput(), QByteArray("claimed\n"));
}

void tst_Instance::cacheFolderTakenOnlyWhenSafe_data()
{
    QTest::addColumn<uint>("cacheMode");    // of the cache folder, root's
    QTest::addColumn<QString>("glimmet");   // what stands at cache/glimmet: "", "own", "nobody's", "link"
    QTest::addColumn<uint>("glimmetMode");  // its mode when it is a folder
    QTest::addColumn<bool>("used");         // cache/glimmet/instance takes the guard
    QTest::newRow("made anew") << 0700u << "" << 0u << true;
    QTest::newRow("left open by an earlier start") << 0700u << "own" << 0755u << true;
    QTest::newRow("in a shared cache, sticky") << 01777u << "" << 0u << true;
    QTest::newRow("the user's folder, open to all") << 0700u << "own" << 0777u << false;
    QTest::newRow("another user's folder") << 0700u << "nobody's" << 0755u << false;
    QTest::newRow("another user's folder, open to all") << 0700u << "nobody's" << 0777u << false;
    QTest::newRow("a link to a folder of the user's") << 0700u << "link" << 0700u << false;
    QTest::newRow("in a shared cache that is not sticky") << 0777u << "" << 0u << false;
}

void tst_Instance::cacheFolderTakenOnlyWhenSafe()
{
    QFETCH(uint, cacheMode);
    QFETCH(QString, glimmet);
    QFETCH(uint, glimmetMode);
    QFETCH(bool, used);
    const QString cache = m_dir->filePath(QStringLiteral("cache"));
    QVERIFY(QDir().mkpath(cache));
    QCOMPARE(::chmod(QFile::encodeName(cache).constData(), cacheMode), 0);
    const QString own = cache + QStringLiteral("/glimmet");
    const QString made = glimmet == u"link" ? m_dir->filePath(QStringLiteral("elsewhere")) : own;
    if (!glimmet.isEmpty()) {
        QVERIFY(QDir().mkpath(made));
        QCOMPARE(::chmod(QFile::encodeName(made).constData(), glimmetMode), 0);
        if (glimmet == u"nobody's")
            chownTo(made, kNobody);
        if (glimmet == u"link")
            QVERIFY(QFile::link(made, own));
    }
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const QString folder = InstanceFolder();
    qputenv("XDG_RUNTIME_DIR", runtime);
    qputenv("XDG_CACHE_HOME", cacheHome);

    QCOMPARE(folder, used ? own + QStringLiteral("/instance") : QString());
    if (used) {
        // Both closed to everyone else.
        for (const QString &path : {own, folder})
            QCOMPARE(describe(path), QStringLiteral("mode 40700 owner 0 size 0"));
    } else if (glimmet.isEmpty()) {
        QVERIFY(!QFileInfo::exists(own));
    } else {
        // Nothing was made in a folder the guard may not trust.
        QVERIFY(QDir(made).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }
}

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], kClaimWord) == 0)
        return claimAsNobody(argc, argv);
    QCoreApplication app(argc, argv);
    tst_Instance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_instance.moc"
