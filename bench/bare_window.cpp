// A bare Qt Widgets window of the main window's size: shows, reports, quits.

#include "shown.h"

#include <QApplication>
#ifdef BARE_WINDOW_WEBENGINE
#include <QWebEngineProfile>
#include <unistd.h>
#endif

int main(int argc, char *argv[])
{
#ifdef BARE_WINDOW_WEBENGINE
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Keeps the library linked; the engine itself is not started.
    [[maybe_unused]] auto *unused = &QWebEngineProfile::defaultProfile;
#endif
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setFixedSize(489, 266);
    new ShownReporter(&window);
    window.show();
    return QApplication::exec();
}
