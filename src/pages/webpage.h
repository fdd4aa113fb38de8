#pragma once
// The page of a web window. A tool window shows its page unattended, so nothing
// the page does may stop the program on a question: the web engine's own
// answers to JavaScript dialogs and file choosers are modal boxes with event
// loops of their own, in which a closing window would be deleted under them.
// Here every such request is answered at once:
//   alert()                 dismissed
//   confirm()               Cancel (false)
//   leave this page?        leave (a beforeunload handler cannot stop a reload)
//   prompt()                cancelled (null)
//   a file chooser          cancelled, no file
//   window.open(), target=_blank links   refused: no new window
// Downloads are cancelled by the shared profile (webprofile.h).
//
// Every local file the page loads, its own page included, passes the rules of
// PageMayLoadFile (pages/core/localfiles.h) for the address the program loaded
// last: a page from a file keeps to the entry's folder, its pages show in the
// folder's own origin, and a local file in a frame shows in an origin of its
// own, which no other page or frame can read. A page that sends its window to
// a local file it may not load keeps its window: the page shown stays.

#include <QUrl>
#include <QWebEnginePage>

class QWebEngineLoadingInfo;

class WebPage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit WebPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    /// The address the program loaded last in this page: the entry's own.
    QUrl EntryAddress() const { return m_entryAddress; }
    /// The user agent every request of the page sends ("": the profile's).
    QByteArray UserAgent() const { return m_userAgent; }
    void SetUserAgent(const QByteArray &agent) { m_userAgent = agent; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    void keepPageOnRefusal(const QWebEngineLoadingInfo &info);

    QUrl m_entryAddress;
    QByteArray m_userAgent;
    QUrl m_address;         // the address shown, the engine's pages' too
    QUrl m_addressBefore;   // the one before it
    QUrl m_refusedAddress;  // the page last refused when it was opened
    QUrl m_reshownAddress;  // a page shown before, loaded again: no entry
};
