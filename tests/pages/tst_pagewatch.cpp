// glimmet-test: wm
// What a web window does beyond its page, with real parts: the part of a page
// chosen with the picker on the page (outline, click, Esc) and shown alone at
// every load and after a restart; a part that is not on the page; a change of
// the page told by a notification to a notification service of the test's own
// on a private session bus, the window asking for attention and a click on
// the notification bringing it to the front; the same without a service; a cut
// that stopped matching; the opacity as the window manager reads it; and clicks
// and the wheel passing through a window that lets them.

#include "base/globals.h"
#include "base/toolkit.h"
#include "notifyservice.h"
#include "pages/frmwind.h"
#include "pages/notifier.h"
#include "pages/pagewatch.h"
#include "pages/webprofile.h"
#include "pages/windowlook.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "testserver.h"
#include "waitkit.h"
#include "webwindowkit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest>

#include <memory>

using namespace WebWindowKit;

namespace {

QString xprop(QWidget *window, const QString &property)
{
    QProcess p;
    p.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()), property});
    p.waitForFinished(5000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

void xdotool(const QStringList &arguments)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
}

/// Whether entry name's section holds key.
bool hasKey(const QString &name, QLatin1StringView key)
{
    const QString absent = QStringLiteral("\x01absent");
    return IniGet(name, key, absent, IniPath) != absent;
}

// A page with a heading, the part to watch and a footer.
QByteArray partPage(const QString &price)
{
    return QStringLiteral("<html><body style='margin:0'>"
                          "<h1 id=head style='height:60px;margin:0'>Shop</h1>"
                          "<div style='padding-left:40px'><p>intro</p>"
                          "<div class=price style='width:120px;height:40px;background:#fc0'>%1</div></div>"
                          "<p id=foot>footer</p></body></html>")
        .arg(price)
        .toUtf8();
}

/// Whether the page shows the price box alone at the view's top-left.
const char kPartShown[] = R"JS(
(function () {
  const box = document.querySelector('.price').getBoundingClientRect();
  const hidden = (id) => getComputedStyle(document.getElementById(id)).visibility === 'hidden';
  return box.left === 0 && box.top === 0 && box.width === 120 && hidden('head') && hidden('foot') &&
         getComputedStyle(document.querySelector('.price')).visibility === 'visible';
})()
)JS";

/// Whether the page is shown whole, as it was written.
const char kWholeShown[] = R"JS(
(function () {
  const box = document.querySelector('.price').getBoundingClientRect();
  return box.left === 40 && box.top > 60 &&
         getComputedStyle(document.getElementById('head')).visibility === 'visible';
})()
)JS";

// The picker's outline on the page.
const char kOutlines[] = R"JS(
Array.from(document.querySelectorAll('div'))
  .filter((d) => d.style.pointerEvents === 'none' && d.style.display === 'block' && d.style.outlineWidth === '2px')
  .length
)JS";

/// A plain window below the web window that counts the clicks and wheel turns it gets.
class Below : public QWidget
{
public:
    int presses = 0;
    int wheels = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void wheelEvent(QWheelEvent *) override { ++wheels; }
};

}  // namespace

class tst_PageWatch : public QObject
{
    Q_OBJECT

public:
    explicit tst_PageWatch(QString busAddress) : m_busAddress(std::move(busAddress)) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void partChosenOnThePageShownAndKept();
    void pickerCancelledWithEsc();
    void partNotOnThePageShowsTheWholePage_data();
    void partNotOnThePageShowsTheWholePage();
    void changeIsToldAndClickBringsWindowBack();
    void previousTextOutlivesARestart();
    void withoutNotificationServiceNothingFails();
    void cutThatStoppedMatchingIsToldOnce();
    void cutTextIsWatchedToo();
    void opacityAsTheWindowManagerReadsIt_data();
    void opacityAsTheWindowManagerReadsIt();
    void clicksAndWheelPassThrough_data();
    void clicksAndWheelPassThrough();

private:
    frmWind *open(const QString &name);
    void waitLoaded(frmWind *window, int loads = 1);
    /// Reloads now and waits until the page has loaded and its text was compared
    /// (or, without NOTIFY, its part applied).
    void reloadAndCompare(frmWind *window);
    /// A window of the test's own that takes the focus, so that the web window is not active.
    void activateOther();

