#pragma once
// The scripts a web window runs in its page, in a world of their own that the
// page's scripts cannot see: the part display (one element alone at the
// view's top-left, everything else hidden), the text the window watches, and
// the element picker (an outline under the pointer; a click picks, Esc cancels).

#include <QString>

/// Shows only the first element that selector matches and returns
/// { found: true|false|null, readable, text }: found is null for "" (the whole
/// page), false when nothing matches (a selector that is not valid CSS matches
/// nothing) and the whole page is shown; text is what a reader sees of the
/// part, or of the page. A frame's part is the document it shows, a frame of a
/// frameset given all of the frameset's room; readable is false (and text "")
/// when that document is of another site, whose text the page cannot read.
QString PartScript(const QString &selector);

/// The size of the part shown alone, { width, height } in CSS pixels as it
/// shows at the view's top-left (its box, border and padding included), or
/// null when the page shows no part.
QString PartSizeScript();

/// Starts the picker over the page as it is shown now.
QString PickerStartScript();
/// Where the picker is: { state: "picking" }, { state: "picked", selector },
/// { state: "cancelled" }, or { state: "none" } (no picker, e.g. after a new load).
QString PickerPollScript();
/// Ends the picker and takes its outline away.
QString PickerCancelScript();
