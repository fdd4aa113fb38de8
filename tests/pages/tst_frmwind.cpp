// glimmet-test: wm
// The web window on a real display, loading pages from a local server: its
// size from the entry, the caption, navigation versus complete refresh, POST
// data on the wire, the H macro's fetch, the refresh timer, placement, close
// requests from the window system, the shared browser profile, bad entries.

#include "base/globals.h"
#include "base/toolkit.h"
#include "pages/core/sizing.h"
#include "pages/frmwind.h"
#include "pages/webprofile.h"
#include "settings/core/codepage.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "testserver.h"
#include "webwindowkit.h"

#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTime>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWindow>
#include <QtTest>

#include <dlfcn.h>
#include <functional>
#include <memory>
#include <xcb/xcb.h>

using namespace WebWindowKit;

namespace {

/// The answer an expansion or a cut hands on, once it has come: the outer
/// optional is empty when none came within the wait.
using TextAnswer = std::optional<std::optional<QString>>;

// Runs start and spins the event loop until its callback has answered or kWait is over, then
// returns a copy of what came. The two layers keep two outcomes apart: an empty outer optional
// means no answer came in time, a filled outer with an empty inner one means the answer was a
// failure. A comparison with kFailed therefore does not pass on a mere timeout.
TextAnswer waitForText(const std::function<void(frmWind::TextDone)> &start)
{
    // Shared with the callback: an answer that comes after the wait finds it still there.
    auto answer = std::make_shared<TextAnswer>();
    start([answer](const std::optional<QString> &text) { *answer = text; });
    // The result can be ignored: after a timeout the outer optional is still empty, which equals
    // neither text(...) nor kFailed, so the caller's comparison fails by itself.
    [[maybe_unused]] const bool answered = QTest::qWaitFor([&] { return answer->has_value(); }, kWait);
    return *answer;
}

// Fills both layers, so text("def456") equals only an answer that came in time and carried exactly
// that text.
TextAnswer text(const QString &value)
{
    return TextAnswer(std::optional<QString>(value));
}

/// The answer of a failed fetch.
const TextAnswer kFailed = TextAnswer(std::optional<QString>());

// Tells a refresh from a navigation on the wire. Either header is enough, and the value only has
// to contain the word, so "no-cache, max-age=0" counts too.
bool hasNoCache(const TestServer::Request &request)
{
    return QString::fromLatin1(request.header("Cache-Control")).contains(QLatin1String("no-cache")) ||
           QString::fromLatin1(request.header("Pragma")).contains(QLatin1String("no-cache"));
}

/// Sends the window the message a window manager sends for Alt+F4 or a close
/// item of a task switcher: WM_PROTOCOLS / WM_DELETE_WINDOW. libxcb is already
/// in the process (the platform plugin), so it is looked up rather than linked.
bool sendDeleteWindow(QWidget *window)
{
    // The interface is null when Qt runs on a platform other than X11; there is then no connection
    // to send on and the caller gets false.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    // With RTLD_NOLOAD the call returns a handle only if the library is already resident. It still
    // adds a reference, which is why each path after a successful call ends in a dlclose.
    void *lib = dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        return false;
    using InternAtom = xcb_intern_atom_cookie_t (*)(xcb_connection_t *, uint8_t, uint16_t, const char *);
    using InternAtomReply =
        xcb_intern_atom_reply_t *(*)(xcb_connection_t *, xcb_intern_atom_cookie_t, xcb_generic_error_t **);
    using SendEvent =
        xcb_void_cookie_t (*)(xcb_connection_t *, uint8_t, xcb_window_t, uint32_t, const char *);
    using Flush = int (*)(xcb_connection_t *);
    // dlsym gives untyped pointers. The aliases above must match the signatures in xcb's headers,
    // since the casts hide a mismatch from the compiler.
    auto internAtom = reinterpret_cast<InternAtom>(dlsym(lib, "xcb_intern_atom"));
    auto internAtomReply = reinterpret_cast<InternAtomReply>(dlsym(lib, "xcb_intern_atom_reply"));
    auto sendEvent = reinterpret_cast<SendEvent>(dlsym(lib, "xcb_send_event"));
    auto flush = reinterpret_cast<Flush>(dlsym(lib, "xcb_flush"));
    // All four functions are needed before anything is sent, so one missing symbol ends the
    // attempt with the handle given back.
    if (!internAtom || !internAtomReply || !sendEvent || !flush) {
        dlclose(lib);
        return false;
    }
    xcb_connection_t *connection = x11->connection();
    // Asks the X server for the number behind an atom name. The 0 means the atom is made if it
    // does not exist yet, and the length leaves out the terminator. The reply is allocated by xcb
    // and belongs to the caller, hence the free; a null reply becomes XCB_ATOM_NONE.
    auto atom = [&](const char *name) -> xcb_atom_t {
        xcb_intern_atom_reply_t *reply =
            internAtomReply(connection, internAtom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return result;
    };
    // Starts zeroed, so the data words not set below go out as 0. The struct is the 32 bytes
    // xcb_send_event reads from the pointer it is given.
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 says the data is a row of 32-bit words, which is why data32 is filled below.
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = atom("WM_PROTOCOLS");
    // For a WM_PROTOCOLS message the first word names the protocol and the second carries the
    // time.
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, here this very process, so Qt receives it as it would one from a window manager.
    sendEvent(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
              reinterpret_cast<const char *>(&message));
    // xcb buffers requests. Without the flush the message could stay in the buffer while the test
    // waits for its effect.
    flush(connection);
    dlclose(lib);
    // True means the message went out with a known type, not that the window has handled it; the
    // caller waits for closeRequested to learn that.
    return message.type != XCB_ATOM_NONE;
}

}  // namespace

// Qt Test runs the private slots in the order declared and runs a test once for each row of its
// _data function, with init and cleanup around every row. Most tests write an entry, open a window
// from it, and then judge the window by its own state and by the requests the local server has
// recorded. A test that constructs a frmWind itself adds it to the fixture's m_windows.
class tst_frmWind : public QObject, protected WebWindowKit::Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void designState();
    void sizeFromEntry_data();
    void sizeFromEntry();
    void caption();
    void plainEntryNavigatesThenRefreshes();
    void refreshReloadsThePageShown();
    void postEntrySendsDataAtEveryLoad_data();
    void postEntrySendsDataAtEveryLoad();
    void hMacroFetchesAndNavigatesAnew();
    void failingFetchLoadsNothing();
    void timer_data();
    void timer();
    void placementSurvivesUnload();
    void closeRequestFromWindowSystem_data();
    void closeRequestFromWindowSystem();
    void badEntries_data();
    void badEntries();
    void profileIsSharedAndPersistent();
    void acceptLanguage_data();
    void acceptLanguage();
};