    QString m_busAddress;
    std::unique_ptr<QTemporaryDir> m_dir;
    TestServer m_server;
    std::unique_ptr<NotifyService> m_service;
    std::unique_ptr<QWidget> m_other;
    QList<QPointer<frmWind>> m_windows;
};

void tst_PageWatch::initTestCase()
{
    // The offer to fit the window to a part picked is answered by the tests.
    Toolkit::MsgBoxSetTestMode(true);
    QVERIFY(m_server.start());
    m_service = std::make_unique<NotifyService>(m_busAddress);
}

void tst_PageWatch::init()
{
    m_dir = std::make_unique<QTemporaryDir>(testRoot() + QStringLiteral("/test-XXXXXX"));
    QVERIFY(m_dir->isValid());
    IniPath = m_dir->filePath(QStringLiteral("GLIMMET.INI"));
    SplitStr = QStringLiteral("!");
    QVERIFY(m_server.clear(true));
    m_server.setRoute(QStringLiteral("/shop"), 200, partPage(QStringLiteral("100 yen")));
    QVERIFY(m_service->registerService());
    m_service->clear();
}

void tst_PageWatch::cleanup()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    unloadAll(m_windows);
    PageWatch::SetNotifyIntervalMs(kNotifyIntervalMs);
    m_other.reset();
    m_service->unregisterService();
    QTRY_VERIFY_WITH_TIMEOUT(QDir(m_dir->path()).removeRecursively(), kWait);
    m_dir.reset();
}

frmWind *tst_PageWatch::open(const QString &name)
{
    return openWindow(m_windows, name);
}

void tst_PageWatch::waitLoaded(frmWind *window, int loads)
{
    Q_UNUSED(loads);
    QTRY_VERIFY_WITH_TIMEOUT(window->Status().page == LoadStatus::Page::Loaded, kWait);
    QVERIFY(QTest::qWaitForWindowExposed(window, kWait));
}

void tst_PageWatch::reloadAndCompare(frmWind *window)
{
    // Without NOTIFY there is no text to compare; the part is applied all the same.
    QSignalSpy compared(window->Watch(), &PageWatch::compared);
    QSignalSpy applied(window->Watch(), &PageWatch::partChanged);
    QSignalSpy &done = window->Watch()->NotifyOn() ? compared : applied;
    window->ReloadNow();
    QVERIFY(done.wait(kWait));
}

void tst_PageWatch::activateOther()
{
    m_other = std::make_unique<QWidget>();
    m_other->setWindowTitle(QStringLiteral("other"));
    m_other->setGeometry(700, 500, 200, 100);
    m_other->show();
    m_other->activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(m_other->isActiveWindow(), kWait);
}

