// glimmet-test: wm
// The main window and its entry list on a real display, with real web windows
// loading pages from a local server.

#include "base/globals.h"
#include "base/iniput.h"
#include "base/toolkit.h"
#include "base/windowpos.h"
#include "filekit.h"
#include "mainwindowkit.h"
#include "pages/core/watch.h"
#include "pages/frmwind.h"
#include "pages/pages.h"
#include "pages/pagewatch.h"
#include "pages/webprofile.h"
#include "pages/windowlook.h"
#include "settings/core/codepage.h"
#include "settings/core/ini.h"
#include "shell/frmmain.h"
#include "shell/module1.h"
#include "testserver.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

using MainWindowKit::selectRow;

namespace {

// RowMark gives this text for an entry whose start-up opening still waits for Timer1. The mark
// becomes kOpen when the window opens, and an empty text when Close cancels the opening.
const QString kPending = QStringLiteral("\u25B3");
// The mark of a row whose web window is open. A row that is neither waiting nor open has an empty
// mark, which the tests compare with QString().
const QString kOpen = QStringLiteral("\u25CB");

// Reads column 1 from the top row down, so comparing the result with a list checks the order and
// number of the rows as well as their names.
QStringList rowNames(const frmMain &form)
{
    QStringList names;
    for (int i = 0; i < form.ListView1->topLevelItemCount(); ++i)
        names << form.ListView1->topLevelItem(i)->text(1);
    return names;
}

}  // namespace

// Each test writes a settings file at IniPath, loads the form with loadForm and then works its
// buttons, list or slots directly. loadForm(1) opens or marks the entries with VIEW=1, loadForm(0)
// leaves them alone. The form and the temporary folder come from the fixture base. IniPath,
// StartDelay, Pages, the code page and the Toolkit hooks are shared by the whole process, so
// whatever a test changes there has to be in place before the form or dialog that reads it.
class tst_frmMain : public QObject, private MainWindowKit::Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void layoutAndCaptions();
    void listShowsEntriesInFileOrder();
    void startupOpensMarkedEntriesAtOnce();
    void startupOpeningWaitsForDelay();
    void startupOpeningWaitsWhileDialogOpen();
    void autoOffMarksNothing();
    void viewOnPendingRowOpensOnlyOnce();
    void closeOnPendingRowCancelsItsOpening();
    void closeSavesPlacementAndClearsMark();
    void windowManagerCloseActsLikeClose();
    void doubleClickBringsWindowToFront();
    void minimizedWindowComesBackFromList_data();
    void minimizedWindowComesBackFromList();
    void deleteAsksAndRemovesEverything_data();
    void deleteAsksAndRemovesEverything();
    void commandsWithoutSelectionDoNothing();
    void namesInNonAsciiCaseAreTwoEntries();
    void rowThatCannotBeWrittenBackSaysSo_data();
    void rowThatCannotBeWrittenBackSaysSo();
    void editAddsAndRefreshesRows();
    void editedNameWithBlanksKeepsItsRow();
    void failedSaveAddsNoRow_data();
    void failedSaveAddsNoRow();
    void exitSavesEveryPlacement();
    void failedExitShowsOneBoxPerSave();
    void failedWriteShowsPathAndMessage_data();
    void failedWriteShowsPathAndMessage();
    void failureBoxOutlivesTheActiveWindow();
    void rowToolTipTellsTheLastLoad();
    void rowShowsThePageSizeTheWindowFitted();
    void mainWindowOpensAndClosesAtStoredPlace();

private:
    QString makeUnwritable(const QByteArray &content);
    QByteArray entry(const QString &name, const QString &path, bool view) const;

    // One server for the whole run: started once in initTestCase and cleared before each test.
    TestServer m_server;
    QString m_mounted;  // a read-only file system of the test, unmounted at cleanup
};

void tst_frmMain::initTestCase()
{
    // A failure here ends the run before the first test, since Qt Test calls no test function
    // after a failed initTestCase.
    QVERIFY(m_server.start());
    // The tests ask for this page with a query of their own, such as /page?1 or /page?later, so
    // that waitForRequests can tell one entry's request from another's.
    m_server.setRoute(QStringLiteral("/page"), 200, "<html><body>page</body></html>");
}

void tst_frmMain::init()
{
    initFixture();
    // Qt Test calls init before each row of a data-driven test too, so requests from one row are
    // not left for the next.
    m_server.clear();
}

void tst_frmMain::cleanup()
{
    cleanupFixture();
    // The mount is recorded only in the root case of makeUnwritable. MNT_DETACH takes it out of
    // the folder tree at once even if a file on it is still open, where a plain unmount would fail
    // as busy.
    if (!m_mounted.isEmpty())
        ::umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
    // Cleanup runs after every test and every data row, so the path is forgotten here; otherwise
    // the next cleanup would try to unmount it again.
    m_mounted.clear();
}

