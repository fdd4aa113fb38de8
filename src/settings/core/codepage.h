#pragma once
// Conversion between the program's Unicode text and the system code page (the
// locale's codeset), through iconv. A character the code page cannot hold
// becomes "?". Tests may select another code page, such as CP932. The
// converters of the code page in use stay open; ASCII text, the same bytes in
// most code pages, is not run through them.

#include "settings/core/profile.h"

#include <QByteArray>
#include <QString>

/// The code page in use: the one set with CodePageSet, else the locale's codeset.
QByteArray CodePageName();
/// Selects the code page by its iconv name ("CP932", "UTF-8"); "" returns to the locale's.
/// Returns false (and keeps the current one) when iconv does not know the name.
bool CodePageSet(const QByteArray &name);

/// A number that changes whenever CodePageSet selects a code page.
quint64 CodePageGeneration();
/// Whether the code page in use is UTF-8 (the text's own bytes, no conversion).
bool CodePageIsUtf8();
/// The lead bytes of the double-byte characters of the code page in use.
ProfileLeadBytes CodePageLeadBytes();

QByteArray ToAnsi(const QString &text);
/// text in both forms the settings engine takes: the code page's bytes and UTF-8.
ProfileText ToProfileText(const QString &text);
QString FromAnsi(const QByteArray &bytes);
