#include "pages/core/pagestate.h"

#include <QStringList>

#include <algorithm>

int StoredZoom(const QString &text)
{
    return EntryNumberOf(EntryKey::Zoom, text);
}

QString ZoomText(int percent)
{
    return percent == 100 ? QString() : QString::number(percent);
}

int ZoomStepped(int percent, bool in)
{
    // From 25 % the first step in goes to 30 %, not 35 %: the steps keep to
    // the tens a user expects to see.
    const int next =
        in ? (percent / kZoomStep + 1) * kZoomStep : ((percent + kZoomStep - 1) / kZoomStep - 1) * kZoomStep;
    return std::clamp(next, kZoomMin, kZoomMax);
}

bool StoredTopMost(const QString &text)
{
    return text.trimmed() == u"1";
}

QString TopMostText(bool on)
{
    return on ? QStringLiteral("1") : QString();
}

QString LoadStatusLine(const LoadStatus &status)
{
    if (status.page == LoadStatus::Page::None)
        return QStringLiteral("まだ読み込んでいません");
    QString line = status.time.toString(QStringLiteral("HH:mm")) + QLatin1Char(' ');
    switch (status.page) {
    case LoadStatus::Page::None:
    case LoadStatus::Page::Loading:
        line += QStringLiteral("読み込み中");
        break;
    case LoadStatus::Page::Loaded:
        line += QStringLiteral("読み込みました");
        break;
    case LoadStatus::Page::Failed:
        line += QStringLiteral("ページを読み込めませんでした（%1）").arg(status.pageError);
        break;
    }
    switch (status.cut) {
    case LoadStatus::Cut::None:
    case LoadStatus::Cut::Found:
        break;
    case LoadStatus::Cut::Waiting:
        line += QStringLiteral("（解析URLのページを待っています）");
        break;
    case LoadStatus::Cut::FetchFailed:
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
    return line;
}

QString LoadStatusToolTip(const LoadStatus &status)
{
    QString tip = QStringLiteral("最後の読み込み: ") + LoadStatusLine(status);
    if (status.missingInARow >= kMissingCutsToWarn)
        tip += QLatin1Char('\n') + QStringLiteral("%1回続けて解析ページから何も切り出せていません。"
                                                  "解析URL、スタート、エンドを確かめてください。")
                                       .arg(status.missingInARow);
    return tip;
}

QString FetchErrorText(const QString &reason)
{
    struct Known
    {
        const char *reason;
        const char16_t *text;
    };
    // libcurl's words for the failures a user meets.
    static const Known known[] = {
        {"Couldn't connect to server", u"接続できません"},
        {"Timeout was reached", u"応答がありません"},
        {"Couldn't resolve host name", u"サーバーが見つかりません"},
        {"SSL peer certificate or SSH remote key was not OK", u"証明書を確かめられません"},
        {"cancelled", u"中止しました"},
        {"not an http or https address", u"http か https のアドレスではありません"},
    };
    for (const Known &k : known) {
        if (reason == QLatin1String(k.reason))
            return QString::fromUtf16(k.text);
    }
    return reason;
}

QString PageErrorText(bool stopped, PageErrorDomain domain, int code, const QString &browserText)
{
    if (stopped)
        return QStringLiteral("中止しました");
    switch (domain) {
    case PageErrorDomain::Http:
        return QStringLiteral("HTTP %1").arg(code);
    case PageErrorDomain::Dns:
        return QStringLiteral("サーバーが見つかりません");
    case PageErrorDomain::Certificate:
        return QStringLiteral("証明書を確かめられません");
    case PageErrorDomain::Other:
        break;
    }
    // Chromium's codes: connection refused, timed out, connection timed out.
    switch (code) {
    case -102:
        return QStringLiteral("接続できません");
    case -7:
    case -118:
        return QStringLiteral("応答がありません");
    default:
        return browserText.isEmpty() ? QStringLiteral("エラー %1").arg(code) : browserText;
    }
}
