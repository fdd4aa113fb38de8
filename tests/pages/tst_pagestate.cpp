// glimmet-test: core
// A web window's zoom and stays-on-top switch as the settings file stores
// them, and the words that tell how its last load went.

#include "pages/core/pagestate.h"
#include "settings/core/entry.h"

#include <QtTest>

// Checks by tables how stored texts become a zoom and a stays-on-top switch, and how the result of
// a load becomes a LoadFailure and the words shown for it. Each test function runs once for each
// row of the _data function paired with it, and no state passes between them. Nothing is really
// loaded: libcurl codes, HTTP statuses and browser error codes are fed in as numbers. Enum values
// travel through the tables as int. The Japanese texts are compared in full, so new wording in the
// program needs the same change here.
class tst_PageState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storedZoom_data();
    void storedZoom();
    void zoomSteps_data();
    void zoomSteps();
    void topMost_data();
    void topMost();
    void statusTexts_data();
    void statusTexts();
    void fetchFailures_data();
    void fetchFailures();
    void pageOutcomes_data();
    void pageOutcomes();
};

// A whole number from 25 to 500 is taken, with blanks around it allowed; the other texts here read
// as the default of 100.
void tst_PageState::storedZoom_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("percent");
    QTest::newRow("absent") << QString() << 100;
    QTest::newRow("150") << "150" << 150;
    QTest::newRow("blanks around") << " 80 " << 80;
    QTest::newRow("the smallest") << "25" << 25;
    QTest::newRow("the largest") << "500" << 500;
    // Out of range means the default, not the nearest end: 24 gives 100 and not 25, and 501 gives
    // 100 and not 500.
    QTest::newRow("below the range") << "24" << 100;
    QTest::newRow("above the range") << "501" << 100;
    QTest::newRow("negative") << "-50" << 100;
    QTest::newRow("not a number") << "big" << 100;
    // A number at the start is not enough: 150% does not read as 150, nor 12.5 as 12.
    QTest::newRow("a number with more after it") << "150%" << 100;
    QTest::newRow("a fraction") << "12.5" << 100;
    // Does not fit even into 64 bits, so a wrapped or cut-off value must not slip into the range.
    QTest::newRow("huge") << "99999999999999999999" << 100;
}

void tst_PageState::storedZoom()
{
    QFETCH(QString, stored);
    // By the entry table's one rule, as the window reads it.
    QTEST(EntryNumberOf(EntryKey::Zoom, stored), "percent");
    // The default is stored as an empty text, which the row "absent" reads back as 100, so writing
    // and reading agree.
    QCOMPARE(EntryTextOf(EntryKey::Zoom, 100), QString());
    QCOMPARE(EntryTextOf(EntryKey::Zoom, 150), QStringLiteral("150"));
}

// A step goes to the next multiple of ten in its direction and is then held within 25 to 500. From
// 30 out, 20 would be next, so the result is 25.
void tst_PageState::zoomSteps_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("in");
    QTest::addColumn<int>("to");
    QTest::newRow("100 in") << 100 << true << 110;
    QTest::newRow("100 out") << 100 << false << 90;
    QTest::newRow("30 out stops at 25") << 30 << false << 25;
    // At an end, a further step outwards gives the same value again.
    QTest::newRow("25 out stays") << 25 << false << 25;
    // Adding ten would give 35; going to the next ten gives 30, so one step leads from the odd
    // lower end back to round values.
    QTest::newRow("25 in goes to the tens") << 25 << true << 30;
    QTest::newRow("495 in stops at 500") << 495 << true << 500;
    QTest::newRow("500 in stays") << 500 << true << 500;
    // Subtracting ten would give 145; the ten below 155 is 150.
    QTest::newRow("a stored 155 out goes to 150") << 155 << false << 150;
    QTest::newRow("a stored 155 in goes to 160") << 155 << true << 160;
}

void tst_PageState::zoomSteps()
{
    QFETCH(int, from);
    QFETCH(bool, in);
    // QTEST fetches the expected value from the named column itself, which is why "to" has no
    // QFETCH.
    QTEST(ZoomStepped(from, in), "to");
}

void tst_PageState::topMost_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("on");
    QTest::newRow("absent") << QString() << false;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("1 with blanks") << " 1 " << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("yes") << "yes" << false;
    QTest::newRow("2") << "2" << false;
    // The text is read as a number, not compared as a string, so 01 and +1 both count as 1.
    QTest::newRow("a leading zero") << "01" << true;
    QTest::newRow("a plus sign") << "+1" << true;
}

