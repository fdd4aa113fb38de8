// glimmet-test: core
// When a web window tries again after a failed load, what its caption says
// meanwhile, what its status and its notice say: 15 s after the first
// failure, then twice as long each time, never later than the entry's
// interval; the caption with the time of the last good load only.

#include "pages/core/pagestate.h"
#include "pages/core/retryplan.h"

#include <QtTest>

// Checks the retry timing and the texts built from it without a window, a page or a real wait:
// failures are reported by direct calls and times are passed in as fixed values. Each slot ending
// in _data fills the table for the slot of the same name, which QtTest then runs once per row. The
// first wait set through RetryPlan is static, so it is shared by every plan and a slot that
// changes it must put it back.
class tst_RetryPlan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void waits_data();
    void waits();
    void successReturnsToTheInterval();
    void captions_data();
    void captions();
    void statusSaysWhenAndWhy_data();
    void statusSaysWhenAndWhy();
    void noticeSaysWhatAndWhen();
};

void tst_RetryPlan::waits_data()
{
    // In minutes, while the expected waits are in seconds: the cap checked at the end of waits()
    // is refTime * 60000 ms.
    QTest::addColumn<int>("refTime");
    // The waits after the 1st, 2nd, ... failure in a row, in seconds.
    QTest::addColumn<QList<int>>("seconds");

    // The seventh wait would be 15 * 64 = 960 s, so the 600 s interval cuts it.
    QTest::newRow("REFTIME 10: doubling up to ten minutes")
        << 10 << QList<int>{15, 30, 60, 120, 240, 480, 600, 600, 600};
    QTest::newRow("REFTIME 1: never later than the next minute") << 1 << QList<int>{15, 30, 60, 60, 60};
    // With no interval to cap it, the wait stops at kRetryMaxMs: 960 s becomes 900 s.
    QTest::newRow("REFTIME 0: until one load succeeds, at most a quarter of an hour apart")
        << 0 << QList<int>{15, 30, 60, 120, 240, 480, 900, 900};
    // The sixth wait falls from 480 s to the cap of 300 s, a value that doubling from 15 never
    // hits.
    QTest::newRow("REFTIME 5: the cap between two doublings")
        << 5 << QList<int>{15, 30, 60, 120, 240, 300, 300};
    // 1920 s is more than kRetryMaxMs, so that limit does not apply once an interval is set.
    QTest::newRow("a day's interval") << 1440 << QList<int>{15, 30, 60, 120, 240, 480, 960, 1920};
}

void tst_RetryPlan::waits()
{
    QFETCH(int, refTime);
    QFETCH(QList<int>, seconds);

    RetryPlan plan;
    plan.SetInterval(refTime);
    QVERIFY(!plan.Waiting());
    for (int i = 0; i < seconds.size(); ++i) {
        // Failed() both counts the failure and returns the wait, so it must be called exactly once
        // per round. RetryWaitMs() gets the same answer from the count alone, which starts at 1,
        // hence i + 1.
        QCOMPARE(plan.Failed(), qint64(seconds.at(i)) * 1000);
        QCOMPARE(RetryWaitMs(i + 1, refTime), qint64(seconds.at(i)) * 1000);
        QVERIFY(plan.Waiting());
    }
    // A thousand failures later the wait is still the cap, not an overflow.
    QCOMPARE(RetryWaitMs(100000, refTime), refTime > 0 ? qint64(refTime) * 60000 : kRetryMaxMs);
}

void tst_RetryPlan::successReturnsToTheInterval()
{
    RetryPlan plan;
    plan.SetInterval(10);
    // These two use up the 15 s and 30 s waits, so the third failure gives 60 s.
    plan.Failed();
    plan.Failed();
    QCOMPARE(plan.Failed(), qint64(60000));
    plan.Loaded();
    QVERIFY(!plan.Waiting());
    QCOMPARE(plan.FailuresInARow(), 0);
    // The next failure starts over.
    QCOMPARE(plan.Failed(), qint64(15000));

    // The tests' shorter first wait doubles the same way.
    RetryPlan::SetFirstRetryMs(500);
    RetryPlan quick;
    quick.SetInterval(1);
    QCOMPARE(quick.Failed(), qint64(500));
    QCOMPARE(quick.Failed(), qint64(1000));
    // Zero brings back the built-in 15 s. Without this the 500 ms would stay in force for plans
    // made later.
    RetryPlan::SetFirstRetryMs(0);
    QCOMPARE(RetryPlan().Failed(), qint64(15000));
}

