// glimmet-test: wm
// The preferences dialog and its delay spinner driven as a user drives them, over
// a real settings file in a temporary folder.

#include "base/globals.h"
#include "base/toolkit.h"
#include "dialogs/frmcustom.h"
#include "dialogs/updown.h"
#include "dialogtestkit.h"
#include "settings/core/codepage.h"
#include "settings/core/ini.h"
#include "waitkit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

namespace {

// The first three bytes of a UTF-8 file. Rows put it in front when the text holds characters that
// CP932 lacks, because the file is then read as UTF-8 and not in the code page.
const QByteArray kUtf8Bom = "\xEF\xBB\xBF";

// The program's section with the main window's placement, and one entry.
const QByteArray kSettings =
    "[MainWindow]\r\nSPLIT=#\r\nDELAY=3\r\nFLAGS=0\r\nNPL=10\r\nNPT=20\r\nSHOWCMD=1\r\n"
    "[News]\r\nURL=http://127.0.0.1/news\r\nSPLIT=x\r\nDELAY=9\r\n";

// Reads one key of the program's own section back through IniGet, so a test sees what the next
// start would read. A missing key gives def, "-" unless told otherwise, which keeps it apart from
// a key that is present but empty.
QString mainGet(const char *key, const QString &def = QStringLiteral("-"))
{
    return IniGet(QStringLiteral("MainWindow"), QString::fromLatin1(key), def, IniPath);
}

// Turns the wheel over widget by eighths of a degree (120 is one notch).
void turnWheel(QWidget *widget, int eighths)
{
    // The wheel acts on the widget under the pointer, so the event needs a position inside it,
    // given both in the widget's own coordinates and in the screen's.
    const QPointF centre(widget->width() / 2.0, widget->height() / 2.0);
    // The pixel delta stays null and the turn goes into the angle delta alone, as with an ordinary
    // mouse wheel. A positive y turns it away from the user, which the spinner takes as up.
    QWheelEvent wheel(centre, widget->mapToGlobal(centre), QPoint(), QPoint(0, eighths), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers at once, so the label and the value can be read as soon as this function
    // returns.
    QApplication::sendEvent(widget, &wheel);
}

}  // namespace

// QtTest finds the tests through the meta-object: each private slot is a test, apart from the
// set-up and clean-up slots and those ending in _data, which supply rows to the slot of the same
// name. Most tests follow one path: write IniPath, construct the dialog, which loads its boxes at
// once, act on it inside runModal, then compare the file. The fixture is a second, private base
// because QObject has to come first for moc.
class tst_frmCustom : public QObject, private DialogTestFixture
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest knows these three by their names: the first runs once, the other two around each data
    // row. A misspelt one would be taken for an ordinary test.
    void initTestCase();
    void init();
    void cleanup();

    void form();
    // Runs before the slot without the suffix. The column names and types given there must match
    // the QFETCH lines there, or the fetch aborts the run.
    void controlPlacement_data();
    void controlPlacement();
    void tabOrder();

    void load_data();
    void load();
    void separatorKeepsFirstCharacter_data();
    void separatorKeepsFirstCharacter();
    void emptySeparatorRemovesKey();
    void okOnFreshFile();
    void failedSaveTellsOnce();

    void spinner_data();
    void spinner();
    void spinnerRepeatsWhileHeld();

    void cancelWritesNothing_data();
    void cancelWritesNothing();
    void enterAndEscDoNothing_data();
    void enterAndEscDoNothing();
};

// Sets process-wide state that the later slots rely on: ToAnsi in the data functions encodes the
// rows with this code page. When it fails, QtTest runs none of the tests.
void tst_frmCustom::initTestCase()
{
    // As on a Japanese system: the file's text is Shift-JIS unless it starts with a byte-order mark.
    QVERIFY(CodePageSet("CP932"));
}

// Each data row gets its own folder and owner window, so no row sees a file written by another. A
// failure inside initFixture marks the row failed, and QtTest then leaves its test body out.
void tst_frmCustom::init()
{
    initFixture();
}

