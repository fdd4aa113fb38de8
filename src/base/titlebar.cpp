/*
 * Tells an X11 window manager which title bar buttons and borders a window gets, through the
 * _MOTIF_WM_HINTS property. KeepTitleBar stores the kind on the widget and installs a
 * TitleBarKeeper, which calls ApplyTitleBar again on each Show and WinIdChange, because the
 * property belongs to the native window and is lost when that is replaced. On other platforms
 * ApplyTitleBar does nothing.
 */
#include "base/titlebar.h"

#include <QEvent>
#include <QGuiApplication>
#include <QVariant>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace {

// The Motif window manager hints: flags, functions, decorations, input mode, status.
constexpr uint32_t kHintsFunctions = 1U << 0;
constexpr uint32_t kHintsDecorations = 1U << 1;
constexpr uint32_t kFuncMove = 1U << 2;
constexpr uint32_t kFuncMinimize = 1U << 3;
constexpr uint32_t kFuncClose = 1U << 5;
constexpr uint32_t kDecorBorder = 1U << 1;
constexpr uint32_t kDecorTitle = 1U << 3;
constexpr uint32_t kDecorMenu = 1U << 4;
constexpr uint32_t kDecorMinimize = 1U << 5;

const char *const kKind = "_glimmet_title_bar";

// The five values follow the property's field order. CaptionOnly gives flags 3, functions 4 and
// decorations 2 + 8 = 10; MinimizeAndClose gives functions 4 + 8 + 32 = 44 and decorations 2 + 8 +
// 16 + 32 = 58.
std::array<uint32_t, 5> hintsFor(TitleBar kind)
{
    switch (kind) {
    case TitleBar::CaptionOnly:
        return {kHintsFunctions | kHintsDecorations, kFuncMove, kDecorBorder | kDecorTitle, 0, 0};
    case TitleBar::MinimizeAndClose:
        return {kHintsFunctions | kHintsDecorations, kFuncMove | kFuncMinimize | kFuncClose,
                kDecorBorder | kDecorTitle | kDecorMenu | kDecorMinimize, 0, 0};
    }
    return {};
}

xcb_atom_t motifAtom(xcb_connection_t *connection)
{
    static xcb_atom_t atom = XCB_ATOM_NONE;
    // Asks the server once and keeps the answer; a failed request leaves XCB_ATOM_NONE, so the
    // next call tries again.
    if (atom == XCB_ATOM_NONE) {
        static const char name[] = "_MOTIF_WM_HINTS";
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        if (reply) {
            atom = reply->atom;
            free(reply);
        }
    }
    return atom;
}

class TitleBarKeeper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Before the window is mapped (Show comes first), and for each new native window.
        if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)
            ApplyTitleBar(static_cast<QWidget *>(watched));
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void KeepTitleBar(QWidget *window, TitleBar kind)
{
    window->setProperty(kKind, int(kind));
    // The window owns the keeper, which is deleted with it. The property must be set before this,
    // as ApplyTitleBar reads the kind from there.
    window->installEventFilter(new TitleBarKeeper(window));
    ApplyTitleBar(window);
}

void ApplyTitleBar(QWidget *window)
{
    const QVariant kind = window->property(kKind);
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The created test comes before winId(), which would otherwise force a native window into
    // being too early.
    if (!kind.isValid() || !x11 || !window->testAttribute(Qt::WA_WState_Created))
        return;
    xcb_connection_t *connection = x11->connection();
    const xcb_atom_t atom = motifAtom(connection);
    if (atom == XCB_ATOM_NONE)
        return;
    const std::array<uint32_t, 5> hints = hintsFor(TitleBar(kind.toInt()));
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), atom, atom, 32,
                        uint32_t(hints.size()), hints.data());
    // xcb queues requests, so without the flush the hints might reach the server only after the
    // window is mapped.
    xcb_flush(connection);
}
