// glimmet-test: wm
// A web window takes the size of the part it shows alone, with real parts: a
// page on a local server with a box of known size, shown alone. 部分に合わせる
// writes the box's size at the window's zoom as the entry's WIDTH and HEIGHT
// and sizes the window from them at once, as any entry of that page size; the
// part then shows whole. A pick offers the same (yes fits, no leaves the size);
// the whole page again leaves the size as it is.

#include "base/globals.h"
#include "base/toolkit.h"
#include "pages/core/sizing.h"
#include "pages/frmwind.h"
#include "pages/pagewatch.h"
#include "pages/windowlook.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "testserver.h"
#include "webwindowkit.h"

#include <QMenu>
#include <QSizeF>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QtTest>

using namespace WebWindowKit;

namespace {

// A heading, then the box inside a padded block, then a footer: shown whole,
// the box is neither at the top-left nor alone.
QByteArray boxPage(double width, double height)
{
    return QStringLiteral("<html><body style='margin:8px'><h1 style='height:80px;margin:0'>Top</h1>"
                          "<div style='padding:30px'><div class=box style='width:%1px;height:%2px;"
                          "border:2px solid #000;background:#fc0'>box</div></div>"
                          "<p>footer</p></body></html>")
        .arg(width)
        .arg(height)
        .toUtf8();
}

QString key(const QString &name, QLatin1StringView key)
{
    return IniGet(name, key, QStringLiteral("absent"), IniPath);
}

/// Waits until everything asked of the page before has answered: a measure of
/// the part goes after it.
void pageRoundTrip(frmWind *window)
{
    bool done = false;
    window->Watch()->MeasurePart([&](const QSizeF &) { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, kWait);
}

/// The sizes a window of an entry of width × height gets from the formulas.
PageSizing sizingFor(frmWind *window, int width, int height)
{
    return ComputeSizing(width, height, window->SizingMetrics(), Toolkit::TwipsPerPixelX(),
                         Toolkit::TwipsPerPixelY());
}

}  // namespace

class tst_FitPart : public QObject, private Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        Toolkit::MsgBoxSetTestMode(true);
        startFixture();
    }
    void init()
    {
        initFixture();
        Toolkit::MsgBoxTakeCalls();
    }
    void cleanup() { cleanupFixture(); }

    void fitWritesThePartsSizeAndSizesTheWindow_data();
    void fitWritesThePartsSizeAndSizesTheWindow();
    void pickOffersToFit_data();
    void pickOffersToFit();

private:
    frmWind *openShowingBox(const QString &zoom, const QString &selector = QStringLiteral(".box"));
};

frmWind *tst_FitPart::openShowingBox(const QString &zoom, const QString &selector)
{
    QList<std::pair<QString, QString>> keys{{Keys::Url, m_server.url(QStringLiteral("/box"))},
                                            {Keys::Width, QStringLiteral("320")},
                                            {Keys::Height, QStringLiteral("240")}};
    if (!selector.isEmpty())
        keys.append({Keys::Selector, selector});
    if (!zoom.isEmpty())
        keys.append({Keys::Zoom, zoom});
    writeEntry(QStringLiteral("Box"), keys);
    frmWind *window = open(QStringLiteral("Box"));
    waitMapped(window);
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(window->Status().page == LoadStatus::Page::Loaded, kWait);
        if (!selector.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(window->Watch()->PartState(), PageWatch::Part::Shown, kWait);
    }();
    return window;
}

void tst_FitPart::fitWritesThePartsSizeAndSizesTheWindow_data()
{
    // The box's content size, the zoom, and the page size the fit writes: the
    // part as it shows, its border of 2 px each side in its width (its height
    // as the page gave it, border included: the part shows border-boxed).
    QTest::addColumn<double>("boxWidth");
    QTest::addColumn<double>("boxHeight");
    QTest::addColumn<QString>("zoom");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("smaller than the page size") << 116.0 << 36.0 << QString() << 120 << 36;
    QTest::newRow("at 150 %") << 116.0 << 36.0 << QStringLiteral("150") << 180 << 54;
    QTest::newRow("at 50 %") << 116.0 << 36.0 << QStringLiteral("50") << 60 << 18;
    QTest::newRow("edges inside a pixel") << 96.5 << 26.25 << QString() << 101 << 27;
    QTest::newRow("larger than the page size") << 496.0 << 346.0 << QString() << 500 << 346;
}