// Runs after each row, also after a failed one. Both lists are collected before anything is
// compared, because a failing QVERIFY returns at once and would leave the fixture standing.
void tst_frmCustom::cleanup()
{
    // Taking the calls empties the record that cleanupFixture reads too, so this has to come first
    // to catch boxes of other kinds, not just those about failed writes. A test that expects a box
    // must take it itself.
    const QList<Toolkit::MsgBoxCall> boxes = Toolkit::MsgBoxTakeCalls();
    const QStringList failedWrites = cleanupFixture();
    // The dialog shows no message box, and every write it made has succeeded.
    QVERIFY(boxes.isEmpty());
    QCOMPARE(failedWrites, QStringList());
}

// Checks the dialog as constructed with no settings file, then shows it for the one part that
// needs a real layout, the spinner's two buttons.
void tst_frmCustom::form()
{
    frmCustom dialog(m_owner.get());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("環境設定"));
    QCOMPARE(dialog.parentWidget(), m_owner.get());
    QCOMPARE(dialog.windowType(), Qt::Dialog);
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    checkNoTitleBarButtons(flags);
    // A QVERIFY that fails inside a helper returns from the helper only. Without this check the
    // test would run on after the failure.
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(dialog.Label1->text(), QStringLiteral("区切り文字"));
    QCOMPARE(dialog.Label2->text(), QStringLiteral("起動時表示のディレイ時間"));
    QCOMPARE(dialog.Command1->text(), QStringLiteral("OK"));
    QCOMPARE(dialog.Command2->text(), QStringLiteral("キャンセル"));
    for (QPushButton *button : {dialog.Command1, dialog.Command2}) {
        // A QPushButton inside a QDialog is autoDefault unless told otherwise, and Return would
        // then press it. Both properties must be off for enterAndEscDoNothing to hold.
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }

    // The delay label: white, bordered, right-aligned; the spinner beside it.
    QCOMPARE(int(dialog.Label3->alignment() & Qt::AlignHorizontal_Mask), int(Qt::AlignRight));
    QCOMPARE(dialog.Label3->frameShape(), QFrame::Box);
    QCOMPARE(dialog.Label3->lineWidth(), 1);
    QVERIFY(dialog.Label3->autoFillBackground());
    QCOMPARE(dialog.Label3->palette().color(dialog.Label3->backgroundRole()), QColor(Qt::white));
    QCOMPARE(dialog.UpDown1->minimum(), 0);
    QCOMPARE(dialog.UpDown1->maximum(), 99);
    QCOMPARE(dialog.UpDown1->buddy(), dialog.Label3);
    QCOMPARE(dialog.UpDown1->focusPolicy(), Qt::StrongFocus);
    // QRect::right() is left + width - 1, the last column inside the label, so adding 1 gives the
    // first column beyond it: the two touch without a gap or an overlap.
    QCOMPARE(dialog.UpDown1->geometry().left(), dialog.Label3->geometry().right() + 1);
    QCOMPARE(dialog.UpDown1->geometry().top(), dialog.Label3->geometry().top());
    QCOMPARE(dialog.UpDown1->height(), dialog.Label3->height());
    // Up above down, together covering the spinner once it is shown at its size.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    // Button places are relative to the spinner, not to the dialog, so the upper one starts at 0
    // and the lower one ends at the spinner's height minus 1. For a height of 17 that last row is
    // 16.
    const QRect up = dialog.UpDown1->upButton()->geometry();
    const QRect down = dialog.UpDown1->downButton()->geometry();
    QCOMPARE(up.top(), 0);
    QCOMPARE(down.top(), up.bottom() + 1);
    QCOMPARE(down.bottom(), dialog.UpDown1->height() - 1);
    QCOMPARE(dialog.UpDown1->upButton()->arrowType(), Qt::UpArrow);
    QCOMPARE(dialog.UpDown1->downButton()->arrowType(), Qt::DownArrow);
}

