#pragma once
// What a window's title bar offers, as the window manager is told through the
// Motif hints (_MOTIF_WM_HINTS): which decorations and which functions. Qt
// gives a window with a title and no buttons a functions field alone, which
// leaves every decoration to the window manager; these hints name them.

class QWidget;

enum class TitleBar {
    CaptionOnly,       ///< a caption and a border: no system menu, no buttons; the window moves only
    MinimizeAndClose,  ///< a caption, a system menu, minimize and close: no maximize, no resizing
};

/// Gives window the title bar kind, now and whenever its native window is
/// made or shown again. Does nothing off X11.
void KeepTitleBar(QWidget *window, TitleBar kind);

/// Sets the hints of window again after its window flags have changed (Qt
/// writes its own with every change of flags).
void ApplyTitleBar(QWidget *window);