void tst_PageWatch::partChosenOnThePageShownAndKept()
{
    writeEntry(QStringLiteral("Shop"), {{Keys::Url, m_server.url(QStringLiteral("/shop"))},
                                        {Keys::Width, QStringLiteral("320")},
                                        {Keys::Height, QStringLiteral("240")}});
    frmWind *window = open(QStringLiteral("Shop"));
    waitLoaded(window);
    QTRY_VERIFY_WITH_TIMEOUT(pageValue(window, QString::fromUtf8(kWholeShown)).toBool(), kWait);
    const QSize size = window->size();

    // From the window's menu: the entries are there, in Japanese.
    std::unique_ptr<QMenu> menu(window->CreateWindowMenu());
    QStringList texts;
    for (const QAction *a : menu->actions())
        texts << a->text();
    for (const char *entry :
         {"この部分だけ表示", "ページ全体を表示", "変化を知らせる", "不透明度", "クリックを透過"})
        QVERIFY2(texts.contains(QString::fromUtf8(entry)), entry);
    QVERIFY(!window->Watch()->WholePageAction()->isEnabled());

    QSignalSpy ended(window->Watch(), &PageWatch::pickEnded);
    window->Watch()->PartAction()->trigger();
    QVERIFY(window->Watch()->Picking());
    // The pointer over the price box outlines it; a click picks it.
    const QVariantList r =
        pageValue(window,
                  QStringLiteral("(function(){const r=document.querySelector('.price')"
                                 ".getBoundingClientRect();return [r.left,r.top,r.width,r.height];})()"))
            .toList();
    const QPoint inPage(int(r.at(0).toDouble() + r.at(2).toDouble() / 2),
                        int(r.at(1).toDouble() + r.at(3).toDouble() / 2));
    const QPoint at = window->WebBrowser1->mapToGlobal(inPage);
    QElapsedTimer waited;
    waited.start();
    // A page that has only just loaded may not take the pointer yet.
    while (pageValue(window, QString::fromUtf8(kOutlines)).toInt() == 0 && waited.elapsed() < kWait) {
        xdotool({QStringLiteral("mousemove"), QString::number(at.x() + 1), QString::number(at.y())});
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        QTest::qWait(100);
    }
    QCOMPARE(pageValue(window, QString::fromUtf8(kOutlines)).toInt(), 1);
    // Offered to fit the window to the part, the user says no.
    Toolkit::MsgBoxTakeCalls();
    Toolkit::MsgBoxSetNextAnswer(QMessageBox::No);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    QVERIFY(ended.wait(kWait));
    QList<Toolkit::MsgBoxCall> offers;
    QTRY_COMPARE_WITH_TIMEOUT((offers += Toolkit::MsgBoxTakeCalls(), offers.size()), 1, kWait);
    const QString selector = ended.first().first().toString();
    QVERIFY(!selector.isEmpty());
    QCOMPARE(IniGet(QStringLiteral("Shop"), Keys::Selector, QString(), IniPath), selector);
    QTRY_VERIFY_WITH_TIMEOUT(pageValue(window, QString::fromUtf8(kPartShown)).toBool(), kWait);
    QCOMPARE(pageValue(window, QString::fromUtf8(kOutlines)).toInt(), 0);
    QCOMPARE(window->Watch()->PartState(), PageWatch::Part::Shown);
    // Not fitted, the window keeps the entry's size; the part shows at every load.
    QCOMPARE(window->size(), size);
    reloadAndCompare(window);
    QTRY_VERIFY_WITH_TIMEOUT(pageValue(window, QString::fromUtf8(kPartShown)).toBool(), kWait);

    // After a restart (the window and the browser's profile made anew) the part is still shown.
    unloadAll(m_windows);
    window = open(QStringLiteral("Shop"));
    waitLoaded(window);
    QTRY_VERIFY_WITH_TIMEOUT(pageValue(window, QString::fromUtf8(kPartShown)).toBool(), kWait);
    QVERIFY(!LoadStatusLine(window->Status()).contains(QStringLiteral("見つからない")));

    // The whole page again: the key goes.
    QVERIFY(window->Watch()->WholePageAction()->isEnabled());
    window->Watch()->WholePageAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(pageValue(window, QString::fromUtf8(kWholeShown)).toBool(), kWait);
    QVERIFY(!hasKey(QStringLiteral("Shop"), Keys::Selector));
}

void tst_PageWatch::pickerCancelledWithEsc()
{
    writeEntry(QStringLiteral("Esc"), {{Keys::Url, m_server.url(QStringLiteral("/shop"))},
                                       {Keys::Selector, QStringLiteral("#foot")}});
    frmWind *window = open(QStringLiteral("Esc"));
    waitLoaded(window);
    QTRY_COMPARE_WITH_TIMEOUT(window->Watch()->PartState(), PageWatch::Part::Shown, kWait);
    QSignalSpy ended(window->Watch(), &PageWatch::pickEnded);
    window->Watch()->PartAction()->trigger();
    // While picking the whole page is there to choose from.
    QTRY_VERIFY_WITH_TIMEOUT(pageValue(window, QString::fromUtf8(kWholeShown)).toBool(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), kWait);
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    QVERIFY(ended.wait(kWait));
    QCOMPARE(ended.first().first().toString(), QString());
    QVERIFY(!window->Watch()->Picking());
    // The part chosen before stays, on the page and in the entry.
    QCOMPARE(IniGet(QStringLiteral("Esc"), Keys::Selector, QString(), IniPath), QStringLiteral("#foot"));
    QTRY_VERIFY_WITH_TIMEOUT(
        pageValue(window, QStringLiteral("getComputedStyle(document.getElementById('head')).visibility"))
                .toString() == QStringLiteral("hidden"),
        kWait);
    QCOMPARE(pageValue(window, QString::fromUtf8(kOutlines)).toInt(), 0);
}

