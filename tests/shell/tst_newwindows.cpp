// glimmet-test: wm
// Web windows without a placement of their own share the screen (1280 × 800
// here): opened at start-up before the main window shows, or one by one from
// the list, six of them stand side by side, none over another and none over
// the main window, all inside the work area; a window with a stored placement
// keeps it, and the new ones keep clear of it. Under a busy window manager
// too: one that maps a new window where it was made before it takes the place
// the window asked for after that.

#include "base/globals.h"
#include "base/screenfit.h"
#include "base/toolkit.h"
#include "base/windowpos.h"
#include "filekit.h"
#include "pages/frmwind.h"
#include "pages/pages.h"
#include "pages/webprofile.h"
#include "settings/core/keys.h"
#include "shell/frmmain.h"
#include "shell/module1.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <memory>

Q_CONSTRUCTOR_FUNCTION(PrepareWebEngine)

namespace {

constexpr int kWait = 30000;

bool underWindowManager()
{
    return qEnvironmentVariableIntValue("GLIMMET_TEST_WM") == 1;
}

QString rectText(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// An entry of a 300 × 200 page, opened at start-up when atStart.
QByteArray entry(const QString &name, bool atStart)
{
    return QStringLiteral("[%1]\r\nURL=about:blank\r\nWIDTH=300\r\nHEIGHT=200\r\nVIEW=%2\r\n")
        .arg(name)
        .arg(atStart ? 1 : 0)
        .toUtf8();
}

QByteArray placement(QRect r)
{
    return QStringLiteral("FLAGS=0\r\nSHOWCMD=1\r\nNPL=%1\r\nNPT=%2\r\nNPR=%3\r\nNPB=%4\r\n")
        .arg(r.left())
        .arg(r.top())
        .arg(r.left() + r.width())
        .arg(r.top() + r.height())
        .toUtf8();
}

// What is wrong with the windows' places, or "" when nothing is.
QString overlaps(QWidget *main, const QList<QPointer<frmWind>> &windows, const QRect &area)
{
    // Minimized, the main window keeps clear the place it comes back to.
    const WindowPlacement normal = PlacementGet(main);
    const QRect mainRect =
        QRect(normal.left, normal.top, normal.right - normal.left, normal.bottom - normal.top)
            .translated(WorkOrigin());
    for (qsizetype i = 0; i < windows.size(); ++i) {
        if (!windows[i])
            return QStringLiteral("window %1 has gone").arg(i);
        const QRect r = windows[i]->frameGeometry();
        if (!area.contains(r))
            return QStringLiteral("%1 %2 is not inside %3")
                .arg(windows[i]->PageName, rectText(r), rectText(area));
        if (r.intersects(mainRect))
            return QStringLiteral("%1 %2 is over the main window %3")
                .arg(windows[i]->PageName, rectText(r), rectText(mainRect));
        for (qsizetype j = 0; j < i; ++j) {
            if (r.intersects(windows[j]->frameGeometry()))
                return QStringLiteral("%1 %2 is over %3 %4")
                    .arg(windows[i]->PageName, rectText(r), windows[j]->PageName,
                         rectText(windows[j]->frameGeometry()));
        }
    }
    return QString();
}

// The first of windows (from first on) that stands before the one opened
// before it in reading order (higher up, or as high and further left), or "".
QString outOfOrder(const QList<QPointer<frmWind>> &windows, qsizetype first)
{
    for (qsizetype i = first + 1; i < windows.size(); ++i) {
        const QPoint before = windows[i - 1]->frameGeometry().topLeft();
        const QPoint here = windows[i]->frameGeometry().topLeft();
        if (here.y() < before.y() || (here.y() == before.y() && here.x() < before.x()))
            return QStringLiteral("%1 at %2,%3 before %4 at %5,%6")
                .arg(windows[i]->PageName)
                .arg(here.x())
                .arg(here.y())
                .arg(windows[i - 1]->PageName)
                .arg(before.x())
                .arg(before.y());
    }
    return QString();
}

}  // namespace

class tst_NewWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void newWindowsShareTheScreen_data();
    void newWindowsShareTheScreen();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<frmMain> m_form;
};

void tst_NewWindows::initTestCase()
{
    // As the program draws its pages without a graphics card.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(1280, 800));
}

