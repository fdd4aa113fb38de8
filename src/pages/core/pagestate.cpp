/*
 * Turns raw results of page loads and fetches into one set of failures, and those into the
 * Japanese text shown to the user. PageLoadOutcome sorts the browser's result and FetchFailureOf
 * libcurl's into the same LoadFailure, so LoadFailureText words both alike. LoadOutcome::Text adds
 * the detail, LoadStatusLine sets that behind the time and appends what else went wrong, and
 * LoadStatusToolTip builds on that line. The functions keep no state: each answer depends on the
 * arguments or the object alone. ZoomStepped stands apart as plain arithmetic.
 */
#include "pages/core/pagestate.h"

#include <QStringList>

#include <curl/curl.h>

#include <algorithm>

// Integer division does the rounding. Stepping in rounds down and adds a step, stepping out rounds
// up and takes one off, so a value between two tens moves to the nearest ten on that side: out
// from 25 is (34 / 10 - 1) * 10 = 20, and out from 30 is (39 / 10 - 1) * 10 = 20 as well.
int ZoomStepped(int percent, bool in)
{
    // From 25 % the first step in goes to 30 %, not 35 %: the steps keep to
    // the tens a user expects to see.
    const int next =
        in ? (percent / kZoomStep + 1) * kZoomStep : ((percent + kZoomStep - 1) / kZoomStep - 1) * kZoomStep;
    // Clamping comes after the step, so a percent that starts outside the range is brought back
    // into it too.
    return std::clamp(next, kZoomMin, kZoomMax);
}

// Builds the line from left to right: time, page, restarts, cut, then the three flags. The parts
// after the page are tested independently, so several can follow one another, and a loaded page
// can still report a missing marker.
QString LoadStatusLine(const LoadStatus &status)
{
    // Without a load there is no time to show, so this returns before the time is formatted and
    // ignores the other fields.
    if (status.page == LoadStatus::Page::None)
        return QStringLiteral("まだ読み込んでいません");
    QString line = status.time.toString(QStringLiteral("HH:mm")) + QLatin1Char(' ');
    switch (status.page) {
    // None has already returned above; it is listed so that the switch names every Page value.
    case LoadStatus::Page::None:
    case LoadStatus::Page::Loading:
        line += QStringLiteral("読み込み中");
        break;
    case LoadStatus::Page::Loaded:
        line += QStringLiteral("読み込みました");
        break;
    case LoadStatus::Page::Failed:
        line += status.outcome.Text();
        // An invalid nextTry means that no separate try is set, so the line then ends with the
        // failure itself.
        if (status.nextTry.isValid())
            line += QStringLiteral("、%1 にもう一度読み込みます")
                        .arg(status.nextTry.toString(QStringLiteral("HH:mm:ss")));
        break;
    }
    if (status.rendererRestarts > 0)
        line += QStringLiteral("（ページを表示していたプロセスが終了したため読み込み直しました、%1回目）")
                    .arg(status.rendererRestarts);
    switch (status.cut) {
    case LoadStatus::Cut::None:
    case LoadStatus::Cut::Found:
        break;
    case LoadStatus::Cut::Waiting:
        line += QStringLiteral("（解析URLのページを待っています）");
        break;
    // fetchError is added only if the page's own text does not already tell of the fetch, as when
    // the page is loaded or failed for another reason.
    case LoadStatus::Cut::FetchFailed:
        // The load's outcome says it, when the load has failed for it.
        if (status.page != LoadStatus::Page::Failed ||
            status.outcome.failure != LoadFailure::AnalysisFetchFailed)
            line += QStringLiteral("、解析URLのページを取得できませんでした（%1）").arg(status.fetchError);
        break;
    case LoadStatus::Cut::StartMissing:
        line += QStringLiteral("、解析ページにスタートの文字列がありません");
        break;
    case LoadStatus::Cut::EndMissing:
        line += QStringLiteral("、解析ページにエンドの文字列がありません");
        break;
    }
    if (status.partMissing)
        line += QStringLiteral("、選んだ部分が見つからないためページ全体を表示しています");
    if (status.partUnreadable)
        line += QStringLiteral("、選んだフレームは別のサイトのページのため、その文字を読めません");
    if (status.conditionUnreadable)
        line += QStringLiteral("、通知の条件の数値が見ている部分にありません");
    return line;
}

