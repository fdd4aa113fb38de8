// glimmet-test: core
// A web window's zoom and stays-on-top switch as the settings file stores
// them, and the words that tell how its last load went.

#include "pages/core/pagestate.h"

#include <QtTest>

// Runs plain conversion functions over tables of cases, with no window or page involved. Each slot
// ending in _data declares typed columns and fills named rows; Qt Test then calls the slot of the
// same name once per row. That slot fetches its inputs by column name, and QTEST compares the
// result with the expected column. Enums travel through the tables as int and are cast back just
// before the call.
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
    void fetchErrors_data();
    void fetchErrors();
    void pageErrors_data();
    void pageErrors();
};

// A value counts only if, blanks trimmed, it is a whole number from 25 to 500. Anything else falls
// back to 100 and is not clamped: "24" gives 100, not 25.
void tst_PageState::storedZoom_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("percent");
    QTest::newRow("absent") << QString() << 100;
    QTest::newRow("150") << "150" << 150;
    QTest::newRow("blanks around") << " 80 " << 80;
    QTest::newRow("the smallest") << "25" << 25;
    QTest::newRow("the largest") << "500" << 500;
    QTest::newRow("below the range") << "24" << 100;
    QTest::newRow("above the range") << "501" << 100;
    QTest::newRow("negative") << "-50" << 100;
    QTest::newRow("not a number") << "big" << 100;
    QTest::newRow("a number with more after it") << "150%" << 100;
    QTest::newRow("a fraction") << "12.5" << 100;
    // Too big even for 64 bits, so the conversion has to fail instead of wrapping round to some
    // number that might fall in the range.
    QTest::newRow("huge") << "99999999999999999999" << 100;
}

void tst_PageState::storedZoom()
{
    QFETCH(QString, stored);
    QTEST(StoredZoom(stored), "percent");
    // The default is written as empty text, which reads back as 100 like the absent row. QCOMPARE
    // treats null and empty strings as equal, so either would pass. These two checks use no column
    // and simply repeat for every row.
    QCOMPARE(ZoomText(100), QString());
    QCOMPARE(ZoomText(150), QStringLiteral("150"));
}

// A step goes to the next multiple of ten in its direction, then is held within 25 to 500. From 30
// out, 20 becomes 25; from 155 in, the result is 160, not 165.
void tst_PageState::zoomSteps_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("in");
    QTest::addColumn<int>("to");
    QTest::newRow("100 in") << 100 << true << 110;
    QTest::newRow("100 out") << 100 << false << 90;
    QTest::newRow("30 out stops at 25") << 30 << false << 25;
    QTest::newRow("25 out stays") << 25 << false << 25;
    // The lower limit is not itself a multiple of ten, so adding a flat 10 would give 35 and leave
    // every later step off the tens.
    QTest::newRow("25 in goes to the tens") << 25 << true << 30;
    QTest::newRow("495 in stops at 500") << 495 << true << 500;
    QTest::newRow("500 in stays") << 500 << true << 500;
    QTest::newRow("a stored 155 out goes to 150") << 155 << false << 150;
    QTest::newRow("a stored 155 in goes to 160") << 155 << true << 160;
}

void tst_PageState::zoomSteps()
{
    QFETCH(int, from);
    QFETCH(bool, in);
    QTEST(ZoomStepped(from, in), "to");
}

// Only "1", blanks trimmed, switches it on. The "2" row rules out a test for any nonzero number.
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
}

void tst_PageState::topMost()
{
    QFETCH(QString, stored);
    QTEST(StoredTopMost(stored), "on");
    QCOMPARE(TopMostText(true), QStringLiteral("1"));
    // Off is written as empty text, which reads back as off like the absent row.
    QCOMPARE(TopMostText(false), QString());
}

