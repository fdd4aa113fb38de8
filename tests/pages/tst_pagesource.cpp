// glimmet-test: core
// What a web window loads, without a window: the address template expanded
// with the page size it was opened with and the cut of the analysis page from
// a local server, the loaded flag, the load's status, and a source stopped
// during a fetch.

#include "pages/core/pagesource.h"
#include "settings/core/entry.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "testserver.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Drives a PageSource against a local TestServer and a settings file in a temporary directory,
// with no window involved. A test writes an entry with writeEntry, hands the source the file, an
// Entry from opened() and a separator through SetEntry, then calls UrlExpand or AnaGet directly or
// runs a whole load with Start. Answers of direct calls land in a TextAnswer; a load is followed
// through the signals ready, cutDone and finished and through Status, Loading and Tag. The server
// lives for the whole run and is cleared before each test. kWait, in milliseconds, bounds the
// waits that are expected to succeed.
constexpr int kWait = 30000;

/// The answer an expansion or a cut hands on: empty when none came within the wait.
using TextAnswer = std::optional<std::optional<QString>>;

// Runs start, then lets the event loop run until the callback has stored an answer or kWait is
// over. An empty outer optional means that no callback came, an empty inner one that it came
// without a text; neither compares equal to what text() builds.
TextAnswer waitForText(const std::function<void(PageSource::TextDone)> &start)
{
    // Shared with the callback, so that one coming after the wait was given up still has a place
    // to write to; a reference to a local would dangle by then.
    auto answer = std::make_shared<TextAnswer>();
    start([answer](const std::optional<QString> &text) { *answer = text; });
    // The condition is checked before any waiting, so a callback that ran inside start costs no
    // time. The result is not needed, as a time-out shows in the empty outer optional.
    [[maybe_unused]] const bool answered = QTest::qWaitFor([&] { return answer->has_value(); }, kWait);
    return *answer;
}

/// The entry as the window was opened with it: its page size as stored then.
Entry opened(const QString &name, const QString &width, const QString &height)
{
    Entry entry{EntryName(name)};
    // Kept as text, not as a number, so that a leading zero survives: urlExpand passes 0320 and
    // expects 0320 back.
    entry.SetText(EntryKey::Width, width);
    entry.SetText(EntryKey::Height, height);
    return entry;
}

// The expected value for a call that did answer with a text: both optionals are filled, even when
// the text is empty.
TextAnswer text(const QString &value)
{
    return TextAnswer(std::optional<QString>(value));
}

/// A port on 127.0.0.1 where nothing listens: a connection is refused at once.
quint16 refusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves sin_port at 0, which asks the kernel for a free port. getsockname
    // then tells which one it took, in network byte order, hence ntohs.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Handed back when the socket, the bind or getsockname fails.
    quint16 port = 1;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    // The socket was bound but never put into listening, so the port accepts no connection. A
    // failed socket call gives -1, which must not be closed.
    if (fd >= 0)
        ::close(fd);
    return port;
}

}  // namespace

// Qt Test runs initTestCase once, but init before each data row as well as before each plain test.
// The exact request counts rely on that, since a row would otherwise also count the requests of
// the row before.
class tst_PageSource : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void urlExpand_data();
    void urlExpand();
    void anaGetWithoutAddressMakesNoRequest();
    void loadReadsAnewAndTellsItsStatus();
    void failingFetchFailsTheLoad_data();
    void failingFetchFailsTheLoad();
    void answerWithoutMarkersStillLoads();
    void stoppedSourceHearsNothing();

private:
    void writeEntry(const QString &name, const QList<std::pair<QString, QString>> &keys);

    TestServer m_server;
    // Held by pointer so that init can replace it; the previous directory and its files are
    // removed at that moment.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Lies inside m_dir and is therefore valid only until the next init.
    QString m_file;
};

void tst_PageSource::initTestCase()
{
    QVERIFY(m_server.start());
}

