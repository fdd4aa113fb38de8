#pragma once
// Applies how an entry wants its page shown (core/pagestyle.h) to a web page:
// the user agent in every request the page makes and in what its scripts read,
// the dark view and the user style sheet in every document it shows, also the
// one shown now. Applying again replaces what was applied before.

#include <QString>

class QWebEnginePage;

struct PageLook
{
    QString userAgent;  ///< "" for the web engine's own
    bool dark = false;
    QString css;

    bool operator==(const PageLook &other) const = default;
};

/// The look that AGENT, DARK and STYLE as stored ask for.
PageLook PageLookOf(const QString &agent, const QString &dark, const QString &style);

/// Applies look to page from its next request on, and to the document shown now.
void ApplyPageLook(QWebEnginePage *page, const PageLook &look);

/// Marks in page's document the lines a load added, until ClearChangeMarks.
void MarkChanges(QWebEnginePage *page, const QStringList &lines);
void ClearChangeMarks(QWebEnginePage *page);