void tst_frmWind::initTestCase()
{
    startFixture();
    // Logged because expectations differ: the frame metrics in sizeFromEntry come from another
    // source, and the Alt+F4 row is skipped without a window manager.
    if (underWindowManager())
        qInfo("running under a window manager");
}

void tst_frmWind::init()
{
    initFixture();
}

void tst_frmWind::cleanup()
{
    // Every test gets a profile of its own, in its own folder.
    cleanupFixture();
}

// Constructs the window by hand instead of through open, so that its state can be checked between
// the steps: after construction, after ReadPos, after show and after View.
void tst_frmWind::designState()
{
    auto *window = new frmWind();
    m_windows.append(window);
    QCOMPARE(window->objectName(), QStringLiteral("frmWind"));
    QCOMPARE(window->WebBrowser1->objectName(), QStringLiteral("WebBrowser1"));
    QCOMPARE(window->Timer1->objectName(), QStringLiteral("Timer1"));
    QCOMPARE(window->WebBrowser1->page()->profile(), WebProfile());

    const Qt::WindowFlags flags = window->windowFlags();
    // Qt::Tool is a value within the type bits, not a single flag, so the type is masked out and
    // compared whole.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    // This hint switches off the platform's default decorations, leaving those asked for by name:
    // the title is there, the system menu and the buttons are not.
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(!(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint)));
    // No icon: not the application's either.
    const QImage icon = window->windowIcon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    // Guards the loop below: a null image has height 0, so the transparency check would pass
    // without looking at a pixel. A fully transparent icon has to be set, since Qt falls back to
    // the application's icon for a window with none.
    QVERIFY(!icon.isNull());
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x)
            QCOMPARE(qAlpha(icon.pixel(x, y)), 0);
    }

    // The form as designed: client 4590 x 3180 twips, browser 4575 x 3135 twips at 0, 0.
    QCOMPARE(window->size(), QSize(Toolkit::TwipsToPixelsX(4590), Toolkit::TwipsToPixelsY(3180)));
    // At 96 dpi a pixel is 15 twips, which makes the client 306 x 212 and the browser 305 x 209
    // pixels.
    QCOMPARE(window->WebBrowser1->geometry(),
             QRect(0, 0, Toolkit::TwipsToPixelsX(4575), Toolkit::TwipsToPixelsY(3135)));
    // One minute in milliseconds. The interval does not follow the entry's refresh time; Ticks
    // counts the minutes, as the timer test shows.
    QCOMPARE(window->Timer1->interval(), 60000);
    QVERIFY(!window->Timer1->isActive());
    // The loaded flag is a string: at "0" the next load navigates to the entry's address, at "1"
    // it refreshes the page shown.
    QCOMPARE(window->BrowserTag, QStringLiteral("0"));
    QCOMPARE(window->Ticks, 0);

    // Without a stored placement the window opens near the top-left corner of the work area.
    const QPoint design = QGuiApplication::primaryScreen()->availableGeometry().topLeft() +
                          QPoint(Toolkit::TwipsToPixelsX(300), Toolkit::TwipsToPixelsY(300));
    writeEntry(QStringLiteral("Fresh"), {{Keys::Url, m_server.url(QStringLiteral("/fresh"))}});
    // The entry holds nothing but an address, so there is no placement to read and the design
    // position stands: 300 twips, or 20 pixels at 15 twips each, from the corner of the work area.
    // ReadPos also sets the caption to the bare name.
    window->ReadPos(QStringLiteral("Fresh"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Fresh"));
    window->show();
    QVERIFY(window->WebBrowser1->isHidden());  // shown, browser hidden until the first load
    waitMapped(window, false);
    // Polled because a window manager places the window in its own time, after show has returned.
    QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry().topLeft(), design, kWait);
    QVERIFY(window->WebBrowser1->isHidden());

    window->View(QStringLiteral("Fresh"));
    // Checked with no wait: View itself shows the browser, before the page has been fetched.
    QVERIFY(window->WebBrowser1->isVisible());
    QVERIFY(m_server.waitForRequests(QStringLiteral("/fresh"), 1, kWait));
    // Only the size changes: the position stays.
    waitMapped(window);
    QCOMPARE(window->frameGeometry().topLeft(), design);
}