// Values in a row must follow the order and types of the columns above, since Qt Test checks each
// one against its column as it is streamed in.
void tst_PageState::statusTexts_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("pageError");
    QTest::addColumn<int>("cut");
    QTest::addColumn<QString>("fetchError");
    QTest::addColumn<int>("missing");
    QTest::addColumn<QString>("tip");

    using P = LoadStatus::Page;
    using C = LoadStatus::Cut;
    // The test sets a time for this row too, yet the tip must leave it out while nothing has been
    // loaded.
    QTest::newRow("never loaded") << int(P::None) << QString() << int(C::None) << QString() << 0
                                  << "最後の読み込み: まだ読み込んでいません";
    QTest::newRow("loaded") << int(P::Loaded) << QString() << int(C::None) << QString() << 0
                            << "最後の読み込み: 09:05 読み込みました";
    // A cut that was found adds nothing to the tip; only the waiting state in the next row adds
    // the bracketed note.
    QTest::newRow("loading") << int(P::Loading) << QString() << int(C::Found) << QString() << 0
                             << "最後の読み込み: 09:05 読み込み中";
    QTest::newRow("waiting for the analysis page")
        << int(P::Loading) << QString() << int(C::Waiting) << QString() << 0
        << "最後の読み込み: 09:05 読み込み中（解析URLのページを待っています）";
    QTest::newRow("refused") << int(P::Failed) << "接続が拒否されました" << int(C::None) << QString() << 0
                             << "最後の読み込み: 09:05 ページを読み込めませんでした（接続が拒否されました）";
    QTest::newRow("analysis page not fetched")
        << int(P::Loaded) << QString() << int(C::FetchFailed) << "HTTP 404" << 0
        << "最後の読み込み: 09:05 読み込みました、解析URLのページを取得できませんでした（HTTP 404）";
    QTest::newRow("start marker missing once")
        << int(P::Loaded) << QString() << int(C::StartMissing) << QString() << 1
        << "最後の読み込み: 09:05 読み込みました、解析ページにスタートの文字列がありません";
    // The second line carries the count from missingInARow. With a count of 1, as in the row
    // before, that line must not appear.
    QTest::newRow("end marker missing three times")
        << int(P::Loaded) << QString() << int(C::EndMissing) << QString() << 3
        << "最後の読み込み: 09:05 読み込みました、解析ページにエンドの文字列がありません\n"
           "3回続けて解析ページから何も切り出せていません。解析URL、スタート、エンドを確かめてください。";
}

void tst_PageState::statusTexts()
{
    QFETCH(int, page);
    QFETCH(QString, pageError);
    QFETCH(int, cut);
    QFETCH(QString, fetchError);
    QFETCH(int, missing);
    LoadStatus status;
    // A fixed time keeps the expected texts independent of the clock, and single digits show that
    // both hour and minute are padded: 09:05.
    status.time = QTime(9, 5);
    status.page = LoadStatus::Page(page);
    status.pageError = pageError;
    status.cut = LoadStatus::Cut(cut);
    status.fetchError = fetchError;
    status.missingInARow = missing;
    QTEST(LoadStatusToolTip(status), "tip");
}

// Known reasons are translated; an unknown one must come back unchanged, so that the tip still
// names a cause.
void tst_PageState::fetchErrors_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");
    QTest::newRow("refused") << "Couldn't connect to server"
                             << "接続できません";
    QTest::newRow("time-out") << "Timeout was reached"
                              << "応答がありません";
    QTest::newRow("no such host") << "Couldn't resolve host name"
                                  << "サーバーが見つかりません";
    QTest::newRow("HTTP status as it is") << "HTTP 404"
                                          << "HTTP 404";
    QTest::newRow("other reasons as they are") << "Weird server reply"
                                               << "Weird server reply";
}

void tst_PageState::fetchErrors()
{
    QFETCH(QString, reason);
    QTEST(FetchErrorText(reason), "text");
}

// The rows fix an order of choice: a stop by the user first, then the domain, then known codes,
// then the browser's words, and last the bare number.
void tst_PageState::pageErrors_data()
{
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("browserText");
    QTest::addColumn<QString>("text");
    using D = PageErrorDomain;
    QTest::newRow("stopped") << true << int(D::Other) << 0 << QString() << "中止しました";
    // The number is shown and the browser's "Not Found" is dropped, giving the same form as a
    // failed fetch of the analysis page.
    QTest::newRow("HTTP status") << false << int(D::Http) << 404 << "Not Found"
                                 << "HTTP 404";
    QTest::newRow("no such host") << false << int(D::Dns) << -105 << "ERR_NAME_NOT_RESOLVED"
                                  << "サーバーが見つかりません";
    QTest::newRow("certificate") << false << int(D::Certificate) << -202 << "bad"
                                 << "証明書を確かめられません";
    QTest::newRow("refused") << false << int(D::Other) << -102 << "ERR_CONNECTION_REFUSED"
                             << "接続できません";
    // With no browser text to go by, the message here can only come from the code.
    QTest::newRow("timed out") << false << int(D::Other) << -7 << QString() << "応答がありません";
    QTest::newRow("other code in the browser's words") << false << int(D::Other) << -3 << "ERR_ABORTED"
                                                       << "ERR_ABORTED";
    QTest::newRow("other code without words") << false << int(D::Other) << -3 << QString() << "エラー -3";
}

void tst_PageState::pageErrors()
{
    QFETCH(bool, stopped);
    QFETCH(int, domain);
    QFETCH(int, code);
    QFETCH(QString, browserText);
    QTEST(PageErrorText(stopped, PageErrorDomain(domain), code, browserText), "text");
}

// The guiless main creates a QCoreApplication, so the test needs no display; a case that creates a
// widget would need another main.
QTEST_GUILESS_MAIN(tst_PageState)
#include "tst_pagestate.moc"
