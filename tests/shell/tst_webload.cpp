// glimmet-test: wm
// The real program and the web windows' library: a program that shows only its
// list never loads the web engine; the first web window loads it and shows its
// page, and the program says nothing about it on the way.

#include "testserver.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

constexpr int kWait = 30000;

/// The first window of process pid titled title (a regular expression), or "".
QString findWindow(qint64 pid, const QString &title)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                   QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), title});
    xdotool.waitForFinished(5000);
    const QString out = QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
    return out.isEmpty() ? QString() : out.split(QLatin1Char('\n')).first();
}

/// The libraries process pid has mapped, one path per line.
QString mappedFiles(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(maps.readAll()) : QString();
}

/// The colour most of the window's pixels have, read from the screen.
QRgb dominantColour(const QString &id)
{
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(WId(id.toULongLong()))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4)
            ++counts[image.pixel(x, y) & 0xFFFFFF];
    }
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best;
}

}  // namespace

class tst_WebLoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void listOnlyLoadsNoWebEngine();
    void firstWebWindowLoadsEngineAndShowsPage();

private:
    /// The program copied into dir beside a settings file holding ini.
    QString install(const QTemporaryDir &dir, const QByteArray &ini);

    TestServer m_server;
};

void tst_WebLoad::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(QFile::exists(QStringLiteral(GLIMMET_BINARY_DIR "/glimmet")));
}

QString tst_WebLoad::install(const QTemporaryDir &dir, const QByteArray &ini)
{
    const QString binary = QStringLiteral(GLIMMET_BINARY_DIR "/glimmet");
    const QString target = dir.filePath(QStringLiteral("glimmet"));
    if (!QFile::copy(binary, target))
        return QString();
    QFile::setPermissions(target, QFile::permissions(binary));
    QFile file(dir.filePath(QStringLiteral("GLIMMET.INI")));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(ini);
    return target;
}

void tst_WebLoad::listOnlyLoadsNoWebEngine()
{
    QTemporaryDir dir;
    QByteArray ini = "[MainWindow]\r\nDELAY=0\r\n";
    for (int i = 0; i < 3; ++i)
        ini += "[Entry " + QByteArray::number(i) + "]\r\nURL=" + m_server.url(QStringLiteral("/p")).toUtf8() +
               "\r\nVIEW=1\r\n";
    const QString exe = install(dir, ini);
    QVERIFY(!exe.isEmpty());

    QProcess glimmet;
    glimmet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    glimmet.start(exe, {QStringLiteral("AUTOOFF")});
    QVERIFY(glimmet.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!findWindow(glimmet.processId(), QStringLiteral("^Glimmet Ver")).isEmpty(),
                             kWait);
    const QString maps = mappedFiles(glimmet.processId());
    QVERIFY(maps.contains(QLatin1String("libQt6Widgets")));
    QVERIFY2(!maps.contains(QLatin1String("WebEngine")), "the web engine is mapped with no web window open");
    QVERIFY(!maps.contains(QLatin1String("libglimmet-pages")));
    QVERIFY(m_server.requests().isEmpty());

    ::kill(pid_t(glimmet.processId()), SIGTERM);
    QVERIFY(glimmet.waitForFinished(kWait));
    QCOMPARE(glimmet.exitCode(), 0);
}

void tst_WebLoad::firstWebWindowLoadsEngineAndShowsPage()
{
    m_server.setRoute(QStringLiteral("/green"), 200,
                      "<html><body style='margin:0;background:#33cc77'>&nbsp;</body></html>");
    QTemporaryDir dir;
    const QByteArray ini =
        "[MainWindow]\r\nDELAY=0\r\n[Green]\r\nURL=" + m_server.url(QStringLiteral("/green")).toUtf8() +
        "\r\nWIDTH=240\r\nHEIGHT=160\r\nVIEW=1\r\nNPL=600\r\nNPT=300\r\nNPR=900\r\nNPB=500\r\n";
    const QString exe = install(dir, ini);
    QVERIFY(!exe.isEmpty());

    QProcess glimmet;
    glimmet.start(exe, {});
    QVERIFY(glimmet.waitForStarted());
    QVERIFY(m_server.waitForRequests(QStringLiteral("/green"), 1, kWait));
    QString id;
    QTRY_VERIFY_WITH_TIMEOUT(!(id = findWindow(glimmet.processId(), QStringLiteral("^Green "))).isEmpty(),
                             kWait);
    // The page is drawn: most of the window is its colour.
    QTRY_COMPARE_WITH_TIMEOUT(dominantColour(id), QRgb(0x33cc77), kWait);
    QVERIFY(mappedFiles(glimmet.processId()).contains(QLatin1String("libQt6WebEngineCore")));

    ::kill(pid_t(glimmet.processId()), SIGTERM);
    QVERIFY(glimmet.waitForFinished(kWait));
    QCOMPARE(glimmet.exitCode(), 0);
    // Loading the engine late is no reason for Qt to warn.
    const QString errors = QString::fromLocal8Bit(glimmet.readAllStandardError());
    for (const char *warning : {"initialized from a plugin", "must be set before", "No suitable graphics",
                                "used before", "cannot load"})
        QVERIFY2(!errors.contains(QLatin1String(warning)), qPrintable(errors));
    // The window saved its placement on the way out.
    QFile file(dir.filePath(QStringLiteral("GLIMMET.INI")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("SHOWCMD="));
}

QTEST_MAIN(tst_WebLoad)
#include "tst_webload.moc"
