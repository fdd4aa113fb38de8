#include "shell/pageloader.h"

#include "base/pagehost.h"
#include "base/webenv.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QOpenGLContext>

#include <dlfcn.h>

// QtGui's own global share context, the one the web engine's views share
// their textures through (public since Qt 5, declared in a private header).
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

PageHost *g_host = nullptr;
bool g_tried = false;
QOpenGLContext *g_shareContext = nullptr;

void deleteShareContext()
{
    if (qt_gl_global_share_context() == g_shareContext)
        qt_gl_set_global_share_context(nullptr);
    delete g_shareContext;
    g_shareContext = nullptr;
}

// The web engine expects a global OpenGL share context made before any view,
// and makes one itself when it is linked at start-up (that is what costs a
// program linked with it tens of milliseconds in QApplication's constructor).
// Made here, just before the engine is loaded, the cost moves to the first web
// window, and the engine finds the context it wants.
void makeShareContext()
{
    if (qt_gl_global_share_context() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    g_shareContext = new QOpenGLContext;
    if (!g_shareContext->create()) {
        delete g_shareContext;
        g_shareContext = nullptr;
        return;
    }
    qt_gl_set_global_share_context(g_shareContext);
    qAddPostRoutine(deleteShareContext);
}

}  // namespace

QString PagesLibraryPath()
{
    // Beside the library of the program's base layer, wherever it is installed.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&PrepareWebEngineEnvironment), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() +
               QLatin1String("/libglimmet-pages.so");
    return QCoreApplication::applicationDirPath() + QLatin1String("/libglimmet-pages.so");
}

PageHost *WebPages()
{
    if (g_host || g_tried)
        return g_host;
    g_tried = true;
    // Already in the process (a program that links it): take it as it is.
    auto entry = reinterpret_cast<PageHostEntry>(::dlsym(RTLD_DEFAULT, kPageHostEntry));
    if (!entry) {
        makeShareContext();
        QLibrary library(PagesLibraryPath());
        // Kept loaded until the process ends: its windows and the engine live in it.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        entry = reinterpret_cast<PageHostEntry>(library.resolve(kPageHostEntry));
        if (!entry) {
            qWarning("Glimmet: cannot load the web windows: %s", qPrintable(library.errorString()));
            return nullptr;
        }
    }
    g_host = entry();
    return g_host;
}

PageHost *LoadedWebPages()
{
    return g_host;
}