// Puts content into the settings file and makes the file unwritable: a file system
// mounted read-only as root (permission bits do not bind root), else a read-only
// file in a read-only folder. Returns the reason a write then gives, or "" when it
// could not be done.
QString tst_frmMain::makeUnwritable(const QByteArray &content)
{
    const QString folder = m_dir->filePath(QStringLiteral("locked"));
    QDir().mkdir(folder);
    // The shared path moves into the locked folder, so this has to be called before loadForm, or
    // the form would read the earlier file.
    IniPath = folder + QStringLiteral("/GLIMMET.INI");
    const QByteArray where = QFile::encodeName(folder);
    // For any other user the permission bits below are enough, and mounting would not be allowed.
    if (::geteuid() == 0) {
        // The mount can be refused even to root, for instance in a container without that right.
        // The empty result then makes the callers skip their test.
        if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=1m") != 0)
            return {};
        // Recorded before the remount below, so that cleanup unmounts the folder even when making
        // it read-only fails.
        m_mounted = folder;
        // The file has to be written between the two mounts: before the first, the new file system
        // would hide it, and after the second it could not be written.
        writeFile(IniPath, content);
        // The same mount is turned read-only in place. Its content stays readable, so the form can
        // still load its entries from it.
        if (::mount(nullptr, where.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return {};
        // The two cases fail with different system errors, hence different texts: a read-only file
        // system here, a missing permission below.
        return QStringLiteral("読み取り専用のファイルシステムです");
    }
    // Content first, then the bits: the file loses its write permission, and the folder loses it
    // too, so that no new file can be created there to take the old one's place.
    writeFile(IniPath, content);
    ::chmod(QFile::encodeName(IniPath).constData(), 0444);
    ::chmod(where.constData(), 0555);
    return QStringLiteral("書き込む権限がありません");
}

void tst_frmMain::cleanupTestCase()
{
    cleanupFixtureCase();
}

// Builds one complete section, ending in a line break, so that sections can be joined with + and
// further keys appended to the last one. entry("First", "/page?1", true) gives [First] with the
// server's address for /page?1, a size of 200 × 100, REFTIME=5 and VIEW=1. The text is UTF-8, so
// names outside ASCII need CodePageSet("UTF-8") before the form reads them.
QByteArray tst_frmMain::entry(const QString &name, const QString &path, bool view) const
{
    return QStringLiteral("[%1]\r\nURL=%2\r\nWIDTH=200\r\nHEIGHT=100\r\nREFTIME=5\r\nVIEW=%3\r\n")
        .arg(name, m_server.url(path), view ? QStringLiteral("1") : QStringLiteral("0"))
        .toUtf8();
}

void tst_frmMain::layoutAndCaptions()
{
    m_form = loadForm(0);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Glimmet Ver 0.28"));
    // 7335 × 3990 twips at 15 twips per pixel.
    QCOMPARE(m_form->size(), QSize(489, 266));
    // Equal minimum and maximum sizes are what keeps the window from being resized.
    QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
    QVERIFY(!(m_form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(m_form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!m_form->windowIcon().isNull());
    QCOMPARE(m_form->windowIcon().availableSizes(), QList<QSize>({QSize(32, 32)}));

    QTreeWidget *list = m_form->ListView1;
    QCOMPARE(list->objectName(), QStringLiteral("ListView1"));
    QCOMPARE(list->geometry(), QRect(0, 0, 489, 217));
    const QStringList headers = {"View", "名前", "Width", "Height", "URL", "更新間隔"};
    // The columns add up to 467 pixels, 22 fewer than the list's width of 489.
    const QList<int> widths = {40, 96, 47, 47, 177, 60};
    for (int c = 0; c < headers.size(); ++c) {
        QCOMPARE(list->headerItem()->text(c), headers.at(c));
        QCOMPARE(list->columnWidth(c), widths.at(c));
    }
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);

    // One row of the table below: the button, its object name, its caption and its place in pixels
    // within the form.
    struct Button
    {
        QPushButton *button;
        const char *name;
        const char *caption;
        QRect pixels;
    };
    const Button buttons[] = {
        {m_form->Command3, "Command3", "View", QRect(8, 224, 81, 33)},
        {m_form->Command1, "Command1", "Close", QRect(96, 224, 73, 33)},
        {m_form->Command4, "Command4", "Edit", QRect(192, 224, 49, 25)},
        {m_form->Command5, "Command5", "Delete", QRect(248, 224, 49, 25)},
        {m_form->Command6, "Command6", "Custom", QRect(376, 224, 49, 25)},
        {m_form->Command2, "Command2", "Exit", QRect(432, 224, 49, 33)},
    };
    for (const Button &b : buttons) {
        QCOMPARE(b.button->objectName(), QLatin1String(b.name));
        QCOMPARE(b.button->text(), QLatin1String(b.caption));
        QCOMPARE(b.button->geometry(), b.pixels);
    }

    // The focus starts on View; then View, Close, Edit, Exit, the list, Delete,
    // Custom, and round again.
    m_form->activateWindow();
    // QApplication::focusWidget is null while no window of the program is active, so the focus can
    // be checked only after the activation has arrived.
    QVERIFY(QTest::qWaitForWindowActive(m_form.get(), 30000));
    QCOMPARE(QApplication::focusWidget(), m_form->Command3);
    // Seven stops and the first one again: the last comparison shows that the chain closes.
    QWidget *expected[] = {m_form->Command3,  m_form->Command1, m_form->Command4, m_form->Command2,
                           m_form->ListView1, m_form->Command5, m_form->Command6, m_form->Command3};
    QWidget *w = m_form->Command3;
    for (int i = 1; i < 8; ++i) {
        // One step is always taken before the filter below looks at the widget, or the walk would
        // stay on the current stop.
        w = w->nextInFocusChain();
        // The focus chain holds every widget of the window, also the form itself and the inner
        // parts of the list. Those that take no focus, are hidden or are not direct children of
        // the form are passed over.
        while (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(m_form.get()) ||
               w->parentWidget() != m_form.get())
            w = w->nextInFocusChain();
        QCOMPARE(w, expected[i]);
    }
    // One tick a minute. The tests do not wait for it but call Timer1_Timer themselves, one call
    // standing for one minute.
    QCOMPARE(m_form->Timer1->interval(), 60000);
    QVERIFY(!m_form->Timer1->isActive());
}

void tst_frmMain::listShowsEntriesInFileOrder()
{
    // Two sections differ from each other only in case: MainWindow holds the program's own
    // settings and gets no row, while mainwindow is listed like any other entry.
    writeFile(IniPath, "[MainWindow]\r\nSPLIT=!\r\n[News]\r\nURL=http://news.example/\r\nWIDTH=12px\r\n"
                       "[Weather]\r\nHEIGHT=80\r\nREFTIME=abc\r\n[mainwindow]\r\nURL=x\r\n");
    m_form = loadForm(1);
    QCOMPARE(rowNames(*m_form), QStringList({"News", "Weather", "mainwindow"}));
    // The name is looked up without regard to ASCII case: "news" finds the row "News".
    QTreeWidgetItem *news = m_form->FindRow(QStringLiteral("news"));
    QVERIFY(news);
    // Stored texts are shown as they stand; absent keys show their defaults.
    QCOMPARE(news->text(0), QString());
    QCOMPARE(news->text(2), QStringLiteral("12px"));
    QCOMPARE(news->text(3), QStringLiteral("0"));
    QCOMPARE(news->text(4), QStringLiteral("http://news.example/"));
    QCOMPARE(news->text(5), QStringLiteral("0"));
    QTreeWidgetItem *weather = m_form->FindRow(QStringLiteral("Weather"));
    QCOMPARE(weather->text(2), QStringLiteral("0"));
    QCOMPARE(weather->text(3), QStringLiteral("80"));
    QCOMPARE(weather->text(4), QString());
    QCOMPARE(weather->text(5), QStringLiteral("abc"));
    // Mode is back at 0 once loading is over, even after loadForm(1). It is 2 while a dialog is
    // open, as the tests with dialogs check.
    QCOMPARE(m_form->Mode, quint8(0));
    QCOMPARE(Pages.Count(), 0);
}

void tst_frmMain::startupOpensMarkedEntriesAtOnce()
{
    writeFile(IniPath, entry("First", "/page?1", true) + entry("Plain", "/page?2", false) +
                           entry("Second", "/page?3", true));
    m_form = loadForm(1);
    // The marks are there as soon as loadForm returns, before either page needs to have arrived;
    // the requests are waited for further down.
    QCOMPARE(m_form->RowMark("First"), kOpen);
    QCOMPARE(m_form->RowMark("Plain"), QString());
    QCOMPARE(m_form->RowMark("Second"), kOpen);
    QCOMPARE(Pages.Count(), 2);
    // Windows come in the order of the file, with the unmarked entry between them left out.
    const QList<frmWind *> windows = Pages.Windows();
    QCOMPARE(windows.at(0)->PageName, QStringLiteral("First"));
    QCOMPARE(windows.at(1)->PageName, QStringLiteral("Second"));
    QVERIFY(m_server.waitForRequests("/page?1", 1, 30000));
    QVERIFY(m_server.waitForRequests("/page?3", 1, 30000));
    QVERIFY(!m_form->Timer1->isActive());
}

void tst_frmMain::startupOpeningWaitsForDelay()
{
    // Set before loadForm, which decides from it whether the marked entries open at once or are
    // left waiting.
    StartDelay = 3;
    writeFile(IniPath, entry("Later", "/page?later", true) + entry("Never", "/page?never", false));
    m_form = loadForm(1);
    QCOMPARE(m_form->RowMark("Later"), kPending);
    QVERIFY(m_form->Timer1->isActive());
    // With StartDelay = 3 the ticks 1, 2 and 3 open nothing. The delay is counted in full minutes,
    // so the opening comes at tick StartDelay + 1.
    for (int minute = 1; minute <= 3; ++minute) {
        m_form->Timer1_Timer();
        QCOMPARE(Pages.Count(), 0);
    }
    // The fourth minute: StartDelay full minutes have passed.
    m_form->Timer1_Timer();
    QCOMPARE(Pages.Count(), 1);
    QCOMPARE(m_form->RowMark("Later"), kOpen);
    // With no opening left to wait for, the timer stops.
    QVERIFY(!m_form->Timer1->isActive());
    QVERIFY(m_server.waitForRequests("/page?later", 1, 30000));
}

void tst_frmMain::startupOpeningWaitsWhileDialogOpen()
{
    // With a delay of 1 the second tick would open the entry. Both ticks fall inside the dialog
    // below, so only the dialog can be what holds the opening back.
    StartDelay = 1;
    writeFile(IniPath, entry("Later", "/page?d", true));
    m_form = loadForm(1);
    int modeInDialog = -1;
    // The action is handed over before the click, because Command6_Click returns only when the
    // dialog has closed. It runs while the dialog is open, which is the only moment Mode can be
    // seen at 2.
    Toolkit::ModalSetNextAction([this, &modeInDialog](QDialog *dialog) {
        modeInDialog = m_form->Mode;
        // The timer keeps counting while the dialog is open, but opens nothing.
        m_form->Timer1_Timer();
        m_form->Timer1_Timer();
        QCOMPARE(Pages.Count(), 0);
        // The dialog has to be closed from inside the action, or Command6_Click would not return.
        dialog->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
    });
    m_form->Command6_Click();
    QCOMPARE(modeInDialog, 2);
    QCOMPARE(m_form->Mode, quint8(0));
    QCOMPARE(Pages.Count(), 0);
    // The delay ran out during the dialog, so the first tick after it is enough; the count does
    // not start again.
    m_form->Timer1_Timer();
    QCOMPARE(Pages.Count(), 1);
    QCOMPARE(m_form->RowMark("Later"), kOpen);
}

void tst_frmMain::autoOffMarksNothing()
{
    writeFile(IniPath, entry("A", "/page?a", true) + entry("B", "/page?b", true));
    // Both entries have VIEW=1, yet loadForm(0) neither opens them nor marks them as waiting.
    m_form = loadForm(0);
    QCOMPARE(m_form->RowMark("A"), QString());
    QCOMPARE(m_form->RowMark("B"), QString());
    QCOMPARE(Pages.Count(), 0);
}

void tst_frmMain::viewOnPendingRowOpensOnlyOnce()
{
    StartDelay = 2;
    writeFile(IniPath, entry("Soon", "/page?soon", true));
    m_form = loadForm(1);
    selectRow(*m_form, "Soon");
    // View does not wait for the delay: the window opens now, and the waiting mark is replaced by
    // the open one.
    QTest::mouseClick(m_form->Command3, Qt::LeftButton);
    QCOMPARE(Pages.Count(), 1);
    QCOMPARE(m_form->RowMark("Soon"), kOpen);
    // With a delay of 2 the opening would be due at the third tick. Four ticks go past it, so an
    // opening still waiting would show as a second window.
    for (int i = 0; i < 4; ++i)
        m_form->Timer1_Timer();
    QCOMPARE(Pages.Count(), 1);
    // "View" on an open row does nothing more.
    m_form->Command3_Click();
    QCOMPARE(Pages.Count(), 1);
}

void tst_frmMain::closeOnPendingRowCancelsItsOpening()
{
    StartDelay = 1;
    writeFile(IniPath, entry("Soon", "/page?x", true));
    m_form = loadForm(1);
    selectRow(*m_form, "Soon");
    // Close on a row that has no window yet only takes back the waiting mark. The two ticks that
    // follow would otherwise open the page, as the delay is 1.
    m_form->Command1_Click();
    QCOMPARE(m_form->RowMark("Soon"), QString());
    m_form->Timer1_Timer();
    m_form->Timer1_Timer();
    QCOMPARE(Pages.Count(), 0);
}

void tst_frmMain::closeSavesPlacementAndClearsMark()
{
    writeFile(IniPath, entry("Win", "/page?w", false));
    m_form = loadForm(0);
    selectRow(*m_form, "Win");
    m_form->Command3_Click();
    QCOMPARE(Pages.Count(), 1);
    // Pages finds a window by its entry's name without regard to ASCII case, as FindRow does for
    // rows.
    frmWind *window = Pages.Item("win");
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
    // The target is counted from where the window now stands, so it is certain to be a real move
    // and not the place the window had anyway.
    const QPoint where = window->frameGeometry().topLeft() + QPoint(37, 21);
    window->move(where);
    // A move is carried out by the window system some time later. Closing before it has arrived
    // would save the old place.
    QTRY_COMPARE(window->frameGeometry().topLeft(), where);
    m_form->Command1_Click();
    QCOMPARE(Pages.Count(), 0);
    QCOMPARE(m_form->RowMark("Win"), QString());
    QCOMPARE(IniGet("Win", "SHOWCMD", "", IniPath), QStringLiteral("1"));
    QVERIFY(!IniGet("Win", "NPL", "", IniPath).isEmpty());
    // Deferred deletion waits for an event loop to run, so it is carried out here by hand: the
    // closed window is to be gone before one of the same name opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Reopened, the window comes back where it was closed.
    m_form->Command3_Click();
    frmWind *again = Pages.Item("Win");
    QVERIFY(again);
    QVERIFY(QTest::qWaitForWindowExposed(again, 30000));
    QTRY_COMPARE(again->frameGeometry().topLeft(), where);
}

void tst_frmMain::windowManagerCloseActsLikeClose()
{
    writeFile(IniPath, entry("Win", "/page?wm", true));
    m_form = loadForm(1);
    frmWind *window = Pages.Item("Win");
    QVERIFY(window);
    // The window is closed by itself, without the main window's command. The entry must still end
    // up unmarked, out of Pages and with its placement saved.
    window->close();
    QCoreApplication::processEvents();
    QCOMPARE(Pages.Count(), 0);
    QCOMPARE(m_form->RowMark("Win"), QString());
    QCOMPARE(IniGet("Win", "SHOWCMD", "", IniPath), QStringLiteral("1"));
}

void tst_frmMain::doubleClickBringsWindowToFront()
{
    writeFile(IniPath, entry("Front", "/page?f", true) + entry("Closed", "/page?c", false));
    m_form = loadForm(1);
    frmWind *window = Pages.Item("Front");
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
    m_form->activateWindow();
    // The main window has to be active first; otherwise the page window might already have the
    // focus, and a double-click that did nothing would look like success.
    QTRY_COMPARE(QApplication::activeWindow(), m_form.get());

    // A row without an open window: nothing happens. Whatever it asked the
    // window system for would come before a window of the test's own, asked to
    // the front after it: the window system gives the focus in the order it is
    // asked for. So the focus goes from the main window to that one, and to no
    // other on the way.
    QSignalSpy focus(qApp, &QGuiApplication::focusWindowChanged);
    QTreeWidgetItem *closed = m_form->FindRow("Closed");
    selectRow(*m_form, "Closed");
    // The signal is emitted directly, so the test does not depend on where the row lies or on the
    // system's double-click time.
    Q_EMIT m_form->ListView1->itemDoubleClicked(closed, 1);
    QCoreApplication::processEvents();
    QWidget sentinel;
    sentinel.setGeometry(700, 600, 120, 80);
    sentinel.show();
    sentinel.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &sentinel);
    QList<QWindow *> focused;
    // A change to no window at all is reported with a null pointer when the focus passes between
    // windows. Those are left out, and only windows that really received the focus count.
    for (const QList<QVariant> &change : std::as_const(focus)) {
        if (auto *to = qvariant_cast<QWindow *>(change.at(0)))
            focused.append(to);
    }
    QCOMPARE(focused, QList<QWindow *>{sentinel.windowHandle()});
    QCOMPARE(Pages.Count(), 1);
    QCOMPARE(m_form->RowMark("Closed"), QString());

    QTreeWidgetItem *front = m_form->FindRow("Front");
    selectRow(*m_form, "Front");
    Q_EMIT m_form->ListView1->itemDoubleClicked(front, 1);
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(window));
}

void tst_frmMain::minimizedWindowComesBackFromList_data()
{
    QTest::addColumn<bool>("byView");
    QTest::newRow("double-click on its row") << false;
    QTest::newRow("View on its row") << true;
}

void tst_frmMain::minimizedWindowComesBackFromList()
{
    QFETCH(bool, byView);
    // Without a window manager nothing would carry out the minimizing, and the waits below would
    // run out.
    if (qEnvironmentVariableIntValue("GLIMMET_TEST_WM") != 1)
        QSKIP("minimizing is the window manager's");

    writeFile(IniPath, entry("Small", "/page?m", true));
    m_form = loadForm(1);
    frmWind *window = Pages.Item("Small");
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
    // Frame margins are known once the window manager has put its frame around the window, so from
    // here on it will act on a request to minimize it.
    QTRY_VERIFY(!window->windowHandle()->frameMargins().isNull());

    // Minimized as a user does it, through the window manager: the window has
    // no button for it and no place in the taskbar to come back from.
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("windowminimize"), QString::number(window->winId())}),
             0);
    QTRY_VERIFY(window->isMinimized());
    QTRY_VERIFY(!window->windowHandle()->isExposed());

    selectRow(*m_form, "Small");
    if (byView)
        QTest::mouseClick(m_form->Command3, Qt::LeftButton);
    else
        Q_EMIT m_form->ListView1->itemDoubleClicked(m_form->FindRow("Small"), 1);
    // All three are needed: the state is no longer minimized, the window is drawn on the screen
    // again, and it has the focus.
    QTRY_VERIFY(!window->isMinimized());
    QTRY_VERIFY(window->windowHandle()->isExposed());
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget *>(window));
    // The window was brought back, not opened a second time beside the minimized one.
    QCOMPARE(Pages.Count(), 1);
    QCOMPARE(m_form->RowMark("Small"), kOpen);
}