// Places are in the dialog's client coordinates: left, top, width, height.
void tst_frmCustom::controlPlacement_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("pixels");

    // At 96 DPI a pixel is 15 twips.
    QTest::newRow("separator label") << "Label1" << QRect(8, 11, 65, 17);
    QTest::newRow("separator box") << "Text1" << QRect(72, 8, 25, 18);
    QTest::newRow("delay caption") << "Label2" << QRect(8, 35, 145, 17);
    QTest::newRow("delay label") << "Label3" << QRect(152, 32, 17, 17);
    // Follows from the neighbours: the delay label ends at 152 + 17 = 169, where the spinner
    // starts, and 169 + 16 = 185 is also the right edge of Cancel, 104 + 81. Moving one of the
    // three means checking the others.
    QTest::newRow("spinner") << "UpDown1" << QRect(169, 32, 16, 17);
    QTest::newRow("OK") << "Command1" << QRect(8, 64, 81, 25);
    QTest::newRow("Cancel") << "Command2" << QRect(104, 64, 81, 25);
}

void tst_frmCustom::controlPlacement()
{
    QFETCH(QString, control);
    QFETCH(QRect, pixels);
    // The table holds pixels worked out at 15 twips each, so on another scale the numbers would
    // not fit. QSKIP leaves the function here and reports the row as skipped, not passed.
    if (!at96Dpi())
        QSKIP("the display is not at 96 DPI");

    frmCustom dialog(m_owner.get());
    // A failure inside the helper marks the test failed, and nothing follows that would need to
    // stop for it.
    checkControlPlacement(dialog, QSize(194, 97), control, pixels);  // 2910 × 1455 twips
}

// Walks the ring of focus stops once and then uses the keyboard on the spinner. The stored 4 is
// there so that the last step has a value to start from that is not the default.
void tst_frmCustom::tabOrder()
{
    writeBytes(IniPath, "[MainWindow]\r\nDELAY=4\r\n");
    frmCustom dialog(m_owner.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    // The focus moves inside the dialog whether or not the display makes it the active window.
    dialog.Text1->setFocus();
    QCOMPARE(dialog.focusWidget(), dialog.Text1);

    QStringList visited;
    // Four presses for four stops: the last one must come back to Text1. The labels and the
    // spinner's two buttons are not stops, or they would turn up in the list and push the rest
    // along.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
        // The names are collected and compared as one list, so a failure shows the order that was
        // found. No focus at all is recorded as an empty name.
        visited.append(dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString());
    }
    QCOMPARE(visited, QStringList({"UpDown1", "Command1", "Command2", "Text1"}));

    // Reached by the keyboard, the spinner steps with the arrow keys.
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
    // The ring ended on Text1, so one more Tab lands on the first stop after it.
    QCOMPARE(dialog.focusWidget(), dialog.UpDown1);
    QTest::keyClick(dialog.UpDown1, Qt::Key_Up);
    QCOMPARE(dialog.Label3->text(), QStringLiteral("5"));
}

