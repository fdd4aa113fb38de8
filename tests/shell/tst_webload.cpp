// glimmet-test: wm
// The real program and the web windows' library: a program started with AUTOOFF
// that shows only its list never loads the web engine, one started without
// loads it once idle; the first web window loads it and shows its page, and the
// program says nothing about it on the way.

#include "programkit.h"
#include "testserver.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QUrlQuery>
#include <QtTest>

namespace {

constexpr int kWait = 30000;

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
    void engineOnceIdle_data();
    void engineOnceIdle();
    void firstWebWindowLoadsEngineAndShowsPage();
    void pageSizeKeepsAcrossScaleFactors_data();
    void pageSizeKeepsAcrossScaleFactors();

private:
    /// The size a page of 320 x 240 reports in CSS pixels, with the program
    /// started in the environment given ("NAME=value", or "" for none).
    QSize reportedPageSize(const QString &setting);

    TestServer m_server;
};

void tst_WebLoad::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(QFile::exists(ProgramKit::Binary()));
}

void tst_WebLoad::engineOnceIdle_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("view");  // the entries' VIEW
    QTest::addColumn<bool>("engine");

    // AUTOOFF: not even the entries marked for the start are opened, and the
    // engine is not started ahead of a window.
    QTest::newRow("AUTOOFF, entries marked for the start")
        << QStringList{QStringLiteral("AUTOOFF")} << QByteArray("1") << false;
    // Without it the engine starts once the program is idle, with no window
    // open and nothing fetched, so that the first View is quick.
    QTest::newRow("no AUTOOFF, no entry marked") << QStringList() << QByteArray("0") << true;
}

// A program that shows only its list: whether the web engine has started once
// the program has been idle for its idle time.
void tst_WebLoad::engineOnceIdle()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, view);
    QFETCH(bool, engine);

    QByteArray ini = "[MainWindow]\r\nDELAY=0\r\n";
    for (int i = 0; i < 3; ++i)
        ini += "[Entry " + QByteArray::number(i) + "]\r\nURL=" + m_server.url(QStringLiteral("/p")).toUtf8() +
               "\r\nVIEW=" + view + "\r\n";
    ProgramKit::Run glimmet;
    QVERIFY(glimmet.start(ini, arguments));
    QVERIFY(!glimmet.mainWindow(kWait).isEmpty());
    // The program starts the engine from a timer of its idle time (400 ms),
    // started before its main window shows. That time passes; then two knocks
    // that its event loop answers: the second in a later turn of the loop than
    // any that fired the timer, so what the timer does has been done by then.
    QTest::qWait(600);
    QVERIFY(glimmet.knock());
    QVERIFY(glimmet.knock());
    const QString maps = mappedFiles(glimmet.pid());
    QVERIFY(maps.contains(QLatin1String("libQt6Widgets")));
    QCOMPARE(maps.contains(QLatin1String("libQt6WebEngineCore")), engine);
    QCOMPARE(maps.contains(QLatin1String("libglimmet-pages")), engine);
    QVERIFY(glimmet.window(QStringLiteral("^Entry "), 0).isEmpty());
    QVERIFY(m_server.requests().isEmpty());
    QVERIFY(glimmet.stop());
}

