// glimmet-test: wm
// Windows where the settings put them, on a bare X server and under a window
// manager: a web window opened before any window frame is known (the start-up
// opening, before the main window shows) lands with its frame where it was
// closed, not its client, so it does not creep up at every start; and a window
// whose stored rectangle is off every screen comes back wholly inside the
// nearest work area with the size it ends up with.

#include "base/globals.h"
#include "base/iniput.h"
#include "base/toolkit.h"
#include "base/windowpos.h"
#include "pages/frmwind.h"
#include "pages/webprofile.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "shell/frmmain.h"
#include "webwindowkit.h"

#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QQuickWindow>
#include <QScreen>
#include <QStandardPaths>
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

/// Waits until the window is mapped, framed (under a window manager) and, for
/// a web window, sized to that frame; where it goes then, each test waits for.
void settle(QWidget *window)
{
    QVERIFY(QTest::qWaitForWindowExposed(window, kWait));
    if (underWindowManager())
        QTRY_VERIFY_WITH_TIMEOUT(!window->windowHandle()->frameMargins().isNull(), kWait);
    if (auto *page = qobject_cast<frmWind *>(window))
        QTRY_COMPARE_WITH_TIMEOUT(page->SizingFrame(), window->windowHandle()->frameMargins(), kWait);
}

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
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
    void partlyOffScreenComesBackWhole_data();
    void partlyOffScreenComesBackWhole();
    void twoScreens();

private:
    frmWind *openPage(const QString &name);
    /// Stores the rectangle at left, top (relative to the work area) of the
    /// size given for the main window or the entry name, and opens that window.
    QWidget *openStoredAt(const QString &name, QPoint topLeft, QSize size);

    std::unique_ptr<frmMain> m_form;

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
    if (m_form) {
        m_form->close();
        m_form.reset();
    }
    unloadAll(m_windows);
}

QWidget *tst_OnScreen::openStoredAt(const QString &name, QPoint topLeft, QSize size)
{
    const QString section = name.isEmpty() ? QStringLiteral("MainWindow") : name;
    if (!name.isEmpty())
        writeEntry(name, {{Keys::Url, QStringLiteral("about:blank")},
                          {Keys::Width, QStringLiteral("300")},
                          {Keys::Height, QStringLiteral("200")}});
    writeEntry(section, {{Keys::NormalLeft, QString::number(topLeft.x())},
                         {Keys::NormalTop, QString::number(topLeft.y())},
                         {Keys::NormalRight, QString::number(topLeft.x() + size.width())},
                         {Keys::NormalBottom, QString::number(topLeft.y() + size.height())},
                         {Keys::ShowCmd, QStringLiteral("1")}});
    if (!name.isEmpty())
        return openPage(name);
    m_form = std::make_unique<frmMain>();
    m_form->Mode = 0;
    m_form->Form_Load();
    PosLoad(m_form.get(), IniPath, Keys::MainWindow);
    return m_form.get();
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
        QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry().topLeft(), workArea().topLeft() + QPoint(420, 160),
                                  kWait);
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
    QTRY_VERIFY2_WITH_TIMEOUT(workArea().contains(window->frameGeometry()),
                              qPrintable(rectText(window->frameGeometry())), kWait);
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
    QTRY_VERIFY2_WITH_TIMEOUT(workArea().contains(form.frameGeometry()),
                              qPrintable(rectText(form.frameGeometry())), kWait);
    const QRect outer = form.frameGeometry();
    // Where it ends up is where it is saved.
    PosSave(&form, IniPath, Keys::MainWindow);
    QCOMPARE(IniGet(Keys::MainWindow, Keys::NormalLeft, QString(), IniPath).toInt(),
             outer.left() - workArea().left());
    form.close();
}