QString LoadStatusToolTip(const LoadStatus &status)
{
    QString tip = QStringLiteral("最後の読み込み: ") + LoadStatusLine(status);
    // With a limit of 3, two misses in a row leave the tooltip at one line and the third adds the
    // warning below it.
    if (status.missingInARow >= kMissingCutsToWarn)
        tip += QLatin1Char('\n') + QStringLiteral("%1回続けて解析ページから何も切り出せていません。"
                                                  "解析URL、スタート、エンドを確かめてください。")
                                       .arg(status.missingInARow);
    return tip;
}

QString LoadFailureText(LoadFailure failure)
{
    switch (failure) {
    case LoadFailure::None:
        return QString();
    case LoadFailure::NoConnection:
        return QStringLiteral("接続できません");
    case LoadFailure::NameNotFound:
        return QStringLiteral("サーバーが見つかりません");
    case LoadFailure::TimedOut:
        return QStringLiteral("応答がありません");
    case LoadFailure::ConnectionReset:
        return QStringLiteral("接続が切れました");
    case LoadFailure::TlsRefused:
        return QStringLiteral("安全な接続を確かめられません");
    case LoadFailure::ServerError:
        return QStringLiteral("サーバーのエラーです");
    case LoadFailure::AnalysisFetchFailed:
        return QStringLiteral("解析URLのページを取得できませんでした");
    case LoadFailure::Stopped:
        return QStringLiteral("中止しました");
    case LoadFailure::RendererGone:
        return QStringLiteral("ページを表示するプロセスが続けて終了しました");
    // Other leaves the switch for the general text at the end, which also answers a value outside
    // the enumeration. Without a default label a compiler can warn when a new LoadFailure is not
    // handled here.
    case LoadFailure::Other:
        break;
    }
    return QStringLiteral("エラーが起きました");
}

QString LoadOutcome::Text() const
{
    if (Loaded())
        return QStringLiteral("読み込みました");
    // This failure's text is already a whole sentence about the analysis page, so it does not go
    // inside the page sentence used below. With the detail 接続できません the result is
    // 解析URLのページを取得できませんでした（接続できません）.
    if (failure == LoadFailure::AnalysisFetchFailed)
        return LoadFailureText(failure) +
               (detail.isEmpty() ? QString() : QStringLiteral("（%1）").arg(detail));
    // Another failure's own words say more than "another failure".
    QString why = failure == LoadFailure::Other && !detail.isEmpty() ? detail : LoadFailureText(failure);
    // For the known failures the detail follows the general text: ServerError with "HTTP 503"
    // gives サーバーのエラーです、HTTP 503 inside the brackets. Other is left out because its detail has
    // already become why, and would appear twice.
    if (failure != LoadFailure::Other && !detail.isEmpty())
        why += QStringLiteral("、") + detail;
    return QStringLiteral("ページを読み込めませんでした（%1）").arg(why);
}

LoadFailure FetchFailureOf(int curlCode)
{
    // The parameter is an int so that the header need not include curl's; the cast brings the
    // names back for the switch. Codes not listed become Other, which FetchErrorText relies on to
    // give some of them words of their own.
    switch (CURLcode(curlCode)) {
    case CURLE_OK:
        return LoadFailure::None;
    case CURLE_COULDNT_CONNECT:
        return LoadFailure::NoConnection;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return LoadFailure::NameNotFound;
    case CURLE_OPERATION_TIMEDOUT:
        return LoadFailure::TimedOut;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return LoadFailure::ConnectionReset;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return LoadFailure::TlsRefused;
    case CURLE_ABORTED_BY_CALLBACK:
        return LoadFailure::Stopped;
    default:
        return LoadFailure::Other;
    }
}

LoadFailure HttpStatusFailureOf(int status)
{
    // 503 is a failure, while 404 and also 0 count as loaded.
    return status >= 500 && status <= 599 ? LoadFailure::ServerError : LoadFailure::None;
}