// Each row pairs the text stored in the entry with the whole number the sizing should take from
// it. The expected pixel sizes are worked out in the test, as they depend on the frame metrics and
// the desktop.
void tst_frmWind::sizeFromEntry_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<int>("pageWidth");
    QTest::addColumn<int>("pageHeight");

    QTest::newRow("320x240") << "320"
                             << "240" << 320 << 240;
    QTest::newRow("no WIDTH and HEIGHT: allowances only") << QString() << QString() << 0 << 0;
    // Both values lie halfway between two whole numbers. Rounding halves up would give 101 and 62,
    // cutting off would give 100 and 61; only rounding to even gives 100 and 62. The trailing px
    // and the leading blanks are passed over.
    QTest::newRow("leading numbers, halves to even") << "100.5px"
                                                     << "  61.5" << 100 << 62;
    QTest::newRow("not a number counts as 0") << "abc"
                                              << "x1" << 0 << 0;
    // The allowances are added before the clamp, so a small negative size still leaves something:
    // with frame 3 and scroll bar 15 the browser is -5 + 6 + 15 = 16 wide and -5 + 2 + 6 = 3 high.
    QTest::newRow("slightly negative") << "-5"
                                       << "-5" << -5 << -5;
    // The numbers are kept as they are and the sum is clamped to 0 only afterwards. The height
    // also shows that an exponent is read: -1e9 is -1000000000, not -1.
    QTest::newRow("very negative") << "-99999999"
                                   << "-1e9" << -99999999 << -1000000000;
    // 1e400 is beyond even a double, and the page height stops at the largest int. Adding the
    // frame to that in int arithmetic would overflow.
    QTest::newRow("huge") << "99999999"
                          << "1e400" << 99999999 << 2147483647;
}

// Works out the sizes anew, without calling the sizing code, and compares. For 320x240 without a
// window manager: the browser is 320 + 2*3 + 15 = 341 by 240 + 2 + 2*3 = 248, the outer size 341 +
// 2*3 = 347 by 248 + 15 + 2*3 = 269. No frame is drawn, so the client area is 347 x 269 as well,
// given a desktop larger than that.
void tst_frmWind::sizeFromEntry()
{
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(int, pageWidth);
    QFETCH(int, pageHeight);

    const QString name = QStringLiteral("Sized");
    writeEntry(
        name,
        {{Keys::Url, m_server.url(QStringLiteral("/sized"))}, {Keys::Width, width}, {Keys::Height, height}});
    frmWind *window = open(name);
    waitMapped(window);

    // Read after waitMapped, because the real frame margins are known only once the window manager
    // has framed the window.
    const FrameMetrics m = window->SizingMetrics();
    const QMargins frame = window->windowHandle()->frameMargins();
    QCOMPARE(window->SizingFrame(), frame);
    if (underWindowManager()) {
        // The metrics come from the frame the window manager draws.
        QCOMPARE(m.cxDlgFrame, frame.left());
        QCOMPARE(m.cyDlgFrame, frame.bottom());
        // The top margin holds the border as well as the title bar. Taking one border off makes
        // caption plus two borders add up to top plus bottom again.
        QCOMPARE(m.cySmCaption, frame.top() - frame.bottom());
    } else {
        // With no window manager nothing is drawn around the window, and the metrics are fixed
        // numbers instead of measured ones.
        QCOMPARE(frame, QMargins());
        QCOMPARE(m, (FrameMetrics{3, 3, 15, 15}));
    }
    QCOMPARE(m.cxVScroll, 15);

    const QSize desktop = window->screen()->virtualSize();
    // Summed in 64 bits: in the huge row the height alone is already the largest int.
    const qint64 browserW = qint64(pageWidth) + 2 * m.cxDlgFrame + m.cxVScroll;
    const qint64 browserH = qint64(pageHeight) + 2 + 2 * m.cyDlgFrame;
    // The virtual size spans all the screens of the desktop, so a window may be wider than one
    // monitor. Both ends of the clamp are used: the very negative row ends at 0, the huge one at
    // the desktop's size.
    const QSize browser(int(std::clamp<qint64>(browserW, 0, desktop.width())),
                        int(std::clamp<qint64>(browserH, 0, desktop.height())));
    // Only an upper bound is needed, as the browser is already at least 0. Plain int is enough
    // here, because the browser was clamped to the desktop first.
    const QSize outer(std::min(browser.width() + 2 * m.cxDlgFrame, desktop.width()),
                      std::min(browser.height() + m.cySmCaption + 2 * m.cyDlgFrame, desktop.height()));

    QCOMPARE(window->WebBrowser1->geometry(), QRect(QPoint(0, 0), browser));
    QCOMPARE(window->Sizing().windowPixels, outer);
    // The client area is the outer size less the frame actually drawn (at least a pixel).
    const QSize client = outer.shrunkBy(frame).expandedTo(QSize(1, 1));
    // The one-pixel floor matters in the very negative row: the browser is 0 x 0 and the outer
    // size is nothing but frame, so under a window manager with equal side borders the client area
    // would come out empty. The frame geometry below is therefore grown from the client size and
    // not compared with outer.
    QCOMPARE(window->size(), client);
    // The last check holds only while the outer size stays below the desktop. Once it is capped,
    // the frame takes its pixels from the client area, which is then smaller than the browser
    // inside it.
    if (underWindowManager()) {
        QCOMPARE(window->frameGeometry().size(), client.grownBy(frame));
        // The frame from the window manager makes the browser fill the client area.
        if (outer.width() < desktop.width() && outer.height() < desktop.height())
            QCOMPARE(client, browser.expandedTo(QSize(1, 1)));
    }
}

