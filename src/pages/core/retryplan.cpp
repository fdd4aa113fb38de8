/*
 * Works out how long a window waits after failed loads and what it shows meanwhile. RetryPlan
 * counts the failures and RetryWaitMs turns the count into a wait, starting from one first wait
 * shared by all plans.
 */
#include "pages/core/retryplan.h"

#include <algorithm>

namespace {

qint64 s_firstRetryMs = kFirstRetryMs;

QString htmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

}  // namespace

qint64 RetryWaitMs(int failuresInARow, int refTimeMinutes, qint64 firstMs)
{
    // With an interval of 1 minute the waits are 15, 30, 60, 60 s; with 0 they grow to 15 minutes.
    const qint64 cap = refTimeMinutes > 0 ? qint64(refTimeMinutes) * 60000 : kRetryMaxMs;
    // At least 1, because doubling 0 would never reach the cap.
    qint64 wait = std::max<qint64>(firstMs, 1);
    for (int i = 1; i < failuresInARow && wait < cap; ++i)
        wait *= 2;
    return std::min(wait, cap);
}

qint64 RetryPlan::Failed()
{
    // The count stops at 1000 so that it cannot overflow; the wait has reached its cap long
    // before.
    if (m_failures < 1000)
        ++m_failures;
    return RetryWaitMs(m_failures, m_refTime, s_firstRetryMs);
}

void RetryPlan::SetFirstRetryMs(qint64 ms)
{
    s_firstRetryMs = ms > 0 ? ms : kFirstRetryMs;
}

QString StaleMark()
{
    return QStringLiteral("（更新失敗）");
}

QString CaptionText(const QString &name, const QTime &lastLoaded, bool failing, bool loading)
{
    if (lastLoaded.isValid())
        return name + QLatin1Char(' ') + lastLoaded.toString(QStringLiteral("HH:mm")) +
               (failing ? StaleMark() : QString());
    // Failing is tested before loading, so the caption does not change during a retry.
    if (failing)
        return name + QStringLiteral(" 読み込めません");
    if (loading)
        return name + QStringLiteral(" 読み込み中");
    return name;
}

QString FailureNoticeHtml(const LoadOutcome &outcome, const QTime &nextTry)
{
    const QString why = outcome.Loaded() ? QString() : outcome.Text();
    const QString when =
        nextTry.isValid()
            ? QStringLiteral("%1 にもう一度読み込みます。").arg(nextTry.toString(QStringLiteral("HH:mm:ss")))
            : QStringLiteral("次の読み込みを待っています。");
    // One arg call fills both places, so a "%2" within why stays as text.
    return QStringLiteral("<!doctype html><html lang=\"ja\"><head><meta charset=\"utf-8\">"
                          "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                          "style-src 'unsafe-inline'\">"
                          "<title>読み込めません</title><style>"
                          "html,body{margin:0;background:#f4f4f4;color:#333}"
                          "body{font:12px/1.4 sans-serif;padding:6px 8px}"
                          "p{margin:0 0 4px}#why{color:#a00;font-weight:bold}#when{color:#555}"
                          "</style></head><body>"
                          "<p id=\"why\">%1</p><p id=\"when\">%2</p></body></html>")
        .arg(htmlEscaped(why), htmlEscaped(when));
}