void tst_PageSource::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("GLIMMET.INI"));
    QVERIFY(m_server.clear(true));
}

// Stores the pairs in the section called name. Keys not listed keep their values, which lets a
// test change single keys between two loads.
void tst_PageSource::writeEntry(const QString &name, const QList<std::pair<QString, QString>> &keys)
{
    // A failing QVERIFY marks the test as failed but returns only from this helper, so the caller
    // still runs on.
    for (const auto &[key, value] : keys)
        QVERIFY(IniWrite(name, key, value, m_file));
}

void tst_PageSource::urlExpand_data()
{
    QTest::addColumn<QString>("split");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expanded");
    // Number of requests the row must cause at the analysis page, checked against what the server
    // received.
    QTest::addColumn<int>("fetches");

    // X and Y insert the texts the window was opened with, as they stand.
    QTest::newRow("X and Y") << "!"
                             << "view?w=!X&h=!Y"
                             << "view?w=0320&h=240" << 0;
    QTest::newRow("lower-case macros") << "!"
                                       << "!x/!y"
                                       << "0320/240" << 0;
    QTest::newRow("H cut from the analysis page") << "!"
                                                  << "live/!h"
                                                  << "live/abc123" << 1;
    // A piece is not reused within one text: two H macros, in either case, mean two requests.
    QTest::newRow("each H fetches again") << "!"
                                          << "!H-!h"
                                          << "abc123-abc123" << 2;
    QTest::newRow("other letter stays, upper-cased") << "!"
                                                     << "a!zb"
                                                     << "a!Zb" << 0;
    // If the second separator opened a macro of its own, b would come out upper-cased like the z
    // in the row above; it stays as it is.
    QTest::newRow("doubled separator stays") << "!"
                                             << "a!!b"
                                             << "a!!b" << 0;
    QTest::newRow("separator at the end dropped") << "!"
                                                  << "abc!"
                                                  << "abc" << 0;
    // #x and #y become 0320 and 240, which run together as 0320240. The ! is plain text here, so
    // !H causes no fetch.
    QTest::newRow("another separator") << "#"
                                       << "p#x#y!X!H"
                                       << "p0320240!X!H" << 0;
    QTest::newRow("no separator") << ""
                                  << "p!x!h"
                                  << "p!x!h" << 0;
}

void tst_PageSource::urlExpand()
{
    QFETCH(QString, split);
    QFETCH(QString, text);
    QFETCH(QString, expanded);
    QFETCH(int, fetches);

    const QString name = QStringLiteral("Tpl");
    // Cut between the markers "id[" and "]" set below, this body gives abc123, the piece the rows
    // expect for H.
    m_server.setRoute(QStringLiteral("/ana"), 200, "id[abc123]");
    // The file's page size is not what X and Y insert: the source's is.
    writeEntry(name, {{Keys::Width, QStringLiteral("999")},
                      {Keys::AnaUrl, m_server.url(QStringLiteral("/ana"))},
                      {Keys::AnaStart, QStringLiteral("id[")},
                      {Keys::AnaEnd, QStringLiteral("]")}});
    PageSource source;
    source.SetEntry(m_file, opened(name, QStringLiteral("0320"), QStringLiteral("240")), split);
    // The leading :: is needed because the fetched variable text hides the helper of the same
    // name.
    QCOMPARE(waitForText([&](PageSource::TextDone done) { source.UrlExpand(text, done); }), ::text(expanded));
    QCOMPARE(m_server.requests(QStringLiteral("/ana")).size(), fetches);
}

