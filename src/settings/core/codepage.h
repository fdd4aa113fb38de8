#pragma once
// Conversion between the program's Unicode text and the system code page (the
// locale's codeset), through iconv. A character the code page cannot hold
// becomes "?". Tests may select another code page, such as CP932.

#include <QByteArray>
#include <QString>

/// The code page in use: the one set with CodePageSet, else the locale's codeset.
QByteArray CodePageName();
/// Selects the code page by its iconv name ("CP932", "UTF-8"); "" returns to the locale's.
/// Returns false (and keeps the current one) when iconv does not know the name.
bool CodePageSet(const QByteArray &name);

QByteArray ToAnsi(const QString &text);
QString FromAnsi(const QByteArray &bytes);
