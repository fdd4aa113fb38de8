// glimmet-test: wm
// The real program, started as a user starts it: the settings file beside the
// executable, the title, the options, and the placement saved on closing.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// The window of process pid titled title: other tests may show windows of the
// same title on the same display at the same time.
QString findWindow(qint64 pid, const QString &title, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                       QString::number(pid), QStringLiteral("--name"),
                       QLatin1Char('^') + title + QLatin1Char('$')});
        xdotool.waitForFinished(5000);
        const QString out = QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
        if (!out.isEmpty())
            return out.split(QLatin1Char('\n')).first();
        QTest::qWait(100);
    }
    return QString();
}

QString windowProperty(const QString &id, const QString &property)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), id, property});
    xprop.waitForFinished(5000);
    return QString::fromLocal8Bit(xprop.readAllStandardOutput());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class tst_Program : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startsTitledAndSavesPlacementOnClose();
    void settingsBesideRealExecutable();
    void minimizedWithMin();

private:
    QString installCopy(const QString &dir);
    bool stop(QProcess &process);

    QString m_binary;
};

void tst_Program::initTestCase()
{
    m_binary = QStringLiteral(GLIMMET_BINARY_DIR "/glimmet");
    QVERIFY(QFile::exists(m_binary));
}

QString tst_Program::installCopy(const QString &dir)
{
    const QString target = QDir(dir).filePath(QStringLiteral("glimmet"));
    if (!QFile::copy(m_binary, target))
        return QString();
    QFile::setPermissions(target, QFile::permissions(m_binary));
    return target;
}

bool tst_Program::stop(QProcess &process)
{
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit;
}

void tst_Program::startsTitledAndSavesPlacementOnClose()
{
    QTemporaryDir dir;
    const QString exe = installCopy(dir.path());
    QVERIFY(!exe.isEmpty());
    const QString ini = dir.filePath(QStringLiteral("GLIMMET.INI"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("; my notes\r\n[MainWindow]\r\nDELAY=2.5\r\n[News]\r\nURL=http://127.0.0.1:9/\r\nVIEW=1\r\n");
    file.close();

    QProcess glimmet;
    glimmet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    glimmet.start(exe, {QStringLiteral("AUTOOFF")});
    QVERIFY(glimmet.waitForStarted());
    const QString id = findWindow(glimmet.processId(), QStringLiteral("Glimmet Ver 0.28"), 20000);
    QVERIFY2(!id.isEmpty(), "the main window did not appear");
    QVERIFY(stop(glimmet));
    QCOMPARE(glimmet.exitCode(), 0);

    const QByteArray after = readFile(ini);
    QVERIFY(after.startsWith("; my notes\r\n[MainWindow]\r\nDELAY=2.5\r\nFLAGS="));
    const QList<QByteArray> keys = {"FLAGS", "MAXPX", "MAXPY", "MINPX", "MINPY",
                                    "NPB",   "NPL",   "NPR",   "NPT",   "SHOWCMD"};
    qsizetype last = -1;
    for (const QByteArray &key : keys) {
        const qsizetype at = after.indexOf("\r\n" + key + "=");
        QVERIFY2(at > last, key.constData());
        last = at;
    }
    QVERIFY(after.contains("SHOWCMD=1\r\n"));
    QVERIFY(after.endsWith("[News]\r\nURL=http://127.0.0.1:9/\r\nVIEW=1\r\n"));
    // AUTOOFF opened no web window, so none saved a placement.
    QVERIFY(!after.mid(after.indexOf("[News]")).contains("NPL"));
}

void tst_Program::settingsBesideRealExecutable()
{
    QTemporaryDir real;
    QTemporaryDir elsewhere;
    const QString exe = installCopy(real.path());
    QVERIFY(!exe.isEmpty());
    const QString link = elsewhere.filePath(QStringLiteral("glimmet"));
    QVERIFY(QFile::link(exe, link));

    QProcess glimmet;
    glimmet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    glimmet.start(link, {});
    QVERIFY(glimmet.waitForStarted());
    QVERIFY(!findWindow(glimmet.processId(), QStringLiteral("Glimmet Ver 0.28"), 20000).isEmpty());
    QVERIFY(stop(glimmet));
    QVERIFY(QFile::exists(real.filePath(QStringLiteral("GLIMMET.INI"))));
    QVERIFY(!QFile::exists(elsewhere.filePath(QStringLiteral("GLIMMET.INI"))));
}

void tst_Program::minimizedWithMin()
{
    if (qEnvironmentVariableIsEmpty("GLIMMET_TEST_WM"))
        QSKIP("minimizing needs a window manager");
    QTemporaryDir dir;
    const QString exe = installCopy(dir.path());
    QVERIFY(!exe.isEmpty());

    QProcess glimmet;
    glimmet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    glimmet.start(exe, {QStringLiteral("min"), QStringLiteral("delayoff")});
    QVERIFY(glimmet.waitForStarted());
    const QString id = findWindow(glimmet.processId(), QStringLiteral("Glimmet Ver 0.28"), 20000);
    QVERIFY(!id.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(windowProperty(id, QStringLiteral("WM_STATE")).contains(QLatin1String("Iconic")),
                             10000);
    QVERIFY(stop(glimmet));
    // Closed while minimized, the placement says so.
    QVERIFY(readFile(dir.filePath(QStringLiteral("GLIMMET.INI"))).contains("SHOWCMD=2\r\n"));
}

QTEST_GUILESS_MAIN(tst_Program)
#include "tst_program.moc"
