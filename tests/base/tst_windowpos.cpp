// glimmet-test: wm
// Window placement saved to and restored from the settings file: on a bare X
// server, and again under a window manager (GLIMMET_TEST_WM set), where frames
// add to the outer rectangle and arrive only after the window is mapped.

#include "base/iniput.h"
#include "base/toolkit.h"
#include "base/windowpos.h"
#include "renamecounter.h"
#include "settings/core/codepage.h"
#include "settings/core/ini.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <climits>
#include <memory>

// Ends the calling test when a helper's check has failed.
#define RETURN_IF_FAILED()                                                                                   \
    do {                                                                                                     \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)

namespace {

// Alphabetical, and compared as a whole list with the names ReadSection finds, so a missing, extra
// or reordered key fails savesTenKeysInOrder.
const QStringList kKeyOrder{"FLAGS", "MAXPX", "MAXPY", "MINPX", "MINPY",
                            "NPB",   "NPL",   "NPR",   "NPT",   "SHOWCMD"};

// Only the presence of the variable counts: set to an empty value it still means that a window
// manager is running.
bool UnderWm()
{
    return qEnvironmentVariableIsSet("GLIMMET_TEST_WM");
}

// Asked anew on each call, because the panel in coordinatesCountFromTheWorkArea changes the work
// area while the test runs. Its top-left corner is the origin the stored coordinates count from.
QRect WorkArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The outer rectangle on the X server: the client's absolute position from
// xwininfo less the frame the manager announces in _NET_FRAME_EXTENTS.
QRect XOuterRect(QWidget *window)
{
    const QString id = QString::number(window->winId());
    QProcess info;
    info.start("xwininfo", {"-id", id});
    info.waitForFinished();
    const QString text = QString::fromLocal8Bit(info.readAllStandardOutput());
    // A label that is not in the output gives 0, since toInt of an empty capture is 0. The sign is
    // part of the pattern because a window may lie left of or above the screen.
    auto field = [&text](const char *name) {
        const QRegularExpression re(QString("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
        return re.match(text).captured(1).toInt();
    };
    QRect client(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                 field("Height"));

    QProcess prop;
    prop.start("xprop", {"-id", id, "_NET_FRAME_EXTENTS"});
    prop.waitForFinished();
    // Takes the four numbers after the equals sign. On a bare X server the property is absent,
    // nothing matches, and the client rectangle is returned as the outer one.
    const QRegularExpression extents("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)");
    const auto m = extents.match(QString::fromLocal8Bit(prop.readAllStandardOutput()));
    // The property lists left, right, top, bottom while adjust takes left, top, right, bottom,
    // hence captures 1, 3, 2, 4. Extents 4, 4, 24, 4 turn a 300 × 200 client at (104, 124) into
    // 308 × 228 at (100, 100).
    if (m.hasMatch())  // left, right, top, bottom
        client.adjust(-m.captured(1).toInt(), -m.captured(3).toInt(), m.captured(2).toInt(),
                      m.captured(4).toInt());
    return client;
}

// WM_STATE as the window manager set it ("Normal", "Iconic"), empty when none.
QString XWmState(QWidget *window)
{
    QProcess prop;
    prop.start("xprop", {"-id", QString::number(window->winId()), "WM_STATE"});
    prop.waitForFinished();
    // Without the property nothing matches and the capture is empty, so callers can poll this
    // until the manager has set a state.
    const QRegularExpression re("window state:\\s*(\\w+)");
    return re.match(QString::fromLocal8Bit(prop.readAllStandardOutput())).captured(1);
}

// The outer rectangle as Qt sees it, in work-area coordinates.
QRect Outer(QWidget *window)
{
    // The window must have been shown before: windowHandle() is null until the native window
    // exists.
    return window->windowHandle()->frameGeometry().translated(-WorkArea().topLeft());
}

// NPR and NPB lie one past the last pixel, while a QRect built from two points includes its second
// point, hence the - 1. NPL=10 and NPR=300 give right() 299 and a width of 290. Absent keys count
// as 0.
QRect StoredRect(const QMap<QString, QString> &keys)
{
    const int left = keys.value("NPL").toInt();
    const int top = keys.value("NPT").toInt();
    return QRect(QPoint(left, top), QPoint(keys.value("NPR").toInt() - 1, keys.value("NPB").toInt() - 1));
}

// The size is that of the client area, without the frame. A fixed size sets minimum and maximum
// alike, so a stored rectangle can move such a window but not resize it. The window is returned
// hidden, and the caller owns it.
std::unique_ptr<QWidget> MakeWindow(bool fixedSize, QSize size, Qt::WindowFlags flags = Qt::Window)
{
    auto window = std::make_unique<QWidget>(nullptr, flags);
    window->setWindowTitle("placement");
    if (fixedSize)
        window->setFixedSize(size);
    else
        window->resize(size);
    return window;
}

// Waits until a shown window is on screen with its frame known and its
// position settled at expected (work-area coordinates; skipped when null).
void WaitPlaced(QWidget *window, const QRect &expected = QRect())
{
    // A failed check returns from this helper only, and the calling test runs on; callers
    // therefore follow the call with RETURN_IF_FAILED or look at currentTestFailed() themselves.
    QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
    // Without a manager the margins stay null, and waiting for them would run into the timeout.
    if (UnderWm())
        QTRY_VERIFY_WITH_TIMEOUT(!window->windowHandle()->frameMargins().isNull(), 30000);
    if (!expected.isNull()) {
        // Qt's view and the X server's are polled separately, since one may reach the expected
        // place before the other, and a window that only Qt believes to be there must not pass.
        QTRY_COMPARE_WITH_TIMEOUT(Outer(window), expected, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(XOuterRect(window).translated(-WorkArea().topLeft()), expected, 30000);
    }
}

// Shows a window with its outer top-left at pos (work-area coordinates).
void ShowAt(QWidget *window, QPoint pos)
{
    // For a top-level window move() counts the frame in, so pos names the outer corner and not the
    // client's.
    const QPoint absolute = pos + WorkArea().topLeft();
    window->move(absolute);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
    if (UnderWm())
        QTRY_VERIFY_WITH_TIMEOUT(!window->windowHandle()->frameMargins().isNull(), 30000);
    // Callers take Outer() as their reference right after this, so the position has to have
    // settled before the helper returns.
    QTRY_COMPARE_WITH_TIMEOUT(Outer(window).topLeft(), pos, 30000);
}

// The outer top-left that where ("x,y") names, in work-area coordinates: each
// part a number, or the work area's edge ("left", "right", "top", "bottom")
// that a window of the outer size given is to touch.
QPoint ExpectedTopLeft(const QString &where, QSize outer)
{
    // Moved to the origin, so that "left" and "top" come out as 0 whatever panel shifts the real
    // work area.
    const QRect area = WorkArea().translated(-WorkArea().topLeft());
    const QStringList parts = where.split(',');
    // right() is the last column inside the area, so the edge is one further. In an area 1280 wide
    // a window with an outer width of 248 touches the right edge at 1279 + 1 - 248 = 1032.
    const int x = parts[0] == "right"  ? area.right() + 1 - outer.width()
                  : parts[0] == "left" ? area.left()
                                       : parts[0].toInt();
    const int y = parts[1] == "bottom" ? area.bottom() + 1 - outer.height()
                  : parts[1] == "top"  ? area.top()
                                       : parts[1].toInt();
    return {x, y};
}

// Shows and saves one window of the kind first, so that the process knows the
// frame of such windows before it places one that has not been mapped yet.
void MeetFrame(bool fixedSize, const QString &file)
{
    auto window = MakeWindow(fixedSize, QSize(120, 80));
    ShowAt(window.get(), QPoint(20, 20));
    // This writes a section into the test's own settings file. Callers run it before WriteFile,
    // which truncates the file and so removes the section again.
    PosSave(window.get(), file, "Scratch");
}

}  // namespace

// Each data row starts without a settings file, but all rows share one process, so what it has
// learnt about window frames can carry over from one row to the next. Tests that depend on this
// set it themselves, with MeetFrame or PlacementForgetFrames.
class tst_WindowPos : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Set by init() before each row; no file exists at this path until the test, or a save it
    // makes, writes one.
    QString m_file;

    // The keys of section in file order, with their values.
    QList<QPair<QString, QString>> ReadSection(const QString &section) const
    {
        // Reads the file's text directly instead of through the ini functions, so that the order
        // of the keys can be checked as it stands in the file. A file that cannot be opened gives
        // an empty list.
        QFile file(m_file);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QPair<QString, QString>> keys;
        bool inside = false;
        for (QString line : FromAnsi(file.readAll()).split('\n')) {
            // Also takes off the carriage return that splitting at the line feed leaves behind.
            line = line.trimmed();
            if (line.startsWith('[')) {
                // Each header line switches collecting on or off, so the keys of a following
                // section are left out. Case is ignored, as absentKeysKeepTheWindowsValues expects
                // of the program's own reading.
                inside = line.compare("[" + section + "]", Qt::CaseInsensitive) == 0;
                continue;
            }
            const qsizetype eq = line.indexOf('=');
            // Greater than 0 drops both lines without an equals sign (-1) and lines with nothing
            // before it (0). Only the first one splits the line, so a value may contain others.
            if (inside && eq > 0)
                keys.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
        }
        return keys;
    }

    // Loses the order of the file; a key that occurs twice keeps its last value. Lookups are
    // case-sensitive, so the upper-case names used in the tests also check how the program spells
    // its keys.
    QMap<QString, QString> SectionMap(const QString &section) const
    {
        QMap<QString, QString> map;
        for (const auto &[key, value] : ReadSection(section))
            map.insert(key, value);
        return map;
    }

    // Replaces the whole file. The bytes go in as given, so callers supply their own CR LF line
    // ends, and the file is closed on return, before the code under test opens it.
    void WriteFile(const QByteArray &content)
    {
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Entry names are Japanese; the file holds them in the Japanese code page.
        QVERIFY(CodePageSet("CP932"));
    }

    void init()
    {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath("GLIMMET.INI");
        // The result is ignored because there is often nothing to remove, as before the first row.
        QFile::remove(m_file);
    }

    void savesTenKeysInOrder_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QSize>("size");

        // Sizes are client sizes; under a manager the stored rectangle is larger by the frame.
        QTest::newRow("main window in the middle") << "MainWindow" << QPoint(200, 150) << QSize(320, 240);
        QTest::newRow("entry window near the bottom right") << "天気" << QPoint(900, 700) << QSize(250, 180);
        QTest::newRow("window at the work area's corner") << "News" << QPoint(0, 0) << QSize(200, 100);
    }
    void savesTenKeysInOrder()
    {
        QFETCH(QString, section);
        QFETCH(QPoint, pos);
        QFETCH(QSize, size);

        auto window = MakeWindow(true, size);
        ShowAt(window.get(), pos);
        RETURN_IF_FAILED();
        const QRect outer = Outer(window.get());
        // Qt and the X server have to agree before the save, so that a wrong key further down
        // points at PosSave and not at the reference it is compared with.
        QCOMPARE(XOuterRect(window.get()).translated(-WorkArea().topLeft()), outer);
        // If the manager added no frame here, saving the client rectangle by mistake would go
        // unnoticed.
        if (UnderWm())
            QVERIFY(outer.size() != size);

        PosSave(window.get(), m_file, section);

        const auto keys = ReadSection(section);
        QStringList names;
        for (const auto &key : keys)
            names << key.first;
        QCOMPARE(names, kKeyOrder);
        const QMap<QString, QString> map = SectionMap(section);
        QCOMPARE(map.value("FLAGS"), "0");
        QCOMPARE(map.value("SHOWCMD"), "1");
        for (const char *key : {"MAXPX", "MAXPY", "MINPX", "MINPY"})
            QCOMPARE(map.value(key), "-1");
        QCOMPARE(map.value("NPL"), QString::number(outer.left()));
        QCOMPARE(map.value("NPT"), QString::number(outer.top()));
        // Left plus width, not right(), which is one less. The first row on a bare server stores
        // NPL=200 and NPR=520, NPT=150 and NPB=390.
        QCOMPARE(map.value("NPR"), QString::number(outer.left() + outer.width()));
        QCOMPARE(map.value("NPB"), QString::number(outer.top() + outer.height()));
    }

    void roundTripIsPixelExact_data()
    {
        QTest::addColumn<bool>("fixedSize");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QSize>("size");
        // When true, each cycle begins with PlacementForgetFrames, so the restore has to work as
        // in a process that has not yet seen a framed window.
        QTest::addColumn<bool>("framesUnknown");
        QTest::addColumn<Qt::WindowFlags>("flags");
        const Qt::WindowFlags normal = Qt::Window;
        // The web windows: tool windows with a title bar and no buttons.
        const Qt::WindowFlags tool = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

        QTest::newRow("fixed size") << true << QPoint(130, 90) << QSize(300, 200) << false << normal;
        QTest::newRow("fixed size, first window of the process")
            << true << QPoint(430, 310) << QSize(280, 160) << true << normal;
        QTest::newRow("fixed-size tool window")
            << true << QPoint(820, 560) << QSize(330, 250) << false << tool;
        QTest::newRow("fixed-size tool window, first window of the process")
            << true << QPoint(15, 640) << QSize(200, 90) << true << tool;
        QTest::newRow("resizable") << false << QPoint(60, 400) << QSize(360, 220) << false << normal;
        QTest::newRow("resizable, first window of the process")
            << false << QPoint(700, 50) << QSize(410, 330) << true << normal;
    }
    void roundTripIsPixelExact()
    {
        QFETCH(bool, fixedSize);
        QFETCH(QPoint, pos);
        QFETCH(QSize, size);
        QFETCH(bool, framesUnknown);
        QFETCH(Qt::WindowFlags, flags);

        auto first = MakeWindow(fixedSize, size, flags);
        ShowAt(first.get(), pos);
        RETURN_IF_FAILED();
        // All four cycles are compared with this one rectangle and not with the cycle before, so a
        // drift of a single pixel already fails.
        const QRect original = Outer(first.get());
        PosSave(first.get(), m_file, "Entry");
        first.reset();

        // Each cycle restores into a fresh window (the resizable one starting at
        // another size), saves it again and closes it: nothing may creep.
        for (int cycle = 1; cycle <= 4; ++cycle) {
            // Repeated inside the loop, because the window shown in the previous cycle may have
            // made its frame known again.
            if (framesUnknown)
                PlacementForgetFrames();
            // The resizable window starts at 150 × 120, which no row uses, so its final size can
            // only come from the file.
            auto window = MakeWindow(fixedSize, fixedSize ? size : QSize(150, 120), flags);
            PosLoad(window.get(), m_file, "Entry");
            QVERIFY2(window->isVisible(), qPrintable(QString("cycle %1").arg(cycle)));
            WaitPlaced(window.get(), original);
            // Written out instead of RETURN_IF_FAILED so that the log also says which cycle went
            // wrong.
            if (QTest::currentTestFailed()) {
                qWarning("in cycle %d", cycle);
                return;
            }
            // Checked before the save as well: loading must leave the stored rectangle as it was.
            // The check after the save then speaks for PosSave alone.
            QCOMPARE(StoredRect(SectionMap("Entry")), original);
            PosSave(window.get(), m_file, "Entry");
            QCOMPARE(StoredRect(SectionMap("Entry")), original);
        }
    }

    void showStateIsStoredAndRestored_data()
    {
        // The number as it stands in SHOWCMD: 2 is minimized, 3 maximized, and 1, used by the
        // other tests, normal.
        QTest::addColumn<int>("showCmd");
        QTest::newRow("minimized") << 2;
        QTest::newRow("maximized") << 3;
    }
    void showStateIsStoredAndRestored()
    {
        QFETCH(int, showCmd);
        const QPoint pos(240, 180);
        const Qt::WindowState state = showCmd == 2 ? Qt::WindowMinimized : Qt::WindowMaximized;

        auto first = MakeWindow(false, QSize(300, 200));
        ShowAt(first.get(), pos);
        RETURN_IF_FAILED();
        // Taken before the state changes, since the file has to hold this rectangle and not the
        // maximized one.
        const QRect normal = Outer(first.get());
        if (showCmd == 2)
            first->showMinimized();
        else
            first->showMaximized();
        QTRY_VERIFY(first->windowState() & state);
        // Qt may report the new state before the manager has acted on it, so the manager's own
        // property is awaited too.
        if (UnderWm() && showCmd == 2)
            QTRY_COMPARE(XWmState(first.get()), "Iconic");
        // Waits until the client fills the work area less the frame. With an area of 1280 × 1024
        // and a frame adding 8 × 28, that is 1272 × 996. Saving earlier could catch the window
        // halfway.
        if (UnderWm() && showCmd == 3)
            QTRY_COMPARE(first->geometry().size(),
                         WorkArea().size() - (Outer(first.get()).size() - first->geometry().size()));
        PosSave(first.get(), m_file, "MainWindow");
        first.reset();

        const QMap<QString, QString> map = SectionMap("MainWindow");
        QCOMPARE(map.value("SHOWCMD"), QString::number(showCmd));
        QCOMPARE(StoredRect(map), normal);

        auto window = MakeWindow(false, QSize(150, 120));
        PosLoad(window.get(), m_file, "MainWindow");
        QVERIFY(window->isVisible());
        QTRY_VERIFY(window->windowState() & state);
        if (UnderWm() && showCmd == 2)
            QTRY_COMPARE(XWmState(window.get()), "Iconic");
        // The normal rectangle is only 300 wide plus its frame, so a width above 1000 shows that
        // the window really has been enlarged and is not just flagged as maximized.
        if (UnderWm() && showCmd == 3)
            QTRY_VERIFY(window->geometry().width() > 1000);
        QCOMPARE(PlacementGet(window.get()).showCmd, showCmd);

        // Closed again in that state, it stores the same normal rectangle.
        PosSave(window.get(), m_file, "MainWindow");
        QCOMPARE(SectionMap("MainWindow").value("SHOWCMD"), QString::number(showCmd));
        QCOMPARE(StoredRect(SectionMap("MainWindow")), normal);

        // Restored, it comes back to the stored normal rectangle.
        window->showNormal();
        // The window was created at 150 × 120 and shown in another state first, so this proves
        // that the normal rectangle survived both.
        WaitPlaced(window.get(), normal);
        RETURN_IF_FAILED();
    }

    void absentKeysKeepTheWindowsValues_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QPoint>("expected");

        // Has to match the position the test moves its window to before loading; it is what
        // remains where the file holds no edge.
        const QPoint form(300, 200);
        QTest::newRow("no file") << QByteArray() << form;
        // Holds a complete placement, minimized state included, so a read that ignored the section
        // name would both move and minimize the window.
        QTest::newRow("only another section")
            << QByteArray("[Other]\r\nNPL=10\r\nNPT=10\r\nNPR=500\r\nNPB=500\r\nSHOWCMD=2\r\n") << form;
        QTest::newRow("only SPLIT in the section") << QByteArray("[MainWindow]\r\nSPLIT=#\r\n") << form;
        // The two edges are independent: NPL=100 replaces the x of 300, while y stays at the
        // window's own 200.
        QTest::newRow("only the left edge stored")
            << QByteArray("[MainWindow]\r\nNPL=100\r\n") << QPoint(100, form.y());
        QTest::newRow("only the top edge stored, lower case key")
            << QByteArray("[mainwindow]\r\nnpt=50\r\n") << QPoint(form.x(), 50);
    }
    void absentKeysKeepTheWindowsValues()
    {
        QFETCH(QByteArray, content);
        QFETCH(QPoint, expected);

        // The empty row leaves the file missing altogether instead of creating an empty one.
        if (!content.isEmpty())
            WriteFile(content);
        const QSize size(260, 140);
        auto window = MakeWindow(true, size);
        // Done while the window is still hidden: this position is the one that absent keys must
        // leave alone.
        window->move(QPoint(300, 200) + WorkArea().topLeft());
        QVERIFY(!window->isVisible());
        PosLoad(window.get(), m_file, "MainWindow");
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowState(), Qt::WindowNoState);
        WaitPlaced(window.get());
        RETURN_IF_FAILED();
        QTRY_COMPARE(Outer(window.get()).topLeft(), expected);
        QCOMPARE(XOuterRect(window.get()).translated(-WorkArea().topLeft()).topLeft(), expected);
        QCOMPARE(window->size(), size);
    }

    // A window nobody has placed is left to the window system.
    void unplacedWindowIsNotMoved()
    {
        WriteFile("[Other]\r\nNPL=10\r\n");
        auto window = MakeWindow(true, QSize(200, 120));
        PosLoad(window.get(), m_file, "MainWindow");
        QVERIFY(window->isVisible());
        // Qt sets this attribute when a window is moved. Unset, it shows that PosLoad did not fill
        // in a position where neither the file nor the program had one.
        QVERIFY(!window->testAttribute(Qt::WA_Moved));
        WaitPlaced(window.get());
        RETURN_IF_FAILED();
        // The window system chooses the place, so no more than an overlap with the work area can
        // be expected.
        QVERIFY(WorkArea().translated(-WorkArea().topLeft()).intersects(Outer(window.get())));
    }

    void farAwayRectangleIsBroughtBack_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Expected outer top-left as "x,y": a number, or the work area's edge
        // ("left", "right", "top", "bottom") the window is to touch.
        QTest::addColumn<QString>("where");
        // right() is the last column on the screen, so this is the first one beyond it.
        const int screenRight = QGuiApplication::primaryScreen()->geometry().right() + 1;

        QTest::newRow("far right") << QByteArray("NPL=50000\r\nNPT=100\r\nNPR=50260\r\nNPB=240\r\n")
                                   << "right,100";
        QTest::newRow("far left") << QByteArray("NPL=-50000\r\nNPT=300\r\nNPR=-49740\r\nNPB=440\r\n")
                                  << "left,300";
        QTest::newRow("far below") << QByteArray("NPL=400\r\nNPT=9000\r\nNPR=660\r\nNPB=9140\r\n")
                                   << "400,bottom";
        QTest::newRow("far above and left")
            << QByteArray("NPL=-3000\r\nNPT=-3000\r\nNPR=-2740\r\nNPB=-2860\r\n") << "left,top";
        // The smallest distance at which nothing of the window shows: on a screen 1280 wide it
        // stores NPL=1280 and NPR=1540.
        QTest::newRow("just past the right edge") << QString("NPL=%1\r\nNPT=500\r\nNPR=%2\r\nNPB=640\r\n")
                                                         .arg(screenRight)
                                                         .arg(screenRight + 260)
                                                         .toLatin1()
                                                  << "right,500";
        // Left lies beyond right here, and NPR - NPL is -4294967295, which does not fit into 32
        // bits. The window must still end up at the edge on the side its left and top values point
        // to.
        QTest::newRow("at the ends of the number range")
            << QByteArray("NPL=2147483647\r\nNPT=-2147483648\r\nNPR=-2147483648\r\nNPB=2147483647\r\n")
            << "right,top";
    }
    void farAwayRectangleIsBroughtBack()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, where);
        // Has to come before WriteFile, which would otherwise have its content changed by the save
        // made in here.
        MeetFrame(true, m_file);
        RETURN_IF_FAILED();

        WriteFile("[Entry]\r\n" + content + "SHOWCMD=1\r\n");
        auto window = MakeWindow(true, QSize(240, 110));
        PosLoad(window.get(), m_file, "Entry");
        QVERIFY(window->isVisible());
        WaitPlaced(window.get());
        RETURN_IF_FAILED();

        const QRect area = WorkArea().translated(-WorkArea().topLeft());
        // Worked out from the window's real outer size. The stored rectangles in most rows are 260
        // × 140, but the fixed client size of 240 × 110 plus the frame decides where the window
        // touches an edge.
        QTRY_COMPARE(Outer(window.get()).topLeft(), ExpectedTopLeft(where, Outer(window.get()).size()));
        // Asks the X server whether the whole window lies inside, as a right corner alone would
        // not show an overhang at the opposite sides.
        QVERIFY(area.contains(XOuterRect(window.get()).translated(-WorkArea().topLeft())));
    }

    // A panel at the top of the screen shifts the work area; stored coordinates
    // count from its top-left corner.
    void coordinatesCountFromTheWorkArea_data()
    {
        // Both stored and saved are counted from the work area, as is placed. A window brought
        // back below the panel is saved at its new place: a stored y of -20 is saved as 0.
        QTest::addColumn<QPoint>("stored");
        QTest::addColumn<QPoint>("placed");  // the outer top-left below the panel
        QTest::addColumn<QPoint>("saved");

        QTest::newRow("origin is the corner below the panel") << QPoint(0, 0) << QPoint(0, 0) << QPoint(0, 0);
        QTest::newRow("inside the work area") << QPoint(100, 200) << QPoint(100, 200) << QPoint(100, 200);
        // Partly under the panel, so not wholly in the work area: brought below it.
        QTest::newRow("under the panel comes out below it")
            << QPoint(300, -20) << QPoint(300, 0) << QPoint(300, 0);
        QTest::newRow("far above comes back below the panel")
            << QPoint(400, -5000) << QPoint(400, 0) << QPoint(400, 0);
    }
    void coordinatesCountFromTheWorkArea()
    {
        QFETCH(QPoint, stored);
        QFETCH(QPoint, placed);
        QFETCH(QPoint, saved);
        if (!UnderWm())
            QSKIP("without a window manager the work area is the whole screen");

        constexpr int kPanel = 30;
        // The whole screen, which a panel does not change; the expected positions below are built
        // on it.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        auto panel = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        panel->setGeometry(screen.left(), screen.top(), screen.width(), kPanel);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get(), 30000));
        // The four numbers reserve space at the left, right, top and bottom, so only the top gets
        // the panel's 30 pixels.
        QCOMPARE(
            QProcess::execute("xprop", {"-id", QString::number(panel->winId()), "-f", "_NET_WM_STRUT", "32c",
                                        "-set", "_NET_WM_STRUT", QString("0, 0, %1, 0").arg(kPanel)}),
            0);
        // The manager takes up the reservation in its own time. A window loaded before that would
        // be placed from the old origin.
        QTRY_COMPARE(WorkArea().top(), screen.top() + kPanel);

        WriteFile(QString("[Entry]\r\nNPL=%1\r\nNPT=%2\r\nNPR=%3\r\nNPB=%4\r\nSHOWCMD=1\r\n")
                      .arg(stored.x())
                      .arg(stored.y())
                      .arg(stored.x() + 200)
                      .arg(stored.y() + 100)
                      .toLatin1());
        {
            auto window = MakeWindow(true, QSize(180, 60));
            PosLoad(window.get(), m_file, "Entry");
            WaitPlaced(window.get());
            RETURN_IF_FAILED();
            // Uses the screen and the panel's height instead of WorkArea(), so that a wrong work
            // area cannot cancel itself out. On a screen at (0, 0), a stored (100, 200) must
            // appear at (100, 230).
            QTRY_COMPARE(XOuterRect(window.get()).topLeft(), screen.topLeft() + QPoint(0, kPanel) + placed);
            PosSave(window.get(), m_file, "Entry");
            const QMap<QString, QString> map = SectionMap("Entry");
            QCOMPARE(QPoint(map.value("NPL").toInt(), map.value("NPT").toInt()), saved);
        }

        // The window has already gone with its block. Waiting for the full screen to come back
        // keeps the panel from shifting the origin for the tests that follow.
        panel.reset();
        QTRY_COMPARE(WorkArea(), screen);
    }

    // A hand-edited value that is no number reads as its leading number (0 when
    // none) and must still give the window a place it can be seen at.
    // A save is one write of the file: the ten keys are replaced together. A save
    // of the same place again writes nothing.
    void saveIsOneWrite_data()
    {
        QTest::addColumn<QByteArray>("before");
        // How many times the settings file is put in place by a rename, which is how a completed
        // write shows.
        QTest::addColumn<int>("renames");

        // The same placement as the test writes, with a foreign key before it and another section
        // after it. Only the four edges are set in the test, so the other six values here have to
        // equal the defaults of WindowPlacement.
        const QByteArray saved =
            "[Entry]\r\nURL=u\r\nFLAGS=0\r\nMAXPX=-1\r\nMAXPY=-1\r\nMINPX=-1\r\n"
            "MINPY=-1\r\nNPB=200\r\nNPL=10\r\nNPR=300\r\nNPT=20\r\nSHOWCMD=1\r\n[Next]\r\n";
        QTest::newRow("first save into a new file") << QByteArray() << 1;
        QTest::newRow("first save of an entry") << QByteArray("[Entry]\r\nURL=u\r\n[Next]\r\n") << 1;
        // One differing edge is enough to cause a write, and still no more than one.
        QTest::newRow("window moved since the last save")
            << QByteArray(saved).replace("NPL=10", "NPL=5") << 1;
        QTest::newRow("window where it was saved") << saved << 0;
    }
    void saveIsOneWrite()
    {
        QFETCH(QByteArray, before);
        QFETCH(int, renames);
        if (!before.isEmpty())
            WriteFile(before);
        WindowPlacement placement;
        placement.left = 10;
        placement.top = 20;
        placement.right = 300;
        placement.bottom = 200;

        // Created after WriteFile, so that it counts only what PlacementWrite does.
        RenameCounter counter(m_dir.path(), "GLIMMET.INI");
        QVERIFY(counter.isValid());
        PlacementWrite(placement, m_file, "Entry");
        QCOMPARE(counter.count(), renames);
        QCOMPARE(PlacementRead({}, m_file, "Entry"), placement);
        // The entry's other key must outlive the replacement of the ten; without a file beforehand
        // there is none to find.
        QCOMPARE(SectionMap("Entry").value("URL"), before.isEmpty() ? QString() : QStringLiteral("u"));
    }

    // A save that cannot be written: the result names the ten keys, and the
    // window's save shows one box for them, with the reason.
    void failedSaveTellsOnce()
    {
        // The folder "missing" is never created, so the write fails without any change of
        // permissions.
        const QString file = m_dir.filePath("missing/GLIMMET.INI");
        const WriteResult written = PlacementWrite(WindowPlacement{}, file, "Entry");
        QCOMPARE(written.failedKeys.size(), 10);
        QCOMPARE(written.failure.reason, WriteError::FolderMissing);

        // Switched on before PosSave so that its boxes are recorded, and off only after the record
        // has been taken.
        Toolkit::MsgBoxSetTestMode(true);
        QWidget window;
        PosSave(&window, file, "Entry");
        const QList<Toolkit::MsgBoxCall> boxes = Toolkit::MsgBoxTakeCalls();
        Toolkit::MsgBoxSetTestMode(false);
        QCOMPARE(boxes.size(), 1);
        // Three parts separated by carriage returns: the file, the statement that writing failed,
        // and the reason, here that the folder was not found.
        QCOMPARE(boxes.at(0).text, file + QChar(13) + QStringLiteral("への書き込みに失敗しました") +
                                       QChar(13) + QStringLiteral("フォルダが見つかりません"));
    }

    void nonNumbersGiveADefinedPlace_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("visible");

        // All the edges read as 0, which gives an empty rectangle at the origin; the window's
        // fixed size keeps it visible.
        QTest::newRow("letters everywhere")
            << QByteArray("FLAGS=x\r\nMAXPX=x\r\nMAXPY=x\r\nMINPX=x\r\nMINPY=x\r\n"
                          "NPB=abc\r\nNPL=abc\r\nNPR=abc\r\nNPT=abc\r\nSHOWCMD=1\r\n")
            << "0,0" << true;
        // 1e400 is beyond the range of a double. It has to act as a very large number and bring
        // the window to the right edge, while the valid top of 120 is kept.
        QTest::newRow("overflowing exponent on the left edge")
            << QByteArray("NPL=1e400\r\nNPT=120\r\nNPR=1e400\r\nNPB=260\r\nSHOWCMD=1\r\n") << "right,120"
            << true;
        QTest::newRow("overflowing negative exponent on the top edge")
            << QByteArray("NPL=80\r\nNPT=-1e400\r\nNPR=330\r\nNPB=-1e400\r\nSHOWCMD=1\r\n") << "80,top"
            << true;
        // NPL gives 150, NPT skips its blanks and drops the fraction to give 70, and SHOWCMD=1.2
        // counts as 1, the normal state.
        QTest::newRow("leading numbers with units and fractions")
            << QByteArray("NPL=150px\r\nNPT=  70.5\r\nNPR=400px\r\nNPB=200\r\nSHOWCMD=1.2\r\n") << "150,70"
            << true;
        // The letters read as 0, which unlike the unknown 9 in the next row does not show the
        // window.
        QTest::newRow("show state that is no number leaves a hidden window hidden")
            << QByteArray("NPL=40\r\nNPT=60\r\nNPR=290\r\nNPB=200\r\nSHOWCMD=abc\r\n") << "40,60" << false;
        QTest::newRow("unknown show state shows it normal")
            << QByteArray("NPL=40\r\nNPT=60\r\nNPR=290\r\nNPB=200\r\nSHOWCMD=9\r\n") << "40,60" << true;
    }
    void nonNumbersGiveADefinedPlace()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, where);
        QFETCH(bool, visible);
        MeetFrame(true, m_file);
        RETURN_IF_FAILED();

        WriteFile("[Entry]\r\n" + content);
        auto window = MakeWindow(true, QSize(220, 100));
        // Away from the expected place of all the rows, so a window that PosLoad failed to move
        // cannot pass.
        window->move(WorkArea().topLeft() + QPoint(500, 500));
        PosLoad(window.get(), m_file, "Entry");
        QCOMPARE(window->isVisible(), visible);
        QCOMPARE(window->windowState(), Qt::WindowNoState);
        // PosLoad must have set the position even though it left the window hidden; showing it
        // here makes that position measurable.
        if (!visible)
            window->show();
        WaitPlaced(window.get());
        RETURN_IF_FAILED();

        QTRY_COMPARE(Outer(window.get()).topLeft(), ExpectedTopLeft(where, Outer(window.get()).size()));
        QCOMPARE(window->size(), QSize(220, 100));
    }
};

// The windows need a full QApplication and a display, which the guiless main of the process tests
// would not provide.
QTEST_MAIN(tst_WindowPos)
#include "tst_windowpos.moc"
