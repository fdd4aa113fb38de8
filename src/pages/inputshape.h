#pragma once
// Window system details of the watch's window settings.
//
// A window that lets clicks through: on X11 the toolkit gives the window itself
// an empty input shape, but a window manager's frame around it still takes
// the pointer (the frame is what lies below the window). This gives the frame
// an empty input shape too, or its own back.

class QWidget;

/// Makes the window manager's frame of window (when it has one) let the
/// pointer through, or take it again. Does nothing off X11 or without a frame.
void SetFrameTransparentForInput(QWidget *window, bool on);

/// Sends what the toolkit has queued for the window system now (an opacity,
/// window flags): a busy event loop would send it only when it next waits.
void FlushToWindowSystem();
