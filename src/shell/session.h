#pragma once
// What the program asks of the desktop session around the building of
// QApplication: a display to show its windows on, the X11 platform (where a
// program may place its own windows), the Japanese UI font its window layout is
// drawn for, and Qt's own texts (message box buttons, context menus) in the
// user's language.

#include <QFont>
#include <QLocale>

/// Before QApplication: RequireGraphicalSession, then PreferXWayland.
void PrepareSession(int argc, char **argv);

/// Before QApplication: with no display to connect to, says in one line on
/// standard error that Glimmet needs a graphical session and exits with 1,
/// instead of Qt's abort when no platform plugin can start. A platform chosen
/// on the command line or in QT_QPA_PLATFORM that needs no display is left to Qt.
void RequireGraphicalSession(int argc, char **argv);

/// After QApplication: passes on what Qt said while its platform started,
/// which RequireGraphicalSession holds back (dropped when no display is there).
void PlatformStarted();

/// Before QApplication: under Wayland with XWayland (WAYLAND_DISPLAY and DISPLAY
/// both set) runs on X11 (QT_QPA_PLATFORM=xcb), since a Wayland client cannot
/// place its windows. A platform the user has chosen stays.
void PreferXWayland();

/// After QApplication: PlatformStarted, UiFont for every window, and Qt's
/// translations for the user's locale.
void ApplySessionLook();

/// The font the windows' twips layout is drawn for: a proportional Japanese UI
/// font at 9 points (12 pixels at 96 DPI).
QFont UiFont();

/// Makes UiFont the font of every widget.
void ApplyUiFont();

/// Installs Qt's own translations (its message box buttons, the text boxes'
/// context menu, the web engine's texts where a catalogue exists) for the
/// languages of locale. The web engine's own pages, such as its error pages,
/// follow the default locale by themselves.
void LoadQtTranslations(const QLocale &locale = QLocale());
