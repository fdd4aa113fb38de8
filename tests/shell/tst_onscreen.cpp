// glimmet-test: wm
// Windows where the settings put them, on a bare X server and under a window
// manager: a web window opened before any window frame is known (the start-up
// opening, before the main window shows) lands with its frame where it was
// closed, not its client, so it does not creep up at every start; and a window
// whose stored rectangle is off every screen comes back wholly inside the
// nearest work area with the size it ends up with.

#include "base/globals.h"
#include "base/toolkit.h"
#include "pages/frmwind.h"
#include "pages/webprofile.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "base/windowpos.h"
#include "shell/frmmain.h"
#include "webwindowkit.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <memory>

using namespace WebWindowKit;

namespace {

QRect workArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

/// Waits until the window is mapped, framed (under a window manager) and has
/// settled where it is going.
void settle(QWidget *window)
{
    QVERIFY(QTest::qWaitForWindowExposed(window, kWait));
    if (underWindowManager())
        QTRY_VERIFY_WITH_TIMEOUT(!window->windowHandle()->frameMargins().isNull(), kWait);
    // Whatever the window does after its first expose happens within a few turns.
    QRect last;
    QTRY_VERIFY_WITH_TIMEOUT((std::exchange(last, window->frameGeometry()) == window->frameGeometry()),
                             kWait);
    QTest::qWait(200);
}

}  // namespace

class tst_OnScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void webWindowKeepsItsPlaceAcrossStarts();
    void offScreenWebWindowComesBackWhole_data();
    void offScreenWebWindowComesBackWhole();
    void offScreenMainWindowComesBackWhole();

private:
    frmWind *openPage(const QString &name);

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<QPointer<frmWind>> m_windows;
};

void tst_OnScreen::initTestCase()
{
    // As the program draws its pages on a display without a graphics card
    // (see the pages library's entry): without OpenGL. The native window of a
    // web window then stays the one it was placed with.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void tst_OnScreen::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    IniPath = m_dir->filePath(QStringLiteral("GLIMMET.INI"));
    // As at the start of the program: no window has shown its frame yet.
    PlacementForgetFrames();
}

void tst_OnScreen::cleanup()
{
    unloadAll(m_windows);
}

frmWind *tst_OnScreen::openPage(const QString &name)
{
    return openWindow(m_windows, name);
}

void tst_OnScreen::webWindowKeepsItsPlaceAcrossStarts()
{
    const QString name = QStringLiteral("Placed");
    for (const auto &[key, value] :
         QList<std::pair<QString, QString>>{{Keys::Url, QStringLiteral("about:blank")},
                                            {Keys::Width, QStringLiteral("300")},
                                            {Keys::Height, QStringLiteral("130")},
                                            {Keys::NormalLeft, QStringLiteral("420")},
                                            {Keys::NormalTop, QStringLiteral("160")},
                                            {Keys::NormalRight, QStringLiteral("760")},
                                            {Keys::NormalBottom, QStringLiteral("340")},
                                            {Keys::ShowCmd, QStringLiteral("1")}})
        QVERIFY(IniPut(name, key, value, IniPath));

    for (int start = 1; start <= 3; ++start) {
        PlacementForgetFrames();
        frmWind *window = openPage(name);
        settle(window);
        QCOMPARE(window->frameGeometry().topLeft(), workArea().topLeft() + QPoint(420, 160));
        QPointer<frmWind> guard(window);
        window->Unload();
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), kWait);
        QCOMPARE(IniGet(name, Keys::NormalLeft, QString(), IniPath), QStringLiteral("420"));
        QCOMPARE(IniGet(name, Keys::NormalTop, QString(), IniPath), QStringLiteral("160"));
    }
}

void tst_OnScreen::offScreenWebWindowComesBackWhole_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::newRow("far right and below") << QPoint(5000, 3000);
    QTest::newRow("far left and above") << QPoint(-5000, -3000);
    QTest::newRow("just off the right edge") << QPoint(workArea().width() + 10, 100);
}

void tst_OnScreen::offScreenWebWindowComesBackWhole()
{
    QFETCH(QPoint, stored);
    const QString name = QStringLiteral("Far");
    // The stored rectangle has the size of the form as designed: the window
    // gets its size of 600 x 400 page pixels only after it has been placed.
    for (const auto &[key, value] :
         QList<std::pair<QString, QString>>{{Keys::Url, QStringLiteral("about:blank")},
                                            {Keys::Width, QStringLiteral("600")},
                                            {Keys::Height, QStringLiteral("400")},
                                            {Keys::NormalLeft, QString::number(stored.x())},
                                            {Keys::NormalTop, QString::number(stored.y())},
                                            {Keys::NormalRight, QString::number(stored.x() + 306)},
                                            {Keys::NormalBottom, QString::number(stored.y() + 212)},
                                            {Keys::ShowCmd, QStringLiteral("1")}})
        QVERIFY(IniPut(name, key, value, IniPath));

    frmWind *window = openPage(name);
    settle(window);
    QVERIFY(window->width() > 600 && window->height() > 400);
    const QRect outer = window->frameGeometry();
    QVERIFY2(workArea().contains(outer), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                        .arg(outer.x())
                                                        .arg(outer.y())
                                                        .arg(outer.width())
                                                        .arg(outer.height())));
}

void tst_OnScreen::offScreenMainWindowComesBackWhole()
{
    for (const auto &[key, value] :
         QList<std::pair<QString, QString>>{{Keys::NormalLeft, QStringLiteral("5000")},
                                            {Keys::NormalTop, QStringLiteral("3000")},
                                            {Keys::NormalRight, QStringLiteral("5489")},
                                            {Keys::NormalBottom, QStringLiteral("3266")},
                                            {Keys::ShowCmd, QStringLiteral("1")}})
        QVERIFY(IniPut(Keys::MainWindow, key, value, IniPath));
    frmMain form;
    form.Mode = 0;
    form.Form_Load();
    PosLoad(&form, IniPath, Keys::MainWindow);
    settle(&form);
    const QRect outer = form.frameGeometry();
    QVERIFY2(workArea().contains(outer), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                        .arg(outer.x())
                                                        .arg(outer.y())
                                                        .arg(outer.width())
                                                        .arg(outer.height())));
    // Where it ends up is where it is saved.
    PosSave(&form, IniPath, Keys::MainWindow);
    QCOMPARE(IniGet(Keys::MainWindow, Keys::NormalLeft, QString(), IniPath).toInt(),
             outer.left() - workArea().left());
    form.close();
}

QTEST_MAIN(tst_OnScreen)
#include "tst_onscreen.moc"