// The last two columns differ on purpose: delay is the label's text, kept as the file has it, and
// position is the number the spinner makes of that text, brought into 0 to 99.
void tst_frmCustom::load_data()
{
    QTest::addColumn<QByteArray>("file");  // empty: no file
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("delay");
    QTest::addColumn<int>("position");

    QTest::newRow("no file: the defaults") << QByteArray() << "!"
                                           << "0" << 0;
    // SPLIT and DELAY stand in another section here, so the defaults must show. Keys are not
    // looked up across sections.
    QTest::newRow("no program section") << QByteArray("[News]\r\nSPLIT=#\r\nDELAY=5\r\n") << "!"
                                        << "0" << 0;
    QTest::newRow("stored values") << kSettings << "#"
                                   << "3" << 3;
    QTest::newRow("section and keys in other case")
        << QByteArray("[mainwindow]\r\nsplit=$\r\ndelay=12\r\n") << "$"
        << "12" << 12;
    QTest::newRow("several characters show as the first")
        << QByteArray("[MainWindow]\r\nSPLIT=abc\r\n") << "a"
        << "0" << 0;
    QTest::newRow("Japanese separator") << ToAnsi(QStringLiteral("[MainWindow]\r\nSPLIT=区切\r\n")) << "区"
                                        << "0" << 0;
    // The emoji is two UTF-16 units, so keeping only the first QChar would leave half a character.
    // The byte-order mark is needed because CP932 cannot hold it.
    QTest::newRow("a surrogate pair stays whole")
        << kUtf8Bom + QStringLiteral("[MainWindow]\r\nSPLIT=😀x\r\n").toUtf8() << "😀"
        << "0" << 0;
    // The leading digits count and the rest is ignored: "7分" stands in the label while the spinner
    // is at 7.
    QTest::newRow("delay text shown as stored")
        << ToAnsi(QStringLiteral("[MainWindow]\r\nDELAY=7分\r\n")) << "!"
        << "7分" << 7;
    // Only the spinner is limited: the label keeps 150 while the position is 99. In the next rows
    // -3 gives 0, and so does text without a number.
    QTest::newRow("delay above the range") << QByteArray("[MainWindow]\r\nDELAY=150\r\n") << "!"
                                           << "150" << 99;
    QTest::newRow("negative delay") << QByteArray("[MainWindow]\r\nDELAY=-3\r\n") << "!"
                                    << "-3" << 0;
    QTest::newRow("delay not a number") << QByteArray("[MainWindow]\r\nDELAY=abc\r\n") << "!"
                                        << "abc" << 0;
    // Halves round to the even neighbour, so 2.5 becomes 2 and not 3. The label still reads 2.5.
    QTest::newRow("delay with a half, to even") << QByteArray("[MainWindow]\r\nDELAY=2.5\r\n") << "!"
                                                << "2.5" << 2;
    // The defaults "!" and "0" stand in for missing keys only. An empty value is a value, so both
    // texts are empty here.
    QTest::newRow("keys present but empty read as empty")
        << QByteArray("[MainWindow]\r\nSPLIT=\r\nDELAY=\r\n") << ""
        << "" << 0;
}

// Constructing the dialog is enough to load it; it is never shown.
void tst_frmCustom::load()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, separator);
    QFETCH(QString, delay);
    QFETCH(int, position);

    if (!file.isEmpty())
        writeBytes(IniPath, file);
    frmCustom dialog(m_owner.get());
    QCOMPARE(dialog.Text1->text(), separator);
    QCOMPARE(dialog.Label3->text(), delay);
    QCOMPARE(dialog.UpDown1->value(), position);
    // Loading reads only.
    QCOMPARE(readBytes(IniPath), file);
    // readBytes gives an empty array both for an empty file and for none, so the comparison above
    // could not tell that loading had created one.
    QCOMPARE(QFile::exists(IniPath), !file.isEmpty());
}

// The box starts with "!" in each row. What decides the result is whether that character is
// selected when the input arrives: selected it is replaced, otherwise the box is already full.
void tst_frmCustom::separatorKeepsFirstCharacter_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("selectFirst");  // select the shown text before the input
    QTest::addColumn<bool>("paste");        // paste instead of typing
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("shown");

    const QByteArray plain = "[MainWindow]\r\nSPLIT=!\r\n";
    const QByteArray unicode = kUtf8Bom + plain;  // holds characters Shift-JIS has not
    // The "a" takes the place of the selected "!", after which the "b" finds the box full and is
    // dropped.
    QTest::newRow("typed over the selection") << plain << true << false << "ab"
                                              << "a";
    // With nothing selected the new input is what gets cut. The old character is not pushed out.
    QTest::newRow("typed after the shown one") << plain << false << false << "xy"
                                               << "!";
    QTest::newRow("Japanese typed") << plain << true << false << "日本"
                                    << "日";
    QTest::newRow("pasted over the selection") << plain << true << true << "xyz"
                                               << "x";
    QTest::newRow("pasted after the shown one") << plain << false << true << "xyz"
                                                << "!";
    QTest::newRow("pasted Japanese") << plain << true << true << "区切り"
                                     << "区";
    // Four UTF-16 units come in and the first two stay, because the box counts whole characters.
    QTest::newRow("pasted surrogate pairs") << unicode << true << true << "😀😁"
                                            << "😀";
    QTest::newRow("pasted surrogate pair and letter") << unicode << true << true << "😀x"
                                                      << "😀";
    QTest::newRow("one character stays") << plain << true << false << "|"
                                         << "|";
    QTest::newRow("pasted with a line break") << plain << true << true << "#\r\n"
                                              << "#";
}