void tst_PageState::topMost()
{
    QFETCH(QString, stored);
    QFETCH(bool, on);
    // Compared with 1 instead of tested for non-zero, as the row "2" must be off.
    QCOMPARE(EntryNumberOf(EntryKey::TopMost, stored) == 1, on);
    QCOMPARE(EntryTextOf(EntryKey::TopMost, 1), QStringLiteral("1"));
    // Off is stored as an empty text, and the row "absent" reads that back as off.
    QCOMPARE(EntryTextOf(EntryKey::TopMost, 0), QString());
}

// A tip is put together from a fixed heading, the time, the page's state, a note on the analysis
// page where there is one, and a second line after repeated misses. The rows vary one part at a
// time.
void tst_PageState::statusTexts_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("cut");
    QTest::addColumn<QString>("fetchError");
    QTest::addColumn<int>("missing");
    QTest::addColumn<QString>("tip");

    using P = LoadStatus::Page;
    using C = LoadStatus::Cut;
    using F = LoadFailure;
    const int none = int(F::None);
    // The test sets a time for this row too, but a window that never loaded must show none.
    QTest::newRow("never loaded") << int(P::None) << none << QString() << int(C::None) << QString() << 0
                                  << "最後の読み込み: まだ読み込んでいません";
    QTest::newRow("loaded") << int(P::Loaded) << none << QString() << int(C::None) << QString() << 0
                            << "最後の読み込み: 09:05 読み込みました";
    // A cut that was found adds nothing to the text, while one still awaited adds the note in the
    // next row.
    QTest::newRow("loading") << int(P::Loading) << none << QString() << int(C::Found) << QString() << 0
                             << "最後の読み込み: 09:05 読み込み中";
    QTest::newRow("waiting for the analysis page")
        << int(P::Loading) << none << QString() << int(C::Waiting) << QString() << 0
        << "最後の読み込み: 09:05 読み込み中（解析URLのページを待っています）";
    QTest::newRow("refused") << int(P::Failed) << int(F::NoConnection) << QString() << int(C::None)
                             << QString() << 0
                             << "最後の読み込み: 09:05 ページを読み込めませんでした（接続できません）";
    // For a known reason the detail follows the reason's own words.
    QTest::newRow("server error with its status")
        << int(P::Failed) << int(F::ServerError) << "HTTP 503" << int(C::None) << QString() << 0
        << "最後の読み込み: 09:05 ページを読み込めませんでした（サーバーのエラーです、HTTP 503）";
    // For Other there are no words of its own, so the detail alone stands between the brackets.
    QTest::newRow("another failure in the browser's words")
        << int(P::Failed) << int(F::Other) << "ERR_UNSAFE_PORT" << int(C::None) << QString() << 0
        << "最後の読み込み: 09:05 ページを読み込めませんでした（ERR_UNSAFE_PORT）";
    // The outcome and the cut both carry this failure. The tip must tell it once, and in place of
    // the general sentence that the page could not be loaded.
    QTest::newRow("analysis page not fetched: the load failed, said once")
        << int(P::Failed) << int(F::AnalysisFetchFailed) << "HTTP 404" << int(C::FetchFailed) << "HTTP 404"
        << 0 << "最後の読み込み: 09:05 解析URLのページを取得できませんでした（HTTP 404）";
    // A missing marker does not fail the load: the page counts as loaded and the note is appended
    // to that.
    QTest::newRow("start marker missing once")
        << int(P::Loaded) << none << QString() << int(C::StartMissing) << QString() << 1
        << "最後の読み込み: 09:05 読み込みました、解析ページにスタートの文字列がありません";
    // Three misses in a row bring the extra line with the advice and the count; the single miss
    // above does not.
    QTest::newRow("end marker missing three times")
        << int(P::Loaded) << none << QString() << int(C::EndMissing) << QString() << 3
        << "最後の読み込み: 09:05 読み込みました、解析ページにエンドの文字列がありません\n"
           "3回続けて解析ページから何も切り出せていません。解析URL、スタート、エンドを確かめてください。";
}

void tst_PageState::statusTexts()
{
    QFETCH(int, page);
    QFETCH(int, failure);
    QFETCH(QString, detail);
    QFETCH(int, cut);
    QFETCH(QString, fetchError);
    QFETCH(int, missing);
    LoadStatus status;
    status.time = QTime(9, 5);
    status.page = LoadStatus::Page(page);
    // The outcome gets a different time, 09:06, so that a tip built from it instead of status.time
    // would fail against the expected 09:05.
    status.outcome = LoadOutcome{QTime(9, 6), LoadFailure(failure), detail};
    status.cut = LoadStatus::Cut(cut);
    status.fetchError = fetchError;
    status.missingInARow = missing;
    QTEST(LoadStatusToolTip(status), "tip");
}

