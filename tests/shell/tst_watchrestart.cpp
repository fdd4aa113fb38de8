// The real program across a restart: an entry that shows one part of its page
// shows it again when the program starts anew, and the text it watched before
// the restart is what the first load after it is compared with, so a page
// that changed while the program was not running is told by a notification
// (to a notification service of the test's own on a private session bus).

#include "notifyservice.h"
#include "pages/core/history.h"
#include "programkit.h"
#include "testserver.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kWait = 30000;

QByteArray shopPage(const QByteArray &price)
{
    return "<html><body style='margin:0;background:#fff'><h1 style='margin:0;height:80px'>Shop</h1>"
           "<div style='padding-left:60px'><div class=price style='width:400px;height:300px;"
           "background:#ffcc00'>" +
           price + "</div></div><p>footer</p></body></html>";
}

/// The colour of the window's client pixel at x, y, read from the screen.
QRgb pixel(const QString &id, int x, int y)
{
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(WId(id.toULongLong())).toImage();
    return image.valid(x, y) ? image.pixel(x, y) & 0xFFFFFF : 0;
}

}  // namespace

class tst_WatchRestart : public QObject
{
    Q_OBJECT

public:
    explicit tst_WatchRestart(QString bus) : m_bus(std::move(bus)) {}

private Q_SLOTS:
    void partAndPreviousTextOutliveARestart();

private:
    QString m_bus;
};

void tst_WatchRestart::partAndPreviousTextOutliveARestart()
{
    TestServer server;
    QVERIFY(server.start());
    server.setRoute(QStringLiteral("/shop"), 200, shopPage("100 yen"));
    NotifyService service(m_bus);
    QVERIFY(service.registerService());

    QTemporaryDir dir;
    const QByteArray ini =
        "[MainWindow]\r\nDELAY=0\r\n[Shop]\r\nURL=" + server.url(QStringLiteral("/shop")).toUtf8() +
        "\r\nWIDTH=300\r\nHEIGHT=200\r\nVIEW=1\r\nSELECTOR=.price\r\nNOTIFY=1\r\n"
        // Clear of the main window, where nothing hides it.
        "NPL=600\r\nNPT=300\r\nNPR=930\r\nNPB=540\r\n";
    const QString exe = ProgramKit::InstallCopy(dir.path(), ini);
    QVERIFY(!exe.isEmpty());

    auto run = [&](const std::function<void(const QString &id)> &check) {
        QProcess glimmet;
        glimmet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        glimmet.start(exe, {});
        QVERIFY(glimmet.waitForStarted());
        const QString id = ProgramKit::FindWindow(glimmet.processId(), QStringLiteral("^Shop [0-9]"), kWait);
        QVERIFY2(!id.isEmpty(), "the web window did not appear");
        // The part alone at the top-left: its colour where the heading would be
        // (below its text, which a change marks).
        QTRY_COMPARE_WITH_TIMEOUT(pixel(id, 10, 60), QRgb(0xffcc00), kWait);
        check(id);
        QVERIFY(ProgramKit::Stop(glimmet));
        QCOMPARE(glimmet.exitCode(), 0);
    };

    run([&](const QString &) {
        // The first text is only kept.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(dir.filePath(QStringLiteral("glimmet-web/watch")))
                                      .entryList({QStringLiteral("*.txt")}, QDir::Files)
                                      .size(),
                                  1, kWait);
    });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(service.calls().size(), 0);
    QFile file(dir.filePath(QStringLiteral("GLIMMET.INI")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("100 yen"));

    // While the program was not running the page changed.
    server.setRoute(QStringLiteral("/shop"), 200, shopPage("120 yen"));
    run([&](const QString &) { QTRY_COMPARE_WITH_TIMEOUT(service.calls().size(), 1, kWait); });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(service.calls().first().summary, QStringLiteral("Shop"));
    QCOMPARE(service.calls().first().body, QStringLiteral("100 yen → 120 yen"));
    // Both texts are in the entry's history, the change with its difference.
    const QList<HistoryItem> history =
        ChangeHistory::Of(dir.filePath(QStringLiteral("GLIMMET.INI"))).Load(QStringLiteral("Shop"));
    QCOMPARE(history.size(), 2);
    QCOMPARE(history.at(0).text, QStringLiteral("100 yen"));
    QCOMPARE(history.at(1).text, QStringLiteral("120 yen"));
    QVERIFY(history.at(0).when <= history.at(1).when);
}

int main(int argc, char *argv[])
{
    // The program started by the test finds this bus through the environment.
    PrivateBus bus;
    if (!bus.start())
        return 1;
    QGuiApplication app(argc, argv);
    tst_WatchRestart test(bus.address());
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_watchrestart.moc"