void tst_PageWatch::partNotOnThePageShowsTheWholePage_data()
{
    QTest::addColumn<QString>("selector");
    QTest::newRow("nothing matches") << QStringLiteral("#gone");
    QTest::newRow("not valid CSS") << QStringLiteral("div[[");
    QTest::newRow("script, not a selector") << QStringLiteral("a'); document.body.remove(); ('b");
    QTest::newRow("the html element") << QStringLiteral("html");
}

void tst_PageWatch::partNotOnThePageShowsTheWholePage()
{
    QFETCH(QString, selector);
    writeEntry(QStringLiteral("Missing"),
               {{Keys::Url, m_server.url(QStringLiteral("/shop"))}, {Keys::Selector, selector}});
    frmWind *window = open(QStringLiteral("Missing"));
    waitLoaded(window);
    QTRY_COMPARE_WITH_TIMEOUT(window->Watch()->PartState(), PageWatch::Part::Missing, kWait);
    QVERIFY(pageValue(window, QString::fromUtf8(kWholeShown)).toBool());
    QVERIFY(window->Status().partMissing);
    QVERIFY2(LoadStatusLine(window->Status()).contains(QStringLiteral("ページ全体を表示")),
             qPrintable(LoadStatusLine(window->Status())));
    // Kept as typed: a hand-edited selector is the user's.
    QCOMPARE(IniGet(QStringLiteral("Missing"), Keys::Selector, QString(), IniPath), selector);
}