// A row pairs the transport's result with an HTTP status, as a transfer can fail with or without
// an answer. The failure column depends on the curl code alone, statusFailure on the status alone,
// and text on both.
void tst_PageState::fetchFailures_data()
{
    QTest::addColumn<int>("curlCode");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("failure");  // of the transport
    QTest::addColumn<int>("statusFailure");
    QTest::addColumn<QString>("text");  // why the analysis page failed

    using F = LoadFailure;
    const int none = int(F::None);
    QTest::newRow("answered 200") << 0 << 200 << none << none << "";
    QTest::newRow("refused") << 7 << 0 << int(F::NoConnection) << none << "接続できません";
    QTest::newRow("no such host") << 6 << 0 << int(F::NameNotFound) << none << "サーバーが見つかりません";
    QTest::newRow("no such proxy") << 5 << 0 << int(F::NameNotFound) << none << "サーバーが見つかりません";
    QTest::newRow("time-out") << 28 << 0 << int(F::TimedOut) << none << "応答がありません";
    QTest::newRow("reset while receiving")
        << 56 << 0 << int(F::ConnectionReset) << none << "接続が切れました";
    QTest::newRow("closed without an answer")
        << 52 << 0 << int(F::ConnectionReset) << none << "接続が切れました";
    // The status had already arrived as 200 when the body broke off. The curl code decides, so the
    // good status does not hide the failure.
    QTest::newRow("cut off in the body")
        << 18 << 200 << int(F::ConnectionReset) << none << "接続が切れました";
    QTest::newRow("certificate refused")
        << 60 << 0 << int(F::TlsRefused) << none << "安全な接続を確かめられません";
    QTest::newRow("handshake failed")
        << 35 << 0 << int(F::TlsRefused) << none << "安全な接続を確かめられません";
    QTest::newRow("stopped") << 42 << 0 << int(F::Stopped) << none << "中止しました";
    // This code and the one for a page over the limit are Other as well, yet have texts of their
    // own; code 8 below has none and falls back to the words passed in.
    QTest::newRow("not a web address")
        << 3 << 0 << int(F::Other) << none << "http か https のアドレスではありません";
    QTest::newRow("larger than the limit") << 63 << 200 << int(F::Other) << none << "ページが大きすぎます";
    QTest::newRow("other reasons in libcurl's words") << 8 << 0 << int(F::Other) << none << "the words";
    // An analysis page with an error status fails; a page shown by the browser fails only with a 5xx.
    QTest::newRow("404") << 0 << 404 << none << none << "HTTP 404";
    // 499 and 500 mark the border: both fail an analysis page, but only from 500 on does the
    // status count as a failure for a page the browser shows.
    QTest::newRow("499") << 0 << 499 << none << none << "HTTP 499";
    QTest::newRow("500") << 0 << 500 << none << int(F::ServerError) << "HTTP 500";
    QTest::newRow("503") << 0 << 503 << none << int(F::ServerError) << "HTTP 503";
    QTest::newRow("599") << 0 << 599 << none << int(F::ServerError) << "HTTP 599";
}

void tst_PageState::fetchFailures()
{
    QFETCH(int, curlCode);
    QFETCH(int, status);
    QFETCH(int, failure);
    QFETCH(int, statusFailure);
    QFETCH(QString, text);
    QCOMPARE(int(FetchFailureOf(curlCode)), failure);
    QCOMPARE(int(HttpStatusFailureOf(status)), statusFailure);
    // A text is asked for only when there is a failure: a curl code other than 0 or a status from
    // 400 on. The row "answered 200" has neither, so its empty text is not compared.
    if (curlCode != 0 || status >= 400)
        QCOMPARE(FetchErrorText(curlCode, status, QStringLiteral("the words")), text);
}