// The rows combine the way of asking (button or key), whether the entry's window is open, and the
// answer. Only Yes may change anything.
void tst_frmMain::deleteAsksAndRemovesEverything_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("answer");
    QTest::newRow("button, closed entry, Yes") << false << false << int(QMessageBox::Yes);
    QTest::newRow("button, open entry, Yes") << false << true << int(QMessageBox::Yes);
    QTest::newRow("Delete key, open entry, Yes") << true << true << int(QMessageBox::Yes);
    QTest::newRow("button, open entry, No") << false << true << int(QMessageBox::No);
    QTest::newRow("Delete key, closed entry, No") << true << false << int(QMessageBox::No);
}

void tst_frmMain::deleteAsksAndRemovesEverything()
{
    QFETCH(bool, byKey);
    QFETCH(bool, open);
    QFETCH(int, answer);
    // The entry to delete stands between two others and below a comment line, so the checks can
    // tell whether anything around it was touched. Its VIEW value decides whether loadForm(1)
    // opens its window.
    writeFile(IniPath, "; settings\r\n" + entry("Keep", "/page?k", false) + entry("Gone", "/page?g", open) +
                           entry("Last", "/page?l", false));
    m_form = loadForm(1);
    QCOMPARE(Pages.Count(), open ? 1 : 0);
    // What the entries' windows watched, kept beside the settings.
    const WatchStore store = WatchStore::Of(IniPath);
    QVERIFY(store.Save(QStringLiteral("Gone"), QStringLiteral("ctx"), QStringLiteral("gone's text")));
    QVERIFY(store.Save(QStringLiteral("Keep"), QStringLiteral("ctx"), QStringLiteral("keep's text")));
    selectRow(*m_form, "Gone");
    // The answer is given in advance, since the box is asked for and answered within the click
    // itself.
    Toolkit::MsgBoxSetNextAnswer(QMessageBox::StandardButton(answer));
    if (byKey) {
        // The list needs the focus: the Delete key belongs to it, not to the form as a whole.
        m_form->ListView1->setFocus();
        QTest::keyClick(m_form->ListView1, Qt::Key_Delete);
    } else {
        QTest::mouseClick(m_form->Command5, Qt::LeftButton);
    }
    const QList<Toolkit::MsgBoxCall> calls = Toolkit::MsgBoxTakeCalls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).title, QStringLiteral("Glimmet"));
    QCOMPARE(calls.at(0).text, QStringLiteral("選択された情報を削除しますか？"));
    QCOMPARE(calls.at(0).icon, QMessageBox::Question);
    QCOMPARE(calls.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    // With No as the default, pressing Enter on the box deletes nothing.
    QCOMPARE(calls.at(0).defaultButton, QMessageBox::No);

    const QByteArray file = readFile(IniPath);
    if (answer == QMessageBox::Yes) {
        QCOMPARE(rowNames(*m_form), QStringList({"Keep", "Last"}));
        QCOMPARE(Pages.Count(), 0);
        // Nothing of the entry stays, not even the placement its window saved on closing.
        QVERIFY2(!file.contains("Gone"), file.constData());
        // An open window saves its placement when it closes. If the section were removed first and
        // the window closed afterwards, the keys would come back into the file.
        QVERIFY(!file.contains("NPL"));
        QCOMPARE(IniSections(IniPath), QStringList({"Keep", "Last"}));
        QVERIFY(file.startsWith("; settings\r\n[Keep]"));
        // A new entry of that name starts with nothing to compare with.
        QVERIFY(!QFile::exists(store.FilePath(QStringLiteral("gone"))));
    } else {
        QVERIFY(QFile::exists(store.FilePath(QStringLiteral("Gone"))));
        QCOMPARE(rowNames(*m_form), QStringList({"Keep", "Gone", "Last"}));
        QCOMPARE(Pages.Count(), open ? 1 : 0);
        QCOMPARE(IniSections(IniPath), QStringList({"Keep", "Gone", "Last"}));
    }
    // Whatever the answer, the text kept for the neighbouring entry is still there.
    QCOMPARE(store.Load(QStringLiteral("Keep"), QStringLiteral("ctx")),
             std::optional<QString>(QStringLiteral("keep's text")));
}

