// The real program, started twice and more on one settings folder: a login
// cookie a page sets in a web window goes with the analysis fetch of the next
// start, a cookie the fetch receives is the browser's after the next start, the
// fetch sends the browser's user agent, and it takes the same proxy from the
// environment as the browser does.

#include "programkit.h"
#include "testserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

constexpr int kWait = 30000;

/// The settings file: Login shows the page that logs in, Live the page whose
/// address takes the cut of the analysis page.
QByteArray settings(const TestServer &server, bool login, bool live, QString base = QString())
{
    if (base.isEmpty())
        base = server.url(QString());
    return "[MainWindow]\r\nDELAY=0\r\n"
           "[Login]\r\nURL=" +
           server.url(QStringLiteral("/login")).toUtf8() + "\r\nVIEW=" + (login ? "1" : "0") +
           "\r\n"
           "[Live]\r\nURL=" +
           base.toUtf8() + "/live/!H\r\nANAURL=" + base.toUtf8() +
           "/ana\r\nANASS=id[\r\nANAES=]\r\nVIEW=" + (live ? "1" : "0") + "\r\n";
}

bool writeSettings(const QTemporaryDir &dir, const QByteArray &ini)
{
    QFile file(dir.filePath(QStringLiteral("GLIMMET.INI")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(ini) == ini.size();
}

}  // namespace

class tst_SessionRestart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cookiesOutliveTheProgram();
    void proxyFromTheEnvironment_data();
    void proxyFromTheEnvironment();

private:
    /// Starts the program in dir with env and waits for request path (count in all).
    bool run(QProcess &glimmet, const QString &exe, const QString &path, int count,
             const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

    TestServer m_server;
};

void tst_SessionRestart::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(QFile::exists(ProgramKit::Binary()));
}

bool tst_SessionRestart::run(QProcess &glimmet, const QString &exe, const QString &path, int count,
                             const QProcessEnvironment &env)
{
    glimmet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    glimmet.setProcessEnvironment(env);
    glimmet.start(exe, {});
    return glimmet.waitForStarted() && m_server.waitForRequests(path, count, kWait);
}

void tst_SessionRestart::cookiesOutliveTheProgram()
{
    // The page that logs in asks for /loaded once the browser has its answer.
    m_server.setRoute(QStringLiteral("/login"), 200, "<html><body>welcome<img src='/loaded'></body></html>",
                      "text/html", {{"Set-Cookie", "login=alice; Max-Age=86400; Path=/; HttpOnly"}});
    m_server.setRoute(QStringLiteral("/loaded"), 200, "", "image/gif");
    m_server.setRoute(QStringLiteral("/ana"), 200, "<p>id[abc]</p>", "text/html",
                      {{"Set-Cookie", "fetched=xyz; Max-Age=86400; Path=/"}});
    m_server.setRoute(QStringLiteral("/live/abc"), 200, "<html><body>live</body></html>");
    QTemporaryDir dir;
    const QString exe = ProgramKit::InstallCopy(dir.path());
    QVERIFY(!exe.isEmpty());

    // First start: only the login page.
    QVERIFY(writeSettings(dir, settings(m_server, true, false)));
    {
        QProcess glimmet;
        QVERIFY(run(glimmet, exe, QStringLiteral("/loaded"), 1));
        QCOMPARE(m_server.requests(QStringLiteral("/loaded")).first().header("Cookie"),
                 QByteArray("login=alice"));
        QVERIFY(ProgramKit::Stop(glimmet));
    }
    QVERIFY(m_server.requests(QStringLiteral("/ana")).isEmpty());

    // Second start: the analysis fetch carries the login, and gets a cookie of its own.
    QVERIFY(writeSettings(dir, settings(m_server, false, true)));
    {
        QProcess glimmet;
        QVERIFY(run(glimmet, exe, QStringLiteral("/live/abc"), 1));
        const TestServer::Request fetch = m_server.requests(QStringLiteral("/ana")).first();
        QCOMPARE(fetch.header("Cookie"), QByteArray("login=alice"));
        const TestServer::Request page = m_server.requests(QStringLiteral("/live/abc")).first();
        QVERIFY(!page.header("User-Agent").isEmpty());
        QCOMPARE(fetch.header("User-Agent"), page.header("User-Agent"));
        QVERIFY(ProgramKit::Stop(glimmet));
    }

    // Third start: what the fetch received is kept, for the browser and the fetch alike.
    {
        QProcess glimmet;
        QVERIFY(run(glimmet, exe, QStringLiteral("/live/abc"), 2));
        const QByteArray fetched = m_server.requests(QStringLiteral("/ana")).at(1).header("Cookie");
        QVERIFY2(fetched.contains("login=alice") && fetched.contains("fetched=xyz"), fetched.constData());
        const QByteArray shown = m_server.requests(QStringLiteral("/live/abc")).at(1).header("Cookie");
        QVERIFY2(shown.contains("login=alice") && shown.contains("fetched=xyz"), shown.constData());
        QVERIFY(ProgramKit::Stop(glimmet));
    }
}

