#pragma once
// Every section and key name of GLIMMET.INI, with the default a read falls back to.
// The file holds one section for the main window and one section per entry,
// named after the entry.

#include <QLatin1StringView>

namespace Keys {

inline constexpr QLatin1StringView FileName{"GLIMMET.INI"};

// Section of the program-wide settings and the main window's placement.
inline constexpr QLatin1StringView MainWindow{"MainWindow"};
inline constexpr QLatin1StringView Split{"SPLIT"};  // macro separator, default "!"
inline constexpr QLatin1StringView SplitDefault{"!"};
inline constexpr QLatin1StringView Delay{"DELAY"};  // start-up delay in minutes, default "0"
// The widths of the list's columns in twips, as the user has dragged them:
// COLWIDTH1 to COLWIDTH6 (absent: the list's own widths).
inline constexpr QLatin1StringView ColumnWidth1{"COLWIDTH1"};
inline constexpr QLatin1StringView ColumnWidth2{"COLWIDTH2"};
inline constexpr QLatin1StringView ColumnWidth3{"COLWIDTH3"};
inline constexpr QLatin1StringView ColumnWidth4{"COLWIDTH4"};
inline constexpr QLatin1StringView ColumnWidth5{"COLWIDTH5"};
inline constexpr QLatin1StringView ColumnWidth6{"COLWIDTH6"};
// "0": no tray icon (absent: the icon shows where the desktop has a tray).
inline constexpr QLatin1StringView Tray{"TRAY"};

// Keys of an entry's section, in the order the editor writes them.
inline constexpr QLatin1StringView Url{"URL"};
inline constexpr QLatin1StringView Width{"WIDTH"};
inline constexpr QLatin1StringView Height{"HEIGHT"};
inline constexpr QLatin1StringView RefTime{"REFTIME"};
inline constexpr QLatin1StringView View{"VIEW"};
inline constexpr QLatin1StringView Post{"POST"};
inline constexpr QLatin1StringView AnaUrl{"ANAURL"};
inline constexpr QLatin1StringView AnaStart{"ANASS"};
inline constexpr QLatin1StringView AnaEnd{"ANAES"};

inline constexpr QLatin1StringView Zero{"0"};

// Kept by the web window itself, after the entry's own keys: the page's zoom in
// percent (absent: 100) and whether the window stays above others ("1"; absent: no).
inline constexpr QLatin1StringView Zoom{"ZOOM"};
inline constexpr QLatin1StringView TopMost{"TOPMOST"};
// What the window watches and how it sits: the CSS selector of the part shown
// alone (absent: the whole page), "1" to tell when the watched text changes,
// the opacity in percent (absent: 100) and "1" to let clicks through.
inline constexpr QLatin1StringView Selector{"SELECTOR"};
inline constexpr QLatin1StringView Notify{"NOTIFY"};
inline constexpr QLatin1StringView Opacity{"OPACITY"};
inline constexpr QLatin1StringView ClickThrough{"CLICKTHROUGH"};
// How the page is shown and when a change is told: the user agent, "1" for a
// dark view, a user style sheet, and the condition of an alert.
inline constexpr QLatin1StringView Agent{"AGENT"};
inline constexpr QLatin1StringView Dark{"DARK"};
inline constexpr QLatin1StringView Style{"STYLE"};
inline constexpr QLatin1StringView AlertWhen{"ALERTWHEN"};

// Window placement, in the order it is saved and loaded.
inline constexpr QLatin1StringView Flags{"FLAGS"};
inline constexpr QLatin1StringView MaxPX{"MAXPX"};
inline constexpr QLatin1StringView MaxPY{"MAXPY"};
inline constexpr QLatin1StringView MinPX{"MINPX"};
inline constexpr QLatin1StringView MinPY{"MINPY"};
inline constexpr QLatin1StringView NormalBottom{"NPB"};
inline constexpr QLatin1StringView NormalLeft{"NPL"};
inline constexpr QLatin1StringView NormalRight{"NPR"};
inline constexpr QLatin1StringView NormalTop{"NPT"};
inline constexpr QLatin1StringView ShowCmd{"SHOWCMD"};

}  // namespace Keys
