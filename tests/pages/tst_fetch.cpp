// glimmet-test: core
// The document fetch against a real local HTTP server: decoding by header, meta
// tag, UTF-8 or code page; HTTP and transport failures; redirects and the schemes
// they may reach; time-outs; large and compressed bodies and the size limit.

#include "pages/core/fetch.h"
#include "pages/core/fetchjob.h"
#include "settings/core/codepage.h"
#include "testserver.h"
#include "version.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <array>
#include <memory>

#include <unistd.h>

namespace {

// "日本語" in the encodings the tests serve, written out so that the tests do not
// depend on the same decoder they check.
const QByteArray kSjis("\x93\xFA\x96\x7B\x8C\xEA");
const QByteArray kEucJp("\xC6\xFC\xCB\xDC\xB8\xEC");
const QByteArray kUtf8("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
// Built from kUtf8 and so defined after it: objects at namespace scope in one source file are
// initialised in the order they are written.
const QString kJapanese = QString::fromUtf8(kUtf8);

// The CRC-32 that a gzip trailer carries, computed a byte at a time through a lookup table. Empty
// data gives 0, since the initial value and the final XOR cancel out.
quint32 crc32(const QByteArray &data)
{
    // Filled by the lambda on the first call and kept for later ones.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            // Entry i is i after eight shift steps, with the polynomial mixed in whenever a 1 bit
            // drops out. For i = 128 seven plain shifts bring c down to 1, and the eighth step
            // gives 0xEDB88320 ^ 0, so t[128] is 0xEDB88320.
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char ch : data)
        crc = table[(crc ^ quint8(ch)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Appends v lowest byte first whatever the byte order of the machine, as gzip wants its trailer:
// 0x01020304 goes out as 04 03 02 01.
void appendLe32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

/// The zlib stream of data (Content-Encoding: deflate). qCompress puts a 4-byte length in front.
QByteArray zlibStream(const QByteArray &data)
{
    // HTTP's deflate coding is the zlib format with its header and checksum, so nothing but Qt's
    // own length prefix has to go.
    return qCompress(data, 9).mid(4);
}

/// data in gzip format: the raw deflate stream of qCompress in a gzip frame.
QByteArray gzip(const QByteArray &data)
{
    const QByteArray z = zlibStream(data);
    // The length is passed explicitly because the header holds zero bytes; without it the
    // QByteArray would end before the first of them, after three bytes.
    QByteArray out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out += z.mid(2, z.size() - 2 - 4);  // without the zlib header and its Adler-32
    // Both trailer fields describe the unpacked data, the checksum first and then the length. A
    // decoder that checks them would reject the body if they were taken from the packed bytes or
    // swapped.
    appendLe32(out, crc32(data));
    appendLe32(out, quint32(data.size()));
    return out;
}

/// The result of one fetch of url, waited for on the event loop.
FetchResult fetchNow(const QString &url, int timeoutSeconds = kFetchDefaultTimeoutSeconds,
                     qint64 maxBytes = kFetchMaxDocumentBytes)
{
    // Job and spy live just for this call, so every use of fetchNow is a fetch by a fresh job.
    // What one fetch shares with the next, such as an open connection, must therefore be kept
    // outside the job.
    FetchJob job;
    // Connected before Start, so that no answer can be missed.
    QSignalSpy finished(&job, &FetchJob::finished);
    job.Start(url, timeoutSeconds, maxBytes);
    // wait runs the event loop the job needs to make progress. Its two minutes are twice the
    // longest time-out a test passes in, 60 s, so the job's own time-out comes first, and a job
    // that stays silent ends in a readable error instead of a hang.
    if (!finished.wait(120000)) {
        FetchResult none;
        none.error = QStringLiteral("no answer within the test's wait");
        return none;
    }
    // The first argument of the first emission, copied out before the spy and the job are
    // destroyed.
    return finished.first().first().value<FetchResult>();
}

}  // namespace

// Qt Test runs each test slot once per row of the slot with the same name plus _data, or once if
// there is none. All tests share one server, and init and cleanup run around every row, which is
// what lets a test compare exact request counts.
class TstFetch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void decodes_data();
    void decodes();
    void failures_data();
    void failures();
    void redirects_data();
    void redirects();
    void slowReplies_data();
    void slowReplies();
    void hangingServerTimesOut();
    void largeBodies_data();
    void largeBodies();
    void sizeLimit_data();
    void sizeLimit();
    void compressedBody_data();
    void compressedBody();
    void requestHeaders();
    void addressWithoutSchemeIsHttp_data();
    void addressWithoutSchemeIsHttp();
    void proxyAsTheBrowserTakesIt_data();
    void proxyAsTheBrowserTakesIt();
    void cancelEndsHungFetchAtOnce();
    void jobAnswersFromEventLoop();
    void jobGoneDuringFetchHearsNothing_data();
    void jobGoneDuringFetchHearsNothing();
    void connectionReused_data();
    void connectionReused();
    void fetchesAtOnce();

private:
    QString expand(QString url) const;

    // Started once in initTestCase with two hosts; index 1 in url() and in a request's hostIndex
    // is the second.
    TestServer m_server;
    // Stays 0 until initTestCase has found a port that refuses connections; expand puts it in for
    // {dead}.
    quint16 m_deadPort = 0;
};

// Runs once before the first test. If a check fails here, Qt Test skips the test functions, so
// they can count on a running server and a filled m_deadPort.
void TstFetch::initTestCase()
{
    // The requests go to 127.0.0.x only, never through a proxy someone has set.
    qputenv("no_proxy", "*");
    // Both spellings are set, because the proxy rows expect an exemption to work in either one.
    qputenv("NO_PROXY", "*");
    // Two hosts, so that a redirect or a second fetch can go to a different address of the same
    // server.
    QVERIFY(m_server.start(2));
    // A port nobody listens on: one the server had a moment ago.
    TestServer gone;
    // The server has to run to be given a port, and the port is read while it still holds it.
    QVERIFY(gone.start());
    m_deadPort = gone.port();
    gone.stop();
}

// Runs before every row. Checks such as "exactly one request for /f" hold only if routes and
// recorded requests of the row before are gone.
void TstFetch::init()
{
    QVERIFY(m_server.clear(true));
}

// Runs after every row, a failed one included, where the test function has returned early. The
// code page is set outside the fetch and would otherwise carry over from a CP932 row to the next
// test.
void TstFetch::cleanup()
{
    CodePageSet("");
}

// Fills in addresses that are known only once the servers have run, so that the rows can be
// written as plain text. The closing brace is part of each pattern, so {base} does not match
// inside {base2} and the order of the replacements does not matter. A url without placeholders
// comes back unchanged.
QString TstFetch::expand(QString url) const
{
    url.replace(QLatin1String("{base}"), m_server.url(QString()));
    url.replace(QLatin1String("{base2}"), m_server.url(QString(), 1));
    url.replace(QLatin1String("{port}"), QString::number(m_server.port()));
    url.replace(QLatin1String("{dead}"), QString::number(m_deadPort));
    return url;
}

// The rows fix the order in which an encoding is chosen: header, meta tag, valid UTF-8, then the
// code page. The expected text keeps the markup, as the fetch hands over the document
// undiminished. An empty codePage leaves the setting alone.
void TstFetch::decodes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QString>("expected");

    const QByteArray html("<p>");
    const QString htmlText("<p>");

    QTest::newRow("utf-8 named in the header")
        << QByteArray("caf\xC3\xA9 ") + kUtf8 << QByteArray("text/html; charset=utf-8") << QByteArray()
        << QString::fromUtf8("café ") + kJapanese;
    QTest::newRow("Shift_JIS named in the header")
        << html + kSjis << QByteArray("text/html; charset=Shift_JIS") << QByteArray() << htmlText + kJapanese;
    QTest::newRow("quoted charset, parameter name in capitals")
        << html + kSjis << QByteArray("text/html; CHARSET=\"shift_jis\"") << QByteArray()
        << htmlText + kJapanese;
    QTest::newRow("charset after another parameter")
        << kEucJp << QByteArray("text/plain;format=flowed; charset=EUC-JP") << QByteArray() << kJapanese;
    // The body is UTF-8 although its meta tag says Shift_JIS, so the text comes out right only if
    // the header wins.
    QTest::newRow("header beats the meta tag")
        << QByteArray("<meta charset=\"Shift_JIS\">") + kUtf8 << QByteArray("text/html; charset=UTF-8")
        << QByteArray() << QString("<meta charset=\"Shift_JIS\">") + kJapanese;
    QTest::newRow("meta charset, quoted")
        << QByteArray("<html><head><meta charset=\"Shift_JIS\"></head>") + kSjis << QByteArray("text/html")
        << QByteArray() << QString("<html><head><meta charset=\"Shift_JIS\"></head>") + kJapanese;
    QTest::newRow("meta charset, unquoted, capitals")
        << QByteArray("<META CHARSET=shift_jis>") + kSjis << QByteArray("text/html") << QByteArray()
        << QString("<META CHARSET=shift_jis>") + kJapanese;
    QTest::newRow("meta http-equiv content")
        << QByteArray("<meta http-equiv='Content-Type' content='text/html; charset=euc-jp'>") + kEucJp
        << QByteArray("text/html") << QByteArray()
        << QString("<meta http-equiv='Content-Type' content='text/html; charset=euc-jp'>") + kJapanese;
    // The tag is 26 bytes long and ends at byte 4026, still inside the 4096 that are searched.
    QTest::newRow("meta tag near the end of the first 4096 bytes")
        << QByteArray(4000, ' ') + "<meta charset=\"Shift_JIS\">" + kSjis << QByteArray("text/html")
        << QByteArray() << QString(4000, ' ') + "<meta charset=\"Shift_JIS\">" + kJapanese;
    // Here the tag starts at byte 5000. The body is UTF-8, so obeying the tag would garble it.
    QTest::newRow("meta tag beyond the first 4096 bytes is ignored")
        << QByteArray(5000, ' ') + "<meta charset=\"Shift_JIS\">" + kUtf8 << QByteArray("text/html")
        << QByteArray() << QString(5000, ' ') + "<meta charset=\"Shift_JIS\">" + kJapanese;
    QTest::newRow("unknown header charset falls back to the meta tag")
        << QByteArray("<meta charset=Shift_JIS>") + kSjis << QByteArray("text/html; charset=x-no-such-set")
        << QByteArray() << QString("<meta charset=Shift_JIS>") + kJapanese;
    QTest::newRow("unknown meta charset falls back to UTF-8")
        << QByteArray("<meta charset=x-no-such-set>") + kUtf8 << QByteArray("text/html") << QByteArray()
        << QString("<meta charset=x-no-such-set>") + kJapanese;
    // A code page is set but must not be used: bytes that are valid UTF-8 are taken as such first.
    QTest::newRow("valid UTF-8 without any charset")
        << kUtf8 << QByteArray("text/plain") << QByteArray("CP932") << kJapanese;
    // The expected text has no U+FEFF in front; the mark is removed and not passed on as a
    // character.
    QTest::newRow("UTF-8 byte order mark stripped")
        << QByteArray("\xEF\xBB\xBF") + kUtf8 << QByteArray() << QByteArray("CP932") << kJapanese;
    QTest::newRow("no Content-Type header at all")
        << QByteArray("plain ascii") << QByteArray() << QByteArray() << QString("plain ascii");
    // The first byte of kSjis, 0x93, cannot begin a UTF-8 sequence. The UTF-8 attempt fails on it,
    // which leaves the decision to the code page.
    QTest::newRow("not UTF-8 and no charset: the code page")
        << html + kSjis << QByteArray("text/html") << QByteArray("CP932") << htmlText + kJapanese;
    // An empty body is a success with empty text, not an error.
    QTest::newRow("empty document") << QByteArray() << QByteArray("text/html") << QByteArray() << QString();
}

void TstFetch::decodes()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, codePage);
    QFETCH(QString, expected);

    if (!codePage.isEmpty())
        QVERIFY(CodePageSet(codePage));
    // The route is set before the fetch and served with exactly the bytes and header of the row;
    // the server does no encoding of its own that could hide a mistake.
    QVERIFY(m_server.setRoute("/doc", 200, body, contentType));
    const FetchResult r = fetchNow(m_server.url("/doc"), 10);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.text, expected);
}