// The first six columns are the browser's report, in the order in which the test function passes
// them on; the last two are the failure and the full text expected from it.
void tst_PageState::pageOutcomes_data()
{
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<bool>("errorPage");
    QTest::addColumn<int>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("browserText");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("text");

    using D = PageErrorDomain;
    using F = LoadFailure;
    // The frame around a reason. Rows that count as loaded do not use it.
    const QString failed = QStringLiteral("ページを読み込めませんでした（%1）");
    QTest::newRow("loaded") << true << false << false << int(D::None) << 0 << QString() << int(F::None)
                            << "読み込みました";
    // The browser reports no success here, but a server's 404 page is still a page to show, so the
    // load counts as loaded. Whether errorPage is set makes no difference, as the next row shows.
    QTest::newRow("404 is a page") << false << false << false << int(D::HttpStatus) << 404 << "Not Found"
                                   << int(F::None) << "読み込みました";
    QTest::newRow("404 without a body is a page too") << false << false << true << int(D::HttpStatus) << 404
                                                      << QString() << int(F::None) << "読み込みました";
    // From 500 on the status is a failure, and again errorPage does not matter: this row has it
    // off, the next one on.
    QTest::newRow("500") << false << false << false << int(D::HttpStatus) << 500 << "Internal Server Error"
                         << int(F::ServerError) << failed.arg("サーバーのエラーです、HTTP 500");
    QTest::newRow("503") << false << false << true << int(D::HttpStatus) << 503 << QString()
                         << int(F::ServerError) << failed.arg("サーバーのエラーです、HTTP 503");
    QTest::newRow("stopped") << false << true << false << int(D::None) << 0 << QString() << int(F::Stopped)
                             << failed.arg("中止しました");
    // The stopped flag is off, yet the code for an aborted load leads to the same outcome as the
    // flag in the row above.
    QTest::newRow("aborted") << false << false << false << int(D::Internal) << -3 << "ERR_ABORTED"
                             << int(F::Stopped) << failed.arg("中止しました");
    QTest::newRow("no such host") << false << false << true << int(D::Dns) << -105 << "ERR_NAME_NOT_RESOLVED"
                                  << int(F::NameNotFound) << failed.arg("サーバーが見つかりません");
    // Reported in the Connection domain, not Dns, so the code must be what makes this a name
    // failure.
    QTest::newRow("name resolution failed")
        << false << false << true << int(D::Connection) << -137 << QString() << int(F::NameNotFound)
        << failed.arg("サーバーが見つかりません");
    QTest::newRow("certificate") << false << false << true << int(D::Certificate) << -202 << "bad"
                                 << int(F::TlsRefused) << failed.arg("安全な接続を確かめられません");
    // -201 under Connection is judged like -202 under Certificate: a certificate code counts
    // whatever domain it comes with.
    QTest::newRow("certificate code in another domain")
        << false << false << true << int(D::Connection) << -201 << QString() << int(F::TlsRefused)
        << failed.arg("安全な接続を確かめられません");
    QTest::newRow("TLS protocol error") << false << false << true << int(D::Connection) << -107 << QString()
                                        << int(F::TlsRefused) << failed.arg("安全な接続を確かめられません");
    QTest::newRow("refused") << false << false << true << int(D::Connection) << -102
                             << "ERR_CONNECTION_REFUSED" << int(F::NoConnection)
                             << failed.arg("接続できません");
    QTest::newRow("offline") << false << false << true << int(D::Connection) << -106 << QString()
                             << int(F::NoConnection) << failed.arg("接続できません");
    QTest::newRow("timed out") << false << false << true << int(D::Connection) << -7 << QString()
                               << int(F::TimedOut) << failed.arg("応答がありません");
    QTest::newRow("connection timed out") << false << false << true << int(D::Connection) << -118 << QString()
                                          << int(F::TimedOut) << failed.arg("応答がありません");
    QTest::newRow("reset") << false << false << true << int(D::Connection) << -101 << QString()
                           << int(F::ConnectionReset) << failed.arg("接続が切れました");
    QTest::newRow("empty answer") << false << false << true << int(D::Connection) << -324 << QString()
                                  << int(F::ConnectionReset) << failed.arg("接続が切れました");
    QTest::newRow("other code in the browser's words")
        << false << false << true << int(D::Other) << -310 << "ERR_TOO_MANY_REDIRECTS" << int(F::Other)
        << failed.arg("ERR_TOO_MANY_REDIRECTS");
    // Without words from the browser the code itself is shown, so -11 still appears in the text.
    QTest::newRow("other code without words") << false << false << true << int(D::Internal) << -11
                                              << QString() << int(F::Other) << failed.arg("エラー -11");
    // The error page outweighs the reported success. Domain and code give no reason here, so a
    // general text takes its place.
    QTest::newRow("succeeded, yet an error page") << true << false << true << int(D::None) << 0 << QString()
                                                  << int(F::Other) << failed.arg("エラーが起きました");
}

void tst_PageState::pageOutcomes()
{
    QFETCH(bool, succeeded);
    QFETCH(bool, stopped);
    QFETCH(bool, errorPage);
    QFETCH(int, domain);
    QFETCH(int, code);
    QFETCH(QString, browserText);
    QFETCH(int, failure);
    // The braces fill the report by position. The three bools could be swapped without a compile
    // error, so the order here must follow that of the struct.
    const LoadOutcome outcome =
        PageLoadOutcome({succeeded, stopped, errorPage, PageErrorDomain(domain), code, browserText});
    QCOMPARE(int(outcome.failure), failure);
    // Ties the two together for each row: an outcome is loaded exactly when its failure is None.
    QCOMPARE(outcome.Loaded(), failure == int(LoadFailure::None));
    QTEST(outcome.Text(), "text");
}

QTEST_GUILESS_MAIN(tst_PageState)
#include "tst_pagestate.moc"