void tst_frmMain::commandsWithoutSelectionDoNothing()
{
    m_form = loadForm(0);
    m_form->Command3_Click();
    m_form->Command1_Click();
    m_form->Command5_Click();
    m_form->ListView1_DblClick();
    QCOMPARE(Toolkit::MsgBoxTakeCalls().size(), 0);
    QCOMPARE(Pages.Count(), 0);
    // The commands did not even create the settings file, which does not exist at the start of
    // this test.
    QVERIFY(!QFile::exists(IniPath));

    writeFile(IniPath, entry("One", "/page?1", false));
    // The first form is closed before another is loaded, because Pages and IniPath are shared
    // between them.
    closeForm();
    m_form = loadForm(0);
    // The list now has a row but none is selected, which is a different case from the empty list
    // above.
    m_form->ListView1->clearSelection();
    m_form->Command5_Click();
    QCOMPARE(Toolkit::MsgBoxTakeCalls().size(), 0);
    QCOMPARE(rowNames(*m_form), QStringList({"One"}));
}

// The file tells "Ä" and "ä" apart (it folds ASCII letters only): two rows, two
// windows, and each row's commands act on its own window.
void tst_frmMain::namesInNonAsciiCaseAreTwoEntries()
{
    // Set before the form loads: entry writes UTF-8, and read in another code page the two names
    // would come out as other characters.
    QVERIFY(CodePageSet("UTF-8"));
    writeFile(IniPath, entry("Ä", "/page?upper", false) + entry("ä", "/page?lower", false));
    m_form = loadForm(0);
    QCOMPARE(rowNames(*m_form), QStringList({"Ä", "ä"}));
    for (const char *name : {"Ä", "ä"}) {
        selectRow(*m_form, QString::fromUtf8(name));
        m_form->Command3_Click();
    }
    QCOMPARE(Pages.Count(), 2);
    frmWind *upper = Pages.Item(QStringLiteral("Ä"));
    frmWind *lower = Pages.Item(QStringLiteral("ä"));
    QVERIFY(upper && lower && upper != lower);
    // The path is given without a query here, so the requests for /page?upper and /page?lower are
    // counted together.
    QVERIFY(m_server.waitForRequests(QStringLiteral("/page"), 2, 30000));

    selectRow(*m_form, QStringLiteral("ä"));
    m_form->Command1_Click();
    QCOMPARE(Pages.Count(), 1);
    QCOMPARE(Pages.Item(QStringLiteral("Ä")), upper);
    QCOMPARE(m_form->RowMark(QStringLiteral("Ä")), kOpen);
    QCOMPARE(m_form->RowMark(QStringLiteral("ä")), QString());
    // The code page belongs to the whole process, so it is set back and UTF-8 does not carry over
    // to the next test.
    CodePageSet(QByteArray());
}