// Follows the caption through a window's life: the bare name, the name with the loading mark, the
// name with the time of the load, and that same caption with a failure mark. The name has a "[*]"
// in it because Qt treats that as the place of the modified mark in a window title, so the checks
// read the title of the native window instead.
void tst_frmWind::caption()
{
    const QString name = QStringLiteral("時計 [*] 1");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/clock"))}});
    auto *window = new frmWind();
    m_windows.append(window);
    window->ReadPos(name);
    window->show();
    // The title as the window system shows it ("[*]" is no modified mark here).
    QCOMPARE(window->windowHandle()->title(), name);

    window->View(name);
    // No time before the load has succeeded; then the time it did.
    QCOMPARE(window->windowHandle()->title(), name + QStringLiteral(" 読み込み中"));
    // The minute can turn while the page loads, so the clock is read on both sides of the wait and
    // either time is accepted.
    const QString before = QTime::currentTime().toString(QStringLiteral("HH:mm"));
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Loaded, kWait);
    const QString after = QTime::currentTime().toString(QStringLiteral("HH:mm"));
    const QString title = window->windowHandle()->title();
    QVERIFY2(title == name + QLatin1Char(' ') + before || title == name + QLatin1Char(' ') + after,
             qPrintable(title));
    QVERIFY(QRegularExpression(QStringLiteral(" ([01][0-9]|2[0-3]):[0-5][0-9]$")).match(title).hasMatch());

    // A load that fails keeps the time of the last that succeeded, marked.
    window->setWindowTitle(QString());
    // The server still answers with a complete page, so this also shows that an error status makes
    // a load count as failed, even though a body arrived.
    m_server.setRoute(QStringLiteral("/clock"), 503, "<html><body>restarting</body></html>");
    // The title has just been emptied, so the next check passes only if the refresh writes it
    // anew. While a refresh runs, the caption keeps the last good time and shows no loading mark.
    window->ViewRefresh();
    QCOMPARE(window->windowHandle()->title(), title);
    QTRY_COMPARE_WITH_TIMEOUT(window->Status().page, LoadStatus::Page::Failed, kWait);
    QCOMPARE(window->windowHandle()->title(), title + QStringLiteral("（更新失敗）"));
}

// The first load is an ordinary GET and sets the flag to "1"; the loads after it are refreshes,
// told by the no-cache headers on the wire.
void tst_frmWind::plainEntryNavigatesThenRefreshes()
{
    const QString name = QStringLiteral("Plain");
    m_server.setRoute(QStringLiteral("/plain"), 200, "<html><body>plain</body></html>");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/plain"))}});
    frmWind *window = open(name);
    QSignalSpy loaded(window->WebBrowser1, &QWebEngineView::loadFinished);

    QVERIFY(m_server.waitForRequests(QStringLiteral("/plain"), 1, kWait));
    QCOMPARE(window->BrowserTag, QStringLiteral("1"));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);
    const TestServer::Request first = m_server.requests(QStringLiteral("/plain")).first();
    QCOMPARE(first.method, QByteArray("GET"));
    QVERIFY2(!hasNoCache(first), first.header("Cache-Control").constData());

    // A changed address of an open plain entry only counts when it is opened again.
    IniPut(name, Keys::Url, m_server.url(QStringLiteral("/elsewhere")), IniPath);
    for (int load = 2; load <= 3; ++load) {
        // Emptied before the refresh, so that the wait below sees the end of this load and not
        // that of the one before.
        loaded.clear();
        window->ViewRefresh();
        QVERIFY(m_server.waitForRequests(QStringLiteral("/plain"), load, kWait));
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);
        // Loads are counted from 1 and the server's list from 0, hence load - 1.
        const TestServer::Request again = m_server.requests(QStringLiteral("/plain")).at(load - 1);
        QCOMPARE(again.method, QByteArray("GET"));
        QCOMPARE(again.header("Cache-Control"), QByteArray("no-cache"));
        QCOMPARE(again.header("Pragma"), QByteArray("no-cache"));
        QCOMPARE(window->BrowserTag, QStringLiteral("1"));
    }
    QVERIFY(m_server.requests(QStringLiteral("/elsewhere")).isEmpty());
}

// A refresh acts on the page the browser is at, not on the entry's address: after a followed link,
// /followed is asked for a second time and /start stays at one request.
void tst_frmWind::refreshReloadsThePageShown()
{
    const QString name = QStringLiteral("Linked");
    m_server.setRoute(QStringLiteral("/start"), 200,
                      "<html><body><a id='l' href='/followed'>go</a></body></html>");
    m_server.setRoute(QStringLiteral("/followed"), 200, "<html><body>followed</body></html>");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/start"))}});
    frmWind *window = open(name);
    QSignalSpy loaded(window->WebBrowser1, &QWebEngineView::loadFinished);
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);

    loaded.clear();
    // The link is clicked by script, so the navigation starts inside the page and the window's own
    // loading code has no part in it.
    window->WebBrowser1->page()->runJavaScript(QStringLiteral("document.getElementById('l').click()"));
    QVERIFY(m_server.waitForRequests(QStringLiteral("/followed"), 1, kWait));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);

    window->ViewRefresh();
    QVERIFY(m_server.waitForRequests(QStringLiteral("/followed"), 2, kWait));
    QVERIFY(hasNoCache(m_server.requests(QStringLiteral("/followed")).at(1)));
    QCOMPARE(m_server.requests(QStringLiteral("/start")).size(), 1);
}

