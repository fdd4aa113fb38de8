#pragma once
// Display addresses are templates: the separator followed by a letter is a macro.

#include <QChar>
#include <QString>

#include <functional>
#include <optional>

/// Supplies the text of macro letter X, Y or H (upper case). std::nullopt means the
/// macro failed (a failing fetch) and the whole expansion is abandoned.
using MacroSource = std::function<std::optional<QString>(QChar letter)>;

/// Expands text character by character: the separator split (compared with the
/// upper-cased character, so it must be exactly one character to match anything)
/// starts a macro; X, Y and H in either case are replaced by source's text; any
/// other character c after a separator gives split followed by upper-cased c; a
/// separator at the very end is dropped. Returns std::nullopt when a macro failed.
std::optional<QString> UrlExpandText(const QString &text, const QString &split, const MacroSource &source);

/// The text of page between the first ss and the first es after it; "" when
/// either is missing. An empty ss is found at the start, an empty es right
/// after ss (so it gives "").
QString AnaCut(const QString &page, const QString &ss, const QString &es);