// Puts the input in, reads the box, presses OK and checks that the file received the same single
// character. The comparisons wait until the modal loop is over, where a failure ends the test
// itself.
void tst_frmCustom::separatorKeepsFirstCharacter()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, selectFirst);
    QFETCH(bool, paste);
    QFETCH(QString, input);
    QFETCH(QString, shown);

    writeBytes(IniPath, file);
    frmCustom dialog(m_owner.get());
    QString inBox;
    const int result = runModal(dialog, [&](frmCustom &custom) {
        custom.Text1->setFocus();
        // Remembered before anything changes, because pasteText may need several attempts and
        // prepare has to bring the box back to this text before each.
        const QString loaded = custom.Text1->text();
        const auto prepare = [&] {
            custom.Text1->setText(loaded);
            // Puts the cursor behind the text with no selection, the state that the "after the
            // shown one" rows need.
            custom.Text1->end(false);
            if (selectFirst)
                QTest::keyClick(custom.Text1, Qt::Key_A, Qt::ControlModifier);
        };
        if (paste) {
            // Inside the lambda a failure returns from the lambda only. The dialog is then still
            // open, and runModal closes it with -1.
            QVERIFY(pasteText(custom.Text1, input, prepare));
        } else {
            prepare();
            typeText(custom.Text1, input);
        }
        inBox = custom.Text1->text();
        QTest::mouseClick(custom.Command1, Qt::LeftButton);
    });
    QCOMPARE(inBox, shown);
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(mainGet("SPLIT"), shown);
    // The file had no DELAY, yet OK stores it: both keys are written from what the dialog shows,
    // not only the one that changed.
    QCOMPARE(mainGet("DELAY"), QStringLiteral("0"));
    // Saving keeps the file's encoding: one that began with the mark still does, and a plain one
    // gains none.
    QCOMPARE(readBytes(IniPath).startsWith(kUtf8Bom), file.startsWith(kUtf8Bom));
}

// An emptied box means "back to the default", so its key is removed and not stored empty. An empty
// SPLIT= would read back as an empty separator, as a row of load_data shows.
void tst_frmCustom::emptySeparatorRemovesKey()
{
    writeBytes(IniPath, kSettings);
    frmCustom dialog(m_owner.get());
    QCOMPARE(runModal(dialog,
                      [](frmCustom &custom) {
                          QTest::keyClick(custom.Text1, Qt::Key_A, Qt::ControlModifier);
                          QTest::keyClick(custom.Text1, Qt::Key_Backspace);
                          QVERIFY(custom.Text1->text().isEmpty());
                          QTest::mouseClick(custom.Command1, Qt::LeftButton);
                      }),
             int(QDialog::Accepted));

    // The key is gone, so the next start reads the default again; the rest stays.
    QCOMPARE(readBytes(IniPath),
             QByteArray("[MainWindow]\r\nDELAY=3\r\nFLAGS=0\r\nNPL=10\r\nNPT=20\r\nSHOWCMD=1\r\n"
                        "[News]\r\nURL=http://127.0.0.1/news\r\nSPLIT=x\r\nDELAY=9\r\n"));
    // The default passed in comes back only when the key is missing.
    QCOMPARE(mainGet("SPLIT", QStringLiteral("!")), QStringLiteral("!"));
}

