#pragma once
// Shared by the tests of web windows: one folder that holds every test's own
// folder, a port where nothing listens, an entry written into the settings
// file, windows opened as the page registry opens them and unloaded at the
// end of a test, and the fixture every web window test runs over.

#include "base/globals.h"
#include "base/iniput.h"
#include "pages/core/fetchjob.h"
#include "pages/frmwind.h"
#include "pages/webprofile.h"
#include "settings/core/codepage.h"
#include "testserver.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <memory>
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

/// The value of script run in window's page (its own world), or an invalid
/// QVariant when the page does not answer within kWait.
inline QVariant pageValue(frmWind *window, const QString &script)
{
    QVariant value;
    bool done = false;
    window->WebBrowser1->page()->runJavaScript(script, [&](const QVariant &v) {
        value = v;
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < kWait)
        QTest::qWait(10);
    return value;
}

/// The text the page of window shows, once the page has given it ("" when it
/// does not within kWait).
inline QString pageText(frmWind *window)
{
    auto text = std::make_shared<QString>();
    auto given = std::make_shared<bool>(false);
    window->WebBrowser1->page()->toPlainText([text, given](const QString &t) {
        *text = t;
        *given = true;
    });
    [[maybe_unused]] const bool answered = QTest::qWaitFor([&] { return *given; }, kWait);
    return *text;
}

/// A one-page HTTP server of the test's own, for a port chosen before it
/// listens, that can go away and come back on it; body may change meanwhile.
class TinyServer : public QTcpServer
{
public:
    QByteArray body;

    explicit TinyServer(const QByteArray &page) : body(page)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                  "Connection: close\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path);
    }
};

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

/// The ground every web window test stands on: a local server, the settings
/// file in a folder of the test's own (with the browser profile beside it),
/// and the windows the test opened, unloaded at its end.
class Fixture
{
protected:
    /// For initTestCase().
    void startFixture() { QVERIFY(m_server.start()); }

    /// For init(): a fresh folder and settings file, the default separator,
    /// the server without routes or recorded requests.
    void initFixture()
    {
        m_dir = std::make_unique<QTemporaryDir>(testRoot() + QStringLiteral("/test-XXXXXX"));
        QVERIFY(m_dir->isValid());
        IniPath = m_dir->filePath(QStringLiteral("GLIMMET.INI"));
        SplitStr = QStringLiteral("!");
        QVERIFY(m_server.clear(true));
    }

    /// For cleanup(): closes a menu left open, unloads every window, lets the
    /// fetches end, and removes the folder once the web engine has finished
    /// writing the profile's files into it.
    void cleanupFixture()
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        unloadAll(m_windows);
        QCOMPARE(FetchJob::Running(), 0);
        CodePageSet(QByteArray());
        QTRY_VERIFY_WITH_TIMEOUT(QDir(m_dir->path()).removeRecursively(), kWait);
        m_dir.reset();
    }

    /// Does what the registry does: create, ReadPos, show, View.
    frmWind *open(const QString &name) { return openWindow(m_windows, name); }

    /// Waits until the window system has mapped window (and framed it, under a
    /// window manager). With sized, also until the window has sized itself to that frame.
    static void waitMapped(frmWind *window, bool sized = true)
    {
        QVERIFY(QTest::qWaitForWindowExposed(window, kWait));
        if (underWindowManager()) {
            QTRY_VERIFY_WITH_TIMEOUT(!window->windowHandle()->frameMargins().isNull(), kWait);
            if (sized)
                QTRY_COMPARE_WITH_TIMEOUT(window->SizingFrame(), window->windowHandle()->frameMargins(),
                                          kWait);
        }
    }

    /// Unloads window and waits until it is gone.
    static void unload(frmWind *window)
    {
        QPointer<frmWind> guard(window);
        window->Unload();
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), kWait);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    TestServer m_server;
    QList<QPointer<frmWind>> m_windows;
};

}  // namespace WebWindowKit
