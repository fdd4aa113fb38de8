#include "pages/pages.h"

#include "base/core/processes.h"
#include "base/globals.h"
#include "base/pagehost.h"
#include "base/quietlog.h"
#include "base/screenfit.h"
#include "base/windowpos.h"
#include "pages/core/newplacement.h"
#include "pages/frmwind.h"
#include "pages/notifier.h"
#include "pages/pagewatch.h"
#include "pages/webprofile.h"
#include "settings/core/placement.h"

#include <QApplication>
#include <QNetworkInformation>
#include <QOpenGLContext>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>
#include <QSet>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <csignal>

namespace {

// The main window, and the new windows that wait for it to be shown before
// they are given their places.
QPointer<QWidget> g_mainWindow;
QList<QPointer<frmWind>> g_waitingForPlace;

void placeWaitingWindows();

class RegistryHost final : public PageHost
{
public:
    void OpenPage(const Entry &entry) override { ::OpenPage(entry); }
    void ClosePage(const QString &name) override { ::ClosePage(name); }
    void CloseAllPages() override { ::CloseAllPages(); }
    QWidget *PageWindow(const QString &name) const override { return Pages.Item(name); }
    QMenu *PageMenu(const QString &name) override
    {
        frmWind *window = Pages.Item(name);
        return window ? window->CreateWindowMenu() : nullptr;
    }
    void SetMainWindow(QWidget *window) override
    {
        g_mainWindow = window;
        if (window && window->isVisible())
            placeWaitingWindows();
    }
    void ShowPages(bool shown) override
    {
        for (frmWind *window : Pages.Windows()) {
            if (!window->Unloading())
                window->setVisible(shown);
        }
    }
    bool PagesShown() const override
    {
        const QList<frmWind *> windows = Pages.Windows();
        return std::any_of(windows.begin(), windows.end(),
                           [](const frmWind *window) { return window->isVisible() && !window->Unloading(); });
    }
    void PauseNotifications(qint64 ms) override { Notifier::Instance()->PauseFor(ms); }
    qint64 NotificationsPausedFor() const override { return Notifier::Instance()->PausedFor(); }
    void Prepare() override { WebProfile(); }
    void Shutdown() override { WebProfileRelease(); }
};

/// Ends the renderer processes that show nothing but pages of the windows
/// closing (or already on their way out): each page then goes without waiting
/// on its renderer, and the processes go at once instead of after the last of
/// their pages. The pages' unload handlers do not run then (they do at every
/// reload). A renderer that also shows a page staying open is left alone.
void endRenderersOf(const QList<frmWind *> &closing)
{
    QSet<qint64> ending, staying;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<frmWind *>(widget);
        if (!window || !window->WebBrowser1)
            continue;
        const qint64 pid = window->WebBrowser1->page()->renderProcessPid();
        if (pid <= 0)
            continue;
        if (closing.contains(window) || window->Unloading())
            ending.insert(pid);
        else
            staying.insert(pid);
    }
    for (const qint64 pid : std::as_const(ending)) {
        if (!staying.contains(pid) && IsOwnDescendant(pid))
            ::kill(pid_t(pid), SIGTERM);
    }
}

// The outer rectangle of window in its normal state, in screen coordinates.
QRect normalOuter(QWidget *window)
{
    const WindowPlacement placement = PlacementGet(window);
    return QRect(placement.left, placement.top, placement.right - placement.left,
                 placement.bottom - placement.top)
        .translated(WorkOrigin());
}

// Until a window manager's frame has been seen, a window may still grow by it
// after it has been placed (a frame is known from a window's first showing
// on): new windows are then kept this much further apart. Without a window
// manager no frame is ever seen, and the windows keep that room between them.
constexpr int kUnknownFrameRoom = 16;
// The step of the cascade when no frame is known: about a caption.
constexpr int kCascadeStep = 24;

// Gives window, sized but without a placement of its own, its place: on the
// main window's screen, in free space beside the main window and the other
// web windows (newplacement.h), as a stored placement would.
void placeNewWindow(frmWind *window)
{
    const QScreen *screen = g_mainWindow ? g_mainWindow->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen || window->Unloading())
        return;
    QList<QRect> taken;
    if (g_mainWindow)
        taken.append(normalOuter(g_mainWindow));
    // Windows still waiting for their places stand where they were made, not
    // where they go: they take no room yet.
    for (frmWind *other : Pages.Windows()) {
        if (other != window && !other->Unloading() && !g_waitingForPlace.contains(other))
            taken.append(normalOuter(other));
    }
    const QMargins frame = KnownFrameMargins(window);
    QSize size = window->Sizing().windowPixels;
    if (frame.isNull())
        size += QSize(kUnknownFrameRoom, kUnknownFrameRoom);
    const QPoint at =
        NewWindowPlace(screen->availableGeometry(), size, taken, std::max(kCascadeStep, frame.top()));
    WindowPlacement placement;
    const QPoint origin = WorkOrigin();
    placement.left = at.x() - origin.x();
    placement.top = at.y() - origin.y();
    placement.right = placement.left + window->Sizing().windowPixels.width();
    placement.bottom = placement.top + window->Sizing().windowPixels.height();
    // The web window's sizer finishes it once the frame is known, as it does
    // a stored placement.
    PlacementSet(window, placement, PlacementFinish::Caller);
    // Already sized to its frame (shown before the main window), the sizer
    // does not finish it again.
    const QMargins live = LiveFrameMargins(window);
    if (!live.isNull() && window->SizingFrame() == live)
        PlacementFinished(window);
}