void tst_PageWatch::changeIsToldAndClickBringsWindowBack()
{
    writeEntry(QStringLiteral("Shop <news>"),
               {{Keys::Url, m_server.url(QStringLiteral("/shop"))}, {Keys::Notify, QStringLiteral("1")}});
    frmWind *window = open(QStringLiteral("Shop <news>"));
    waitLoaded(window);
    QSignalSpy compared(window->Watch(), &PageWatch::compared);
    QTRY_VERIFY_WITH_TIMEOUT(compared.count() > 0 || !window->Watch()->WatchedText().isEmpty(), kWait);
    QVERIFY(window->Watch()->NotifyOn());
    activateOther();

    // The same page again is no change.
    reloadAndCompare(window);
    QCOMPARE(m_service->calls().size(), 0);
    QVERIFY(!window->Watch()->Attention());

    QSignalSpy changed(window->Watch(), &PageWatch::changed);
    m_server.setRoute(QStringLiteral("/shop"), 200, partPage(QStringLiteral("120 yen & <b>tax</b>")));
    reloadAndCompare(window);
    QCOMPARE(changed.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->calls().size(), 1, kWait);
    const NotifyService::Call call = m_service->calls().first();
    QCOMPARE(call.appName, QStringLiteral("Glimmet"));
    QCOMPARE(call.summary, QStringLiteral("Shop <news>"));
    // The page's text, not its markup, and only its first changed line, as it was and is.
    QCOMPARE(call.body, QStringLiteral("100 yen → 120 yen & tax"));
    QVERIFY(call.actions.contains(QStringLiteral("default")));
    QVERIFY(window->Watch()->Attention());
    if (underWindowManager())
        QTRY_VERIFY_WITH_TIMEOUT(xprop(window, QStringLiteral("_NET_WM_STATE"))
                                     .contains(QStringLiteral("_NET_WM_STATE_DEMANDS_ATTENTION")),
                                 kWait);

    // A page that changes at every load: no second notification within the minute.
    m_server.setRoute(QStringLiteral("/shop"), 200, partPage(QStringLiteral("130 yen")));
    reloadAndCompare(window);
    m_server.setRoute(QStringLiteral("/shop"), 200, partPage(QStringLiteral("140 yen")));
    reloadAndCompare(window);
    QCOMPARE(changed.count(), 3);
    QVERIFY(m_service->roundTrip());
    QCOMPARE(m_service->calls().size(), 1);

    // A click on the notification brings the window to the front, which ends the attention.
    QSignalSpy seen(window->Watch(), &PageWatch::seen);
    m_service->click(call.id);
    QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(seen.count(), 1, kWait);
    QVERIFY(!window->Watch()->Attention());
    if (underWindowManager())
        QTRY_VERIFY_WITH_TIMEOUT(!xprop(window, QStringLiteral("_NET_WM_STATE"))
                                      .contains(QStringLiteral("_NET_WM_STATE_DEMANDS_ATTENTION")),
                                 kWait);
    // A click on a notification that is not this window's does nothing.
    activateOther();
    QSignalSpy activated(Notifier::Instance(), &Notifier::activated);
    m_service->click(call.id + 100);
    QVERIFY(m_service->roundTrip());
    QCOMPARE(activated.count(), 0);
    QVERIFY(m_other->isActiveWindow());

    // The next change asks for attention again (its notification waits for the minute).
    m_server.setRoute(QStringLiteral("/shop"), 200, partPage(QStringLiteral("150 yen")));
    reloadAndCompare(window);
    QCOMPARE(changed.count(), 4);
    QVERIFY(window->Watch()->Attention());
    if (underWindowManager())
        QTRY_VERIFY_WITH_TIMEOUT(xprop(window, QStringLiteral("_NET_WM_STATE"))
                                     .contains(QStringLiteral("_NET_WM_STATE_DEMANDS_ATTENTION")),
                                 kWait);
    QCOMPARE(m_service->calls().size(), 1);
}

void tst_PageWatch::previousTextOutlivesARestart()
{
    writeEntry(QStringLiteral("Kept"), {{Keys::Url, m_server.url(QStringLiteral("/shop"))},
                                        {Keys::Selector, QStringLiteral(".price")},
                                        {Keys::Notify, QStringLiteral("1")}});
    frmWind *window = open(QStringLiteral("Kept"));
    waitLoaded(window);
    QTRY_COMPARE_WITH_TIMEOUT(window->Watch()->WatchedText(), QStringLiteral("100 yen"), kWait);
    unloadAll(m_windows);

    // The text is kept beside the browser's data, not in the settings file.
    const QStringList kept =
        QDir(WebProfilePath() + QStringLiteral("/watch")).entryList({QStringLiteral("*.txt")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QFile ini(IniPath);
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(!ini.readAll().contains("100 yen"));

    // The same page after the restart: nothing to tell; then a change: told.
    window = open(QStringLiteral("Kept"));
    QSignalSpy compared(window->Watch(), &PageWatch::compared);
    waitLoaded(window);
    QTRY_VERIFY_WITH_TIMEOUT(!compared.isEmpty(), kWait);
    QCOMPARE(compared.first().first().toBool(), false);
    QCOMPARE(window->Watch()->WatchedText(), QStringLiteral("100 yen"));
    QVERIFY(m_service->roundTrip());
    QCOMPARE(m_service->calls().size(), 0);
    unloadAll(m_windows);
    m_server.setRoute(QStringLiteral("/shop"), 200, partPage(QStringLiteral("90 yen")));
    window = open(QStringLiteral("Kept"));
    waitLoaded(window);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->calls().size(), 1, kWait);
    QCOMPARE(m_service->calls().first().body, QStringLiteral("100 yen → 90 yen"));

    // Switched off, the kept text goes with the key; the history of the
    // changes stays until the entry is deleted.
    window->Watch()->NotifyAction()->trigger();
    QVERIFY(!hasKey(QStringLiteral("Kept"), Keys::Notify));
    const QDir watch(WebProfilePath() + QStringLiteral("/watch"));
    QCOMPARE(watch.entryList({QStringLiteral("*.txt")}, QDir::Files).size(), 0);
    QCOMPARE(watch.entryList({QStringLiteral("*.history")}, QDir::Files).size(), 1);
}

void tst_PageWatch::withoutNotificationServiceNothingFails()
{
    m_service->unregisterService();
    writeEntry(QStringLiteral("Quiet"),
               {{Keys::Url, m_server.url(QStringLiteral("/shop"))}, {Keys::Notify, QStringLiteral("1")}});
    frmWind *window = open(QStringLiteral("Quiet"));
    waitLoaded(window);
    QTRY_VERIFY_WITH_TIMEOUT(!window->Watch()->WatchedText().isEmpty(), kWait);
    activateOther();
    QSignalSpy changed(window->Watch(), &PageWatch::changed);
    m_server.setRoute(QStringLiteral("/shop"), 200, partPage(QStringLiteral("sold out")));
    reloadAndCompare(window);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toString(), QStringLiteral("100 yen → sold out"));
    QVERIFY(window->Watch()->Attention());
    if (underWindowManager())
        QTRY_VERIFY_WITH_TIMEOUT(xprop(window, QStringLiteral("_NET_WM_STATE"))
                                     .contains(QStringLiteral("_NET_WM_STATE_DEMANDS_ATTENTION")),
                                 kWait);
    // The window goes on loading as before.
    reloadAndCompare(window);
    QCOMPARE(window->Status().page, LoadStatus::Page::Loaded);
    QCOMPARE(m_service->calls().size(), 0);
}

