#include "pages/webpage.h"

#include <QCoreApplication>

namespace {

/// The web engine asks a page's beforeunload question through javaScriptConfirm
/// with this text of its own (translated like the web engine's other texts).
QString leavePageQuestion()
{
    return QCoreApplication::translate(
        "QWebEnginePage",
        "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

}  // namespace

WebPage::WebPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent) {}

void WebPage::javaScriptAlert(const QUrl &, const QString &) {}

bool WebPage::javaScriptConfirm(const QUrl &, const QString &msg)
{
    // Staying would stop every reload of a page the user has once clicked in;
    // any other question is answered Cancel.
    return msg == leavePageQuestion();
}

bool WebPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false;
}

QStringList WebPage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &)
{
    return {};
}

QWebEnginePage *WebPage::createWindow(WebWindowType)
{
    return nullptr;
}