void tst_OnScreen::partlyOffScreenComesBackWhole_data()
{
    QTest::addColumn<QString>("entry");  // "": the main window
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QString>("edge");  // the edge it crossed, where it comes to lie

    const QRect area = workArea();
    // The sizes of the windows as they were saved: 491 and 419 pixels wide.
    QTest::newRow("main window across the right edge") << "" << QPoint(area.width() - 120, 100) << "right";
    QTest::newRow("web window across the right edge") << "Edge" << QPoint(area.width() - 120, 100) << "right";
    QTest::newRow("main window across the bottom edge") << "" << QPoint(200, area.height() - 60) << "bottom";
    QTest::newRow("web window across the left edge") << "Edge" << QPoint(-150, 300) << "left";
    QTest::newRow("web window across the top-left corner") << "Edge" << QPoint(-40, -30) << "topleft";
}

void tst_OnScreen::partlyOffScreenComesBackWhole()
{
    QFETCH(QString, entry);
    QFETCH(QPoint, stored);
    QFETCH(QString, edge);

    // Stored with the size the window had when it was closed.
    QSize size(491, 292);
    if (!entry.isEmpty()) {
        QWidget *first = openStoredAt(entry, QPoint(100, 100), QSize(419, 300));
        settle(first);
        size = first->frameGeometry().size();
        unloadAll(m_windows);
    }
    QWidget *window = openStoredAt(entry, stored, size);
    settle(window);
    const QRect area = workArea();
    // Moved only as far as it must: to the edge it crossed (a web window, which
    // is sized before its frame is known, may end up to a frame's width of it),
    // the other way kept. It gets there once it is sized and framed, within a
    // few turns of the loop.
    const QPoint at = area.topLeft() + stored;
    const QMargins frame = window->windowHandle()->frameMargins();
    const auto placed = [&] {
        const QRect outer = window->frameGeometry();
        if (!area.contains(outer))
            return false;
        if (edge == u"right")
            return outer.right() >= area.right() - frame.left() - frame.right() && outer.top() == at.y();
        if (edge == u"bottom")
            return outer.bottom() == area.bottom() && outer.left() == at.x();
        if (edge == u"left")
            return outer.left() == area.left() && outer.top() == at.y();
        return outer.topLeft() == area.topLeft();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(placed(), qPrintable(rectText(window->frameGeometry())), kWait);
}

void tst_OnScreen::twoScreens()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty())
        QSKIP("needs xrandr (x11-xserver-utils)");
    // The display of the test, 1280 pixels wide, as two monitors side by side.
    auto xrandr = [](const QStringList &arguments) {
        return QProcess::execute(QStringLiteral("xrandr"), arguments) == 0;
    };
    QVERIFY(xrandr({"--setmonitor", "left", "640/170x1024/270+0+0", "screen"}));
    QVERIFY(xrandr({"--setmonitor", "right", "640/170x1024/270+640+0", "none"}));
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::screens().size(), 2, kWait);
    QScreen *left = QGuiApplication::primaryScreen();
    QScreen *right = QGuiApplication::screens().value(left == QGuiApplication::screens().first() ? 1 : 0);
    QCOMPARE(right->geometry().left(), 640);

    // Across the two, mostly on the right one: wholly on the right one.
    QWidget *across = openStoredAt(QStringLiteral("Across"), QPoint(500, 100), QSize(419, 300));
    settle(across);
    QTRY_VERIFY_WITH_TIMEOUT(right->availableGeometry().contains(across->frameGeometry()), kWait);
    QCOMPARE(across->frameGeometry().left(), right->availableGeometry().left());

    // Wholly on the right one: it stays. Once that monitor has gone, it comes
    // to the left one, as does the other window.
    QWidget *onRight = openStoredAt(QString(), QPoint(760, 400), QSize(491, 292));
    settle(onRight);
    QTRY_COMPARE_WITH_TIMEOUT(onRight->frameGeometry().topLeft(), QPoint(760, 400), kWait);
    QVERIFY(xrandr({"--delmonitor", "right"}));
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::screens().size(), 1, kWait);
    for (QWidget *window : {across, onRight})
        QTRY_VERIFY_WITH_TIMEOUT(left->availableGeometry().contains(window->frameGeometry()), kWait);

    // The display as it was, for whatever runs after.
    QVERIFY(xrandr({"--delmonitor", "left"}));
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::primaryScreen()->geometry().width(), 1280, kWait);
}

QTEST_MAIN(tst_OnScreen)
#include "tst_onscreen.moc"