void tst_PageWatch::cutThatStoppedMatchingIsToldOnce()
{
    // A short minute, so that the second notice need not wait a real one.
    constexpr int kInterval = 1500;
    PageWatch::SetNotifyIntervalMs(kInterval);
    m_server.setRoute(QStringLiteral("/ana"), 200, "<p>no markers here</p>");
    writeEntry(QStringLiteral("Cut"), {{Keys::Url, m_server.url(QStringLiteral("/shop?id=!H"))},
                                       {Keys::AnaUrl, m_server.url(QStringLiteral("/ana"))},
                                       {Keys::AnaStart, QStringLiteral("id[")},
                                       {Keys::AnaEnd, QStringLiteral("]")}});
    frmWind *window = open(QStringLiteral("Cut"));
    waitLoaded(window);
    auto loadAgain = [&] {
        QSignalSpy status(window, &frmWind::statusChanged);
        window->ReloadNow();
        QTRY_VERIFY_WITH_TIMEOUT(!window->Loading() && window->Status().page == LoadStatus::Page::Loaded &&
                                     status.count() > 1,
                                 kWait);
    };
    loadAgain();
    QCOMPARE(m_service->calls().size(), 0);
    loadAgain();  // the third load in a row without the markers
    QTRY_COMPARE_WITH_TIMEOUT(m_service->calls().size(), 1, kWait);
    QCOMPARE(m_service->calls().first().summary, QStringLiteral("Cut"));
    QVERIFY2(m_service->calls().first().body.contains(QStringLiteral("3回")),
             qPrintable(m_service->calls().first().body));
    loadAgain();
    loadAgain();
    // Not told again, neither now nor once the window's minute is over, when a
    // notice kept back would go: the minute passes, then what the program sent
    // has arrived.
    WaitKit::PastTimers(int(
        qMax<qint64>(0, m_service->calls().first().atMs + kInterval - m_service->nowMs()) + kInterval / 20));
    QVERIFY(m_service->roundTrip());
    QCOMPARE(m_service->calls().size(), 1);
    // Matching once more, then missing three times again: told again.
    m_server.setRoute(QStringLiteral("/ana"), 200, "<p>id[abc]</p>");
    loadAgain();
    QCOMPARE(window->Status().missingInARow, 0);
    m_server.setRoute(QStringLiteral("/ana"), 200, "<p>gone</p>");
    for (int i = 0; i < 3; ++i)
        loadAgain();
    QTRY_COMPARE_WITH_TIMEOUT(m_service->calls().size(), 2, kWait);
    // Never two within the window's minute.
    QCOMPARE(m_service->calls().at(1).body, m_service->calls().at(0).body);
    QVERIFY(m_service->calls().at(1).atMs - m_service->calls().at(0).atMs >= kInterval - 100);
}