// url and location may hold placeholders, which failures() expands. The request count shows how
// far a fetch got: 0 means it was refused or failed before reaching the server, 1 that the server
// answered and nothing was followed.
void TstFetch::failures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("status");  // of the route at /f, 0 for none
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<int>("requests");   // that reach the server, -1 when it does not matter
    QTest::addColumn<QString>("error");  // part of the reason, "" when it does not matter

    QTest::newRow("404") << "{base}/f" << 404 << QByteArray() << 1 << "HTTP 404";
    QTest::newRow("500") << "{base}/f" << 500 << QByteArray() << 1 << "HTTP 500";
    QTest::newRow("no route: the server's 404") << "{base}/none" << 0 << QByteArray() << 1 << "HTTP 404";
    QTest::newRow("refused port") << "http://127.0.0.1:{dead}/f" << 0 << QByteArray() << 0 << "";
    // One request: the redirect itself is fetched, its target is not.
    QTest::newRow("redirect to a file address")
        << "{base}/f" << 302 << QByteArray("file:///etc/passwd") << 1 << "";
    // The target names the test server's own port, where something does listen, so an attempt to
    // follow it would not end in a quick refusal that looks like the right result.
    QTest::newRow("redirect to an ftp address")
        << "{base}/f" << 302 << QByteArray("ftp://127.0.0.1:{port}/f") << 1 << "";
    // The 11 requests are the first one and ten followed redirects; the next redirect ends the
    // fetch with an error.
    QTest::newRow("redirect to itself without end") << "{base}/f" << 302 << QByteArray("/f") << 11 << "";
    // Two requests: /f, then /gone, which has no route and so gets the server's 404.
    QTest::newRow("redirect to a missing page")
        << "{base}/f" << 301 << QByteArray("/gone") << 2 << "HTTP 404";
    // A working route stands at /f, so the failure can come only from the scheme and not from a
    // missing page.
    QTest::newRow("ftp scheme") << "ftp://127.0.0.1:{port}/f" << 200 << QByteArray() << 0 << "";
    QTest::newRow("file scheme") << "file:///etc/passwd" << 0 << QByteArray() << 0 << "";
    // Without a scheme the address is http's: no host at all can be made of these.
    QTest::newRow("words without a scheme") << "two words" << 0 << QByteArray() << 0 << "";
    QTest::newRow("path without a scheme") << "/f" << 0 << QByteArray() << 0 << "";
    QTest::newRow("empty address") << "" << 0 << QByteArray() << 0 << "";
    QTest::newRow("scheme without a host") << "http://" << 0 << QByteArray() << 0 << "";
}

