#include "pages/inputshape.h"

#include <QGuiApplication>
#include <QWidget>

// Xlib last: its macros (None, Bool, Status) would clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

void SetFrameTransparentForInput(QWidget *window, bool on)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *display = x11 ? x11->display() : nullptr;
    if (!display || !window->internalWinId())
        return;
    // The frame is the window's ancestor just below the root.
    const Window client = Window(window->internalWinId());
    Window top = client;
    for (;;) {
        Window root = 0, parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, top, &root, &parent, &children, &count))
            return;
        if (children)
            XFree(children);
        if (parent == 0 || parent == root)
            break;
        top = parent;
    }
    if (top == client)
        return;
    // An empty region lets everything through; no region gives the frame its own shape back.
    const XserverRegion region = on ? XFixesCreateRegion(display, nullptr, 0) : XserverRegion(0);
    XFixesSetWindowShapeRegion(display, top, ShapeInput, 0, 0, region);
    if (region)
        XFixesDestroyRegion(display, region);
    XFlush(display);
}

void FlushToWindowSystem()
{
    // Xlib and the toolkit share one connection: this sends the toolkit's requests too.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (Display *display = x11 ? x11->display() : nullptr)
        XFlush(display);
}