// A row whose name the file cannot take back (a Shift-JIS file read as UTF-8,
// whose names come out as other characters; a section "mainwindow", which the
// file finds as the program's own) says so at Edit and Delete, and neither
// opens the editor nor asks, writes or removes anything. Its window may be
// opened, but it writes nothing either: neither its zoom nor its placement.
void tst_frmMain::rowThatCannotBeWrittenBackSaysSo_data()
{
    // The file's bytes go in unchanged and are compared with the file at the end. An empty warning
    // means that the action shows no box.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("warning");

    // "ニュース" in Shift-JIS.
    const QByteArray shiftJis = "[MainWindow]\r\nDELAY=0\r\n[\x83\x6a\x83\x85\x81\x5b\x83\x58]\r\nURL=x\r\n";
    const QString unreadable =
        QStringLiteral("設定ファイルの中にこの名前の項目が見つかりません（別の文字コードで書かれた名前か、"
                       "設定ファイルが外から変えられました）。");
    const QByteArray reserved = "[MainWindow]\r\nDELAY=2\r\nNPL=10\r\n[mainwindow]\r\nURL=x\r\n";
    const QString ownName = QStringLiteral(
        "「mainwindow」はプログラム自身の設定（MainWindow）と同じ名前なので、編集も削除もできません。");
    // Three actions on two files make six rows. View is the one that is allowed, so it expects no
    // warning.
    for (const char *action : {"Delete", "Edit", "View"}) {
        const bool view = QByteArray(action) == "View";
        QTest::addRow("Shift-JIS name read as UTF-8, %s", action)
            << shiftJis << QString::fromLatin1(action) << (view ? QString() : unreadable);
        QTest::addRow("section mainwindow, %s", action)
            << reserved << QString::fromLatin1(action) << (view ? QString() : ownName);
    }
}