namespace {

/// The failure of one of Chromium's network error codes (net/base/net_error_list.h).
LoadFailure browserFailureOf(int code)
{
    // The codes listed here lie outside the certificate range, so the two TLS codes need their own
    // cases. The default takes -201 as TlsRefused and leaves 0 or an unlisted code such as -2 as
    // Other.
    switch (code) {
    case -3:  // ERR_ABORTED
        return LoadFailure::Stopped;
    case -7:    // ERR_TIMED_OUT
    case -118:  // ERR_CONNECTION_TIMED_OUT
        return LoadFailure::TimedOut;
    case -100:  // ERR_CONNECTION_CLOSED
    case -101:  // ERR_CONNECTION_RESET
    case -103:  // ERR_CONNECTION_ABORTED
    case -324:  // ERR_EMPTY_RESPONSE
        return LoadFailure::ConnectionReset;
    case -21:   // ERR_NETWORK_CHANGED
    case -102:  // ERR_CONNECTION_REFUSED
    case -104:  // ERR_CONNECTION_FAILED
    case -106:  // ERR_INTERNET_DISCONNECTED
    case -108:  // ERR_ADDRESS_INVALID
    case -109:  // ERR_ADDRESS_UNREACHABLE
    case -130:  // ERR_PROXY_CONNECTION_FAILED
        return LoadFailure::NoConnection;
    case -105:  // ERR_NAME_NOT_RESOLVED
    case -137:  // ERR_NAME_RESOLUTION_FAILED
        return LoadFailure::NameNotFound;
    case -107:  // ERR_SSL_PROTOCOL_ERROR
    case -113:  // ERR_SSL_VERSION_OR_CIPHER_MISMATCH
        return LoadFailure::TlsRefused;
    default:
        // ERR_CERT_* are -200 to -299.
        return code <= -200 && code >= -299 ? LoadFailure::TlsRefused : LoadFailure::Other;
    }
}

}  // namespace

// Decides in order: a stop, then the domains that settle the matter by themselves, and last the
// error code. Only the paths that end in a server error or in Other fill in detail.
LoadOutcome PageLoadOutcome(const PageLoadInfo &info)
{
    LoadOutcome outcome;
    // A stop outranks whatever error the browser reports along with it.
    if (info.stopped) {
        outcome.failure = LoadFailure::Stopped;
        return outcome;
    }
    switch (info.domain) {
    // The status alone decides here, whatever succeeded says: 404 comes out as loaded with no
    // detail, 503 as ServerError with "HTTP 503".
    case PageErrorDomain::HttpStatus:
        outcome.failure = HttpStatusFailureOf(info.code);
        if (!outcome.Loaded())
            outcome.detail = QStringLiteral("HTTP %1").arg(info.code);
        return outcome;
    case PageErrorDomain::Dns:
        outcome.failure = LoadFailure::NameNotFound;
        return outcome;
    case PageErrorDomain::Certificate:
        outcome.failure = LoadFailure::TlsRefused;
        return outcome;
    // A reported success counts only if the browser is not showing its own error page. Otherwise
    // the code is looked up as for the domains below, and a code of 0 ends as Other.
    case PageErrorDomain::None:
        if (info.succeeded && !info.errorPage)
            return outcome;
        break;
    case PageErrorDomain::Internal:
    case PageErrorDomain::Connection:
    case PageErrorDomain::Other:
        break;
    }
    outcome.failure = browserFailureOf(info.code);
    // The browser's words come first, then the number. With neither, detail stays empty and
    // LoadOutcome::Text falls back to the general text.
    if (outcome.failure == LoadFailure::Other)
        outcome.detail = !info.text.isEmpty() ? info.text
                         : info.code != 0     ? QStringLiteral("エラー %1").arg(info.code)
                                              : QString();
    return outcome;
}

QString FetchErrorText(int curlCode, int httpStatus, const QString &reason)
{
    const LoadFailure failure = FetchFailureOf(curlCode);
    // None and Other pass on, because a transfer that libcurl calls a success may still carry an
    // error status, and some Other codes have a better text below.
    if (failure != LoadFailure::None && failure != LoadFailure::Other)
        return LoadFailureText(failure);
    // The limit is 400 here, not 500 as in HttpStatusFailureOf: a 404 page can be shown to the
    // user, but as an analysis page it is an error.
    if (curlCode == CURLE_OK && httpStatus >= 400)
        return QStringLiteral("HTTP %1").arg(httpStatus);
    if (curlCode == CURLE_URL_MALFORMAT)
        return QStringLiteral("http か https のアドレスではありません");
    if (curlCode == CURLE_FILESIZE_EXCEEDED)
        return QStringLiteral("ページが大きすぎます");
    return reason;
}