void TstFetch::failures()
{
    QFETCH(QString, url);
    QFETCH(int, status);
    QFETCH(QByteArray, location);
    QFETCH(int, requests);
    QFETCH(QString, error);

    if (status != 0) {
        TestServer::Headers headers;
        if (!location.isEmpty())
            headers.append({"Location", expand(QString::fromLatin1(location)).toLatin1()});
        // The body is not empty on purpose: the check for empty text below then proves that an
        // error page is not handed over as the document.
        QVERIFY(m_server.setRoute("/f", status, "<p>body of /f</p>", "text/html; charset=utf-8", headers));
    }
    QElapsedTimer timer;
    timer.start();
    const FetchResult r = fetchNow(expand(url), 10);
    // Taken straight after the fetch. The limit of 8000 ms checked below lies under the 10 s
    // time-out, so a fetch that ended by timing out fails the test even though it did report an
    // error.
    const qint64 elapsed = timer.elapsed();

    QVERIFY(!r.ok);
    QVERIFY(r.text.isEmpty());
    QVERIFY(!r.error.isEmpty());
    if (!error.isEmpty())
        QVERIFY2(r.error.contains(error), qPrintable(r.error));
    // Every one of these is decided at once; only a wrongly attempted request could wait for the time-out.
    QVERIFY2(elapsed < 8000, qPrintable(QString::number(elapsed)));
    // Counts requests for every path together, so a redirect that was followed shows up: /f and
    // /gone make 2. A negative value skips the check.
    if (requests >= 0)
        QCOMPARE(m_server.requests().size(), requests);
}