void tst_PageSource::anaGetWithoutAddressMakesNoRequest()
{
    const QString name = QStringLiteral("NoAna");
    writeEntry(name, {{Keys::AnaStart, QStringLiteral("[")}, {Keys::AnaEnd, QStringLiteral("]")}});
    PageSource source;
    source.SetEntry(m_file, opened(name, QStringLiteral("0"), QStringLiteral("0")), QStringLiteral("!"));
    // Set by hand to the loaded value, so that the reset to 0 done by AnaGet can be seen.
    source.Tag = QStringLiteral("1");
    // Nothing to fetch: the answer comes before the call returns.
    TextAnswer cut;
    // Capturing a local by reference relies on the callback running inside the call. If it came
    // later, cut would still be empty at the comparison below.
    source.AnaGet(name, [&cut](const std::optional<QString> &t) { cut = t; });
    QCOMPARE(cut, text(QString()));
    QCOMPARE(source.Tag, QStringLiteral("0"));
    TextAnswer address;
    source.UrlExpand(m_server.url(QStringLiteral("/x/!H")),
                     [&address](const std::optional<QString> &t) { address = t; });
    // The H yields an empty piece and the rest of the address is kept: /x/!H becomes /x/.
    QCOMPARE(address, text(m_server.url(QStringLiteral("/x/"))));
    // The expanded address points at this server too, so this also shows that UrlExpand only
    // builds the address and does not load it.
    QCOMPARE(m_server.requests().size(), 0);
}

// Every load reads the address, the POST data and the extraction keys anew,
// fetches, and hands on the address; the status follows it.
void tst_PageSource::loadReadsAnewAndTellsItsStatus()
{
    const QString name = QStringLiteral("Live");
    m_server.setRoute(QStringLiteral("/ana"), 200, "<p>id[abc123]</p>", "text/html", {}, 200);
    writeEntry(name, {{Keys::Url, QStringLiteral("live/!h")},
                      {Keys::Post, QStringLiteral("q=1")},
                      {Keys::AnaUrl, m_server.url(QStringLiteral("/ana"))},
                      {Keys::AnaStart, QStringLiteral("id[")},
                      {Keys::AnaEnd, QStringLiteral("]")}});
    PageSource source;
    source.SetEntry(m_file, opened(name, QStringLiteral("0"), QStringLiteral("0")), QStringLiteral("!"));
    source.Tag = QStringLiteral("1");
    QSignalSpy ready(&source, &PageSource::ready);
    QVERIFY(source.Start());
    // The fetch can be answered only once the event loop runs, so the state between Start and the
    // answer can be checked here without a race.
    QVERIFY(source.Loading());
    QCOMPARE(source.Status().page, LoadStatus::Page::Loading);
    QCOMPARE(source.Status().cut, LoadStatus::Cut::Waiting);
    // A load under way is not started twice.
    QVERIFY(!source.Start());
    QVERIFY(ready.wait(kWait));
    QCOMPARE(ready.first(), QVariantList({QStringLiteral("live/abc123"), QStringLiteral("q=1")}));
    // Loading is over as soon as the address is handed on. The page state moves on separately,
    // with the PageFinished call below.
    QVERIFY(!source.Loading());
    QCOMPARE(source.Tag, QStringLiteral("0"));
    QCOMPARE(source.Status().cut, LoadStatus::Cut::Found);
    // Plays the browser's report of a page that succeeded, was not stopped and is no error page.
    // The return value tells whether the load counts as loaded.
    QVERIFY(source.PageFinished({true, false, false, PageErrorDomain::None, 0, QString()}));
    QCOMPARE(source.Status().page, LoadStatus::Page::Loaded);
    QVERIFY(source.Status().outcome.Loaded());

    // Changed in the file, the next load takes it; a missing marker is counted.
    writeEntry(name, {{Keys::Post, QString()}, {Keys::AnaStart, QStringLiteral("nowhere[")}});
    // The marker "nowhere[" is not in the body, so the piece is empty and live/!h becomes live/.
    // The count starts at 1 after the successful cut above and reaches 2 with the second load.
    for (int load = 1; load <= 2; ++load) {
        // Without this, first() would still give the signal of the previous load.
        ready.clear();
        QVERIFY(source.Start());
        QVERIFY(ready.wait(kWait));
        QCOMPARE(ready.first(), QVariantList({QStringLiteral("live/"), QString()}));
        QCOMPARE(source.Status().cut, LoadStatus::Cut::StartMissing);
        QCOMPARE(source.Status().missingInARow, load);
    }
    // Created only now, so that the size of 1 checked below belongs to this one report.
    QSignalSpy finished(&source, &PageSource::finished);
    QVERIFY(!source.PageFinished({false, false, false, PageErrorDomain::HttpStatus, 500, QString()}));
    QCOMPARE(source.Status().page, LoadStatus::Page::Failed);
    QCOMPARE(source.Status().outcome.failure, LoadFailure::ServerError);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().value<LoadOutcome>().failure, LoadFailure::ServerError);
}