void tst_frmCustom::okOnFreshFile()
{
    // Without a file OK stores the shown defaults, separator first.
    frmCustom dialog(m_owner.get());
    QCOMPARE(runModal(dialog, [](frmCustom &custom) { QTest::mouseClick(custom.Command1, Qt::LeftButton); }),
             int(QDialog::Accepted));
    // Comparing the whole file settles the order of the keys and the CR LF line ends, and that
    // nothing else is added.
    QCOMPARE(readBytes(IniPath), QByteArray("[MainWindow]\r\nSPLIT=!\r\nDELAY=0\r\n"));
}

// OK writes the separator and the delay as one save: when it cannot, one box
// says so, with the reason, and the dialog closes as before.
void tst_frmCustom::failedSaveTellsOnce()
{
    // The folder "missing" is never made, so the file cannot be created there. The next
    // initFixture sets IniPath again.
    IniPath = m_dir->filePath(QStringLiteral("missing/GLIMMET.INI"));
    frmCustom dialog(m_owner.get());
    QCOMPARE(runModal(dialog, [](frmCustom &custom) { QTest::mouseClick(custom.Command1, Qt::LeftButton); }),
             int(QDialog::Accepted));
    // Taken here, the expected box is gone from the record before cleanup demands an empty one.
    const QList<Toolkit::MsgBoxCall> boxes = Toolkit::MsgBoxTakeCalls();
    QCOMPARE(boxes.size(), 1);
    // The parts are set apart by a lone CR, which is also where cleanupFixture cuts to find the
    // file's path.
    QCOMPARE(boxes.at(0).text, IniPath + QChar(13) + QStringLiteral("への書き込みに失敗しました") +
                                   QChar(13) + QStringLiteral("フォルダが見つかりません"));
    QCOMPARE(boxes.at(0).icon, QMessageBox::Warning);
}

// Each sign in steps is one click, key press or wheel turn. changes counts steps that moved the
// value, so a step against either end adds nothing to it.
void tst_frmCustom::spinner_data()
{
    QTest::addColumn<QString>("stored");  // DELAY in the file; "" for none
    QTest::addColumn<QString>("how");     // click, key, wheel, half-wheel
    QTest::addColumn<QString>("steps");   // + up, - down
    QTest::addColumn<QString>("shown");   // the label afterwards, and what OK stores
    QTest::addColumn<int>("changes");     // valueChanged signals

    QTest::newRow("up from no delay") << ""
                                      << "click"
                                      << "+"
                                      << "1" << 1;
    QTest::newRow("down at 0 does nothing") << ""
                                            << "click"
                                            << "-"
                                            << "0" << 0;
    QTest::newRow("down at stored 0 does nothing") << "0"
                                                   << "key"
                                                   << "--"
                                                   << "0" << 0;
    QTest::newRow("up at 99 does nothing") << "99"
                                           << "click"
                                           << "+"
                                           << "99" << 0;
    QTest::newRow("up at 99 by the keys does nothing") << "99"
                                                       << "key"
                                                       << "++"
                                                       << "99" << 0;
    QTest::newRow("down from 99") << "99"
                                  << "key"
                                  << "-"
                                  << "98" << 1;
    // Goes 98, 99 and then stays for the last two clicks: four steps, two signals.
    QTest::newRow("up stops at 99") << "97"
                                    << "click"
                                    << "++++"
                                    << "99" << 2;
    QTest::newRow("first step goes from the shown delay") << "5"
                                                          << "click"
                                                          << "+"
                                                          << "6" << 1;
    QTest::newRow("keys up and down") << "10"
                                      << "key"
                                      << "+-+"
                                      << "11" << 3;
    QTest::newRow("wheel down two notches") << "5"
                                            << "wheel"
                                            << "--"
                                            << "3" << 2;
    QTest::newRow("wheel up at 99 does nothing") << "99"
                                                 << "wheel"
                                                 << "+"
                                                 << "99" << 0;
    // Half a notch is 60, and 60 + 60 makes the 120 of one step. The remainder has to be kept
    // between events, and the next row shows that it does nothing alone.
    QTest::newRow("two half notches make one step") << "5"
                                                    << "half-wheel"
                                                    << "++"
                                                    << "6" << 1;
    QTest::newRow("one half notch makes none") << "5"
                                               << "half-wheel"
                                               << "+"
                                               << "5" << 0;
    // The spinner already stands at 99, so up changes nothing and the label keeps its 150. Down
    // goes from 99 to 98, and only that change rewrites the label.
    QTest::newRow("above the range: up does nothing") << "150"
                                                      << "click"
                                                      << "+"
                                                      << "150" << 0;
    QTest::newRow("above the range: down goes from 99") << "150"
                                                        << "click"
                                                        << "-"
                                                        << "98" << 1;
    QTest::newRow("below the range: down does nothing") << "-3"
                                                        << "click"
                                                        << "-"
                                                        << "-3" << 0;
    QTest::newRow("text: down does nothing") << "abc"
                                             << "click"
                                             << "-"
                                             << "abc" << 0;
    // Text counts as 0, so up gives 1 and the label turns into a number. Down in the row before
    // cannot leave 0, and so the text survives it.
    QTest::newRow("text: up gives 1") << "abc"
                                      << "key"
                                      << "+"
                                      << "1" << 1;
    // The value was 2 after rounding, so up gives 3.
    QTest::newRow("half goes to even, then up") << "2.5"
                                                << "click"
                                                << "+"
                                                << "3" << 1;
    QTest::newRow("leading number, then down") << "7分"
                                               << "click"
                                               << "-"
                                               << "6" << 1;
}