// Absolute and relative Location values across the redirect codes. targetHost is the index of the
// host that must receive the second request.
void TstFetch::redirects_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location");
    QTest::addColumn<int>("targetHost");

    QTest::newRow("302 absolute") << 302 << "{base}/target" << 0;
    QTest::newRow("301 relative") << 301 << "/target" << 0;
    QTest::newRow("303") << 303 << "/target" << 0;
    QTest::newRow("307") << 307 << "/target" << 0;
    QTest::newRow("308") << 308 << "/target" << 0;
    QTest::newRow("302 to another host") << 302 << "{base2}/target" << 1;
}

void TstFetch::redirects()
{
    QFETCH(int, status);
    QFETCH(QString, location);
    QFETCH(int, targetHost);

    // expand changes just the rows with a placeholder; a relative location such as /target goes
    // out as it is and has to be resolved by the client.
    QVERIFY(m_server.setRoute("/start", status, "moved", "text/plain",
                              {{"Location", expand(location).toLatin1()}}));
    QVERIFY(m_server.setRoute("/target", 200, "arrived \xE2\x9C\x93"));
    const FetchResult r = fetchNow(m_server.url("/start"), 10);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.text, QString::fromUtf8("arrived \xE2\x9C\x93"));
    // One request for each path: the redirect is followed once and neither page is fetched twice.
    QCOMPARE(m_server.requests("/start").size(), 1);
    const QList<TestServer::Request> target = m_server.requests("/target");
    QCOMPARE(target.size(), 1);
    QCOMPARE(target.front().hostIndex, targetHost);
    QCOMPARE(target.front().method, QByteArray("GET"));
}

// A time-out of 0 or below selects the default. Taken literally, it would end the fetch before the
// 1.5 s reply, so these rows fail if the value is passed on unchanged.
void TstFetch::slowReplies_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("timeoutSeconds");

    QTest::newRow("1.5 s reply within 5 s") << 1500 << 5;
    QTest::newRow("1.5 s reply, default time-out (0)") << 1500 << 0;
    QTest::newRow("1.5 s reply, default time-out (negative)") << 1500 << -3;
}

void TstFetch::slowReplies()
{
    QFETCH(int, delayMs);
    QFETCH(int, timeoutSeconds);

    // The server's delay is in milliseconds, the fetch's time-out in seconds.
    QVERIFY(m_server.setRoute("/slow", 200, "late", "text/plain", {}, delayMs));
    const FetchResult r = fetchNow(m_server.url("/slow"), timeoutSeconds);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.text, QString("late"));
}

// The server accepts the request and does not answer, so the fetch can end only by its own
// time-out of 2 s. The bounds leave slack on both sides of that: 2 read as milliseconds would fall
// below 1500.
void TstFetch::hangingServerTimesOut()
{
    QVERIFY(m_server.setHang("/hang"));
    QElapsedTimer timer;
    timer.start();
    const FetchResult r = fetchNow(m_server.url("/hang"), 2);
    const qint64 elapsed = timer.elapsed();
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    // The time-out is in seconds: it neither fires at once nor waits for ever.
    QVERIFY2(elapsed >= 1500 && elapsed < 20000, qPrintable(QString::number(elapsed)));
    // A request that timed out is not sent again.
    QCOMPARE(m_server.requests("/hang").size(), 1);
}