void tst_FitPart::fitWritesThePartsSizeAndSizesTheWindow()
{
    QFETCH(double, boxWidth);
    QFETCH(double, boxHeight);
    QFETCH(QString, zoom);
    QFETCH(int, width);
    QFETCH(int, height);
    m_server.setRoute(QStringLiteral("/box"), 200, boxPage(boxWidth, boxHeight));
    frmWind *window = openShowingBox(zoom);
    QCOMPARE(window->Sizing().browserPixels, sizingFor(window, 320, 240).browserPixels);

    // From the window's menu.
    std::unique_ptr<QMenu> menu(window->CreateWindowMenu());
    QVERIFY(menu->actions().contains(window->Watch()->FitAction()));
    QCOMPARE(window->Watch()->FitAction()->text(), QStringLiteral("部分に合わせる"));
    QVERIFY(window->Watch()->FitAction()->isEnabled());
    window->Watch()->FitAction()->trigger();

    QTRY_COMPARE_WITH_TIMEOUT(key(QStringLiteral("Box"), Keys::Width), QString::number(width), kWait);
    QCOMPARE(key(QStringLiteral("Box"), Keys::Height), QString::number(height));
    // Sized at once, as an entry of that page size is.
    const PageSizing expected = sizingFor(window, width, height);
    QCOMPARE(window->Sizing().browserPixels, expected.browserPixels);
    QCOMPARE(window->WebBrowser1->size(), expected.browserPixels);
    if (underWindowManager())
        QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry().size(), expected.windowPixels, kWait);
    // Nothing asked: the menu's entry does it.
    QCOMPARE(Toolkit::MsgBoxTakeCalls().size(), 0);

    // The part shows whole in the view.
    QVERIFY(window->WebBrowser1->width() >= width && window->WebBrowser1->height() >= height);
    // A window opened anew from the entry gets that size too.
    unload(window);
    window = open(QStringLiteral("Box"));
    waitMapped(window);
    QCOMPARE(window->Sizing().browserPixels, expected.browserPixels);
    QTRY_COMPARE_WITH_TIMEOUT(window->Watch()->PartState(), PageWatch::Part::Shown, kWait);

    // The whole page again leaves the size alone.
    const QSize size = window->size();
    window->Watch()->WholePageAction()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(window->Watch()->PartState(), PageWatch::Part::Whole, kWait);
    QVERIFY(!window->Watch()->FitAction()->isEnabled());
    pageRoundTrip(window);
    QCOMPARE(key(QStringLiteral("Box"), Keys::Width), QString::number(width));
    QCOMPARE(key(QStringLiteral("Box"), Keys::Height), QString::number(height));
    QCOMPARE(window->size(), size);
}

void tst_FitPart::pickOffersToFit_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("yes") << QMessageBox::Yes;
    QTest::newRow("no") << QMessageBox::No;
}

void tst_FitPart::pickOffersToFit()
{
    QFETCH(QMessageBox::StandardButton, answer);
    m_server.setRoute(QStringLiteral("/box"), 200, boxPage(116, 36));
    frmWind *window = openShowingBox(QString(), QString());
    QVERIFY(!window->Watch()->FitAction()->isEnabled());
    const QSize size = window->size();

    // The picker on the page, and the box picked on it (the click itself is
    // tst_pagewatch's): the picker says so as a click would.
    window->Watch()->StartPicking();
    QTRY_VERIFY_WITH_TIMEOUT(window->Watch()->Picking(), kWait);
    QSignalSpy ended(window->Watch(), &PageWatch::pickEnded);
    Toolkit::MsgBoxSetNextAnswer(answer);
    window->WebBrowser1->page()->runJavaScript(
        QStringLiteral("window.__glimmetPick.selector = '.box'; window.__glimmetPick.state = 'picked';"
                       "window.__glimmetPicker.end(); 1"),
        QWebEngineScript::ApplicationWorld);
    QVERIFY(ended.wait(kWait));
    QCOMPARE(ended.first().first().toString(), QStringLiteral(".box"));

    QList<Toolkit::MsgBoxCall> calls;
    QTRY_VERIFY_WITH_TIMEOUT((calls += Toolkit::MsgBoxTakeCalls(), !calls.isEmpty()), kWait);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().text, QStringLiteral("ウィンドウをこの部分の大きさに合わせますか？"));
    QCOMPARE(calls.first().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(calls.first().icon, QMessageBox::Question);

    if (answer == QMessageBox::Yes) {
        QTRY_COMPARE_WITH_TIMEOUT(key(QStringLiteral("Box"), Keys::Width), QStringLiteral("120"), kWait);
        QCOMPARE(key(QStringLiteral("Box"), Keys::Height), QStringLiteral("36"));
        QCOMPARE(window->Sizing().browserPixels, sizingFor(window, 120, 36).browserPixels);
    } else {
        pageRoundTrip(window);
        QCOMPARE(key(QStringLiteral("Box"), Keys::Width), QStringLiteral("320"));
        QCOMPARE(key(QStringLiteral("Box"), Keys::Height), QStringLiteral("240"));
        QCOMPARE(window->size(), size);
        // Asked for later, it fits all the same.
        QTRY_VERIFY_WITH_TIMEOUT(window->Watch()->FitAction()->isEnabled(), kWait);
        window->Watch()->FitAction()->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(key(QStringLiteral("Box"), Keys::Width), QStringLiteral("120"), kWait);
    }
}

QTEST_MAIN(tst_FitPart)
#include "tst_fitpart.moc"