// The wire column holds the exact bytes of the body. Nothing is escaped on the way: text already
// percent-encoded stays so, and blanks, plus signs and lone percent signs go out unchanged.
void tst_frmWind::postEntrySendsDataAtEveryLoad_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QString>("post");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("ascii form") << QByteArray() << "a=1&b=two%20words" << QByteArray("a=1&b=two%20words");
    // The text is converted to the code page and sent as raw bytes: each of the three kanji takes
    // two, the half-width kana the single byte b1.
    QTest::newRow("Japanese in CP932") << QByteArray("CP932") << QStringLiteral("q=日本語&x=ｱ")
                                       << QByteArray("q=\x93\xfa\x96\x7b\x8c\xea&x=\xb1");
    QTest::newRow("spaces and signs as they stand")
        << QByteArray() << "q=a b+c&d=%&e==" << QByteArray("q=a b+c&d=%&e==");
}

void tst_frmWind::postEntrySendsDataAtEveryLoad()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QString, post);
    QFETCH(QByteArray, wire);

    // Set before the window is opened, because the first POST already has to carry the code page's
    // bytes.
    if (!codePage.isEmpty())
        QVERIFY(CodePageSet(codePage));
    const QString name = QStringLiteral("Posted");
    m_server.setRoute(QStringLiteral("/form"), 200, "<html><body>posted</body></html>");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/form"))}, {Keys::Post, post}});
    frmWind *window = open(name);
    QSignalSpy loaded(window->WebBrowser1, &QWebEngineView::loadFinished);

    for (int load = 1; load <= 3; ++load) {
        // The first load was started by open; later ones are asked for only after the one before
        // has finished.
        if (load > 1) {
            QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);
            loaded.clear();
            window->ViewRefresh();
        }
        QVERIFY(m_server.waitForRequests(QStringLiteral("/form"), load, kWait));
        const TestServer::Request request = m_server.requests(QStringLiteral("/form")).at(load - 1);
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.body, wire);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        // Never a refresh: the loaded flag stays "0".
        QCOMPARE(window->BrowserTag, QStringLiteral("0"));
    }
}

// The !h in the address gives way to the text cut from the page at AnaUrl between AnaStart and
// AnaEnd. From "<p>id[abc123]</p>" the marks "id[" and "]" cut abc123, so the window asks for
// /live/abc123.
void tst_frmWind::hMacroFetchesAndNavigatesAnew()
{
    const QString name = QStringLiteral("Macro");
    m_server.setRoute(QStringLiteral("/ana"), 200, "<p>id[abc123]</p>");
    m_server.setRoute(QStringLiteral("/live/abc123"), 200, "<html><body>first</body></html>");
    m_server.setRoute(QStringLiteral("/live/def456"), 200, "<html><body>second</body></html>");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/live/!h"))},
                      {Keys::AnaUrl, m_server.url(QStringLiteral("/ana"))},
                      {Keys::AnaStart, QStringLiteral("id[")},
                      {Keys::AnaEnd, QStringLiteral("]")}});
    frmWind *window = open(name);
    QSignalSpy loaded(window->WebBrowser1, &QWebEngineView::loadFinished);

    // The analysis page is fetched before the navigation starts.
    QVERIFY(m_server.waitForRequests(QStringLiteral("/live/abc123"), 1, kWait));
    // One fetch for one load. Its answer is part of the address, so it must have come before the
    // live page could be asked for.
    QCOMPARE(m_server.requests(QStringLiteral("/ana")).size(), 1);
    QVERIFY(!hasNoCache(m_server.requests(QStringLiteral("/live/abc123")).first()));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);

    // The extraction resets the loaded flag, so the next load navigates to the new cut.
    m_server.setRoute(QStringLiteral("/ana"), 200, "<p>id[def456]</p>");
    window->ViewRefresh();
    QVERIFY(m_server.waitForRequests(QStringLiteral("/live/def456"), 1, kWait));
    QCOMPARE(m_server.requests(QStringLiteral("/ana")).size(), 2);
    // Without no-cache headers this was a navigation, although it was started by ViewRefresh; the
    // plain entry's refreshes do carry them.
    QVERIFY(!hasNoCache(m_server.requests(QStringLiteral("/live/def456")).first()));

    // The flag as the extraction leaves it.
    QCOMPARE(window->BrowserTag, QStringLiteral("1"));
    // Runs the extraction alone, with no load after it. That is the only way to see the flag at
    // "0" here: in a full load the navigation that follows sets it to "1" again.
    QCOMPARE(waitForText([&](frmWind::TextDone done) { window->AnaGet(name, done); }), text("def456"));
    QCOMPARE(window->BrowserTag, QStringLiteral("0"));
}

// Nothing listens at the address of the analysis page, so the fetch is refused. Both the first
// load and a refresh must then end as failed, without a request to the server.
void tst_frmWind::failingFetchLoadsNothing()
{
    const QString name = QStringLiteral("Refused");
    // The unexpanded address is given a working page on purpose: if the window fell back to it,
    // the load would succeed and the request would be counted.
    m_server.setRoute(QStringLiteral("/stored/!H-!X"), 200, "<html><body>stored</body></html>");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/stored/!H-!X"))},
                      {Keys::Width, QStringLiteral("320")},
                      {Keys::AnaUrl, QStringLiteral("http://127.0.0.1:%1/ana").arg(refusedPort())},
                      {Keys::AnaStart, QStringLiteral("[")},
                      {Keys::AnaEnd, QStringLiteral("]")}});
    frmWind *window = open(name);

    // Without its analysis page the load fails: no address is loaded, the
    // stored one no more than one with an empty piece.
    for (int load = 1; load <= 2; ++load) {
        if (load > 1)
            window->ViewRefresh();
        // In the second round Failed could be left over from the first, so the wait also asks that
        // no load is running.
        QTRY_VERIFY_WITH_TIMEOUT(!window->Loading() && window->Status().page == LoadStatus::Page::Failed,
                                 kWait);
        QCOMPARE(window->Status().outcome.failure, LoadFailure::AnalysisFetchFailed);
        QCOMPARE(window->Status().outcome.detail, QStringLiteral("接続できません"));
        // Asked without a path, so a request to any address of the server would be seen.
        QCOMPARE(m_server.requests().size(), 0);
        // The window says so in its own notice, its caption with no time.
        QCOMPARE(window->ShownNow(), frmWind::Shown::Notice);
        // The flag stays down, so the next load starts over with the fetch instead of refreshing a
        // page that never came.
        QCOMPARE(window->BrowserTag, QStringLiteral("0"));
        QCOMPARE(window->windowTitle(), name + QStringLiteral(" 読み込めません"));
    }
    // An answer did come, but without a text; a timeout would not be equal to it.
    QCOMPARE(waitForText([&](frmWind::TextDone done) { window->AnaGet(name, done); }), kFailed);
}