// Sizes count 1000 * 1000 bytes to the MB and start from qint64, so the products are computed in
// 64 bits. largeBodies() passes no limit, so every size here must stay within
// kFetchMaxDocumentBytes or the row fails.
void TstFetch::largeBodies_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QByteArray>("contentType");

    QTest::newRow("50 MB of NUL bytes, no charset") << "zeros" << qint64(50) * 1000 * 1000 << QByteArray();
    QTest::newRow("5 MB of random bytes, no charset")
        << "random" << qint64(5) * 1000 * 1000 << QByteArray("application/octet-stream");
    QTest::newRow("5 MB of random bytes as Shift_JIS")
        << "random" << qint64(5) * 1000 * 1000 << QByteArray("text/html; charset=Shift_JIS");
    QTest::newRow("10 MB of text") << "text" << qint64(10) * 1000 * 1000 << QByteArray("text/plain");
}

void TstFetch::largeBodies()
{
    QFETCH(QString, kind);
    QFETCH(qint64, bytes);
    QFETCH(QByteArray, contentType);

    QVERIFY(m_server.setGeneratedRoute("/big", kind, bytes, contentType));
    const FetchResult r = fetchNow(m_server.url("/big"), 60);
    // Random bytes count as success too: sequences that cannot be decoded must not fail the fetch.
    QVERIFY2(r.ok, qPrintable(r.error));
    // Every byte gives at most one character; only NULs and ASCII text give exactly one each.
    QVERIFY(r.text.size() > 0);
    QVERIFY(r.text.size() <= bytes);
    if (kind == u"zeros") {
        QCOMPARE(r.text.size(), bytes);
        // Together with the size this shows that the text is not cut off at the first NUL.
        QCOMPARE(r.text.count(QChar(0)), bytes);
    } else if (kind == u"text") {
        QCOMPARE(r.text.size(), bytes);
        QVERIFY(r.text.startsWith("The quick brown fox"));
    }
}

// The limit is inclusive and applies to the unpacked size: 1048576 bytes pass, 1048577 do not,
// whether or not they travelled compressed.
void TstFetch::sizeLimit_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("compressed");
    QTest::addColumn<bool>("ok");

    // Must be the same value as limit in sizeLimit(), which passes it to the fetch.
    const qint64 limit = 1024 * 1024;
    QTest::newRow("exactly the limit") << limit << false << true;
    QTest::newRow("one byte over the limit") << limit + 1 << false << false;
    QTest::newRow("4 MB over a 1 MB limit") << 4 * limit << false << false;
    QTest::newRow("gzip within the limit once unpacked") << limit << true << true;
    QTest::newRow("small gzip that unpacks past the limit") << 8 * limit << true << false;
}

void TstFetch::sizeLimit()
{
    QFETCH(qint64, bytes);
    QFETCH(bool, compressed);
    QFETCH(bool, ok);

    const qint64 limit = 1024 * 1024;
    if (compressed) {
        // The declared length is only a few kilobytes: the unpacked size must stop it.
        const QByteArray packed = gzip(QByteArray(bytes, 'a'));
        // Guards the premise of the row: the packed body must be under 104857 bytes, so that
        // neither the declared length nor the bytes received can reach the limit.
        QVERIFY(packed.size() < limit / 10);
        QVERIFY(m_server.setRoute("/limit", 200, packed, "text/plain", {{"Content-Encoding", "gzip"}}));
    } else {
        QVERIFY(m_server.setGeneratedRoute("/limit", "text", bytes, "text/plain"));
    }
    // The third argument replaces the default maximum, so the limit can be tested with small
    // bodies.
    const FetchResult r = fetchNow(m_server.url("/limit"), 30, limit);
    QCOMPARE(r.ok, ok);
    if (ok) {
        // Both kinds of body are ASCII, so characters and bytes agree in number.
        QCOMPARE(r.text.size(), bytes);
    } else {
        // Past the limit nothing is handed over, not even the part that had already arrived.
        QVERIFY(r.text.isEmpty());
        QVERIFY(!r.error.isEmpty());
    }
}

void TstFetch::compressedBody_data()
{
    QTest::addColumn<QByteArray>("encoding");

    QTest::newRow("gzip") << QByteArray("gzip");
    QTest::newRow("deflate") << QByteArray("deflate");
}

void TstFetch::compressedBody()
{
    QFETCH(QByteArray, encoding);

    // Numbered lines with multi-byte characters, 38890 bytes in all: a lost, repeated or split
    // piece of the unpacked stream would show in the comparison.
    QByteArray plain;
    for (int i = 0; i < 2000; ++i)
        plain += "line " + QByteArray::number(i) + " " + kUtf8 + "\n";
    const QByteArray packed = encoding == "gzip" ? gzip(plain) : zlibStream(plain);
    QVERIFY(m_server.setRoute("/packed", 200, packed, "text/plain; charset=utf-8",
                              {{"Content-Encoding", encoding}}));
    const FetchResult r = fetchNow(m_server.url("/packed"), 10);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.text, QString::fromUtf8(plain));
    // The server sends the compressed body whatever the client asked for, so the test checks
    // separately that the request offered this encoding.
    const QList<TestServer::Request> sent = m_server.requests("/packed");
    QCOMPARE(sent.size(), 1);
    QVERIFY2(sent.front().header("Accept-Encoding").contains(encoding),
             sent.front().header("Accept-Encoding"));
}