void tst_SessionRestart::proxyFromTheEnvironment_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<bool>("loopback");  // the pages are on 127.0.0.1, not on this machine's name
    QTest::addColumn<bool>("viaProxy");

    QTest::newRow("http_proxy") << "http_proxy" << false << true;
    QTest::newRow("HTTP_PROXY in capitals") << "HTTP_PROXY" << false << true;
    QTest::newRow("loopback address goes direct") << "http_proxy" << true << false;
}

void tst_SessionRestart::proxyFromTheEnvironment()
{
    QFETCH(QString, variable);
    QFETCH(bool, loopback);
    QFETCH(bool, viaProxy);

    // A host name of this machine's own (from /etc/hosts, so nothing asks a
    // name server), never a loopback name the browser would not send to a
    // proxy. Through the proxy, both requests reach the test server in
    // absolute form; directly, in the usual form.
    char name[256] = {};
    QString host = gethostname(name, sizeof name - 1) == 0 ? QString::fromLocal8Bit(name) : QString();
    QFile hosts(QStringLiteral("/etc/hosts"));
    if (host.isEmpty() || host == u"localhost" || !hosts.open(QIODevice::ReadOnly) ||
        !QString::fromLocal8Bit(hosts.readAll()).contains(QStringLiteral("127.0.0.1 ") + host))
        QSKIP("this machine's name is not 127.0.0.1 in /etc/hosts");
    if (loopback)
        host = QStringLiteral("127.0.0.1");
    m_server.clear(true);
    const QString base = QStringLiteral("http://%1:%2").arg(host).arg(m_server.port());
    const QString prefix = viaProxy ? base : QString();
    m_server.setRoute(prefix + QStringLiteral("/ana"), 200, "<p>id[abc]</p>");
    m_server.setRoute(prefix + QStringLiteral("/live/abc"), 200, "<html><body>live</body></html>");
    QTemporaryDir dir;
    const QString exe = ProgramKit::InstallCopy(dir.path(), settings(m_server, false, true, base));
    QVERIFY(!exe.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"http_proxy", "no_proxy", "NO_PROXY", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                             "all_proxy", "ALL_PROXY"})
        env.remove(QString::fromLatin1(name));
    env.insert(variable, m_server.url(QString()));
    QProcess glimmet;
    QVERIFY(run(glimmet, exe, prefix + QStringLiteral("/live/abc"), 1, env));
    QCOMPARE(m_server.requests(prefix + QStringLiteral("/ana")).size(), 1);
    QCOMPARE(m_server.requests(prefix + QStringLiteral("/ana")).first().path,
             (prefix + QStringLiteral("/ana")).toUtf8());
    QVERIFY(ProgramKit::Stop(glimmet));
}

QTEST_MAIN(tst_SessionRestart)
#include "tst_sessionrestart.moc"