void tst_PageSource::failingFetchFailsTheLoad_data()
{
    QTest::addColumn<QString>("anaurl");
    QTest::addColumn<int>("status");  // of the analysis page's route, 0 for none, -1 to close at once
    QTest::addColumn<QString>("fetchError");

    // REFUSED and SERVER are placeholders; the test function puts the real addresses in their
    // place.
    QTest::newRow("refused") << "REFUSED/ana" << 0 << "接続できません";
    QTest::newRow("closed without an answer") << "SERVER/ana" << -1 << "接続が切れました";
    QTest::newRow("answered 404") << "SERVER/ana" << 404 << "HTTP 404";
    QTest::newRow("answered 503") << "SERVER/ana" << 503 << "HTTP 503";
}

// No answer, or an error status, from the analysis page: the load fails and
// nothing is loaded, not the address without its piece.
void tst_PageSource::failingFetchFailsTheLoad()
{
    QFETCH(QString, anaurl);
    QFETCH(int, status);
    QFETCH(QString, fetchError);

    anaurl.replace(QLatin1String("REFUSED"), QStringLiteral("http://127.0.0.1:%1").arg(refusedPort()));
    anaurl.replace(QLatin1String("SERVER"), m_server.url(QString()));
    // In the rows with an error status the body does hold both markers, so the status alone must
    // make the fetch fail. With 0 no route is set, as that row never asks this server.
    if (status < 0)
        QVERIFY(m_server.setDrop(QStringLiteral("/ana")));
    else if (status != 0)
        QVERIFY(m_server.setRoute(QStringLiteral("/ana"), status, "<p>id[abc]</p>"));
    const QString name = QStringLiteral("Failing");
    writeEntry(name, {{Keys::Url, QStringLiteral("stored/!H-!X")},
                      {Keys::AnaUrl, anaurl},
                      {Keys::AnaStart, QStringLiteral("id[")},
                      {Keys::AnaEnd, QStringLiteral("]")}});
    PageSource source;
    source.SetEntry(m_file, opened(name, QStringLiteral("320"), QStringLiteral("0")), QStringLiteral("!"));
    source.Tag = QStringLiteral("1");
    QSignalSpy ready(&source, &PageSource::ready);
    QSignalSpy finished(&source, &PageSource::finished);
    QVERIFY(source.Start());
    QVERIFY(finished.wait(kWait));
    QVERIFY(ready.isEmpty());
    const auto outcome = finished.first().first().value<LoadOutcome>();
    QCOMPARE(outcome.failure, LoadFailure::AnalysisFetchFailed);
    QCOMPARE(outcome.detail, fetchError);
    QVERIFY(outcome.time.isValid());
    QVERIFY(!source.Loading());
    // The flag stays: the page shown is still the one loaded last.
    QCOMPARE(source.Tag, QStringLiteral("1"));
    QCOMPARE(source.Status().page, LoadStatus::Page::Failed);
    QCOMPARE(source.Status().cut, LoadStatus::Cut::FetchFailed);
    QCOMPARE(source.Status().fetchError, fetchError);
    // section drops everything up to the first blank, the time of the load, which differs from run
    // to run.
    QCOMPARE(LoadStatusLine(source.Status()).section(QLatin1Char(' '), 1),
             QStringLiteral("解析URLのページを取得できませんでした（%1）").arg(fetchError));

    // The next load starts afresh, and with the page there it goes through.
    QVERIFY(m_server.setRoute(QStringLiteral("/ana2"), 200, "<p>id[abc]</p>"));
    // Only the address changes; the markers and the template stay. The cut gives abc and X gives
    // 320, so stored/!H-!X becomes stored/abc-320.
    writeEntry(name, {{Keys::AnaUrl, m_server.url(QStringLiteral("/ana2"))}});
    QVERIFY(source.Start());
    QVERIFY(ready.wait(kWait));
    QCOMPARE(ready.first().first().toString(), QStringLiteral("stored/abc-320"));
    // Still the signal of the failed load: reaching ready does not emit finished.
    QCOMPARE(finished.size(), 1);
}

