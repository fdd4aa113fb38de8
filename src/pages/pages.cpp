#include "pages/pages.h"

#include "base/core/processes.h"
#include "base/pagehost.h"
#include "base/quietlog.h"
#include "pages/frmwind.h"
#include "pages/pagewatch.h"
#include "pages/webprofile.h"

#include <QApplication>
#include <QNetworkInformation>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSet>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <csignal>

namespace {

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
    QObject::connect(window->Watch(), &PageWatch::changed, window,
                     [name] { Q_EMIT PagesHost()->PageChanged(name); });
    QObject::connect(window->Watch(), &PageWatch::seen, window,
                     [name] { Q_EMIT PagesHost()->PageSeen(name); });
    window->ReadPos(entry);
    window->show();
    window->View(entry);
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