void TstFetch::requestHeaders()
{
    QVERIFY(m_server.setRoute("/ua", 200, "ok"));
    // Text a macro put into the address goes out percent-encoded.
    const FetchResult r = fetchNow(m_server.url("/ua?q=1&r=") + kJapanese, 10);
    QVERIFY2(r.ok, qPrintable(r.error));
    // Requests are looked up by path without the query; request.path below still holds both.
    const QList<TestServer::Request> sent = m_server.requests("/ua");
    QCOMPARE(sent.size(), 1);
    const TestServer::Request &request = sent.front();
    QCOMPARE(request.method, QByteArray("GET"));
    // Each of the nine UTF-8 bytes of the Japanese text becomes one %XX, while the ?, & and = that
    // structure the query stay as they are.
    QCOMPARE(request.path, QByteArray("/ua?q=1&r=%E6%97%A5%E6%9C%AC%E8%AA%9E"));
    // Put together from the macros in version.h, so a new version number needs no change here.
    QCOMPARE(request.header("user-agent"), QByteArray(GLIMMET_PRODUCT_NAME "/") +
                                               QByteArray::number(GLIMMET_VERSION_MAJOR) + '.' +
                                               QByteArray::number(GLIMMET_VERSION_MINOR));
    QVERIFY(request.body.isEmpty());
}

// The colon before the port must not be taken for the end of a scheme, and a leading // must keep
// its host.
void TstFetch::addressWithoutSchemeIsHttp_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("host, port and path") << "127.0.0.1:{port}/f";
    QTest::newRow("scheme-relative") << "//127.0.0.1:{port}/f";
}

void TstFetch::addressWithoutSchemeIsHttp()
{
    QFETCH(QString, url);
    QVERIFY(m_server.setRoute("/f", 200, "id[abc]"));
    const FetchResult r = fetchNow(expand(url), 10);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.text, QString("id[abc]"));
    QCOMPARE(m_server.requests("/f").size(), 1);
}

// Rows that expect the proxy use the machine's name, because loopback addresses and localhost go
// direct even with a proxy set. An empty value means that the variable is unset.
void TstFetch::proxyAsTheBrowserTakesIt_data()
{
    QTest::addColumn<QByteArray>("lower");    // http_proxy
    QTest::addColumn<QByteArray>("upper");    // HTTP_PROXY
    QTest::addColumn<QByteArray>("noProxy");  // no_proxy
    QTest::addColumn<QByteArray>("noProxyUpper");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("viaProxy");

    // {proxy} is the test server, which also serves the page when asked directly;
    // {host} is this machine's name, which /etc/hosts gives 127.0.0.1.
    const QByteArray proxy("{proxy}");
    const QByteArray none;
    QTest::newRow("http_proxy") << proxy << none << none << none << "{host}" << true;
    QTest::newRow("HTTP_PROXY in capitals") << none << proxy << none << none << "{host}" << true;
    QTest::newRow("loopback address goes direct") << proxy << none << none << none << "127.0.0.1" << false;
    QTest::newRow("localhost goes direct") << proxy << none << none << none << "localhost" << false;
    QTest::newRow("no_proxy names the host")
        << proxy << none << QByteArray("{host}") << none << "{host}" << false;
    QTest::newRow("NO_PROXY in capitals")
        << none << proxy << none << QByteArray("{host}") << "{host}" << false;
    QTest::newRow("no_proxy of everything") << proxy << none << QByteArray("*") << none << "{host}" << false;
    QTest::newRow("no proxy set") << none << none << none << none << "{host}" << false;
}