void tst_PageWatch::cutTextIsWatchedToo()
{
    // The page shown stays the same; only the text cut for its address changes.
    m_server.setRoute(QStringLiteral("/ana"), 200, "<p>id[train 8:05]</p>");
    writeEntry(QStringLiteral("Train"), {{Keys::Url, m_server.url(QStringLiteral("/shop?t=!H"))},
                                         {Keys::AnaUrl, m_server.url(QStringLiteral("/ana"))},
                                         {Keys::AnaStart, QStringLiteral("id[")},
                                         {Keys::AnaEnd, QStringLiteral("]")},
                                         {Keys::Notify, QStringLiteral("1")}});
    frmWind *window = open(QStringLiteral("Train"));
    waitLoaded(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->Watch()->WatchedText().startsWith(QStringLiteral("train 8:05\n")),
                             kWait);
    m_server.setRoute(QStringLiteral("/ana"), 200, "<p>id[train 8:20]</p>");
    reloadAndCompare(window);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->calls().size(), 1, kWait);
    QCOMPARE(m_service->calls().first().body, QStringLiteral("train 8:05 → train 8:20"));
}

void tst_PageWatch::opacityAsTheWindowManagerReadsIt_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("percent");
    QTest::newRow("absent") << QString() << 100;
    QTest::newRow("90") << QStringLiteral("90") << 90;
    QTest::newRow("75") << QStringLiteral("75") << 75;
    QTest::newRow("50") << QStringLiteral("50") << 50;
    QTest::newRow("25") << QStringLiteral("25") << 25;
    QTest::newRow("hand-edited, not offered") << QStringLiteral("3") << 100;
    QTest::newRow("hand-edited, a word") << QStringLiteral("half") << 100;
}

void tst_PageWatch::opacityAsTheWindowManagerReadsIt()
{
    QFETCH(QString, stored);
    QFETCH(int, percent);
    // Opaque is the full value or no property at all.
    auto expected = [](int p) { return QString::number(qRound64(p / 100.0 * 0xffffffffu)); };
    auto property = [](QWidget *w) {
        const QString out = xprop(w, QStringLiteral("_NET_WM_WINDOW_OPACITY"));
        return out.contains(u'=') ? out.section(u'=', 1).trimmed() : QStringLiteral("4294967295");
    };
    writeEntry(QStringLiteral("Glass"),
               {{Keys::Url, m_server.url(QStringLiteral("/shop"))}, {Keys::Opacity, stored}});
    frmWind *window = open(QStringLiteral("Glass"));
    waitLoaded(window);
    QCOMPARE(window->Look()->Opacity(), percent);
    QVERIFY(window->Look()->OpacityAction(percent)->isChecked());
    QTRY_COMPARE_WITH_TIMEOUT(property(window), expected(percent), kWait);

    // Chosen from the menu: applied at once and kept (100 as no key).
    const int other = percent == 50 ? 25 : 50;
    window->Look()->OpacityAction(other)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(property(window), expected(other), kWait);
    QCOMPARE(IniGet(QStringLiteral("Glass"), Keys::Opacity, QString(), IniPath), QString::number(other));
    window->Look()->OpacityAction(100)->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(property(window), expected(100), kWait);
    QVERIFY(!hasKey(QStringLiteral("Glass"), Keys::Opacity));
}

void tst_PageWatch::clicksAndWheelPassThrough_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("stored in the entry") << true;
    QTest::newRow("switched on from the menu") << false;
}

