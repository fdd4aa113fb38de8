// glimmet-test: core
// The scripts a newcomer starts with: run.sh builds only what it runs and
// leaves a running Glimmet of the portable folder alone, and the README lists
// the packages the set-up installs.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kRoot = QStringLiteral(GLIMMET_TEST_DATA_DIR "/..");

/// Runs script in bash after sourcing scripts/setup.sh; its standard output
/// and its exit code.
QPair<QString, int> withSetup(const QString &script)
{
    QProcess bash;
    bash.start(QStringLiteral("bash"),
               {QStringLiteral("-c"), QStringLiteral(". \"$0\"/scripts/setup.sh && ") + script, kRoot});
    if (!bash.waitForFinished(30000))
        return {QString(), -1};
    return {QString::fromUtf8(bash.readAllStandardOutput()), bash.exitCode()};
}

QStringList words(const QString &text)
{
    QStringList list = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    list.sort();
    return list;
}

}  // namespace

class tst_Scripts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runBuildsOnlyWhatItRuns();
    void runningPortableCopyIsSeen();
    void readmeListsThePackages();
};

void tst_Scripts::runBuildsOnlyWhatItRuns()
{
    // The program, its companion and the pages library it loads: what cmake
    // --install puts in place. Not the tests or benchmarks.
    const auto [targets, rc] = withSetup(QStringLiteral("printf '%s\\n' \"${GLIMMET_RUN_TARGETS[@]}\""));
    QCOMPARE(rc, 0);
    QCOMPARE(words(targets), words(QStringLiteral("glimmet glimmet-ini glimmet_pages")));
    QFile run(kRoot + QStringLiteral("/run.sh"));
    QVERIFY(run.open(QIODevice::ReadOnly));
    QVERIFY(run.readAll().contains("glimmet_build \"${GLIMMET_RUN_TARGETS[@]}\""));
}

void tst_Scripts::runningPortableCopyIsSeen()
{
    // A program that runs from the portable folder: sleep under the program's name.
    QTemporaryDir portable;
    QVERIFY(QDir(portable.path()).mkpath(QStringLiteral("bin")));
    const QString exe = portable.filePath(QStringLiteral("bin/glimmet"));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), exe));
    QVERIFY(QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner));
    const QString check = QStringLiteral("GLIMMET_PORTABLE='%1'; glimmet_portable_runs").arg(portable.path());

    QCOMPARE(withSetup(check).second, 1);
    QProcess running;
    running.start(exe, {QStringLiteral("60")});
    QVERIFY(running.waitForStarted());
    QCOMPARE(withSetup(check).second, 0);
    // Another folder's program is another program.
    QTemporaryDir other;
    QCOMPARE(
        withSetup(QStringLiteral("GLIMMET_PORTABLE='%1'; glimmet_portable_runs").arg(other.path())).second,
        1);
    running.kill();
    QVERIFY(running.waitForFinished());
    QCOMPARE(withSetup(check).second, 1);
}

void tst_Scripts::readmeListsThePackages()
{
    const auto [packages, rc] = withSetup(QStringLiteral("printf '%s\\n' \"${GLIMMET_PACKAGES[@]}\""));
    QCOMPARE(rc, 0);
    QFile readme(kRoot + QStringLiteral("/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(readme.readAll());
    const QRegularExpression command(QStringLiteral("apt-get install --no-install-recommends ([^\\n]*)"));
    const QRegularExpressionMatch match = command.match(text);
    QVERIFY2(match.hasMatch(), "the README shows no apt-get command");
    QCOMPARE(words(match.captured(1)), words(packages));
}

QTEST_GUILESS_MAIN(tst_Scripts)
#include "tst_scripts.moc"