void tst_NewWindows::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    IniPath = m_dir->filePath(QStringLiteral("GLIMMET.INI"));
    StartDelay = 0;
    SplitStr = QStringLiteral("!");
    Toolkit::MsgBoxSetTestMode(true);
    PlacementForgetFrames();
}

void tst_NewWindows::cleanup()
{
    if (m_form) {
        m_form->close();
        m_form.reset();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Pages.Clear();
    Toolkit::MsgBoxSetTestMode(false);
}

void tst_NewWindows::cleanupTestCase()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    WebProfileRelease();
}

void tst_NewWindows::newWindowsShareTheScreen_data()
{
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<QRect>("mainPlace");    // stored for the main window; empty: none
    QTest::addColumn<QRect>("storedPlace");  // stored for a seventh window opened first; empty: none
    QTest::addColumn<bool>("minimized");     // the main window starts minimized (MIN)

    QTest::newRow("at start-up, main window where the system puts it") << true << QRect() << QRect() << false;
    QTest::newRow("at start-up, main window in the middle")
        << true << QRect(390, 250, 500, 300) << QRect() << false;
    QTest::newRow("at start-up, main window minimized in the middle")
        << true << QRect(390, 250, 500, 300) << QRect() << true;
    QTest::newRow("one by one from the list") << false << QRect() << QRect() << false;
    QTest::newRow("one by one, main window at the bottom right")
        << false << QRect(770, 490, 500, 300) << QRect() << false;
    QTest::newRow("a stored place is kept, the new ones keep clear of it")
        << false << QRect() << QRect(520, 20, 340, 240) << false;
}

void tst_NewWindows::newWindowsShareTheScreen()
{
    QFETCH(bool, atStart);
    QFETCH(QRect, mainPlace);
    QFETCH(QRect, storedPlace);
    QFETCH(bool, minimized);

    QByteArray ini;
    if (!mainPlace.isEmpty())
        ini += "[MainWindow]\r\n" + placement(mainPlace);
    if (!storedPlace.isEmpty())
        ini += entry(QStringLiteral("Stored"), atStart) + placement(storedPlace);
    for (int i = 1; i <= 6; ++i)
        ini += entry(QStringLiteral("New%1").arg(i), atStart);
    writeFile(IniPath, ini);

    // As the program starts: the list loads (opening the entries marked for
    // the start), then the main window takes its place and shows.
    m_form = std::make_unique<frmMain>();
    m_form->Mode = atStart ? 1 : 0;
    TitleSet(m_form.get());
    m_form->Form_Load();
    PosLoad(m_form.get(), IniPath, Keys::MainWindow);
    if (minimized) {
        m_form->showMinimized();
    } else {
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), kWait));
    }
    if (!atStart) {
        for (const QString &name : m_form->EntryNames())
            m_form->ViewEntry(name);
    }

    QList<QPointer<frmWind>> windows;
    for (const QString &name : m_form->EntryNames()) {
        frmWind *window = Pages.Item(name);
        QVERIFY2(window, qPrintable(name));
        windows.append(window);
    }
    QCOMPARE(windows.size(), storedPlace.isEmpty() ? 6 : 7);
    for (const QPointer<frmWind> &window : std::as_const(windows)) {
        QVERIFY(QTest::qWaitForWindowExposed(window, kWait));
        if (underWindowManager()) {
            QTRY_VERIFY_WITH_TIMEOUT(!window->windowHandle()->frameMargins().isNull(), kWait);
            QTRY_COMPARE_WITH_TIMEOUT(window->SizingFrame(), window->windowHandle()->frameMargins(), kWait);
        }
    }
    // Every window is sized to its frame and has asked for its last place. A
    // window shown now is mapped by the window manager after it has handled
    // everything asked before, and the toolkit hears of those places before
    // the new window's first expose: then the places are final.
    QWidget probe;
    probe.resize(40, 40);
    probe.show();
    QVERIFY(QTest::qWaitForWindowExposed(&probe, kWait));
    probe.hide();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(overlaps(m_form.get(), windows, area), QString());
    // Rows from the top-left: each new window after the one opened before it.
    QCOMPARE(outOfOrder(windows, storedPlace.isEmpty() ? 0 : 1), QString());
    if (!storedPlace.isEmpty())
        QCOMPARE(windows.first()->frameGeometry().topLeft(), area.topLeft() + storedPlace.topLeft());
}

QTEST_MAIN(tst_NewWindows)
#include "tst_newwindows.moc"
