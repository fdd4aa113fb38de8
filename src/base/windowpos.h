#pragma once
// Saving and restoring a window's placement in the settings file: the window
// system's placement of a top-level window as the ten keys of placement.h.
//
// The normal rectangle is the window's outer rectangle, frame included, in
// coordinates relative to the top-left corner of the primary screen's work area.
// Restoring keeps the window in sight: a rectangle that no screen's work area
// holds wholly (off every screen, across an edge, across two screens) is moved
// wholly into the nearest screen's work area, and so are the windows placed
// here when a screen goes or a work area shrinks while they are shown.

#include "settings/core/placement.h"

#include <QMargins>
#include <QString>

class QWidget;

/// The current placement of a top-level window: show state 1, 2 or 3, flags 0,
/// minimized and maximized positions -1 (X11 keeps none), and the rectangle the
/// window has in its normal state.
WindowPlacement PlacementGet(QWidget *window);

/// Who finishes a placement once the window manager has framed the window: the
/// placement store itself (it watches the window's first expose), or the
/// window's owner, which sizes the window then and calls PlacementFinished.
enum class PlacementFinish { Store, Caller };

/// Applies placement to a top-level window: moves and sizes it to the normal
/// rectangle and applies the show state (2 minimized, 3 maximized, any other
/// state that displays the window shows it normal; 0 leaves it as it is).
/// A fixed-size window keeps its size and takes only the position; a rectangle
/// equal to the window's own leaves the window where it is.
void PlacementSet(QWidget *window, const WindowPlacement &placement,
                  PlacementFinish finish = PlacementFinish::Store);

/// For a window placed with PlacementFinish::Caller, once it has its frame and
/// its final size (at once when it had both when it was placed): asks for its
/// outer top-left where it was placed once more, as the last request of its
/// place (the window manager may have told of the place where the window was
/// mapped before it took the one asked for, and a resize since then asked for
/// that old place; a window placed before its frame was known may have been
/// mapped with its client there), and keeps it on screen as KeepPlacedWindowOnScreen does; from then on the
/// user places the window.
void PlacementFinished(QWidget *window);

/// Once a window has its final size (a web window is sized after it has been
/// placed, and its frame comes with its first showing), keeps it wholly inside
/// the nearest screen's work area (a larger window: its top-left corner) when
/// its stored rectangle was not wholly inside one and had to be brought in. Does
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

/// Stores the placement of window under section of file; one failure box
/// when it cannot.
void PosSave(QWidget *window, const QString &file, const QString &section);

/// Gives window the placement stored under section of file; absent keys keep
/// the window's current values.
void PosLoad(QWidget *window, const QString &file, const QString &section,
             PlacementFinish finish = PlacementFinish::Store);