// The number follows the same reading as the sizes, and the timer runs only when it is above 0. A
// negative number is kept in RefTime as it is; it just leaves the timer off.
void tst_frmWind::timer_data()
{
    QTest::addColumn<QString>("reftime");
    QTest::addColumn<int>("refTime");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("3 minutes") << "3" << 3 << true;
    QTest::newRow("every minute") << "1" << 1 << true;
    // Halves go to the even neighbour, so 2.5 gives 2 where rounding up would give 3.
    QTest::newRow("2.5 rounds to 2") << "2.5" << 2 << true;
    QTest::newRow("0: load once") << "0" << 0 << false;
    QTest::newRow("absent: load once") << QString() << 0 << false;
    QTest::newRow("not a number: load once") << "soon" << 0 << false;
    QTest::newRow("negative: load once") << "-4" << -4 << false;
}

// Calls the timer's handler directly in place of waiting for real minutes, so the counting is
// tested and not the clock.
void tst_frmWind::timer()
{
    QFETCH(QString, reftime);
    QFETCH(int, refTime);
    QFETCH(bool, enabled);

    const QString name = QStringLiteral("Timed");
    const QString path = QStringLiteral("/timed");
    m_server.setRoute(path, 200, "<html><body>timed</body></html>");
    writeEntry(name, {{Keys::Url, m_server.url(path)}, {Keys::RefTime, reftime}});
    frmWind *window = open(name);
    QSignalSpy loaded(window->WebBrowser1, &QWebEngineView::loadFinished);
    QCOMPARE(window->RefTime, refTime);
    QCOMPARE(window->Timer1->isActive(), enabled);
    QCOMPARE(window->Timer1->interval(), 60000);
    QVERIFY(m_server.waitForRequests(path, 1, kWait));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);
    // The rows that load once end here. Going on would also divide by zero below when refTime is
    // 0.
    if (!enabled)
        return;

    // Two rounds of RefTime minutes: a reload at the last tick of each, none before.
    int loads = 1;
    // With refTime 3 the ticks run from 1 to 6 and Ticks reads 1, 2, 0, 1, 2, 0 after them. The
    // reloads come at 3 and 6, which makes 3 loads with the first one.
    for (int tick = 1; tick <= 2 * refTime; ++tick) {
        loaded.clear();
        window->Timer1_Timer();
        if (tick % refTime == 0) {
            ++loads;
            QCOMPARE(window->Ticks, 0);
            QVERIFY(m_server.waitForRequests(path, loads, kWait));
            QVERIFY(hasNoCache(m_server.requests(path).at(loads - 1)));
            QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);
        } else {
            QCOMPARE(window->Ticks, tick % refTime);
        }
    }
    // A tick that reloaded nothing would have shown up as an extra request by now.
    QVERIFY(!m_server.waitForRequests(path, loads + 1, 300));
    QCOMPARE(m_server.requests(path).size(), loads);
}

void tst_frmWind::placementSurvivesUnload()
{
    const QString name = QStringLiteral("Placed");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/placed"))},
                      {Keys::Width, QStringLiteral("200")},
                      {Keys::Height, QStringLiteral("100")}});
    frmWind *first = open(name);
    waitMapped(first);
    // Away from the design position, which is 20 pixels in from the same corner at 96 dpi, so the
    // second window cannot get there by default. Starting from the work area keeps it clear of
    // panels.
    const QPoint target = QGuiApplication::primaryScreen()->availableGeometry().topLeft() + QPoint(170, 130);
    first->move(target);
    // A window manager carries out the move later; the geometry is recorded only once it has
    // arrived.
    QTRY_COMPARE_WITH_TIMEOUT(first->frameGeometry().topLeft(), target, kWait);
    const QRect outer = first->frameGeometry();
    // Unloading is what stores the placement; the new window below has only the entry to take it
    // from.
    unload(first);
    QVERIFY(!IniGet(name, Keys::NormalLeft, QString(), IniPath).isEmpty());

    frmWind *second = open(name);
    waitMapped(second);
    QTRY_COMPARE_WITH_TIMEOUT(second->frameGeometry(), outer, kWait);
}

void tst_frmWind::closeRequestFromWindowSystem_data()
{
    QTest::addColumn<bool>("altF4");
    QTest::newRow("WM_DELETE_WINDOW message") << false;
    QTest::newRow("Alt+F4 through the window manager") << true;
}