void tst_frmMain::rowThatCannotBeWrittenBackSaysSo()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, action);
    QFETCH(QString, warning);
    QVERIFY(CodePageSet("UTF-8"));
    writeFile(IniPath, file);
    m_form = loadForm(0);
    QCOMPARE(m_form->ListView1->topLevelItemCount(), 1);
    const QString name = rowNames(*m_form).first();
    selectRow(*m_form, name);
    bool editorShown = false;
    // Should the editor open after all, it is noted and closed again, so that the test fails at
    // the check below instead of waiting for a user.
    Toolkit::ModalSetNextAction([&editorShown](QDialog *dialog) {
        editorShown = true;
        dialog->reject();
    });
    // The answer is Yes so that a Delete which did ask would go on and remove something, and the
    // comparison of the file would show it.
    Toolkit::MsgBoxSetNextAnswer(QMessageBox::Yes);
    if (action == QLatin1String("Delete")) {
        m_form->Command5_Click();
    } else if (action == QLatin1String("Edit")) {
        m_form->Command4_Click();
    } else {
        m_form->Command3_Click();
        frmWind *window = Pages.Item(name);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
        // Zoom, staying on top and closing are three occasions on which a window with a usable
        // name writes to its section.
        window->Look()->SetZoom(150);
        window->Look()->SetTopMost(true);
        m_form->Command1_Click();
        QCOMPARE(Pages.Count(), 0);
    }
    const QList<Toolkit::MsgBoxCall> calls = Toolkit::MsgBoxTakeCalls();
    if (warning.isEmpty()) {
        QCOMPARE(calls.size(), 0);
    } else {
        QCOMPARE(calls.size(), 1);
        // Only the end is compared, as the message has other text before the reason.
        QVERIFY2(calls.at(0).text.endsWith(warning), qPrintable(calls.at(0).text));
        QCOMPARE(calls.at(0).icon, QMessageBox::Warning);
    }
    QVERIFY(!editorShown);
    // Byte for byte the same file: a warning alone is not enough, nothing may have been written
    // either.
    QCOMPARE(readFile(IniPath), file);
    QCOMPARE(rowNames(*m_form), QStringList{name});
    QCOMPARE(m_form->Mode, quint8(0));
    // The action was not used up, as no dialog opened. It refers to a local variable of this test,
    // so it must be taken back before another test opens a dialog.
    Toolkit::ModalSetNextAction(nullptr);
    CodePageSet(QByteArray());
}

void tst_frmMain::editAddsAndRefreshesRows()
{
    writeFile(IniPath, entry("Open", "/page?o", true));
    m_form = loadForm(1);
    QCOMPARE(m_form->RowMark("Open"), kOpen);

    // No row selected: an empty editor; OK adds the row at the end at once.
    m_form->ListView1->clearSelection();
    // Starts with a text the editor would not show, so that an empty value afterwards proves it
    // was read from the dialog.
    QString firstUrl = QStringLiteral("unset");
    int modeInDialog = -1;
    Toolkit::ModalSetNextAction([&](QDialog *dialog) {
        modeInDialog = m_form->Mode;
        firstUrl = dialog->findChild<QLineEdit *>(QStringLiteral("Text2"))->text();
        dialog->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QStringLiteral("新しい"));
        dialog->findChild<QLineEdit *>(QStringLiteral("Text3"))->setText(QStringLiteral("640"));
        dialog->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    });
    m_form->Command4_Click();
    QCOMPARE(modeInDialog, 2);
    QCOMPARE(firstUrl, QString());
    // After OK the form's A holds the name of the entry that was saved; after Cancel, further
    // down, it is empty.
    QCOMPARE(m_form->A, QStringLiteral("新しい"));
    QCOMPARE(rowNames(*m_form), QStringList({"Open", "新しい"}));
    QCOMPARE(m_form->FindRow("新しい")->text(2), QStringLiteral("640"));
    QCOMPARE(m_form->Mode, quint8(0));

    // Editing the open entry refreshes its row; the mark stays.
    selectRow(*m_form, "Open");
    Toolkit::ModalSetNextAction([](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("Text4"))->setText(QStringLiteral("333"));
        // The mark tells whether the window is open now, so clearing this box does not take it
        // away.
        dialog->findChild<QCheckBox *>(QStringLiteral("Check1"))->setChecked(false);
        dialog->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    });
    m_form->Command4_Click();
    QCOMPARE(m_form->FindRow("Open")->text(3), QStringLiteral("333"));
    QCOMPARE(m_form->RowMark("Open"), kOpen);

    // Cancel changes nothing and reports no name.
    Toolkit::ModalSetNextAction([](QDialog *dialog) {
        // A name is typed before cancelling, so that the check of the rows would notice if it were
        // taken over.
        dialog->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QStringLiteral("Other"));
        dialog->findChild<QPushButton *>(QStringLiteral("Command2"))->click();
    });
    m_form->Command4_Click();
    QCOMPARE(m_form->A, QString());
    QCOMPARE(rowNames(*m_form), QStringList({"Open", "新しい"}));
}

// A name typed with a blank after it is the entry the file holds without the
// blank: its row is refreshed, no second row appears.
void tst_frmMain::editedNameWithBlanksKeepsItsRow()
{
    writeFile(IniPath, entry("News", "/page?n", false));
    m_form = loadForm(0);
    selectRow(*m_form, "News");
    // Connected before the edit, since a spy records only what is emitted after it was made.
    QSignalSpy changed(m_form->ListView1->model(), &QAbstractItemModel::dataChanged);
    Toolkit::ModalSetNextAction([](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QStringLiteral("News "));
        dialog->findChild<QLineEdit *>(QStringLiteral("Text3"))->setText(QStringLiteral("555"));
        dialog->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    });
    m_form->Command4_Click();
    // The form gets the name as the file holds it, "News", and not as typed, "News ". Searching
    // for the typed text would find no row and add a second one.
    QCOMPARE(m_form->A, QStringLiteral("News"));
    QCOMPARE(rowNames(*m_form), QStringList{"News"});
    QCOMPARE(m_form->FindRow("News")->text(2), QStringLiteral("555"));
    // The list is told that every column of the row changed, so that it shows
    // the new texts at once.
    const auto wholeRow = [](const QList<QVariant> &signal) {
        // The signal carries the top left and bottom right cells of the changed area.
        const auto from = signal.at(0).value<QModelIndex>(), to = signal.at(1).value<QModelIndex>();
        // A wider area is accepted as well: columns 0 to 5 pass as 1 to 5 do, while a change of
        // column 2 alone does not.
        return from.row() == 0 && to.row() == 0 && from.column() <= 1 && to.column() >= 5;
    };
    // One signal over the whole row is enough; there may be narrower ones beside it.
    QVERIFY(std::any_of(changed.cbegin(), changed.cend(), wholeRow));
    QCOMPARE(IniSections(IniPath), QStringList{"News"});
}

