#pragma once
// Display addresses are templates: the separator followed by a letter is a macro.

#include <QChar>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

/// Receives the text of a macro, or of a whole expansion; std::nullopt when it failed.
using MacroDone = std::function<void(const std::optional<QString> &text)>;
/// Supplies the text of macro letter X, Y or H (upper case) to done: before it
/// returns, or later from the event loop (the H macro's comes from a fetch).
/// std::nullopt means the macro failed and the whole expansion is abandoned.
using MacroSource = std::function<void(QChar letter, MacroDone done)>;

/// One piece of a template: text kept as it stands (macro null), or a macro
/// letter X, Y or H (upper case) whose text takes its place.
struct UrlPiece
{
    QString text;
    QChar macro;
};

/// The pieces of text in order, read by the rules of UrlExpandText; runs of
/// plain text make one piece.
QList<UrlPiece> UrlTemplatePieces(const QString &text, const QString &split);

/// Expands text character by character: the separator split (compared with the
/// upper-cased character, so it must be exactly one character to match anything)
/// starts a macro; X, Y and H in either case are replaced by source's text; any
/// other character c after a separator gives split followed by upper-cased c; a
/// separator at the very end is dropped.
///
/// The macros are asked of source in order, each once the one before has
/// answered; done gets the address, or std::nullopt as soon as a macro has
/// failed (the later ones are not asked). When every macro answers before
/// source returns, done runs before UrlExpandText returns. A macro that never
/// answers (its fetch stopped) ends the walk without done.
void UrlExpandText(const QString &text, const QString &split, MacroSource source, MacroDone done);

/// Which marker a cut did not find: none, the start, or the end after the start.
enum class AnaMissing { Nothing, Start, End };

/// The text of page between the first ss and the first es after it; "" when
/// either is missing (missing, when given, says which; an empty page has no
/// start). An empty ss is found at the start, an empty es right after ss (so
/// it gives "").
QString AnaCut(const QString &page, const QString &ss, const QString &es, AnaMissing *missing = nullptr);

/// address with "http://" in front when it has no scheme, as users type them
/// ("www.example.com/a", "127.0.0.1/probe", "localhost:8080/a": a word that a
/// port follows is a host; "//host/a" gets "http:"). An address with a scheme
/// of any kind ("http:", "file:", "about:", "tel:0123", one unknown here), and
/// an empty one, come back unchanged.
QString AddressWithScheme(const QString &address);