void placeWaitingWindows()
{
    // In the order they were opened, each beside those placed before it.
    while (!g_waitingForPlace.isEmpty()) {
        const QPointer<frmWind> window = g_waitingForPlace.takeFirst();
        if (window)
            placeNewWindow(window);
    }
}

/// From the first window on, the windows hear when the system says that the
/// network is back, where the system has a way to say it (a backend of
/// QNetworkInformation); elsewhere they keep to their own tries.
void watchNetwork()
{
    static bool tried = false;
    if (tried)
        return;
    tried = true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return;
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, info,
                     [](QNetworkInformation::Reachability reachability) {
                         if (reachability == QNetworkInformation::Reachability::Online)
                             NetworkBack();
                     });
}

}  // namespace

PageRegistry Pages;

PageHost *PagesHost()
{
    static RegistryHost host;
    return &host;
}

/// What the program looks up when it loads this library, before any window.
extern "C" Q_DECL_EXPORT PageHost *GlimmetPageHost()
{
    // The program makes an OpenGL share context only where OpenGL is drawn by
    // a graphics card; elsewhere the pages are drawn without OpenGL, as the
    // web engine would draw them in software all the same.
    static const bool chosen = [] {
        const QOpenGLContext *share = QOpenGLContext::globalShareContext();
        if (!share || !share->isValid()) {
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
            // Drawn without OpenGL by choice, the engine says once that it
            // found no graphics backend for it.
            DropLogMessage(QtWarningMsg, QStringLiteral("No suitable graphics backend found"));
        }
        return true;
    }();
    Q_UNUSED(chosen);
    return PagesHost();
}

qsizetype PageRegistry::indexOf(const EntryName &name) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).name == name)
            return i;
    }
    return -1;
}

frmWind *PageRegistry::Item(const EntryName &name) const
{
    const qsizetype i = indexOf(name);
    return i < 0 ? nullptr : m_entries.at(i).window.data();
}

bool PageRegistry::Add(const EntryName &name, frmWind *window)
{
    if (indexOf(name) >= 0)
        return false;
    m_entries.append({name, window});
    return true;
}

void PageRegistry::Remove(const EntryName &name)
{
    const qsizetype i = indexOf(name);
    if (i >= 0)
        m_entries.removeAt(i);
}

QList<frmWind *> PageRegistry::Windows() const
{
    QList<frmWind *> windows;
    for (const Entry &entry : m_entries) {
        if (entry.window)
            windows.append(entry.window.data());
    }
    return windows;
}

void OpenPage(const Entry &entry)
{
    const QString name = entry.name.Text();
    auto *window = new frmWind();
    if (!Pages.Add(entry.name, window)) {
        // The list never opens an entry twice; should it happen, keep the first window.
        delete window;
        return;
    }
    // A close request from the window manager (the window has no close box, but
    // Alt+F4 or a task switcher can still ask) is handled like "Close" on the row.
    QObject::connect(window, &frmWind::closeRequested, window, [](const QString &pageName) {
        if (Pages.Contains(EntryName(pageName)))
            ClosePage(pageName);
    });
    QObject::connect(window, &frmWind::statusChanged, window,
                     [name](const QString &, const QString &toolTip) {
                         Q_EMIT PagesHost()->PageStatusChanged(name, toolTip);
                     });
    QObject::connect(window, &frmWind::entryChanged, window,
                     [name] { Q_EMIT PagesHost()->PageEntryChanged(name); });
    QObject::connect(window->Watch(), &PageWatch::changed, window,
                     [name] { Q_EMIT PagesHost()->PageChanged(name); });
    QObject::connect(window->Watch(), &PageWatch::seen, window,
                     [name] { Q_EMIT PagesHost()->PageSeen(name); });
    // Whether the entry holds a placement of its own, which it then opens with.
    const bool placed = PlacementStored(IniPath, name);
    window->ReadPos(entry);
    window->show();
    window->View(entry);
    // Sized now: a window without a placement of its own gets its place beside
    // the others, or once the main window shows when it is not shown yet.
    if (!placed) {
        if (!g_mainWindow || g_mainWindow->isVisible())
            placeNewWindow(window);
        else
            g_waitingForPlace.append(window);
    }
    watchNetwork();
}

void NetworkBack()
{
    for (frmWind *window : Pages.Windows())
        window->NetworkBack();
}

void ClosePage(const QString &name)
{
    if (frmWind *window = Pages.Item(name))
        window->Unload();
    Pages.Remove(EntryName(name));
    Q_EMIT PagesHost()->PageClosed(name);
}

void CloseAllPages()
{
    const QList<frmWind *> windows = Pages.Windows();
    // First: the renderers end while the windows save their placements.
    endRenderersOf(windows);
    for (frmWind *window : windows)
        window->Unload();
    Pages.Clear();
}