// When the new entry could not be saved, the failure boxes say so and the list
// shows no row for it: the list shows what the file holds.
void tst_frmMain::failedSaveAddsNoRow_data()
{
    QTest::addColumn<bool>("missingFolder");
    QTest::newRow("file in a missing folder") << true;
    QTest::newRow("file that cannot be written") << false;
}

void tst_frmMain::failedSaveAddsNoRow()
{
    QFETCH(bool, missingFolder);
    // The expected reason for the missing folder. In the other case it is replaced by the one
    // makeUnwritable returns, which depends on who runs the test.
    QString reason = QStringLiteral("フォルダが見つかりません");
    if (missingFolder)
        IniPath = m_dir->filePath(QStringLiteral("missing/GLIMMET.INI"));
    else
        reason = makeUnwritable(entry("Old", "/page?o", false));
    if (reason.isEmpty())
        QSKIP("cannot make an unwritable settings file here");
    m_form = loadForm(0);
    // Taken from the form because the two cases start differently: no row when the folder is
    // missing, the row "Old" when the file can be read but not written.
    const QStringList before = rowNames(*m_form);
    m_form->ListView1->clearSelection();
    Toolkit::ModalSetNextAction([](QDialog *dialog) {
        dialog->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QStringLiteral("Unsaved"));
        dialog->findChild<QLineEdit *>(QStringLiteral("Text3"))->setText(QStringLiteral("640"));
        dialog->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
    });
    m_form->Command4_Click();
    QCOMPARE(rowNames(*m_form), before);
    QVERIFY(!m_form->FindRow("Unsaved"));
    // WIDTH and VIEW could not be written: one box for the save.
    const QList<Toolkit::MsgBoxCall> calls = Toolkit::MsgBoxTakeCalls();
    QCOMPARE(calls.size(), 1);
    for (const Toolkit::MsgBoxCall &call : calls)
        QCOMPARE(call.text,
                 IniPath + QChar(13) + QStringLiteral("への書き込みに失敗しました") + QChar(13) + reason);
}

void tst_frmMain::exitSavesEveryPlacement()
{
    writeFile(IniPath, entry("One", "/page?1", true) + entry("Two", "/page?2", true) +
                           entry("Three", "/page?3", true));
    m_form = loadForm(1);
    QCOMPARE(Pages.Count(), 3);
    // Leaving through the button closes the three web windows and then the form, and each saves
    // its own placement on the way.
    QTest::mouseClick(m_form->Command2, Qt::LeftButton);
    QVERIFY(!m_form->isVisible());
    const QStringList placementKeys = {"FLAGS", "MAXPX", "MAXPY", "MINPX", "MINPY",
                                       "NPB",   "NPL",   "NPR",   "NPT",   "SHOWCMD"};
    // Four sections with ten keys each. None of these keys is in the file at the start, so a value
    // found here was written by the exit.
    for (const QString &section : QStringList{"One", "Two", "Three", "MainWindow"}) {
        for (const QString &key : placementKeys)
            QVERIFY2(!IniGet(section, key, "", IniPath).isEmpty(), qPrintable(section + "/" + key));
    }
    // The web windows save before the main window.
    const QByteArray file = readFile(IniPath);
    QVERIFY(file.indexOf("[MainWindow]") > file.indexOf("[Three]"));
}

// Exit when no placement can be saved: one box per window's save (ten keys
// each), the web windows' first, then the main window's, each with the reason.
void tst_frmMain::failedExitShowsOneBoxPerSave()
{
    // Both entries are marked to open, so that two web windows and the form have something to save
    // on exit.
    const QString reason = makeUnwritable(entry("One", "/page?1", true) + entry("Two", "/page?2", true));
    if (reason.isEmpty())
        QSKIP("cannot make an unwritable settings file here");
    m_form = loadForm(1);
    QCOMPARE(Pages.Count(), 2);
    QTest::mouseClick(m_form->Command2, Qt::LeftButton);
    // Failed saves do not keep the window open: the exit goes through all the same.
    QVERIFY(!m_form->isVisible());
    const QList<Toolkit::MsgBoxCall> calls = Toolkit::MsgBoxTakeCalls();
    // Two web windows and the main window: three saves of ten keys give three boxes, not thirty.
    QCOMPARE(calls.size(), 3);
    for (const Toolkit::MsgBoxCall &call : calls)
        QCOMPARE(call.text,
                 IniPath + QChar(13) + QStringLiteral("への書き込みに失敗しました") + QChar(13) + reason);
}

// The failure box: the path, a carriage return, the message, and on a line of its
// own the reason.
void tst_frmMain::failedWriteShowsPathAndMessage_data()
{
    QTest::addColumn<QString>("where");  // "unwritable": a file that cannot be written
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing folder") << "missing/GLIMMET.INI"
                                    << "1" << QStringLiteral("フォルダが見つかりません");
    // Written as it stands, this value would end its line and begin a section [x]. It is refused
    // instead, with a reason of its own, although the file itself could be written.
    QTest::newRow("line break in the value")
        << "GLIMMET.INI"
        << "1\r\n[x]" << QStringLiteral("値に改行文字かNUL文字が含まれています");
    QTest::newRow("file that cannot be written") << "unwritable"
                                                 << "1" << QString();
}

void tst_frmMain::failedWriteShowsPathAndMessage()
{
    QFETCH(QString, where);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    if (where == QLatin1String("unwritable")) {
        // The reason is known only now, as it differs between root and other users; the data row
        // therefore leaves it empty.
        reason = makeUnwritable("[MainWindow]\r\nDELAY=0\r\n");
        if (reason.isEmpty())
            QSKIP("cannot make an unwritable settings file here");
    } else {
        IniPath = m_dir->filePath(where);
    }
    // IniPut reports the failure twice: to its caller by returning false, and to the user by the
    // box checked below.
    QVERIFY(!IniPut("MainWindow", QStringLiteral("DELAY"), value, IniPath));
    const QList<Toolkit::MsgBoxCall> calls = Toolkit::MsgBoxTakeCalls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).text,
             IniPath + QChar(13) + QStringLiteral("への書き込みに失敗しました") + QChar(13) + reason);
    QCOMPARE(calls.at(0).icon, QMessageBox::Warning);
    QCOMPARE(calls.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(calls.at(0).title, QStringLiteral("Glimmet"));
}

