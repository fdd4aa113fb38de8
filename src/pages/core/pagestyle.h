#pragma once
// How an entry wants its page shown, without a display: the user agent its
// window and its analysis fetch send (AGENT: none, the web engine's own;
// "mobile", a current mobile browser's, which gives many sites a compact
// layout made for small windows; any other text as it stands), a dark view
// (DARK=1) and a user style sheet (STYLE, CSS on one line); and the scripts
// that apply them to a page, and that mark in the page the lines a load changed.

#include <QString>
#include <QStringList>

/// The user agent AGENT=mobile sends: a current Android phone's Chrome.
inline constexpr char kMobileUserAgent[] =
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Mobile Safari/537.36";

/// The user agent of AGENT as stored: "" (the web engine's own) for no key,
/// kMobileUserAgent for "mobile" (any letter case), else the text trimmed. A
/// text with a control character (it could end the header line) is "".
QString EntryUserAgent(const QString &stored);

/// A script for the page's own world, run as a document is created: the page's
/// scripts see userAgent as its user agent too, not only its server.
QString UserAgentScript(const QString &userAgent);

/// A script that puts the entry's style into the document, dark view first,
/// then css; with neither it takes Glimmet's style away. Safe to run again.
QString StyleScript(const QString &css, bool dark);

/// A script that marks, in the document, the text of each of lines (the lines a
/// load added), until ClearMarksScript; it returns how many places it marked.
QString MarkChangesScript(const QStringList &lines);
/// A script that takes every mark of MarkChangesScript away again.
QString ClearMarksScript();