// One server plays both parts. A client using a proxy asks for the full URL, a direct one just for
// the path, so two routes with different bodies tell which way the request went. The rows share a
// process and pass only if the variables are not remembered from an earlier fetch.
void TstFetch::proxyAsTheBrowserTakesIt()
{
    QFETCH(QByteArray, lower);
    QFETCH(QByteArray, upper);
    QFETCH(QByteArray, noProxy);
    QFETCH(QByteArray, noProxyUpper);
    QFETCH(QString, host);
    QFETCH(bool, viaProxy);

    // Zeroed, and one byte larger than the length passed on, so the name stays terminated even
    // when gethostname cuts it short.
    char name[256] = {};
    const QByteArray machine = gethostname(name, sizeof name - 1) == 0 ? QByteArray(name) : QByteArray();
    QFile hosts(QStringLiteral("/etc/hosts"));
    // The name must resolve to this machine for the direct rows to reach the server, and must not
    // be localhost, which would go direct in every row.
    if (machine.isEmpty() || machine == "localhost" || !hosts.open(QIODevice::ReadOnly) ||
        !hosts.readAll().contains("127.0.0.1 " + machine))
        QSKIP("this machine's name is not 127.0.0.1 in /etc/hosts");
    const auto fill = [&](QByteArray value) {
        value.replace("{proxy}", m_server.url(QString()).toLatin1());
        value.replace("{host}", machine);
        return value;
    };
    const std::pair<const char *, QByteArray> settings[] = {{"http_proxy", fill(lower)},
                                                            {"HTTP_PROXY", fill(upper)},
                                                            {"no_proxy", fill(noProxy)},
                                                            {"NO_PROXY", fill(noProxyUpper)}};
    // Empty values are unset and not merely skipped: the "*" that initTestCase put into no_proxy
    // would otherwise turn off the proxy in every row.
    for (const auto &[variable, value] : settings) {
        if (value.isEmpty())
            qunsetenv(variable);
        else
            qputenv(variable, value);
    }
    const QString url =
        QStringLiteral("http://%1:%2/p").arg(QString::fromLatin1(fill(host.toLatin1()))).arg(m_server.port());
    // The route for the proxied request, keyed by the whole URL; the next one answers the direct
    // request.
    QVERIFY(m_server.setRoute(url, 200, "by the proxy"));
    QVERIFY(m_server.setRoute("/p", 200, "direct"));
    const FetchResult r = fetchNow(url, 10);
    // Back to no proxy at all for the other tests.
    for (const auto &[variable, value] : settings)
        qunsetenv(variable);
    // Restored before the checks, since a failing QVERIFY2 returns at once and would leave this
    // row's settings to the tests that follow.
    qputenv("no_proxy", "*");
    qputenv("NO_PROXY", "*");
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.text, viaProxy ? QStringLiteral("by the proxy") : QStringLiteral("direct"));
}

void TstFetch::cancelEndsHungFetchAtOnce()
{
    QVERIFY(m_server.setHang("/hang"));
    QVERIFY(m_server.setRoute("/ok", 200, "ok"));
    FetchJob hung;
    QSignalSpy hungFinished(&hung, &FetchJob::finished);
    hung.Start(m_server.url("/hang"), 60);
    // Waits until the server has the request, so that Cancel meets a fetch really under way and
    // not one still to be sent.
    QVERIFY(m_server.waitForRequests("/hang", 1, 10000));
    QCOMPARE(FetchJob::Running(), 1);
    // Nothing to wait for: the request is gone when Cancel returns.
    hung.Cancel();
    QVERIFY(!hung.IsRunning());
    QCOMPARE(FetchJob::Running(), 0);

    // A fetch cancelled before the event loop has run sends nothing; a fetch
    // after it, made to the end, shows what the server has seen by then.
    FetchJob early;
    // The query tells this address apart for a reader, but the server counts it under /hang. Had
    // it been sent, the count below would be 2.
    early.Start(m_server.url("/hang?early"), 60);
    early.Cancel();
    QVERIFY(fetchNow(m_server.url("/ok"), 10).ok);
    QCOMPARE(m_server.requests("/hang").size(), 1);
    // Asked last, after fetchNow has run the event loop: a cancelled job does not emit finished,
    // not even late.
    QVERIFY(hungFinished.isEmpty());
}

void TstFetch::jobAnswersFromEventLoop()
{
    // The 300 ms delay keeps the answer from being there already when the checks after Start run.
    QVERIFY(m_server.setRoute("/slow", 200, "id[late]", "text/plain", {}, 300));
    FetchJob job;
    QSignalSpy finished(&job, &FetchJob::finished);
    job.Start(m_server.url("/slow"), 10);
    // Start returns at once; the answer comes from the event loop.
    QVERIFY(job.IsRunning());
    QVERIFY(finished.isEmpty());
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.size(), 1);
    const auto r = finished.first().first().value<FetchResult>();
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.text, QString("id[late]"));
    QVERIFY(!job.IsRunning());
    QCOMPARE(FetchJob::Running(), 0);

    // A job fetches once.
    job.Start(m_server.url("/slow"), 10);
    // The second Start is ignored. The fetch of /slow?after counts under /slow as well, so the
    // total must be 2; a repeated fetch by the job would make it 3.
    QVERIFY(!job.IsRunning());
    QVERIFY(fetchNow(m_server.url("/slow?after"), 10).ok);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(m_server.requests("/slow").size(), 2);

    // An address refused before any request is told from the event loop too.
    FetchJob refused;
    QSignalSpy refusedFinished(&refused, &FetchJob::finished);
    refused.Start(QStringLiteral("file:///etc/passwd"));
    // Callers can rely on finished not being emitted from inside Start, even when the address is
    // refused without a request.
    QVERIFY(refusedFinished.isEmpty());
    QVERIFY(refusedFinished.wait(5000));
    QVERIFY(!refusedFinished.first().first().value<FetchResult>().ok);
}

void TstFetch::jobGoneDuringFetchHearsNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("deleted") << "delete";
    QTest::newRow("cancelled") << "cancel";
    QTest::newRow("every job cancelled") << "all";
}