void tst_WebLoad::firstWebWindowLoadsEngineAndShowsPage()
{
    m_server.setRoute(QStringLiteral("/green"), 200,
                      "<html><body style='margin:0;background:#33cc77'>&nbsp;</body></html>");
    const QByteArray ini =
        "[MainWindow]\r\nDELAY=0\r\n[Green]\r\nURL=" + m_server.url(QStringLiteral("/green")).toUtf8() +
        "\r\nWIDTH=240\r\nHEIGHT=160\r\nVIEW=1\r\nNPL=600\r\nNPT=300\r\nNPR=900\r\nNPB=500\r\n";
    ProgramKit::Run glimmet;
    QVERIFY(glimmet.start(ini, {}, {}, true));
    QVERIFY(m_server.waitForRequests(QStringLiteral("/green"), 1, kWait));
    QString id;
    QVERIFY(!(id = glimmet.window(QStringLiteral("^Green "), kWait)).isEmpty());
    // The page is drawn: most of the window is its colour.
    QTRY_COMPARE_WITH_TIMEOUT(dominantColour(id), QRgb(0x33cc77), kWait);
    const QString maps = mappedFiles(glimmet.pid());
    QVERIFY(maps.contains(QLatin1String("libQt6WebEngineCore")));
    // Drawn without the window system's OpenGL where it would be Mesa's software
    // renderer (Xvfb offers no direct rendering): the program does not map it.
    QVERIFY2(!maps.contains(QLatin1String("libGLX_mesa")), "Mesa's GLX is mapped");
    QVERIFY2(!maps.contains(QLatin1String("libLLVM")), "LLVM is mapped");

    QVERIFY(glimmet.stop());
    // Loading the engine late is no reason for Qt to warn.
    const QString errors = QString::fromLocal8Bit(glimmet.process().readAllStandardError());
    for (const char *warning : {"initialized from a plugin", "must be set before", "No suitable graphics",
                                "used before", "cannot load"})
        QVERIFY2(!errors.contains(QLatin1String(warning)), qPrintable(errors));
    // The window saved its placement on the way out.
    QFile file(glimmet.settingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("SHOWCMD="));
}

QSize tst_WebLoad::reportedPageSize(const QString &setting)
{
    m_server.clear();
    m_server.setRoute(QStringLiteral("/probe"), 200,
                      "<html><body style='margin:0'><script>"
                      "function report() { fetch('/report?w=' + innerWidth + '&h=' + innerHeight); }"
                      "report(); onresize = report;</script></body></html>");
    const QByteArray ini =
        "[MainWindow]\r\nDELAY=0\r\n[Probe]\r\nURL=" + m_server.url(QStringLiteral("/probe")).toUtf8() +
        "\r\nWIDTH=320\r\nHEIGHT=240\r\nVIEW=1\r\nNPL=600\r\nNPT=100\r\n";
    ProgramKit::Run glimmet;
    if (!glimmet.start(ini, {}, setting.isEmpty() ? QStringList() : QStringList{setting}) ||
        !m_server.waitForRequests(QStringLiteral("/report"), 1, kWait))
        return {};
    const QUrlQuery query(
        QUrl(QString::fromLatin1(m_server.requests(QStringLiteral("/report")).first().path)));
    glimmet.stop();
    return QSize(query.queryItemValue(QStringLiteral("w")).toInt(),
                 query.queryItemValue(QStringLiteral("h")).toInt());
}

void tst_WebLoad::pageSizeKeepsAcrossScaleFactors_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("rounding");  // CSS pixels a fractional scale may round either way
    QTest::newRow("100 %") << QString() << 0;
    QTest::newRow("200 %") << "QT_SCALE_FACTOR=2" << 0;
    QTest::newRow("125 %") << "QT_SCALE_FACTOR=1.25" << 1;
    QTest::newRow("200 % for the screen") << "QT_SCREEN_SCALE_FACTORS=2" << 0;
}

void tst_WebLoad::pageSizeKeepsAcrossScaleFactors()
{
    QFETCH(QString, setting);
    QFETCH(int, rounding);
    // Whatever the scale, the page has its 320 x 240 CSS pixels plus the
    // allowances: the scroll bar's 15 and two frame sides across, 2 and two
    // frame edges down, each side 1 to 3 pixels (the window manager's frame,
    // or the classic one before that is known). A page drawn smaller than its
    // window at a scale would report fewer.
    const QSize page = reportedPageSize(setting);
    const int across = page.width() - 320, down = page.height() - 240;
    QVERIFY2(across >= 15 + 2 - rounding && across <= 15 + 6 + rounding && down >= 2 + 2 - rounding &&
                 down <= 2 + 6 + rounding,
             qPrintable(QStringLiteral("%1x%2").arg(page.width()).arg(page.height())));
}

QTEST_MAIN(tst_WebLoad)
#include "tst_webload.moc"