// Tries both ways a close request can arrive: the protocol message sent straight to the window,
// and the key press that a window manager turns into a request. In each case the window only
// reports it through closeRequested, with the entry's name, and leaves the decision to the
// receiver.
void tst_frmWind::closeRequestFromWindowSystem()
{
    QFETCH(bool, altF4);
    if (altF4 && !underWindowManager())
        QSKIP("Alt+F4 is a window manager's key");

    const QString name = QStringLiteral("Closing");
    writeEntry(name, {{Keys::Url, m_server.url(QStringLiteral("/closing"))}});
    frmWind *window = open(name);
    // Becomes null if the window is deleted, so the check below can find that out without touching
    // freed memory.
    QPointer<frmWind> guard(window);
    waitMapped(window);
    QSignalSpy requested(window, &frmWind::closeRequested);

    if (altF4) {
        // xdotool is given no window and types into whichever has the focus, so this one has to be
        // active first.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window, kWait));
        // Blocks until the tool has ended. A result other than 0 also covers the case that it
        // could not be started.
        QCOMPARE(
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+F4")}),
            0);
    } else {
        QVERIFY(sendDeleteWindow(window));
    }
    QVERIFY(requested.wait(kWait));
    QCOMPARE(requested.size(), 1);
    QCOMPARE(requested.first().first().toString(), name);

    // The window itself ignores the request: it stays, shown, with its timer and placement untouched.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The line above carries out deletions still pending from deleteLater. Without it a window on
    // its way out would still look alive here.
    QVERIFY(guard);
    QVERIFY(window->isVisible());
    QVERIFY(IniGet(name, Keys::NormalLeft, QString(), IniPath).isEmpty());

    // Unload closes it for real, without asking again.
    unload(window);
    // The count is still 1: the close done by unloading does not emit the signal, so a receiver
    // that unloads on request is not called again.
    QCOMPARE(requested.size(), 1);
    QVERIFY(!IniGet(name, Keys::NormalLeft, QString(), IniPath).isEmpty());
}

// The ports are known only at run time, so the rows say SERVER and REFUSED and badEntries puts in
// the real addresses.
void tst_frmWind::badEntries_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("expectedPath");  // what the server sees; empty: no request

    const QString server = QStringLiteral("SERVER");
    QTest::newRow("width not a number") << server + "/w"
                                        << "abc"
                                        << "/w";
    QTest::newRow("width -5") << server + "/w"
                              << "-5"
                              << "/w";
    QTest::newRow("width 99999999") << server + "/w"
                                    << "99999999"
                                    << "/w";
    // The address is stored with plain blanks and reaches the server percent-encoded.
    QTest::newRow("spaces in the address") << server + "/a b c"
                                           << "100"
                                           << "/a%20b%20c";
    QTest::newRow("unknown scheme") << "glimmetx://nowhere/page"
                                    << "100" << QString();
    QTest::newRow("address with spaces and no scheme") << "just some words"
                                                       << "100" << QString();
    QTest::newRow("empty address") << QString() << "100" << QString();
    QTest::newRow("unreachable server") << "REFUSED/x"
                                        << "100" << QString();
}

// Whatever the entry says, opening it must leave a window of a defined size with its browser
// shown, and a second load must work as well. Only rows with an expected path wait for the server.
void tst_frmWind::badEntries()
{
    QFETCH(QString, url);
    QFETCH(QString, width);
    QFETCH(QString, expectedPath);

    url.replace(QLatin1String("SERVER"), m_server.url(QString()));
    url.replace(QLatin1String("REFUSED"), QStringLiteral("http://127.0.0.1:%1").arg(refusedPort()));
    const QString name = QStringLiteral("Bad");
    writeEntry(name, {{Keys::Url, url}, {Keys::Width, width}, {Keys::Height, QStringLiteral("50")}});
    frmWind *window = open(name);
    QSignalSpy loaded(window->WebBrowser1, &QWebEngineView::loadFinished);
    if (!expectedPath.isEmpty())
        QVERIFY(m_server.waitForRequests(expectedPath, 1, kWait));

    // The load ran to its end: flag set, browser shown, caption stamped.
    QCOMPARE(window->BrowserTag, QStringLiteral("1"));
    QVERIFY(window->WebBrowser1->isVisible());
    // Only the start is compared, since what follows the name depends on how far the load has
    // come: loading, a time or a failure.
    QVERIFY(window->windowTitle().startsWith(name + QLatin1Char(' ')));
    // A defined size, within the desktop.
    const QSize desktop = window->screen()->virtualSize();
    const QSize browser = window->WebBrowser1->size();
    QVERIFY(browser.width() >= 0 && browser.width() <= desktop.width());
    // The height is good in every row and must not suffer from a bad width: with a frame of 3 it
    // is 50 + 2 + 6 = 58.
    QCOMPARE(browser.height(), 50 + 2 + 2 * window->SizingMetrics().cyDlgFrame);
    QVERIFY(window->Sizing().windowPixels.width() <= desktop.width());

    // A later load of the same entry does not crash either.
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() || expectedPath.isEmpty(), kWait);
    // In rows without an expected path the wait above passes at once, so this refresh may come
    // while the first load is still under way.
    window->ViewRefresh();
    if (!expectedPath.isEmpty())
        QVERIFY(m_server.waitForRequests(expectedPath, 2, kWait));
    QVERIFY(window->windowTitle().startsWith(name + QLatin1Char(' ')));
}

