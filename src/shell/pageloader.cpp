#include "shell/pageloader.h"

#include "base/pagehost.h"
#include "base/webenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QTimer>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

// QtGui's own global share context, the one the web engine's views share
// their textures through (public since Qt 5, declared in a private header).
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

PageHost *g_host = nullptr;
QString g_loadError;
QOpenGLContext *g_shareContext = nullptr;

void deleteShareContext()
{
    if (qt_gl_global_share_context() == g_shareContext)
        qt_gl_set_global_share_context(nullptr);
    delete g_shareContext;
    g_shareContext = nullptr;
}

// A render node the program may use: a graphics card's, for drawing.
bool renderNodeAvailable()
{
    const QStringList nodes =
        QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System);
    for (const QString &node : nodes) {
        const int fd =
            ::open(QFile::encodeName(QStringLiteral("/dev/dri/") + node).constData(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

// Whether OpenGL is drawn by a graphics card here. An X server without DRI3
// (a virtual display such as Xvfb, a remote one) or a machine without a card
// leaves OpenGL to Mesa's software renderer, which is slow to start (it loads
// LLVM) and on which the web engine turns its own use of the GPU off anyway.
bool hardwareOpenGL()
{
    if (!renderNodeAvailable())
        return false;
    const QString platform = QGuiApplication::platformName();
    if (platform == u"xcb") {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return false;
        static const char kDri3[] = "DRI3";
        xcb_query_extension_reply_t *reply = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, sizeof kDri3 - 1, kDri3), nullptr);
        const bool present = reply && reply->present;
        free(reply);
        return present;
    }
    return platform.startsWith(u"wayland") || platform == u"eglfs";
}

// The web engine draws its pages with OpenGL shared with a global context that
// it expects to exist before it is loaded (it makes one itself when it is
// linked at start-up, which is what costs a program linked with it tens of
// milliseconds inside QApplication's constructor). Made here, just before the
// engine is loaded, the cost moves to the first web window. Where OpenGL
// would be drawn in software, the pages are drawn without it (the pages
// library reads this from the context: one that was never created, which
// still tells the engine that the program has thought of sharing).
void makeShareContext()
{
    if (qt_gl_global_share_context() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    g_shareContext = new QOpenGLContext;
    const bool hardware = hardwareOpenGL();
    if (hardware && !g_shareContext->create()) {
        delete g_shareContext;
        g_shareContext = new QOpenGLContext;
    }
    // Nor does the window system's OpenGL get loaded for nothing: Qt's GLX
    // integration, which it loads when the web engine first asks about OpenGL,
    // maps Mesa's software renderer and LLVM (tens of milliseconds, 25 MiB).
    // Read by Qt when it is first needed, that is after this.
    if (!hardware && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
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
    if (g_host)
        return g_host;
    // Already in the process (a program that links it): take it as it is.
    auto entry = reinterpret_cast<PageHostEntry>(::dlsym(RTLD_DEFAULT, kPageHostEntry));
    if (!entry) {
        makeShareContext();
        // Kept loaded until the process ends (RTLD_NODELETE): its windows and the engine live in it.
        const QString path = PagesLibraryPath();
        void *library = ::dlopen(QFile::encodeName(path).constData(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        if (library)
            entry = reinterpret_cast<PageHostEntry>(::dlsym(library, kPageHostEntry));
        if (!entry) {
            // The loader's own words, which name the file and what is wrong with it.
            const char *why = ::dlerror();
            g_loadError = path + QLatin1Char('\n') + (why ? QString::fromLocal8Bit(why) : QString());
            qWarning("Glimmet: cannot load the web windows: %s", why ? why : qPrintable(path));
            return nullptr;
        }
    }
    g_host = entry();
    return g_host;
}

QString PagesLoadError()
{
    return g_loadError;
}

PageHost *LoadedWebPages()
{
    return g_host;
}

void PrepareWebPagesWhenIdle()
{
    // Long enough for the main window's first frames and the user's first look;
    // a View before then loads the engine itself, as it does without this.
    constexpr int kIdleMs = 400;
    QTimer::singleShot(kIdleMs, QCoreApplication::instance(), [] {
        if (g_host || QCoreApplication::closingDown() || !QFileInfo::exists(PagesLibraryPath()))
            return;
        // Without the library the first View tries again, and tells why it cannot.
        if (PageHost *pages = WebPages())
            pages->Prepare();
    });
}
