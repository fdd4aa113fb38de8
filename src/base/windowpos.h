#pragma once
// Saving and restoring a window's placement in the settings file: the window
// system's placement of a top-level window as the ten keys of placement.h.
//
// The normal rectangle is the window's outer rectangle, frame included, in
// coordinates relative to the top-left corner of the primary screen's work area.
// Restoring keeps the window reachable: a rectangle that lies wholly outside
// every screen is moved into the nearest screen's work area.

#include "settings/core/placement.h"

#include <QMargins>
#include <QString>

class QWidget;

/// The current placement of a top-level window: show state 1, 2 or 3, flags 0,
/// minimized and maximized positions -1 (X11 keeps none), and the rectangle the
/// window has in its normal state.
WindowPlacement PlacementGet(QWidget *window);

/// Applies placement to a top-level window: moves and sizes it to the normal
/// rectangle and applies the show state (2 minimized, 3 maximized, any other
/// state that displays the window shows it normal; 0 leaves it as it is).
/// A fixed-size window keeps its size and takes only the position; a rectangle
/// equal to the window's own leaves the window where it is.
void PlacementSet(QWidget *window, const WindowPlacement &placement);

/// Once a window has its final size (a web window is sized after it has been
/// placed, and its frame comes with its first showing), keeps it wholly inside
/// the nearest screen's work area (a larger window: its top-left corner) when
/// its stored rectangle was off every screen and had to be brought in. Does
/// nothing for a window placed where it was stored, and nothing once the
/// window has been shown with its frame: from then on the user places it.
void KeepPlacedWindowOnScreen(QWidget *window);

/// The frame the window manager has put around window so far: empty until it
/// has mapped and exposed the window, again after each hide and show, and
/// always without a window manager.
QMargins LiveFrameMargins(const QWidget *window);

/// The frame the window manager puts around window in its normal state: its own
/// once the manager has shown it, else the last one seen on a window of the same
/// kind, else on any window; empty when no frame has been seen (no window manager).
QMargins KnownFrameMargins(const QWidget *window);

/// Forgets the window frames remembered so far, as at the start of the process,
/// when no window has been exposed yet and frames are not known.
void PlacementForgetFrames();

/// Stores the placement of window under section of file.
void PosSave(QWidget *window, const QString &file, const QString &section);

/// Gives window the placement stored under section of file; absent keys keep
/// the window's current values.
void PosLoad(QWidget *window, const QString &file, const QString &section);
