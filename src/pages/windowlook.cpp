/*
 * Applies a window's stay-on-top flag, page zoom, opacity and click-through, and offers them as
 * actions. ReadKeys carries the values from the entry into the fields, the actions and the window
 * and stores nothing; the setters go the other way, from a new value through field and window to
 * KeepNumber. The fields say what should be in force: a finished load, a new window manager frame
 * or a new native window gets its setting applied again from them.
 */
#include "pages/windowlook.h"

#include "base/titlebar.h"
#include "pages/core/pagestate.h"
#include "pages/core/watch.h"
#include "pages/inputshape.h"
#include "pages/windowentry.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>

#include <algorithm>

// The actions are made once and live as long as this object. They are connected to triggered,
// which setChecked does not emit, so ReadKeys and the setters can bring the check marks in line
// without running a setter again.
WindowLook::WindowLook(QWidget *window, QWebEngineView *view, WindowEntry *entry)
    : QObject(window), m_window(window), m_view(view), m_entry(entry)
{
    auto action = [this](const QString &text, const QList<QKeySequence> &keys) {
        auto *a = new QAction(text, this);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        // In the window, so that the keys work while it is active.
        m_window->addAction(a);
        return a;
    };
    // Ctrl and = as well, since on many keyboards plus is the shifted =.
    m_zoomInAction = action(QStringLiteral("拡大"),
                            {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    connect(m_zoomInAction, &QAction::triggered, this, [this] { SetZoom(ZoomStepped(m_zoom, true)); });
    m_zoomOutAction = action(QStringLiteral("縮小"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    connect(m_zoomOutAction, &QAction::triggered, this, [this] { SetZoom(ZoomStepped(m_zoom, false)); });
    m_zoomResetAction = action(QStringLiteral("100%"), {QKeySequence(Qt::CTRL | Qt::Key_0)});
    connect(m_zoomResetAction, &QAction::triggered, this, [this] { SetZoom(100); });
    m_topMostAction = action(QStringLiteral("常に手前に表示"), {});
    m_topMostAction->setCheckable(true);
    connect(m_topMostAction, &QAction::triggered, this, &WindowLook::SetTopMost);

    m_opacityGroup = new QActionGroup(this);
    // At most one: a hand-edited opacity the menu does not offer checks none.
    m_opacityGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const int percent : kOpacities) {
        auto *a = new QAction(QStringLiteral("%1%").arg(percent), m_opacityGroup);
        a->setCheckable(true);
        a->setChecked(percent == m_opacity);
        a->setData(percent);
        connect(a, &QAction::triggered, this, [this, percent] { SetOpacity(percent); });
    }
    m_clickThroughAction = new QAction(QStringLiteral("クリックを透過"), this);
    m_clickThroughAction->setCheckable(true);
    connect(m_clickThroughAction, &QAction::triggered, this, &WindowLook::SetClickThrough);

    m_window->installEventFilter(this);
}

void WindowLook::ReadKeys()
{
    // Only 1 is on; another number counts as off, here and for CLICKTHROUGH.
    m_topMost = m_entry->Number(EntryKey::TopMost) == 1;
    m_zoom = m_entry->Number(EntryKey::Zoom);
    m_opacity = m_entry->Number(EntryKey::Opacity);
    m_clickThrough = m_entry->Number(EntryKey::ClickThrough) == 1;
    m_topMostAction->setChecked(m_topMost);
    m_clickThroughAction->setChecked(m_clickThrough);
    CheckOpacityAction();
    SetFlag(Qt::WindowStaysOnTopHint, m_topMost);
    // The window alone: its frame follows in FrameKnown, once there is one.
    SetFlag(Qt::WindowTransparentForInput, m_clickThrough);
    ApplyZoom();
    ApplyOpacity();
}

void WindowLook::PageLoaded()
{
    ApplyZoom();
}

void WindowLook::FrameKnown()
{
    if (m_clickThrough)
        SetFrameTransparentForInput(m_window, true);
}

void WindowLook::SetFlag(Qt::WindowType flag, bool on)
{
    if (!m_window->isVisible()) {
        // Not showing: the flag goes with the next showing.
        m_window->setWindowFlag(flag, on);
        return;
    }
    // On the native window the flag changes in place; through the widget the
    // window would be hidden and shown again.
    Qt::WindowFlags flags = m_window->windowFlags();
    flags.setFlag(flag, on);
    // This only records the flags in the widget, so that the next change starts from them; the
    // call on the handle is what reaches the window system.
    m_window->overrideWindowFlags(flags);
    if (QWindow *handle = m_window->windowHandle())
        handle->setFlags(flags);
    // Qt writes its own title bar hints with every change of flags.
    ApplyTitleBar(m_window);
}

void WindowLook::ApplyZoom()
{
    if (m_view)
        m_view->setZoomFactor(m_zoom / 100.0);
}

void WindowLook::SetZoom(int percent)
{
    // Clamped before it is applied and stored, so that page, entry and the next zoom step agree:
    // 600 gives 500 in all three.
    m_zoom = std::clamp(percent, kZoomMin, kZoomMax);
    ApplyZoom();
    m_entry->KeepNumber(EntryKey::Zoom, m_zoom);
}

void WindowLook::SetTopMost(bool on)
{
    m_topMost = on;
    m_topMostAction->setChecked(on);
    SetFlag(Qt::WindowStaysOnTopHint, on);
    m_entry->KeepNumber(EntryKey::TopMost, on ? 1 : 0);
}

void WindowLook::CheckOpacityAction()
{
    for (QAction *a : m_opacityGroup->actions())
        a->setChecked(a->data().toInt() == m_opacity);
}

QAction *WindowLook::OpacityAction(int percent) const
{
    for (QAction *a : m_opacityGroup->actions()) {
        if (a->data().toInt() == percent)
            return a;
    }
    return nullptr;
}

void WindowLook::SetOpacity(int percent)
{
    // By way of text, so that the number meets the rule the entry table has for this key.
    m_opacity = EntryNumberOf(EntryKey::Opacity, QString::number(percent));
    // Choosing the checked opacity again unchecks it, which the group allows; this puts the mark
    // back.
    CheckOpacityAction();
    ApplyOpacity();
    m_entry->KeepNumber(EntryKey::Opacity, m_opacity);
}

void WindowLook::ApplyOpacity()
{
    const qreal level = m_opacity / 100.0;
    // Without a native window the widget alone holds the level; eventFilter has it applied again
    // when one is made.
    m_window->setWindowOpacity(level);
    if (QWindow *handle = m_window->windowHandle())
        handle->setOpacity(level);
    FlushToWindowSystem();
}

void WindowLook::SetClickThrough(bool on)
{
    m_clickThrough = on;
    m_clickThroughAction->setChecked(on);
    ApplyClickThrough();
    m_entry->KeepNumber(EntryKey::ClickThrough, on ? 1 : 0);
}

void WindowLook::ApplyClickThrough()
{
    // An empty input shape on X11 for the window itself, and one for the
    // window manager's frame, which would still take the pointer.
    SetFlag(Qt::WindowTransparentForInput, m_clickThrough);
    SetFrameTransparentForInput(m_window, m_clickThrough);
    FlushToWindowSystem();
}

// The label is set here and not in SetZoom, so it shows the zoom as of the last call:
// 100%（いまは125%） at 125.
void WindowLook::AddZoomToMenu(QMenu *menu)
{
    menu->addAction(m_zoomInAction);
    menu->addAction(m_zoomOutAction);
    menu->addAction(m_zoomResetAction);
    // The zoom as it stands, where a user looks for it.
    m_zoomResetAction->setText(m_zoom == 100 ? QStringLiteral("100%")
                                             : QStringLiteral("100%（いまは%1%）").arg(m_zoom));
}

void WindowLook::AddSeatToMenu(QMenu *menu)
{
    menu->addSeparator();
    QMenu *opacity = menu->addMenu(QStringLiteral("不透明度"));
    // The submenu borrows the group's actions without owning them, so a menu can be deleted and
    // built again.
    opacity->addActions(m_opacityGroup->actions());
    menu->addAction(m_clickThroughAction);
}

// The zero timer applies the opacity after the event has been handled, not in the midst of the
// change, and the call is dropped if this object is gone by then.
bool WindowLook::eventFilter(QObject *watched, QEvent *event)
{
    // A new native window (the browser's surface needs one) takes the opacity anew.
    if (watched == m_window && event->type() == QEvent::WinIdChange)
        QTimer::singleShot(0, this, &WindowLook::ApplyOpacity);
    return QObject::eventFilter(watched, event);
}
