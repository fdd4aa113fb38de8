// glimmet-test: core
// The processes below this one, as the program finds its web engine's helpers
// at exit: which processes count as its own (only those are ever ended), read
// from the process table, where a program's name may hold spaces and
// parentheses.

#include "base/core/processes.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class tst_Processes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void ownDescendants_data();
    void ownDescendants();
    void childrenByProgram();

private:
    /// Starts a copy of sleep named name (in the test's folder), or sh running
    /// script; the process is ended at the end of the test case.
    qint64 startProgram(const QString &name);
    qint64 startScript(const QString &script, qint64 *printed);

    QTemporaryDir m_dir;
    QList<QProcess *> m_processes;
};

void tst_Processes::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void tst_Processes::cleanupTestCase()
{
    for (QProcess *process : std::as_const(m_processes)) {
        process->kill();
        process->waitForFinished();
        delete process;
    }
}

qint64 tst_Processes::startProgram(const QString &name)
{
    const QString copy = m_dir.filePath(name);
    if (!QFile::exists(copy) && !QFile::copy(QStringLiteral("/bin/sleep"), copy))
        return 0;
    QFile::setPermissions(copy, QFile::permissions(QStringLiteral("/bin/sleep")));
    auto *process = new QProcess;
    m_processes.append(process);
    process->start(copy, {QStringLiteral("60")});
    return process->waitForStarted() ? process->processId() : 0;
}

qint64 tst_Processes::startScript(const QString &script, qint64 *printed)
{
    auto *process = new QProcess;
    m_processes.append(process);
    process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    if (!process->waitForStarted() || !process->waitForReadyRead(10000))
        return 0;
    *printed = process->readLine().trimmed().toLongLong();
    return process->processId();
}

void tst_Processes::ownDescendants_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<bool>("own");
    QTest::newRow("a child") << "child" << true;
    QTest::newRow("a child's child") << "grandchild" << true;
    QTest::newRow("a child whose name holds ') ('") << "odd name" << true;
    QTest::newRow("this process") << "self" << false;
    QTest::newRow("its parent") << "parent" << false;
    QTest::newRow("the first process") << "init" << false;
    QTest::newRow("a child that has ended, not yet collected") << "zombie" << false;
    QTest::newRow("no process") << "none" << false;
}

void tst_Processes::ownDescendants()
{
    QFETCH(QString, who);
    QFETCH(bool, own);
    qint64 pid = 0;
    pid_t zombie = 0;
    if (who == u"child") {
        pid = startProgram(QStringLiteral("sleep"));
    } else if (who == u"grandchild") {
        QVERIFY(startScript(QStringLiteral("sleep 60 & echo $!; wait"), &pid) > 0);
    } else if (who == u"odd name") {
        pid = startProgram(QStringLiteral("a) (b c"));
    } else if (who == u"self") {
        pid = ::getpid();
    } else if (who == u"parent") {
        pid = ::getppid();
    } else if (who == u"init") {
        pid = 1;
    } else if (who == u"zombie") {
        zombie = ::fork();
        if (zombie == 0)
            ::_exit(0);
        pid = zombie;
        // Ended, and left for this process to collect.
        QTRY_VERIFY(ParentProcess(pid) == 0);
    } else {
        pid = -1;
    }
    QVERIFY(pid != 0);
    QCOMPARE(IsOwnDescendant(pid), own);
    if (own)
        QVERIFY(ParentProcess(pid) > 1);
    if (zombie > 0)
        QCOMPARE(::waitpid(zombie, nullptr, 0), zombie);
}

void tst_Processes::childrenByProgram()
{
    const qint64 named = startProgram(QStringLiteral("helper name"));
    QVERIFY(named > 0);
    QVERIFY(startProgram(QStringLiteral("sleep")) > 0);
    // The same program one level further down is not a child.
    const QString copy = m_dir.filePath(QStringLiteral("helper name"));
    qint64 grandchild = 0;
    QVERIFY(startScript(QStringLiteral("'%1' 60 & echo $!; wait").arg(copy), &grandchild) > 0);
    QTRY_VERIFY(IsOwnDescendant(grandchild));

    QCOMPARE(OwnChildrenRunning(QStringLiteral("helper name")), QList<qint64>{named});
    QCOMPARE(OwnChildrenRunning(QStringLiteral("no such program")), QList<qint64>{});
    QCOMPARE(::kill(pid_t(named), SIGKILL), 0);
    QTRY_COMPARE(OwnChildrenRunning(QStringLiteral("helper name")), QList<qint64>{});
}

QTEST_GUILESS_MAIN(tst_Processes)
#include "tst_processes.moc"