// The three ways to drop a fetch that hangs at the server: deleting the job, cancelling it, and
// cancelling all jobs. After each one Running() must be back to 0 and the connected lambda must
// not have been called.
void TstFetch::jobGoneDuringFetchHearsNothing()
{
    QFETCH(QString, how);
    QVERIFY(m_server.setHang("/hang"));
    QVERIFY(m_server.setRoute("/ok", 200, "ok"));
    auto job = std::make_unique<FetchJob>();
    int answers = 0;
    connect(job.get(), &FetchJob::finished, this, [&answers] { ++answers; });
    job->Start(m_server.url("/hang"), 60);
    QVERIFY(m_server.waitForRequests("/hang", 1, 10000));
    QCOMPARE(FetchJob::Running(), 1);
    if (how == "delete") {
        // The job no longer exists after this, so IsRunning is asked only in the other two
        // branches.
        job.reset();
    } else if (how == "cancel") {
        job->Cancel();
        QVERIFY(!job->IsRunning());
    } else {
        FetchJob::CancelAll();
        QVERIFY(!job->IsRunning());
    }
    QCOMPARE(FetchJob::Running(), 0);
    // Another fetch made to the end turns the event loop past anything the
    // gone one could still have told.
    QVERIFY(fetchNow(m_server.url("/ok"), 10).ok);
    QCOMPARE(answers, 0);
}

void TstFetch::connectionReused_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("reused");

    QTest::newRow("two fetches of one host") << "/a"
                                             << "/b" << true;
    QTest::newRow("a redirect to the same host") << "/moved"
                                                 << "/b" << true;
    QTest::newRow("after an HTTP error") << "/none"
                                         << "/b" << true;
    QTest::newRow("another host") << "/a"
                                  << "{base2}/b" << false;
}

// The server records the client's port for each request. With reuse all requests must show the
// port of the first one; without it every later request must differ, and the first is compared
// with itself. The redirect row checks three requests: /moved, /b and /b again.
void TstFetch::connectionReused()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, reused);

    QVERIFY(m_server.setRoute("/a", 200, "a"));
    QVERIFY(m_server.setRoute("/b", 200, "b"));
    QVERIFY(m_server.setRoute("/moved", 302, "moved", "text/plain", {{"Location", "/b"}}));
    // Rows starting with a placeholder name their own host; plain paths go to the first one.
    const auto address = [&](const QString &path) {
        return path.startsWith(u'{') ? expand(path) : m_server.url(path);
    };
    // The result is not checked, because the row with /none is meant to fail with a 404 here.
    fetchNow(address(first), 10);
    QVERIFY(fetchNow(address(second), 10).ok);
    const QList<TestServer::Request> sent = m_server.requests();
    QVERIFY(sent.size() >= 2);
    // A port of 0 would mean that none was recorded, and comparing 0 with 0 would pass as reuse.
    QVERIFY(sent.front().peerPort != 0);
    // The same client port is the same TCP connection.
    for (const TestServer::Request &request : sent)
        QCOMPARE(request.peerPort == sent.front().peerPort, reused || &request == &sent.front());
}

void TstFetch::fetchesAtOnce()
{
    // Several fetches at the same time, on one thread, each with its own answer.
    std::vector<std::unique_ptr<FetchJob>> jobs;
    // Held by pointer because neither jobs nor spies can be moved when the vector grows. Declared
    // after the jobs, the spies are destroyed before them.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (int i = 0; i < 4; ++i) {
        const QByteArray path = "/p" + QByteArray::number(i);
        QVERIFY(m_server.setRoute(QString::fromLatin1(path), 200, "page " + QByteArray::number(i),
                                  "text/plain", {}, 1500));
        // The delay of 1500 ms in each route gives all four requests time to arrive before the
        // first answer. If the fetches queued up, the second request would come after the first
        // answer and the empty spies below would fail.
        jobs.push_back(std::make_unique<FetchJob>());
        spies.push_back(std::make_unique<QSignalSpy>(jobs.back().get(), &FetchJob::finished));
        jobs.back()->Start(m_server.url(QString::fromLatin1(path)), 10);
    }
    // Side by side: every request is there before the first answer.
    QVERIFY(m_server.waitForRequests(QString(), 4, 10000));
    for (const auto &spy : spies)
        QVERIFY(spy->isEmpty());
    for (int i = 0; i < 4; ++i) {
        // Waiting for one spy runs the event loop for all jobs, so a later one may have its answer
        // already. wait looks for a new emission and would then run into its time-out, hence the
        // look at size first.
        QVERIFY(spies[i]->size() == 1 || spies[i]->wait(10000));
        const auto r = spies[i]->first().first().value<FetchResult>();
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.text, QStringLiteral("page %1").arg(i));
    }
}

// Runs the tests under a QCoreApplication, which gives the fetches their event loop without
// needing a display. The moc output is included below because the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TstFetch)
#include "tst_fetch.moc"
