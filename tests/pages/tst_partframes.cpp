// glimmet-test: wm
// A part of a page that is a frame: a frame of a frameset (nested framesets
// too) or an iframe. The part shown is the document the frame shows, alone in
// the window, and its text is what the window watches; a frame of another
// site is shown all the same, and since its text cannot be read the status
// line says so. Showing the whole page again gives the framesets their own
// layout back.

#include "notifyservice.h"
#include "pages/frmwind.h"
#include "pages/pagewatch.h"
#include "settings/core/keys.h"
#include "testserver.h"
#include "webwindowkit.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QWebEngineView>
#include <QtTest>

using namespace WebWindowKit;

Q_DECLARE_METATYPE(PageWatch::Part)

namespace {

/// A page that fills its frame with colour and says what it is.
QByteArray framePage(const char *colour, const char *text)
{
    return QByteArray("<html><body style='margin:0;background:") + colour + "'><p>" + text +
           "</p></body></html>";
}

/// The colours a person sees at a few points of the view: its top-left,
/// centre and bottom-right, each by its strongest channel ("red", "green",
/// "blue"; "white" or "other"), whatever the display makes of the exact shade.
QStringList seenColours(QWebEngineView *view)
{
    const QImage image = view->grab().toImage();
    QStringList colours;
    const int w = image.width(), h = image.height();
    for (const QPoint at : {QPoint(3, 3), QPoint(w / 2, h / 2), QPoint(w - 24, h - 24)}) {
        const QColor c = image.pixelColor(at);
        const int r = c.red(), g = c.green(), b = c.blue();
        colours << (r > 200 && g > 200 && b > 200 ? QStringLiteral("white")
                    : r > 150 && g < 80 && b < 80 ? QStringLiteral("red")
                    : g > 150 && r < 80 && b < 80 ? QStringLiteral("green")
                    : b > 150 && r < 80 && g < 80 ? QStringLiteral("blue")
                                                  : c.name());
    }
    return colours;
}

}  // namespace

class tst_PartFrames : public QObject, private Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void frameShownAsThePart_data();
    void frameShownAsThePart();
    void wholePageAgainGivesTheFramesetsBack();

private:
    void routes();
};

void tst_PartFrames::initTestCase()
{
    QVERIFY(m_server.start(2));
}

void tst_PartFrames::init()
{
    initFixture();
    routes();
}

void tst_PartFrames::cleanup()
{
    cleanupFixture();
}

void tst_PartFrames::routes()
{
    m_server.setRoute(QStringLiteral("/top"), 200, framePage("#ff0000", "top banner"));
    m_server.setRoute(QStringLiteral("/menu"), 200, framePage("#00ff00", "menu links"));
    m_server.setRoute(QStringLiteral("/main"), 200, framePage("#0000ff", "main news"));
    // A banner row over a menu column and the main frame.
    const QByteArray frameset =
        "<html><frameset rows='60,*'><frame name=top src='" + m_server.url(QStringLiteral("/top")).toUtf8() +
        "'><frameset cols='30%,*'><frame name=menu src='" + m_server.url(QStringLiteral("/menu")).toUtf8() +
        "'><frame name=x src='%1'></frameset></frameset></html>";
    m_server.setRoute(QStringLiteral("/frames"), 200,
                      QByteArray(frameset).replace("%1", m_server.url(QStringLiteral("/main")).toUtf8()));
    m_server.setRoute(QStringLiteral("/frames-other-site"), 200,
                      QByteArray(frameset).replace("%1", m_server.url(QStringLiteral("/main"), 1).toUtf8()));
    const QByteArray inline_ = "<html><body style='margin:0;background:#ffffff'><h1>Headline</h1>"
                               "<iframe name=x style='width:200px;height:80px;border:0' "
                               "src='%1'></iframe><p>footer</p></body></html>";
    m_server.setRoute(QStringLiteral("/iframe"), 200,
                      QByteArray(inline_).replace("%1", m_server.url(QStringLiteral("/main")).toUtf8()));
    m_server.setRoute(QStringLiteral("/iframe-other-site"), 200,
                      QByteArray(inline_).replace("%1", m_server.url(QStringLiteral("/main"), 1).toUtf8()));
}