// Takes a stored delay through some steps and OK, then checks the label, the number of signals and
// the file.
void tst_frmCustom::spinner()
{
    QFETCH(QString, stored);
    QFETCH(QString, how);
    QFETCH(QString, steps);
    QFETCH(QString, shown);
    QFETCH(int, changes);

    // With nothing stored the whole DELAY line is left out. A bare "DELAY=" would be read as an
    // empty text and not as the default 0.
    writeBytes(IniPath, ToAnsi(QStringLiteral("[MainWindow]\r\nSPLIT=#\r\n") +
                               (stored.isEmpty() ? QString() : QStringLiteral("DELAY=") + stored + "\r\n")));
    frmCustom dialog(m_owner.get());
    // Connected after the constructor has loaded the delay, so only changes made by the steps are
    // counted.
    QSignalSpy spy(dialog.UpDown1, &UpDown::valueChanged);
    QString label;
    const int result = runModal(dialog, [&](frmCustom &custom) {
        custom.UpDown1->setFocus();
        for (QChar step : steps) {
            const bool up = step == u'+';
            if (how == "click")
                QTest::mouseClick(up ? custom.UpDown1->upButton() : custom.UpDown1->downButton(),
                                  Qt::LeftButton);
            else if (how == "key")
                QTest::keyClick(custom.UpDown1, up ? Qt::Key_Up : Qt::Key_Down);
            else
                turnWheel(custom.UpDown1, (up ? 1 : -1) * (how == "wheel" ? 120 : 60));
        }
        label = custom.Label3->text();
        QTest::mouseClick(custom.Command1, Qt::LeftButton);
    });
    QCOMPARE(label, shown);
    QCOMPARE(spy.size(), changes);
    QCOMPARE(result, int(QDialog::Accepted));
    // OK stores the label's text and not the spinner's value: an untouched 150 goes back as 150
    // although the spinner stands at 99.
    QCOMPARE(mainGet("DELAY"), shown);
    QCOMPARE(mainGet("SPLIT"), QStringLiteral("#"));
}