void tst_PageSource::answerWithoutMarkersStillLoads()
{
    // The page answers but lacks the markers: the piece is "" and the address loads.
    QVERIFY(m_server.setRoute(QStringLiteral("/ana"), 200, "<p>nothing to cut</p>"));
    const QString name = QStringLiteral("NoMarkers");
    writeEntry(name, {{Keys::Url, QStringLiteral("live/!H/end")},
                      {Keys::AnaUrl, m_server.url(QStringLiteral("/ana"))},
                      {Keys::AnaStart, QStringLiteral("id[")},
                      {Keys::AnaEnd, QStringLiteral("]")}});
    PageSource source;
    source.SetEntry(m_file, opened(name, QStringLiteral("0"), QStringLiteral("0")), QStringLiteral("!"));
    QSignalSpy ready(&source, &PageSource::ready);
    QSignalSpy cutDone(&source, &PageSource::cutDone);
    QSignalSpy finished(&source, &PageSource::finished);
    QVERIFY(source.Start());
    QVERIFY(ready.wait(kWait));
    // The empty piece leaves the slashes on both sides of the macro standing next to each other.
    QCOMPARE(ready.first().first().toString(), QStringLiteral("live//end"));
    QCOMPARE(source.Status().cut, LoadStatus::Cut::StartMissing);
    QCOMPARE(cutDone.size(), 1);
    QCOMPARE(cutDone.first().at(0).toInt(), 1);
    QVERIFY(cutDone.first().at(2).toBool());
    // Handing on the address does not end the load. finished belongs to the page's own outcome,
    // which this test never reports.
    QVERIFY(finished.isEmpty());
}

void tst_PageSource::stoppedSourceHearsNothing()
{
    QVERIFY(m_server.setHang(QStringLiteral("/hang")));
    writeEntry(QStringLiteral("Hung"),
               {{Keys::Url, QStringLiteral("x/!H")}, {Keys::AnaUrl, m_server.url(QStringLiteral("/hang"))}});
    auto source = std::make_unique<PageSource>();
    source->SetEntry(m_file, opened(QStringLiteral("Hung"), QStringLiteral("0"), QStringLiteral("0")),
                     QStringLiteral("!"));
    QSignalSpy ready(source.get(), &PageSource::ready);
    QVERIFY(source->Start());
    // Makes sure the request has reached the server, so that Stop interrupts a fetch under way and
    // not one still to be sent.
    QVERIFY(m_server.waitForRequests(QStringLiteral("/hang"), 1, kWait));
    source->Stop();
    QVERIFY(!source->Loading());
    // Stopping is final: Start refuses although nothing is loading any more.
    QVERIFY(!source->Start());
    // That nothing comes can only be shown by a wait that runs out, so a passing run spends the
    // full 300 ms here.
    QVERIFY(!ready.wait(300));
    // Destroys the source while its request is still unanswered. The spy outlives it, which Qt
    // permits: the connection ends with the sender.
    source.reset();
}

// No window is needed, but the fetches and waits need an event loop, which the core application
// provides.
QTEST_GUILESS_MAIN(tst_PageSource)
#include "tst_pagesource.moc"