void tst_PageWatch::clicksAndWheelPassThrough()
{
    QFETCH(bool, stored);
    Below below;
    below.setWindowTitle(QStringLiteral("below"));
    // Most of the screen: wherever the window manager puts the web window, it is over this one.
    below.setGeometry(0, 30, 1270, 960);
    below.show();
    QVERIFY(QTest::qWaitForWindowExposed(&below, kWait));

    writeEntry(QStringLiteral("Through"), {{Keys::Url, m_server.url(QStringLiteral("/shop"))},
                                           {Keys::Width, QStringLiteral("200")},
                                           {Keys::Height, QStringLiteral("150")},
                                           {Keys::TopMost, QStringLiteral("1")},
                                           {Keys::ClickThrough, stored ? QStringLiteral("1") : QString()}});
    frmWind *window = open(QStringLiteral("Through"));
    window->move(200, 200);
    waitLoaded(window);
    QTRY_VERIFY_WITH_TIMEOUT(
        below.geometry().contains(window->geometry()) && window->windowHandle()->isExposed(), kWait);
    const QPoint at = window->WebBrowser1->mapToGlobal(window->WebBrowser1->rect().center());
    auto clickAndTurn = [&] {
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("click"), QStringLiteral("5")});
    };
    if (!stored) {
        // Without the switch the web window takes the click (a page that has
        // only just loaded may take a moment to take input).
        QVERIFY(!window->Look()->ClickThrough());
        QVERIFY(
            pageValue(window, QStringLiteral("window.got = 0; addEventListener('mousedown', () => ++got); 1"))
                .isValid());
        QTRY_VERIFY_WITH_TIMEOUT((clickAndTurn(), pageValue(window, QStringLiteral("got")).toInt() > 0),
                                 kWait);
        QCOMPARE(below.presses, 0);
        QCOMPARE(below.wheels, 0);
        window->Look()->ClickThroughAction()->trigger();
        QCOMPARE(IniGet(QStringLiteral("Through"), Keys::ClickThrough, QString(), IniPath),
                 QStringLiteral("1"));
    }
    QVERIFY(window->Look()->ClickThrough());
    QVERIFY(window->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    QVERIFY(window->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT((clickAndTurn(), below.presses > 0 && below.wheels > 0), kWait);
    // The window still shows above it.
    QVERIFY(window->isVisible());

    // Switched off, the window and its frame take the pointer again.
    window->Look()->ClickThroughAction()->trigger();
    QVERIFY(!window->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    QVERIFY(pageValue(window, QStringLiteral("window.got = 0; addEventListener('mousedown', () => ++got); 1"))
                .isValid());
    QTRY_VERIFY_WITH_TIMEOUT((clickAndTurn(), pageValue(window, QStringLiteral("got")).toInt() > 0), kWait);
    const int presses = below.presses, wheels = below.wheels;
    clickAndTurn();
    // Then the pointer moves on over the page: once the page has seen it there,
    // the click and the wheel before it have been given to whichever window got them.
    const QPoint next = at + QPoint(7, 5);
    const QPoint inPage = window->WebBrowser1->mapFromGlobal(next);
    QVERIFY(pageValue(window, QStringLiteral("addEventListener('mousemove', (e) => window.moved = "
                                             "e.clientX + ',' + e.clientY); 1"))
                .isValid());
    xdotool({QStringLiteral("mousemove"), QString::number(next.x()), QString::number(next.y())});
    QTRY_COMPARE_WITH_TIMEOUT(pageValue(window, QStringLiteral("window.moved")).toString(),
                              QStringLiteral("%1,%2").arg(inPage.x()).arg(inPage.y()), kWait);
    QCOMPARE(below.presses, presses);
    QCOMPARE(below.wheels, wheels);
    QCOMPARE(IniGet(QStringLiteral("Through"), Keys::ClickThrough, QStringLiteral("absent"), IniPath),
             QStringLiteral("absent"));
}

int main(int argc, char *argv[])
{
    // The program connects its session bus with its first window: the private
    // bus must be there before.
    PrivateBus bus;
    if (!bus.start())
        return 1;
    QApplication app(argc, argv);
    tst_PageWatch test(bus.address());
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pagewatch.moc"