// Window A receives two cookies, one with a lifetime and one for the session. Window B must send
// both, and a window opened after the profile was released and made again must send only the
// lasting one.
void tst_frmWind::profileIsSharedAndPersistent()
{
    m_server.setRoute(
        QStringLiteral("/login"), 200, "<html><body>in</body></html>", "text/html",
        {{"Set-Cookie", "kept=yes; Max-Age=3600; Path=/"}, {"Set-Cookie", "session=1; Path=/"}});
    m_server.setRoute(QStringLiteral("/again"), 200, "<html><body>again</body></html>");
    writeEntry(QStringLiteral("A"), {{Keys::Url, m_server.url(QStringLiteral("/login"))}});
    writeEntry(QStringLiteral("B"), {{Keys::Url, m_server.url(QStringLiteral("/again"))}});

    frmWind *a = open(QStringLiteral("A"));
    QSignalSpy loaded(a->WebBrowser1, &QWebEngineView::loadFinished);
    QVERIFY(m_server.waitForRequests(QStringLiteral("/login"), 1, kWait));
    // The login page has to finish before B opens, or its cookies might not be stored yet when B
    // sends its request.
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kWait);

    QWebEngineProfile *profile = WebProfile();
    QVERIFY(!profile->isOffTheRecord());
    QCOMPARE(profile->persistentStoragePath(), m_dir->filePath(QStringLiteral("glimmet-web")));
    QVERIFY(profile->cachePath().startsWith(m_dir->filePath(QStringLiteral("glimmet-web"))));
    QCOMPARE(profile->httpCacheType(), QWebEngineProfile::DiskHttpCache);
    QCOMPARE(profile->httpAcceptLanguage(), AcceptLanguageHeader(QLocale::system().uiLanguages()));
    // Checks the header on the wire too, not just the setting in the profile.
    QCOMPARE(m_server.requests(QStringLiteral("/login")).first().header("Accept-Language"),
             profile->httpAcceptLanguage().toLatin1());

    // A second window shares the profile, and with it the cookies.
    frmWind *b = open(QStringLiteral("B"));
    QCOMPARE(b->WebBrowser1->page()->profile(), profile);
    QVERIFY(m_server.waitForRequests(QStringLiteral("/again"), 1, kWait));
    const QByteArray cookies = m_server.requests(QStringLiteral("/again")).first().header("Cookie");
    // Looks for each cookie by itself, so their order in the header does not matter.
    QVERIFY2(cookies.contains("kept=yes") && cookies.contains("session=1"), cookies.constData());

    // A restart: every window gone, the profile released and made again from its folder.
    unload(a);
    unload(b);
    // Comes after both windows are unloaded, because a web engine profile has to outlive the pages
    // that use it.
    WebProfileRelease();
    // Clears the recorded requests; otherwise B's earlier one would satisfy the wait below and its
    // cookies would be the ones compared.
    m_server.clear();
    frmWind *c = open(QStringLiteral("B"));
    QVERIFY(m_server.waitForRequests(QStringLiteral("/again"), 1, kWait));
    const QByteArray kept = m_server.requests(QStringLiteral("/again")).first().header("Cookie");
    QCOMPARE(kept, QByteArray("kept=yes"));  // the session cookie ended with the "session"
    QVERIFY(c->WebBrowser1->page()->profile() != nullptr);
}

// Rows of system languages and the header made from them. The first language has no q-value and
// each later one gets 0.1 less, so the order of the list is the order of preference.
void tst_frmWind::acceptLanguage_data()
{
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QString>("header");

    // ja-Jpan-JP without its script is ja-JP, which is already there, so three languages leave two
    // in the header.
    QTest::newRow("Japanese") << QStringList{"ja-JP", "ja-Jpan-JP", "ja"} << "ja-JP,ja;q=0.9";
    QTest::newRow("Japanese with English after it")
        << QStringList{"ja-JP", "ja-Jpan-JP", "ja", "en-US", "en-Latn-US", "en"}
        << "ja-JP,ja;q=0.9,en-US;q=0.8,en;q=0.7";
    QTest::newRow("region only: bare language added")
        << QStringList{"de-CH", "de-Latn-CH"} << "de-CH,de;q=0.9";
    // The bare fr waits until fr-FR has been listed. Put right after fr-CA it would rank above a
    // region the user named.
    QTest::newRow("bare language after the last of its regions")
        << QStringList{"fr-CA", "fr-FR", "en"} << "fr-CA,fr-FR;q=0.9,fr;q=0.8,en;q=0.7";
    QTest::newRow("script needed: kept") << QStringList{"zh-Hant-TW"} << "zh-Hant-TW,zh;q=0.9";
    // Underscores become hyphens, and duplicates are found regardless of case. The first spelling
    // wins, which is why PT stays in capitals and pt is dropped.
    QTest::newRow("underscores and duplicates")
        << QStringList{"pt_BR", "pt-BR", "PT", "pt"} << "pt-BR,PT;q=0.9";
    QTest::newRow("C locale") << QStringList{"C"} << "en-US,en;q=0.9";
    QTest::newRow("nothing") << QStringList{} << "en-US,en;q=0.9";
    // The tenth language, da, reaches 0.1 and the two after it stay there. One step further would
    // be q=0, which in HTTP means not acceptable.
    QTest::newRow("q-values stop at 0.1")
        << QStringList{"ja", "en", "de", "fr", "it", "es", "pt", "nl", "sv", "da", "fi", "nb"}
        << "ja,en;q=0.9,de;q=0.8,fr;q=0.7,it;q=0.6,es;q=0.5,pt;q=0.4,nl;q=0.3,sv;q=0.2,da;q=0.1,fi;q=0.1,nb;"
           "q=0.1";
}

void tst_frmWind::acceptLanguage()
{
    QFETCH(QStringList, languages);
    QFETCH(QString, header);
    QCOMPARE(AcceptLanguageHeader(languages), header);
}

QTEST_MAIN(tst_frmWind)
#include "tst_frmwind.moc"
