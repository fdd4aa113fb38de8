#pragma once
// Shared by the tests of web windows: one folder that holds every test's own
// folder, a port where nothing listens, an entry written into the settings
// file, and windows opened as the page registry opens them and unloaded at the
// end of a test.

#include "base/globals.h"
#include "base/iniput.h"
#include "pages/frmwind.h"
#include "pages/webprofile.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

// The web engine is prepared before QApplication exists, hence a static initializer.
Q_CONSTRUCTOR_FUNCTION(PrepareWebEngine)

namespace WebWindowKit {

/// How long a test waits for what a page or the window system does.
inline constexpr int kWait = 30000;

/// The test runs under a window manager (tests/common/with-wm.sh).
inline bool underWindowManager()
{
    return qEnvironmentVariableIntValue("GLIMMET_TEST_WM") == 1;
}

/// The folder every test's own folder lives in. The web engine writes the last
/// of a profile's files while it shuts down, after QApplication is gone; this
/// static goes later still and takes those files with it.
inline QString testRoot()
{
    static QTemporaryDir root;
    return root.path();
}

/// A port on 127.0.0.1 where nothing listens: a connection is refused at once.
inline quint16 refusedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 1;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

/// Writes the keys of entry name into the settings file.
inline void writeEntry(const QString &name, const QList<std::pair<QString, QString>> &keys)
{
    for (const auto &[key, value] : keys)
        QVERIFY(IniPut(name, key, value, IniPath));
}

/// Does what the registry does (create, ReadPos, show, View) and keeps the
/// window in windows for unloadAll.
inline frmWind *openWindow(QList<QPointer<frmWind>> &windows, const QString &name)
{
    auto *window = new frmWind();
    windows.append(window);
    window->ReadPos(name);
    window->show();
    window->View(name);
    return window;
}

/// Unloads every window still there, lets them go and releases the profile,
/// so that the next test starts with a profile of its own.
inline void unloadAll(QList<QPointer<frmWind>> &windows)
{
    for (const QPointer<frmWind> &window : std::as_const(windows)) {
        if (window)
            window->Unload();
    }
    windows.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    WebProfileRelease();
}

}  // namespace WebWindowKit
