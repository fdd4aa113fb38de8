/*
 * Fills a window's menu with browser actions suited to the page's history and to the spot last
 * right-clicked. AddPageEntries reads that state once, while the menu is built, and addEntry ties
 * each entry to a web action that runs when it is chosen.
 */
#include "pages/pagemenu.h"

#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

void addEntry(QMenu *menu, QWebEngineView *view, const QString &text, QWebEnginePage::WebAction action,
              bool enabled = true)
{
    QAction *entry = menu->addAction(text);
    entry->setEnabled(enabled);
    // With the view as context, the connection ends when the view is destroyed; the page is looked
    // up at the click, not when the menu is built.
    QObject::connect(entry, &QAction::triggered, view,
                     [view, action] { view->page()->triggerAction(action); });
}

}  // namespace

void AddPageEntries(QMenu *menu, QWebEngineView *view)
{
    addEntry(menu, view, QStringLiteral("戻る"), QWebEnginePage::Back, view->history()->canGoBack());
    addEntry(menu, view, QStringLiteral("進む"), QWebEnginePage::Forward, view->history()->canGoForward());

    const QWebEngineContextMenuRequest *request = view->lastContextMenuRequest();
    // Without a request there is no clicked spot to describe, so the menu ends after the two
    // history entries.
    if (!request)
        return;
    menu->addSeparator();
    if (request->linkUrl().isValid())
        addEntry(menu, view, QStringLiteral("リンクのアドレスをコピー"), QWebEnginePage::CopyLinkToClipboard);
    if (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage &&
        request->mediaUrl().isValid()) {
        addEntry(menu, view, QStringLiteral("画像をコピー"), QWebEnginePage::CopyImageToClipboard);
        addEntry(menu, view, QStringLiteral("画像のアドレスをコピー"),
                 QWebEnginePage::CopyImageUrlToClipboard);
    }
    const QWebEngineContextMenuRequest::EditFlags can = request->editFlags();
    // In an editable field all three entries appear, greyed out where the edit flags forbid them;
    // elsewhere copy is added only when text is selected.
    if (request->isContentEditable()) {
        addEntry(menu, view, QStringLiteral("切り取り"), QWebEnginePage::Cut,
                 can & QWebEngineContextMenuRequest::CanCut);
        addEntry(menu, view, QStringLiteral("コピー"), QWebEnginePage::Copy,
                 can & QWebEngineContextMenuRequest::CanCopy);
        addEntry(menu, view, QStringLiteral("貼り付け"), QWebEnginePage::Paste,
                 can & QWebEngineContextMenuRequest::CanPaste);
    } else if (!request->selectedText().isEmpty()) {
        addEntry(menu, view, QStringLiteral("コピー"), QWebEnginePage::Copy);
    }
    addEntry(menu, view, QStringLiteral("すべて選択"), QWebEnginePage::SelectAll);
}