// Two dialogs, one held in the middle of the range and one at its top. The modal loop is not
// needed, since nothing here is closed or saved.
void tst_frmCustom::spinnerRepeatsWhileHeld()
{
    writeBytes(IniPath, "[MainWindow]\r\nDELAY=10\r\n");
    frmCustom dialog(m_owner.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    QToolButton *up = dialog.UpDown1->upButton();
    QVERIFY(up->autoRepeat());

    // Press without release. One click is worth one step, from 10 to 11, so reaching 13 proves
    // that the button repeats.
    QTest::mousePress(up, Qt::LeftButton);
    // Held well past the repeat delay: the value goes on climbing.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.UpDown1->value() >= 13, 5000);
    QTest::mouseRelease(up, Qt::LeftButton);
    // Read after the release, because letting the button go is itself a click and may add a last
    // step.
    const int released = dialog.UpDown1->value();
    QCOMPARE(dialog.Label3->text(), QString::number(released));
    // Released, it stops: no step comes in the time the button would take to
    // step again, were it still repeating or starting over.
    WaitKit::PastTimers(up->autoRepeatDelay() + up->autoRepeatInterval());
    QCOMPARE(dialog.UpDown1->value(), released);

    // Held down at the top end, it stays there, however often the button steps.
    writeBytes(IniPath, "[MainWindow]\r\nDELAY=98\r\n");
    // The delay is read at construction, so this dialog starts at 98 while the first, still open,
    // keeps its own value.
    frmCustom top(m_owner.get());
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top, 30000));
    // Watches the button, not the value: the value stops changing at 99, so only the clicks show
    // that the holding went on. One step is enough to get there from 98, which leaves the others
    // to press against the end.
    QSignalSpy steps(top.UpDown1->upButton(), &QToolButton::clicked);
    QTest::mousePress(top.UpDown1->upButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(steps.count() >= 4, 5000);
    QTest::mouseRelease(top.UpDown1->upButton(), Qt::LeftButton);
    QCOMPARE(top.Label3->text(), QStringLiteral("99"));
    QCOMPARE(top.UpDown1->value(), 99);
}

void tst_frmCustom::cancelWritesNothing_data()
{
    addCancelRows();
}

// Changes both settings first, so that an unchanged file means the changes were dropped and not
// that there were none.
void tst_frmCustom::cancelWritesNothing()
{
    QFETCH(QString, how);

    writeBytes(IniPath, kSettings);
    frmCustom dialog(m_owner.get());
    const int result = runModal(dialog, [&](frmCustom &custom) {
        QTest::keyClick(custom.Text1, Qt::Key_A, Qt::ControlModifier);
        typeText(custom.Text1, QStringLiteral("%"));
        QTest::mouseClick(custom.UpDown1->upButton(), Qt::LeftButton);
        // Proof that the click arrived: 3 has become 4 before the dialog is cancelled.
        QCOMPARE(custom.Label3->text(), QStringLiteral("4"));
        cancelBy(how, custom, custom.Command2);
    });
    // If a way of cancelling did nothing, runModal would close the dialog and the result would be
    // -1.
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(readBytes(IniPath), kSettings);
}

void tst_frmCustom::enterAndEscDoNothing_data()
{
    // Four controls by three keys, twelve rows. The two buttons are among them because a focused
    // button is where Return would most likely do something.
    addEnterAndEscRows({"Text1", "UpDown1", "Command1", "Command2"});
}

void tst_frmCustom::enterAndEscDoNothing()
{
    QFETCH(QString, focus);
    QFETCH(int, key);

    writeBytes(IniPath, kSettings);
    frmCustom dialog(m_owner.get());
    bool stayedOpen = false;
    QString delay;
    const int result = runModal(dialog, [&](frmCustom &custom) {
        pressKeyOn(custom, focus, key);
        // When the control was not found there is nothing to judge. Returning leaves the dialog to
        // runModal and stayedOpen false.
        if (QTest::currentTestFailed())
            return;
        // Must be read before Cancel is clicked. QDialog answers Esc with Rejected by default, the
        // same result as Cancel gives, so the result alone could not tell the two apart.
        stayedOpen = custom.isVisible();
        delay = custom.Label3->text();
        QTest::mouseClick(custom.Command2, Qt::LeftButton);
    });
    QVERIFY(stayedOpen);
    QCOMPARE(delay, QStringLiteral("3"));
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(readBytes(IniPath), kSettings);
}

// Makes the QApplication and runs the slots. The moc output is included below because a class with
// Q_OBJECT that is declared in a .cpp file needs it in the same translation unit.
QTEST_MAIN(tst_frmCustom)
#include "tst_frmcustom.moc"