void tst_RetryPlan::captions_data()
{
    // An invalid QTime stands for a page that has never loaded.
    QTest::addColumn<QTime>("lastLoaded");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<QString>("caption");

    // The 59 seconds show that the caption cuts to the minute: 09:05, not 09:06.
    const QTime nine(9, 5, 59);
    QTest::newRow("before the first load") << QTime() << false << false << "天気";
    QTest::newRow("first load under way") << QTime() << false << true << "天気 読み込み中";
    QTest::newRow("first load failed") << QTime() << true << false << "天気 読み込めません";
    // A failure outranks a load under way, so the caption does not flicker back to the loading
    // text on each retry.
    QTest::newRow("trying again, never loaded") << QTime() << true << true << "天気 読み込めません";
    QTest::newRow("loaded at 09:05") << nine << false << false << "天気 09:05";
    QTest::newRow("reloading keeps the last time") << nine << false << true << "天気 09:05";
    QTest::newRow("reload failed: the last good time and the mark")
        << nine << true << false << "天気 09:05（更新失敗）";
    QTest::newRow("trying again keeps the mark") << nine << true << true << "天気 09:05（更新失敗）";
    QTest::newRow("afternoon") << QTime(14, 7) << false << false << "天気 14:07";
}

void tst_RetryPlan::captions()
{
    QFETCH(QTime, lastLoaded);
    QFETCH(bool, failing);
    QFETCH(bool, loading);
    QTEST(CaptionText(QStringLiteral("天気"), lastLoaded, failing, loading), "caption");
}

void tst_RetryPlan::statusSaysWhenAndWhy_data()
{
    // The enums travel through the table as ints and are cast back in statusSaysWhenAndWhy().
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QTime>("nextTry");
    QTest::addColumn<int>("restarts");
    QTest::addColumn<QString>("line");

    using P = LoadStatus::Page;
    using F = LoadFailure;
    const QTime next(10, 0, 15);
    QTest::newRow("cut off, next try at 10:00:15")
        << int(P::Failed) << int(F::ConnectionReset) << next << 0
        << "10:00 ページを読み込めませんでした（接続が切れました）、10:00:15 にもう一度読み込みます";
    QTest::newRow("no answer in time") << int(P::Failed) << int(F::TimedOut) << next << 0
                                       << "10:00 ページを読み込めませんでした（応答がありません）、10:00:15 "
                                          "にもう一度読み込みます";
    // An invalid next try drops the whole clause about loading again.
    QTest::newRow("failed, at the interval") << int(P::Failed) << int(F::NoConnection) << QTime() << 0
                                             << "10:00 ページを読み込めませんでした（接続できません）";
    QTest::newRow("reloaded after the page's process ended")
        << int(P::Loading) << int(F::None) << QTime() << 2
        << "10:00 読み込み中（ページを表示していたプロセスが終了したため読み込み直しました、2回目）";
    QTest::newRow("process ended again and again")
        << int(P::Failed) << int(F::RendererGone) << next << 3
        << "10:00 ページを読み込めませんでした（ページを表示するプロセスが続けて終了しました）、10:00:15 "
           "にもう一度読み込みます（ページを表示していたプロセスが終了したため読み込み直しました、3回目）";
    // A valid time is passed on purpose: a loaded page must leave it out.
    QTest::newRow("loaded: no next try told")
        << int(P::Loaded) << int(F::None) << next << 0 << "10:00 読み込みました";
}

void tst_RetryPlan::statusSaysWhenAndWhy()
{
    QFETCH(int, page);
    QFETCH(int, failure);
    QFETCH(QTime, nextTry);
    QFETCH(int, restarts);

    LoadStatus status;
    // The line shows this time as 10:00 but the next try as 10:00:15, since early retries are only
    // seconds away.
    status.time = QTime(10, 0, 3);
    status.page = LoadStatus::Page(page);
    status.outcome.failure = LoadFailure(failure);
    status.nextTry = nextTry;
    status.rendererRestarts = restarts;
    QTEST(LoadStatusLine(status), "line");
}

void tst_RetryPlan::noticeSaysWhatAndWhen()
{
    // For Other the notice quotes the outcome's own text, so markup characters in it must come out
    // escaped.
    const LoadOutcome outcome{QTime(8, 0), LoadFailure::Other, QStringLiteral("<b>&壊れた</b>")};
    const QString html = FailureNoticeHtml(outcome, QTime(8, 0, 15));
    QVERIFY2(html.contains(QStringLiteral("ページを読み込めませんでした（&lt;b&gt;&amp;壊れた&lt;/b&gt;）")),
             qPrintable(html));
    QVERIFY(html.contains(QStringLiteral("08:00:15 にもう一度読み込みます。")));
    QVERIFY(!html.contains(QStringLiteral("<b>")));
    // Nothing from elsewhere and no script: the notice is the program's own words.
    QVERIFY(html.contains(QStringLiteral("default-src 'none'")));
    QVERIFY(!html.contains(QStringLiteral("<script")));

    // An invalid next try gives the waiting sentence in place of a time.
    const QString unset = FailureNoticeHtml(LoadOutcome{QTime(8, 0), LoadFailure::NoConnection, {}}, QTime());
    QVERIFY(unset.contains(QStringLiteral("ページを読み込めませんでした（接続できません）")));
    QVERIFY(unset.contains(QStringLiteral("次の読み込みを待っています。")));
}

// No GUI application is created, so the test needs no display.
QTEST_GUILESS_MAIN(tst_RetryPlan)
#include "tst_retryplan.moc"