void tst_frmMain::rowToolTipTellsTheLastLoad()
{
    // An error status that comes with a page of its own. The row must still report a failed load,
    // although there is something to display.
    m_server.setRoute(QStringLiteral("/gone"), 503, "<html><body>gone</body></html>");
    writeFile(IniPath, entry("Good", "/page?good", false) + entry("Gone", "/gone", false));
    m_form = loadForm(0);
    // Before the first load there is nothing to tell, so the tooltip is empty.
    QCOMPARE(m_form->FindRow("Good")->toolTip(1), QString());
    for (const char *name : {"Good", "Gone"}) {
        selectRow(*m_form, name);
        m_form->Command3_Click();
    }
    // Every column of the row says it, the mark's too.
    QTRY_VERIFY_WITH_TIMEOUT(m_form->FindRow("Good")->toolTip(0).endsWith(QStringLiteral("読み込みました")),
                             30000);
    QTRY_VERIFY_WITH_TIMEOUT(m_form->FindRow("Gone")->toolTip(4).contains(QStringLiteral(
                                 "ページを読み込めませんでした（サーバーのエラーです、HTTP 503）、")),
                             30000);
    // The first and the last column carry the same text, so it does not matter where on the row
    // the pointer rests.
    QCOMPARE(m_form->FindRow("Gone")->toolTip(0), m_form->FindRow("Gone")->toolTip(5));
}

void tst_frmMain::rowShowsThePageSizeTheWindowFitted()
{
    m_server.setRoute(QStringLiteral("/box"), 200,
                      "<html><body><h1>Top</h1><div class=box style='width:150px;height:50px'>box</div>"
                      "</body></html>");
    // The text from entry ends with a line break and no new section follows, so SELECTOR becomes
    // one more key of [Box].
    writeFile(IniPath, entry("Box", "/box", false) + "SELECTOR=.box\r\n");
    m_form = loadForm(0);
    QCOMPARE(m_form->FindRow("Box")->text(2), QStringLiteral("200"));
    selectRow(*m_form, "Box");
    m_form->Command3_Click();
    // A QPointer turns null when the window is deleted, which is how the wait further down knows
    // that the old window is gone.
    QPointer<frmWind> window = Pages.Item(EntryName(QStringLiteral("Box")));
    QVERIFY(window);
    // Fitting needs the part's size, so the selected part has to be on show before the action is
    // triggered.
    QTRY_COMPARE_WITH_TIMEOUT(window->Watch()->PartState(), PageWatch::Part::Shown, 30000);
    window->Watch()->FitAction()->trigger();
    // The row shows the page size the window now has, as the file holds it.
    QTRY_COMPARE_WITH_TIMEOUT(m_form->FindRow("Box")->text(2), QStringLiteral("150"), 30000);
    // The box on the page is 150 × 50, and both numbers replace the entry's 200 × 100.
    QCOMPARE(m_form->FindRow("Box")->text(3), QStringLiteral("50"));
    QCOMPARE(m_form->FindRow("Box")->text(0), kOpen);
    QCOMPARE(IniGet(QStringLiteral("Box"), QLatin1StringView("WIDTH"), QString(), IniPath),
             QStringLiteral("150"));
    // The next opening takes it from the row.
    m_form->Command1_Click();
    // Only when the old window is deleted can the one found next under this name be the new one.
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 30000);
    m_form->Command3_Click();
    window = Pages.Item(EntryName(QStringLiteral("Box")));
    QVERIFY(window);
    // The browser is wider than the page by a frame on either side and a vertical scroll bar. With
    // a frame of 3 and a scroll bar of 17 pixels, for example, 150 becomes 150 + 6 + 17 = 173.
    QTRY_COMPARE_WITH_TIMEOUT(
        window->Sizing().browserPixels.width(),
        150 + 2 * window->SizingMetrics().cxDlgFrame + window->SizingMetrics().cxVScroll, 30000);
}

void tst_frmMain::failureBoxOutlivesTheActiveWindow()
{
    // Closing unloads web windows one after the other while failure boxes wait
    // for their OK; the window that was active may be deleted meanwhile. A
    // box must not go with it: it stays until it is answered.
    m_form = loadForm(0);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), 30000));
    // Made without a parent and on the heap, so that deleteLater is what ends it while the box is
    // open.
    auto *other = new QWidget(nullptr, Qt::Tool);
    other->show();
    other->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(other));
    QPointer<QWidget> going(other);
    // Nothing is deleted yet: that happens when the box below runs its event loop, which is the
    // moment the test is about.
    other->deleteLater();

    // The box has to be a real one here, since a recorded call has no window that could be closed
    // too early.
    Toolkit::MsgBoxSetTestMode(false);
    QPointer<QMessageBox> box;
    bool stayed = false;
    // Both timers are set before the box is asked for, because ShowWriteFailure does not return
    // while it is open. This one fires in the box's own event loop and remembers which box is up.
    QTimer::singleShot(0, this,
                       [&] { box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); });
    // Half a second later the same box must still be the modal window and visible. It is then
    // answered, as the call below would otherwise not return.
    QTimer::singleShot(500, this, [&] {
        auto *now = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        stayed = box && now == box && box->isVisible();
        if (now)
            now->button(QMessageBox::Ok)->click();
    });
    QElapsedTimer shown;
    shown.start();
    ShowWriteFailure(QStringLiteral("/somewhere/GLIMMET.INI"));
    // Switched back before the checks, so that a failing one does not leave real boxes on for the
    // tests that follow.
    Toolkit::MsgBoxSetTestMode(true);
    QVERIFY(going.isNull());  // the active window did go meanwhile
    QVERIFY2(stayed, "the failure box closed by itself");
    // The call lasted until the box was answered at 500 milliseconds; a box that closed by itself
    // would have ended it sooner.
    QVERIFY(shown.elapsed() >= 500);
}

void tst_frmMain::mainWindowOpensAndClosesAtStoredPlace()
{
    m_form = loadForm(0);
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), 30000));
    m_form->move(123, 77);
    QTRY_COMPARE(m_form->frameGeometry().topLeft(), QPoint(123, 77));
    // The place including the window manager's frame, which is what has to be the same after
    // reopening.
    const QRect frame = m_form->frameGeometry();
    m_form->Command2_Click();
    m_form.reset();
    QCOMPARE(IniGet("MainWindow", "SHOWCMD", "", IniPath), QStringLiteral("1"));

    m_form = loadForm(0);
    // loadForm is followed by PosLoad here, which reads the placement from the MainWindow section
    // and applies it to the form.
    PosLoad(m_form.get(), IniPath, QStringLiteral("MainWindow"));
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), 30000));
    QTRY_COMPARE(m_form->frameGeometry().topLeft(), frame.topLeft());
}

// Makes the QApplication, then runs the private slots in the order they are declared. The
// generated file below has to be included because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_MAIN(tst_frmMain)
#include "tst_frmmain.moc"