void tst_PartFrames::frameShownAsThePart_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<PageWatch::Part>("part");
    QTest::addColumn<QString>("colour");  // seen at the view's top-left ("" when not checked there alone)
    QTest::addColumn<QString>("text");    // watched; "" when it cannot be read

    const auto shown = PageWatch::Part::Shown;
    const auto unreadable = PageWatch::Part::Unreadable;
    QTest::newRow("a frame of a nested frameset") << "/frames"
                                                  << "frame[name=x]" << shown << "blue"
                                                  << "main news";
    QTest::newRow("the frameset's first frame") << "/frames"
                                                << "frame[name=top]" << shown << "red"
                                                << "top banner";
    QTest::newRow("a frame of another site") << "/frames-other-site"
                                             << "frame[name=x]" << unreadable << "blue"
                                             << "";
    QTest::newRow("an iframe") << "/iframe"
                               << "iframe" << shown << ""
                               << "main news";
    QTest::newRow("an iframe of another site") << "/iframe-other-site"
                                               << "iframe[name=x]" << unreadable << ""
                                               << "";
}

void tst_PartFrames::frameShownAsThePart()
{
    QFETCH(QString, path);
    QFETCH(QString, selector);
    QFETCH(PageWatch::Part, part);
    QFETCH(QString, colour);
    QFETCH(QString, text);

    writeEntry(QStringLiteral("Frames"), {{Keys::Url, m_server.url(path)},
                                          {Keys::Width, QStringLiteral("400")},
                                          {Keys::Height, QStringLiteral("300")},
                                          {Keys::Selector, selector},
                                          {Keys::Notify, QStringLiteral("1")}});
    frmWind *window = openWindow(m_windows, QStringLiteral("Frames"));
    QTRY_VERIFY_WITH_TIMEOUT(window->Status().page == LoadStatus::Page::Loaded, kWait);
    QVERIFY(QTest::qWaitForWindowExposed(window, kWait));
    QTRY_COMPARE_WITH_TIMEOUT(window->Watch()->PartState(), part, kWait);
    if (!colour.isEmpty()) {
        // The frame's document fills the view: its colour everywhere.
        QTRY_COMPARE_WITH_TIMEOUT(seenColours(window->WebBrowser1), QStringList(3, colour), kWait);
    } else {
        // The iframe alone at the top-left, the page around it hidden.
        QTRY_COMPARE_WITH_TIMEOUT(seenColours(window->WebBrowser1).first(), QStringLiteral("blue"), kWait);
    }
    const QString line = LoadStatusLine(window->Status());
    if (text.isEmpty()) {
        QVERIFY(window->Watch()->WatchedText().isEmpty());
        QVERIFY2(line.contains(QStringLiteral("別のサイト")), qPrintable(line));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(window->Watch()->WatchedText().trimmed(), text, kWait);
        QVERIFY2(line.endsWith(QStringLiteral("読み込みました")), qPrintable(line));
    }
    QVERIFY(!window->Status().partMissing);
}

void tst_PartFrames::wholePageAgainGivesTheFramesetsBack()
{
    writeEntry(QStringLiteral("Frames"), {{Keys::Url, m_server.url(QStringLiteral("/frames"))},
                                          {Keys::Width, QStringLiteral("400")},
                                          {Keys::Height, QStringLiteral("300")},
                                          {Keys::Selector, QStringLiteral("frame[name=x]")}});
    frmWind *window = openWindow(m_windows, QStringLiteral("Frames"));
    QTRY_VERIFY_WITH_TIMEOUT(window->Status().page == LoadStatus::Page::Loaded, kWait);
    QVERIFY(QTest::qWaitForWindowExposed(window, kWait));
    QTRY_COMPARE_WITH_TIMEOUT(seenColours(window->WebBrowser1), QStringList(3, QStringLiteral("blue")),
                              kWait);

    QSignalSpy applied(window->Watch(), &PageWatch::partChanged);
    window->Watch()->WholePageAction()->trigger();
    QVERIFY(applied.wait(kWait));
    QCOMPARE(window->Watch()->PartState(), PageWatch::Part::Whole);
    // The banner on top, the menu at the left and the main frame at the bottom right.
    QTRY_COMPARE_WITH_TIMEOUT(
        seenColours(window->WebBrowser1),
        (QStringList{QStringLiteral("red"), QStringLiteral("blue"), QStringLiteral("blue")}), kWait);
    const QColor menu =
        window->WebBrowser1->grab().toImage().pixelColor(10, window->WebBrowser1->height() - 24);
    QVERIFY2(menu.green() > 150 && menu.red() < 80 && menu.blue() < 80, qPrintable(menu.name()));
}

int main(int argc, char *argv[])
{
    // NOTIFY makes the window connect its session bus: a private one.
    PrivateBus bus;
    if (!bus.start())
        return 1;
    QApplication app(argc, argv);
    tst_PartFrames test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_partframes.moc"
