// glimmet-test: wm
// The entry editor driven as a user drives it: typing into its boxes, clicking its
// buttons, pressing keys, over a real settings file in a temporary folder.

#include "base/globals.h"
#include "base/toolkit.h"
#include "dialogs/frmedit.h"
#include "dialogtestkit.h"
#include "renamecounter.h"
#include "settings/core/codepage.h"
#include "settings/core/ini.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>
#include <QtTest>

#include <limits>

namespace {

// The keys in the order the editor writes a new entry. Against contentBoxes it has VIEW, the check
// box, in fifth place: the first four keys match Text2 to Text5 and the last four match Text6 to
// Text9. Code that pairs the two lists has to allow for that shift.
const QStringList kContentKeys = {"URL",  "WIDTH",  "HEIGHT", "REFTIME", "VIEW",
                                  "POST", "ANAURL", "ANASS",  "ANAES"};

// A file with two entries that have been shown (placement keys, and the keys the
// web window keeps itself: zoom and stays-on-top) and the program's own section.
const QByteArray kTwoEntries =
    "[MainWindow]\r\nSPLIT=#\r\nDELAY=3\r\nNPL=10\r\nNPT=20\r\n"
    "[News]\r\nURL=http://127.0.0.1/news\r\nWIDTH=320\r\nHEIGHT=240\r\nREFTIME=5\r\n"
    "VIEW=1\r\nPOST=q=1\r\nFLAGS=0\r\nNPL=100\r\nNPT=200\r\nNPR=420\r\nNPB=440\r\n"
    "SHOWCMD=1\r\nZOOM=150\r\nTOPMOST=1\r\n"
    "[Weather]\r\nURL=http://127.0.0.1/weather\r\nWIDTH=200\r\nNPL=5\r\n";

// The lines of section name as they stand in the file (header excluded, line ends stripped).
QList<QByteArray> sectionLines(const QByteArray &file, const QByteArray &name)
{
    // A small reader of its own, so that the tests compare bytes without going through the
    // settings code they check. A section that is not there gives an empty list, and name is
    // compared exactly, case included.
    QList<QByteArray> lines;
    bool inside = false;
    // Cutting at the line feed leaves the CR on each piece, to be taken off below. After the last
    // line end comes one more, empty piece, which the test for blank lines drops.
    for (QByteArray line : file.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // The trimmed copy serves only to recognise headers and blank lines. What is collected is
        // the line with its blanks, so a change in them is noticed.
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[') && trimmed.contains(']')) {
            // The name runs to the last bracket, so one that holds a bracket stays whole: in
            // "[a]b]" the last is at index 4, and three bytes from index 1 give "a]b". Any other
            // header switches inside off.
            inside = trimmed.mid(1, trimmed.lastIndexOf(']') - 1).trimmed() == name;
            continue;
        }
        if (inside && !trimmed.isEmpty())
            lines.append(line);
    }
    return lines;
}

// The key names of a section's lines, in file order.
QStringList keysOf(const QList<QByteArray> &lines)
{
    // Cuts at the first equals sign, so "POST=q=1" gives POST.
    QStringList keys;
    for (const QByteArray &line : lines)
        keys.append(QString::fromLatin1(line.left(line.indexOf('=')).trimmed()));
    return keys;
}

// Selects everything in box and types text over it, as a user does.
void retype(QLineEdit *box, const QString &text)
{
    // Works through the selection, as a user would, so the boxes see ordinary editing and not a
    // setText.
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    // Typing nothing would leave the selected text standing, so an empty text has to delete it.
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Delete);
    else
        typeText(box, text);
}

// Toggles the box and does not set it. A caller that needs a certain state looks at isChecked
// first, as saveOverExistingFile does.
void clickCheckBox(QCheckBox *box)
{
    // On the indicator, which is at the left edge.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// The eight boxes below the name, in the order of the fields and typed columns. Indexes 1 to 3 are
// the numbers WIDTH, HEIGHT and REFTIME, which saveNewEntry relies on. Text1 is left out because
// it names the section and is not a key in it.
QList<QLineEdit *> contentBoxes(frmEdit &dialog)
{
    return {dialog.Text2, dialog.Text3, dialog.Text4, dialog.Text5,
            dialog.Text6, dialog.Text7, dialog.Text8, dialog.Text9};
}

}  // namespace

// Drives frmEdit from both ends: DataGet fills the boxes from an entry, and OK writes them back as
// that entry's section. Tests that save read the file's bytes and often open a second dialog on
// the result, so writing and reading check each other. Tests that close the dialog mostly go
// through runModal, and those about focus and folding show it without a modal loop.
class tst_frmEdit : public QObject, private DialogTestFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void form();
    void controlPlacement_data();
    void controlPlacement();
    void centredOverOwner();
    void tabOrder();

    void dataGet_data();
    void dataGet();
    void dataGetOfNoName();
    void longFieldsOpenAtTheirStart_data();
    void longFieldsOpenAtTheirStart();

    void saveNewEntry_data();
    void saveNewEntry();
    void saveOverExistingFile_data();
    void saveOverExistingFile();
    void awkwardNames_data();
    void awkwardNames();
    void longAddressPastedAndReadBack_data();
    void longAddressPastedAndReadBack();
    void pastedLineBreaksCut_data();
    void pastedLineBreaksCut();
    void refusedNameWarnsAndWritesNothing_data();
    void refusedNameWarnsAndWritesNothing();
    void saveIsOneWrite();
    void failedSaveTellsOnce();

    void cancelWritesNothing_data();
    void cancelWritesNothing();
    void enterAndEscDoNothing_data();
    void enterAndEscDoNothing();
    void clearResetsFieldsOnly();

    void foldReturnsToLoadHeight();
    void foldFollowsTag_data();
    void foldFollowsTag();

private:
    // Its address goes to each dialog the tests make. After OK they expect the entry's name in it,
    // and after a cancel or a refused name its old content. As a member it outlives the dialogs,
    // which are local to the tests.
    QString m_A;
};

void tst_frmEdit::initTestCase()
{
    // As on a Japanese system: the file's text is Shift-JIS.
    QVERIFY(CodePageSet("CP932"));
}

// Runs before each data row, so a row starts with an empty folder and an empty m_A.
void tst_frmEdit::init()
{
    initFixture();
    // A QVERIFY inside initFixture leaves only that function, so its failure has to be looked for
    // here.
    if (QTest::currentTestFailed())
        return;
    // The same test object serves all rows. A name left from an earlier one would spoil the tests
    // that expect m_A to stay empty.
    m_A.clear();
}

// Runs after each row. The fixture is undone first, since a failing comparison returns at once.
// Boxes about other things do not count here, but a failed write that a test expects must be taken
// by that test.
void tst_frmEdit::cleanup()
{
    const QStringList failedWrites = cleanupFixture();
    // Every write the dialog made has succeeded.
    QCOMPARE(failedWrites, QStringList());
}

// Checks the dialog as constructed, before DataGet: captions, flags, empty boxes and the folded
// state. Only the last part shows it, to see that it is modal.
void tst_frmEdit::form()
{
    frmEdit dialog(m_owner.get(), &m_A);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("新規作成・編集"));
    QCOMPARE(dialog.parentWidget(), m_owner.get());

    const Qt::WindowFlags flags = dialog.windowFlags();
    QCOMPARE(dialog.windowType(), Qt::Dialog);
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    checkNoTitleBarButtons(flags);
    // The helper marks the failure but cannot end this test.
    if (QTest::currentTestFailed())
        return;

    // Captions as the form shows them, and the boxes' starting state.
    const QList<std::pair<QWidget *, QString>> captions = {
        {dialog.Label1, "登録名"},       {dialog.Label2, "表示URL"},  {dialog.Label3, "Width"},
        {dialog.Label4, "Height"},       {dialog.Label5, "更新間隔"}, {dialog.Label6, "POSTデータ"},
        {dialog.Label7, "解析URL"},      {dialog.Label8, "スタート"}, {dialog.Label9, "エンド"},
        {dialog.Check1, "起動時に表示"}, {dialog.Command1, "OK"},     {dialog.Command2, "キャンセル"},
        {dialog.Command3, "Clear"},      {dialog.Command4, "↓"}};
    // One list holds labels and buttons, which share no base class with a text. What is not a
    // QLabel here is a check box or a push button, and so the static cast to QAbstractButton
    // holds. A control of another kind must not be added to the list.
    for (const auto &[control, caption] : captions) {
        if (auto *label = qobject_cast<QLabel *>(control))
            QCOMPARE(label->text(), caption);
        else
            QCOMPARE(static_cast<QAbstractButton *>(control)->text(), caption);
    }
    // "0" stands for folded, matching the arrow down on Command4. foldFollowsTag shows how the
    // button reads it.
    QCOMPARE(dialog.Tag, QStringLiteral("0"));
    QVERIFY(!dialog.Check1->isChecked());

    // Every box takes text of any length; the three numbers are right-aligned.
    const QList<QLineEdit *> boxes = {dialog.Text1, dialog.Text2, dialog.Text3, dialog.Text4, dialog.Text5,
                                      dialog.Text6, dialog.Text7, dialog.Text8, dialog.Text9};
    // A new editor shows empty number boxes. The zeros come from DataGet or Clear, and the
    // difference decides which keys an untouched dialog stores.
    for (QLineEdit *box : boxes) {
        QVERIFY2(box->text().isEmpty(), qPrintable(box->objectName()));
        // A QLineEdit stops at 32,767 characters by default and cuts the rest off without a word,
        // which would damage a long address.
        QCOMPARE(box->maxLength(), std::numeric_limits<int>::max());
        const bool number = box == dialog.Text3 || box == dialog.Text4 || box == dialog.Text5;
        // The vertical bits are masked out. Only Text3, Text4 and Text5 hold numbers.
        QCOMPARE(int(box->alignment() & Qt::AlignHorizontal_Mask),
                 int(number ? Qt::AlignRight : Qt::AlignLeft));
    }

    // No button is a default button, so Enter presses none of them.
    for (QPushButton *button : {dialog.Command1, dialog.Command2, dialog.Command3, dialog.Command4}) {
        // Inside a QDialog push buttons are autoDefault from the start, so both properties have to
        // be switched off by the dialog.
        QVERIFY(!button->isDefault());
        QVERIFY(!button->autoDefault());
    }

    // Shown through the toolkit the dialog is modal.
    bool modal = false;
    // Modality has to be looked at while the modal loop runs, because the dialog is hidden again
    // when runModal returns. The flag starts false, so steps that never ran also fail the test.
    QCOMPARE(runModal(dialog,
                      [&modal](frmEdit &shown) {
                          modal = shown.isModal() && QApplication::activeModalWidget() == &shown;
                          QTest::mouseClick(shown.Command2, Qt::LeftButton);
                      }),
             int(QDialog::Rejected));
    QVERIFY(modal);
}

// Places are relative to the dialog's client area. The last three rows lie below the folded height
// of 137 pixels, at 144 and further down: a control keeps its geometry even where the window does
// not reach, so the dialog need not be unfolded.
void tst_frmEdit::controlPlacement_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("pixels");

    // At 96 DPI a pixel is 15 twips.
    QTest::newRow("name box") << "Text1" << QRect(56, 8, 217, 18);
    QTest::newRow("height box") << "Text4" << QRect(184, 56, 65, 18);
    QTest::newRow("refresh box") << "Text5" << QRect(56, 80, 41, 18);
    QTest::newRow("start-up check box") << "Check1" << QRect(144, 80, 105, 17);
    QTest::newRow("OK") << "Command1" << QRect(8, 104, 81, 25);
    QTest::newRow("Clear") << "Command3" << QRect(96, 112, 49, 20);
    QTest::newRow("fold button") << "Command4" << QRect(152, 112, 33, 20);
    QTest::newRow("Cancel") << "Command2" << QRect(192, 104, 81, 25);
    QTest::newRow("POST label") << "Label6" << QRect(8, 147, 65, 17);
    QTest::newRow("POST box") << "Text6" << QRect(72, 144, 201, 18);
    QTest::newRow("end marker box") << "Text9" << QRect(192, 192, 81, 18);
}

void tst_frmEdit::controlPlacement()
{
    QFETCH(QString, control);
    QFETCH(QRect, pixels);
    // The numbers hold for 15 twips a pixel only. On another scale the row is reported as skipped.
    if (!at96Dpi())
        QSKIP("the display is not at 96 DPI");

    frmEdit dialog(m_owner.get(), &m_A);
    // The folded client area is 4185 × 2055 twips.
    checkControlPlacement(dialog, QSize(279, 137), control, pixels);
}

// Centring needs the window's real frame, so this runs in the modal loop with the dialog on the
// screen. The centre is copied out before Cancel hides it.
void tst_frmEdit::centredOverOwner()
{
    frmEdit dialog(m_owner.get(), &m_A);
    QPoint centre;
    runModal(dialog, [&centre](frmEdit &shown) {
        // If this fails, only the lambda returns. centre then keeps its starting point 0,0, and
        // the test is marked failed already.
        QVERIFY(QTest::qWaitForWindowExposed(&shown, 30000));
        // The frame is known a moment after the window is exposed.
        if (qEnvironmentVariableIsSet("GLIMMET_TEST_WM"))
            QTRY_VERIFY(shown.frameGeometry() != shown.geometry());
        centre = shown.frameGeometry().center();
        QTest::mouseClick(shown.Command2, Qt::LeftButton);
    });
    // Frames are compared on both sides, title bars included, because that is what a user sees as
    // the middle.
    const QPoint ownerCentre = m_owner->frameGeometry().center();
    // A window manager may frame the dialog a little differently from its owner.
    const int tolerance = qEnvironmentVariableIsSet("GLIMMET_TEST_WM") ? 4 : 1;
    // The Manhattan length adds the sideways and the vertical distance, so the tolerance covers
    // both together: 4 allows 2 and 2, but not 4 and 1. The 1 leaves room for half a pixel lost
    // when an odd size is halved.
    QVERIFY2((centre - ownerCentre).manhattanLength() <= tolerance,
             qPrintable(QStringLiteral("dialog centre %1,%2, owner centre %3,%4")
                            .arg(centre.x())
                            .arg(centre.y())
                            .arg(ownerCentre.x())
                            .arg(ownerCentre.y())));
}

// Goes round the whole ring forwards and then three stops backwards, with the dialog folded
// throughout.
void tst_frmEdit::tabOrder()
{
    frmEdit dialog(m_owner.get(), &m_A);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    // The focus moves inside the dialog whether or not the display makes it the active window.
    dialog.Text1->setFocus();
    QCOMPARE(dialog.focusWidget(), dialog.Text1);

    // The lower boxes Text6 to Text9 are stops although the folded dialog does not show them. The
    // list ends with the starting box, which shows that the ring closes after fourteen stops.
    const QStringList expected = {"Text2",    "Text3",    "Text4", "Text5", "Check1", "Command1", "Command2",
                                  "Command3", "Command4", "Text6", "Text7", "Text8",  "Text9",    "Text1"};
    QStringList visited;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
        // Lost focus is recorded as an empty name, so it appears in the comparison at the place
        // where it happened.
        visited.append(dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString());
    }
    QCOMPARE(visited, expected);

    QStringList back;
    for (qsizetype i = 0; i < 3; ++i) {
        // Qt reports Shift+Tab as a key of its own, Key_Backtab. A Tab with the shift modifier
        // would not be the same event.
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        back.append(dialog.focusWidget()->objectName());
    }
    QCOMPARE(back, QStringList({"Text9", "Text8", "Text7"}));
}

// The fields column has a value for each box from Text2 to Text9. VIEW has no box and is judged by
// checked alone.
void tst_frmEdit::dataGet_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("fields");  // Text2 .. Text9
    QTest::addColumn<bool>("checked");

    QTest::newRow("every key stored")
        << QByteArray("[News]\r\nURL=http://127.0.0.1/n\r\nWIDTH=320\r\nHEIGHT=240\r\nREFTIME=5\r\nVIEW=1\r\n"
                      "POST=a=1&b=2\r\nANAURL=http://127.0.0.1/a\r\nANASS=<b>\r\nANAES=</b>\r\nNPL=10\r\n")
        << "News" << QStringList{"http://127.0.0.1/n", "320", "240", "5", "a=1&b=2",
                                 "http://127.0.0.1/a", "<b>", "</b>"}
        << true;
    // DataGet fills missing numbers with "0" and missing texts with nothing. An entry or a whole
    // file that is missing gives the same, as the next two rows show.
    QTest::newRow("absent keys: numbers 0, texts empty")
        << QByteArray("[Bare]\r\nNPL=10\r\n") << "Bare" << QStringList{"", "0", "0", "0", "", "", "", ""}
        << false;
    QTest::newRow("entry not in the file") << QByteArray("[Other]\r\nURL=x\r\n") << "Missing"
                                           << QStringList{"", "0", "0", "0", "", "", "", ""} << false;
    QTest::newRow("no file at all") << QByteArray() << "Missing"
                                    << QStringList{"", "0", "0", "0", "", "", "", ""} << false;
    // The boxes show the stored text and no parsed number, so saving again does not alter what
    // someone wrote by hand.
    QTest::newRow("numbers shown as stored, not as read")
        << QByteArray("[N]\r\nWIDTH=12px\r\nHEIGHT=2.5\r\nREFTIME=-3\r\n") << "N"
        << QStringList{"", "12px", "2.5", "-3", "", "", "", ""} << false;
    // The name box keeps "NEWS" as it was asked for, while the values come from [News].
    QTest::newRow("name matched without regard to case")
        << QByteArray("[News]\r\nURL=u\r\nVIEW=1\r\n") << "NEWS"
        << QStringList{"u", "0", "0", "0", "", "", "", ""} << true;
    QTest::newRow("Japanese texts")
        << QStringLiteral("[天気]\r\nURL=http://127.0.0.1/天気\r\nANASS=気温：\r\n").toUtf8() << "天気"
        << QStringList{"http://127.0.0.1/天気", "0", "0", "0", "", "", "気温：", ""} << false;
    // From here on the rows take VIEW as a number, and whatever is not 0 after rounding checks the
    // box. The stored form of such a value is lost at the next save, which writes 1 or 0.
    QTest::newRow("VIEW 0 unchecked")
        << QByteArray("[E]\r\nVIEW=0\r\n") << "E" << QStringList{"", "0", "0", "0", "", "", "", ""} << false;
    QTest::newRow("VIEW 2 (hand-edited) checked")
        << QByteArray("[E]\r\nVIEW=2\r\n") << "E" << QStringList{"", "0", "0", "0", "", "", "", ""} << true;
    QTest::newRow("VIEW 1.5 rounds to 2, checked")
        << QByteArray("[E]\r\nVIEW=1.5\r\n") << "E" << QStringList{"", "0", "0", "0", "", "", "", ""} << true;
    // Halves go to the even neighbour: 1.5 becomes 2 and is checked, 0.5 becomes 0 and is not.
    QTest::newRow("VIEW 0.5 rounds to even 0, unchecked")
        << QByteArray("[E]\r\nVIEW=0.5\r\n") << "E" << QStringList{"", "0", "0", "0", "", "", "", ""}
        << false;
    // The digits at the start count, so "1x" is 1. Without any, as in "yes", the value is 0.
    QTest::newRow("VIEW 1x reads as 1, checked")
        << QByteArray("[E]\r\nVIEW=1x\r\n") << "E" << QStringList{"", "0", "0", "0", "", "", "", ""} << true;
    QTest::newRow("VIEW yes reads as 0, unchecked")
        << QByteArray("[E]\r\nVIEW=yes\r\n") << "E" << QStringList{"", "0", "0", "0", "", "", "", ""}
        << false;
}

// DataGet works on a dialog that was never shown, and must leave the file as it found it.
void tst_frmEdit::dataGet()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QFETCH(QStringList, fields);
    QFETCH(bool, checked);

    if (!file.isEmpty()) {
        // The rows are written in UTF-8 for readability; the file holds the code page's bytes.
        writeBytes(IniPath, ToAnsi(QString::fromUtf8(file)));
    }
    // Compared with the bytes on the disk and not with the column, because the column is UTF-8 and
    // the file was converted.
    const QByteArray before = readBytes(IniPath);

    frmEdit dialog(m_owner.get(), &m_A);
    dialog.DataGet(name);
    QCOMPARE(dialog.Text1->text(), name);
    QStringList shown;
    for (QLineEdit *box : contentBoxes(dialog))
        shown.append(box->text());
    QCOMPARE(shown, fields);
    QCOMPARE(dialog.Check1->isChecked(), checked);
    QCOMPARE(readBytes(IniPath), before);
    // A missing file and an empty one both read as no bytes, so only this check would notice a
    // file created by reading.
    QCOMPARE(QFile::exists(IniPath), !file.isEmpty());
}

void tst_frmEdit::dataGetOfNoName()
{
    // "Edit" with no row selected: every box stays empty, not "0".
    // Lines above the first header form a section named "", which must not be read.
    writeBytes(IniPath, "URL=x\r\nWIDTH=5\r\n[News]\r\nURL=y\r\n");
    frmEdit dialog(m_owner.get(), &m_A);
    // Unlike a name the file lacks, which brings zeros, no name at all means a new entry, and the
    // numbers stay empty.
    dialog.DataGet(QString());
    QVERIFY(dialog.Text1->text().isEmpty());
    for (QLineEdit *box : contentBoxes(dialog))
        QVERIFY2(box->text().isEmpty(), qPrintable(box->objectName()));
    QVERIFY(!dialog.Check1->isChecked());
}

// The rows take one box from the upper part, two from the lower part and the name box, which gets
// its text from the section header and not from a key.
void tst_frmEdit::longFieldsOpenAtTheirStart_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("key");  // "" for the entry's name

    QTest::newRow("display address") << "Text2"
                                     << "URL";
    QTest::newRow("POST data") << "Text6"
                               << "POST";
    QTest::newRow("analysis address") << "Text7"
                                      << "ANAURL";
    QTest::newRow("entry name") << "Text1"
                                << "";
}

// A QLineEdit that is given a text puts the cursor at its end and scrolls there. The editor has to
// bring it back, and the test reads both the cursor and where it is drawn.
void tst_frmEdit::longFieldsOpenAtTheirStart()
{
    QFETCH(QString, box);
    QFETCH(QString, key);

    // Longer than any box: the host at the start is what tells entries apart.
    const QString value = QStringLiteral("http://127.0.0.1:8080/status/board?view=compact&theme=light&"
                                         "columns=name,state,owner,updated&refresh=auto&token=0123456789");
    // For the name box the long text is the entry's name, so it goes into the header and the
    // section gets a key of no interest.
    const QString name = key.isEmpty() ? value : QStringLiteral("Board");
    writeBytes(IniPath,
               ("[" + name + "]\r\n" + (key.isEmpty() ? "URL=x" : key + "=" + value) + "\r\n").toUtf8());

    frmEdit dialog(m_owner.get(), &m_A);
    dialog.DataGet(name);
    // Cannot be a real cursor position, so steps that stop early fail the comparison with 0.
    int cursor = -1;
    int cursorLeft = -1;
    int boxWidth = 0;
    runModal(dialog, [&](frmEdit &shown) {
        auto *target = shown.findChild<QLineEdit *>(box);
        QVERIFY(target);
        // A box whose top is beyond the dialog's height is in the folded part. Command4 unfolds it
        // first, as a user would.
        if (target->y() >= shown.height())
            QTest::mouseClick(shown.Command4, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowExposed(&shown, 30000));
        QCOMPARE(target->text(), value);
        // Guards the test itself: a text that fits into its box would never scroll, and the checks
        // after it would prove nothing.
        QVERIFY(target->fontMetrics().horizontalAdvance(value) > 2 * target->width());
        cursor = target->cursorPosition();
        cursorLeft = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
        boxWidth = target->width();
        QTest::mouseClick(shown.Command2, Qt::LeftButton);
    });
    QCOMPARE(cursor, 0);
    // Scrolled to its start, the cursor stands at the left edge of the box.
    QVERIFY2(cursorLeft < boxWidth / 8, qPrintable(QString::number(cursorLeft)));
}

// storedKeys and storedValues are the whole section in file order. They can be shorter than typed,
// since an empty box stores no key.
void tst_frmEdit::saveNewEntry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("typed");  // Text2 .. Text9
    QTest::addColumn<bool>("check");
    QTest::addColumn<QStringList>("storedKeys");
    QTest::addColumn<QStringList>("storedValues");

    // Eight boxes give nine keys: the "1" of the check box stands fifth, between REFTIME and POST.
    QTest::newRow("every field filled")
        << "News" << QStringList{"http://127.0.0.1:8080/news?id=1",
                                 "320",
                                 "240",
                                 "5",
                                 "a=1&b=2",
                                 "http://127.0.0.1/src",
                                 "<b>",
                                 "</b>"}
        << true << kContentKeys << QStringList{"http://127.0.0.1:8080/news?id=1",
                                               "320",
                                               "240",
                                               "5",
                                               "1",
                                               "a=1&b=2",
                                               "http://127.0.0.1/src",
                                               "<b>",
                                               "</b>"};
    // A check box has no empty state, so VIEW is written even when nothing else is. Without it the
    // new entry would have no section at all.
    QTest::newRow("nothing typed: only VIEW 0 is stored")
        << "Bare" << QStringList{"", "", "", "", "", "", "", ""} << false << QStringList{"VIEW"}
        << QStringList{"0"};
    QTest::newRow("empty fields leave their keys out, order kept")
        << "Some" << QStringList{"http://127.0.0.1/", "", "240", "", "", "", "[", ""} << true
        << QStringList{"URL", "HEIGHT", "VIEW", "ANASS"} << QStringList{"http://127.0.0.1/", "240", "1", "["};
    // The editor does not check or tidy numbers. "12px" and "-1" go into the file as they are, and
    // the reader makes sense of them.
    QTest::newRow("numbers stored as typed")
        << "Typed" << QStringList{"", "12px", "2.5", "-1", "", "", "", ""} << false
        << QStringList{"WIDTH", "HEIGHT", "REFTIME", "VIEW"} << QStringList{"12px", "2.5", "-1", "0"};
    QTest::newRow("Japanese name and texts")
        << "天気予報" << QStringList{"http://127.0.0.1/天気", "320", "240", "10", "q=東京", "", "気温：", "℃"}
        << true << QStringList{"URL", "WIDTH", "HEIGHT", "REFTIME", "VIEW", "POST", "ANASS", "ANAES"}
        << QStringList{"http://127.0.0.1/天気", "320", "240", "10", "1", "q=東京", "気温：", "℃"};
    // Only the first equals sign of a line divides key and value, and a semicolon within a value
    // starts no comment.
    QTest::newRow("markers holding = and ;")
        << "Marks" << QStringList{"", "", "", "", "", "", "a=b", "; c"} << false
        << QStringList{"VIEW", "ANASS", "ANAES"} << QStringList{"0", "a=b", "; c"};
}

// Types an entry into an empty dialog, saves it, then checks it three ways: the raw lines, the
// settings reader, and a second editor.
void tst_frmEdit::saveNewEntry()
{
    QFETCH(QString, name);
    QFETCH(QStringList, typed);
    QFETCH(bool, check);
    QFETCH(QStringList, storedKeys);
    QFETCH(QStringList, storedValues);

    frmEdit dialog(m_owner.get(), &m_A);
    const int result = runModal(dialog, [&](frmEdit &shown) {
        typeText(shown.Text1, name);
        // The lower boxes are reached by unfolding, as a user does.
        QTest::mouseClick(shown.Command4, Qt::LeftButton);
        const QList<QLineEdit *> boxes = contentBoxes(shown);
        for (qsizetype i = 0; i < boxes.size(); ++i)
            typeText(boxes[i], typed[i]);
        // A new dialog starts unchecked, so one click checks it.
        if (check)
            clickCheckBox(shown.Check1);
        QTest::mouseClick(shown.Command1, Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    QCOMPARE(m_A, name);
    // Takes any box, not only those about failed writes, so an unwanted warning fails here.
    QVERIFY(Toolkit::MsgBoxTakeCalls().isEmpty());

    // There was no file before, so the save has created it with this one section.
    QCOMPARE(IniSections(IniPath), QStringList{name});
    const QByteArray bytes = readBytes(IniPath);
    const QList<QByteArray> lines = sectionLines(bytes, ToAnsi(name));
    // Comes before the loop because the loop indexes lines by the number of stored keys. A shorter
    // section stops here instead.
    QCOMPARE(keysOf(lines), storedKeys);
    for (qsizetype i = 0; i < storedKeys.size(); ++i) {
        // The raw line shows that the value was written in the code page with no quotes or blanks
        // added. The line after it shows that it reads back the same.
        QCOMPARE(lines[i], storedKeys[i].toLatin1() + '=' + ToAnsi(storedValues[i]));
        QCOMPARE(IniGet(name, storedKeys[i], QStringLiteral("-"), IniPath), storedValues[i]);
    }

    // Opened again, the editor shows what was typed (absent numbers as "0").
    frmEdit again(m_owner.get(), &m_A);
    again.DataGet(name);
    QCOMPARE(again.Check1->isChecked(), check);
    const QList<QLineEdit *> boxes = contentBoxes(again);
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        // A number box left empty stored no key, and DataGet shows a missing number as "0". This
        // is the one place where the second editor differs from what was typed: in the row "Some"
        // the empty width comes back as "0", the height as 240.
        const bool number = i >= 1 && i <= 3;
        QCOMPARE(boxes[i]->text(), typed[i].isEmpty() && number ? QStringLiteral("0") : typed[i]);
    }
}

// What counts is the name in the box at OK, not the entry that was loaded. The rows differ in
// where that name leads.
void tst_frmEdit::saveOverExistingFile_data()
{
    QTest::addColumn<QString>("loaded");   // the entry the list hands over, "" for none
    QTest::addColumn<QString>("name");     // the name in the box when OK is pressed
    QTest::addColumn<QString>("section");  // the section that receives the keys
    QTest::addColumn<QStringList>("sections");

    const QStringList three = {"MainWindow", "News", "Weather"};
    QTest::newRow("edit an entry in place") << "News"
                                            << "News"
                                            << "News" << three;
    // Weather is overwritten with the boxes' contents, while News, which was loaded, stays as it
    // was.
    QTest::newRow("name of another entry typed over it") << "News"
                                                         << "Weather"
                                                         << "Weather" << three;
    QTest::newRow("new dialog, name of an existing entry") << ""
                                                           << "Weather"
                                                           << "Weather" << three;
    // Sections match without regard to case, so the keys go into [News], whose header keeps its
    // spelling.
    QTest::newRow("name differing only in case") << "News"
                                                 << "NEWS"
                                                 << "News" << three;
    // A new name makes a new section, and nothing is moved or deleted. The placement keys stay
    // with the old one.
    QTest::newRow("renamed: new section at the end, old one stays")
        << "News"
        << "News2"
        << "News2" << QStringList{"MainWindow", "News", "Weather", "News2"};
}

// Every box is typed over, so the section's expected content follows from typed alone. The
// placement and zoom keys have no box and must survive.
void tst_frmEdit::saveOverExistingFile()
{
    QFETCH(QString, loaded);
    QFETCH(QString, name);
    QFETCH(QString, section);
    QFETCH(QStringList, sections);

    writeBytes(IniPath, kTwoEntries);
    // The third and fifth are empty, so HEIGHT and POST have to vanish where the section held
    // them.
    const QStringList typed = {"http://127.0.0.1/new", "640", "", "15", "", "http://127.0.0.1/x", "(", ")"};

    frmEdit dialog(m_owner.get(), &m_A);
    dialog.DataGet(loaded);
    const int result = runModal(dialog, [&](frmEdit &shown) {
        // The name is left alone when it already fits, so the first row is a true edit in place.
        if (shown.Text1->text() != name)
            retype(shown.Text1, name);
        QTest::mouseClick(shown.Command4, Qt::LeftButton);
        const QList<QLineEdit *> boxes = contentBoxes(shown);
        for (qsizetype i = 0; i < boxes.size(); ++i)
            retype(boxes[i], typed[i]);
        // News was loaded with VIEW=1, while a new dialog starts unchecked. Afterwards both are
        // off, which is why 0 is expected for each row.
        if (shown.Check1->isChecked())
            clickCheckBox(shown.Check1);
        QTest::mouseClick(shown.Command1, Qt::LeftButton);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    // This is the name as typed, "NEWS" in the row about case, although the section is called
    // News.
    QCOMPARE(m_A, name);
    QCOMPARE(IniSections(IniPath), sections);

    const QByteArray after = readBytes(IniPath);
    // Every other section is left byte for byte.
    for (const QString &other : sections) {
        // The receiving section is left out, compared without regard to case as the file does. For
        // a renamed entry that leaves all three old sections to be checked.
        if (other.compare(section, Qt::CaseInsensitive) != 0)
            QCOMPARE(sectionLines(after, other.toLatin1()), sectionLines(kTwoEntries, other.toLatin1()));
    }

    // The receiving section: the content keys now hold what was typed (empty ones
    // are gone), and every other key it held before stays with its value.
    const QList<QByteArray> oldLines = sectionLines(kTwoEntries, section.toLatin1());
    const QList<QByteArray> newLines = sectionLines(after, section.toLatin1());
    for (const QByteArray &line : oldLines) {
        const QString key = QString::fromLatin1(line.left(line.indexOf('=')));
        // Only keys without a box are looked for, with their full lines. A new section has no old
        // lines, so the loop does nothing for it.
        if (!kContentKeys.contains(key))
            QVERIFY2(newLines.contains(line), line.constData());
    }
    // typed brought into the order of kContentKeys: the "0" put in at index 4 is the unchecked
    // VIEW.
    const QStringList values = {typed[0], typed[1], typed[2], typed[3], "0",
                                typed[4], typed[5], typed[6], typed[7]};
    QStringList contentKeysStored;
    for (const QString &key : keysOf(newLines)) {
        // Other keys may stand between the content keys, as NPL does in Weather, so the order is
        // judged on the content keys alone.
        if (kContentKeys.contains(key))
            contentKeysStored.append(key);
    }
    QStringList expectedKeys;
    for (qsizetype i = 0; i < kContentKeys.size(); ++i) {
        // "-" marks a missing key here. An empty default could not tell a removed key from one
        // stored empty.
        QCOMPARE(IniGet(section, kContentKeys[i], QStringLiteral("-"), IniPath),
                 values[i].isEmpty() ? QStringLiteral("-") : values[i]);
        if (!values[i].isEmpty())
            expectedKeys.append(kContentKeys[i]);
    }
    // Keys the section held before keep their lines; the others follow in the editor's order.
    QStringList expectedOrder;
    // For News this gives URL, WIDTH, REFTIME, VIEW, and the next loop adds ANAURL, ANASS, ANAES.
    // Weather held only URL and WIDTH, so REFTIME and VIEW join the added ones there.
    for (const QString &key : keysOf(oldLines)) {
        if (expectedKeys.contains(key))
            expectedOrder.append(key);
    }
    for (const QString &key : expectedKeys) {
        if (!expectedOrder.contains(key))
            expectedOrder.append(key);
    }
    QCOMPARE(contentKeysStored, expectedOrder);
}

// Names that could be mistaken for parts of the file's syntax, or that change when the file stores
// them. None of them is refused: each has to come back as listed.
void tst_frmEdit::awkwardNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("listed");  // as the section list gives it back

    QTest::newRow("] inside") << "a]b"
                              << "a]b";
    QTest::newRow("] at the end") << "Box]"
                                  << "Box]";
    QTest::newRow("[ at the start") << "[tag"
                                    << "[tag";
    QTest::newRow("bracketed") << "[x]"
                               << "[x]";
    QTest::newRow("= inside") << "k=v"
                              << "k=v";
    QTest::newRow("; at the start") << ";note"
                                    << ";note";
    QTest::newRow("Japanese with ]") << "天気]予報"
                                     << "天気]予報";
    QTest::newRow("Shift-JIS trail byte 0x5D") << "ソ"
                                               << "ソ";  // 0x83 0x5D in the file
    // The file keeps names without the blanks around them, and the list is handed
    // the name as the file keeps it.
    QTest::newRow("blanks around") << "  Padded "
                                   << "Padded";
    // Without its blank the name is that of an entry already there, so the save goes into [News]
    // and makes no second section.
    QTest::newRow("existing name with a blank after it") << "News "
                                                         << "News";
}

// Saves each name into a file that has other entries, then reads it back through the section list,
// the keys and a second editor.
void tst_frmEdit::awkwardNames()
{
    QFETCH(QString, name);
    QFETCH(QString, listed);

    writeBytes(IniPath, kTwoEntries);
    frmEdit dialog(m_owner.get(), &m_A);
    QCOMPARE(runModal(dialog,
                      [&](frmEdit &shown) {
                          typeText(shown.Text1, name);
                          typeText(shown.Text2, QStringLiteral("http://127.0.0.1/odd"));
                          typeText(shown.Text3, QStringLiteral("100"));
                          QTest::mouseClick(shown.Command1, Qt::LeftButton);
                      }),
             int(QDialog::Accepted));
    // The caller is handed the listed form, "Padded" and not "  Padded ", since it has to find the
    // name among the sections.
    QCOMPARE(m_A, listed);

    // The entry comes back under its own name, and nothing else has moved.
    const QStringList before = {"MainWindow", "News", "Weather"};
    // A new name comes last, and one that is there already leaves the list unchanged.
    QCOMPARE(IniSections(IniPath), before.contains(listed) ? before : before + QStringList{listed});
    // Asked with the name as typed, blanks included, which has to lead to the same section as the
    // stored one.
    QCOMPARE(IniGet(name, QStringLiteral("URL"), QString(), IniPath), QStringLiteral("http://127.0.0.1/odd"));
    QCOMPARE(IniGet(name, QStringLiteral("WIDTH"), QString(), IniPath), QStringLiteral("100"));
    QCOMPARE(IniGet(name, QStringLiteral("VIEW"), QString(), IniPath), QStringLiteral("0"));
    // For a new name the old file must be intact as the beginning of the new one: the section is
    // added behind it. This cannot hold for "News ", where keys inside the file change.
    if (!before.contains(listed)) {
        QVERIFY(readBytes(IniPath).startsWith(kTwoEntries));
        QCOMPARE(IniGet(QStringLiteral("News"), QStringLiteral("URL"), QString(), IniPath),
                 QStringLiteral("http://127.0.0.1/news"));
    }

    frmEdit again(m_owner.get(), &m_A);
    // Opening by the typed name has to work too, blanks and all.
    again.DataGet(name);
    QCOMPARE(again.Text2->text(), QStringLiteral("http://127.0.0.1/odd"));
    QCOMPARE(again.Text3->text(), QStringLiteral("100"));
}

void tst_frmEdit::longAddressPastedAndReadBack_data()
{
    QTest::addColumn<int>("length");

    QTest::newRow("10,000 characters") << 10000;
    // Past the 32,767 characters a Qt text box takes unless told otherwise.
    QTest::newRow("40,000 characters") << 40000;
}

// Pasted and not typed, because a key event for each of 40,000 characters would be slow and a
// paste is how such an address arrives.
void tst_frmEdit::longAddressPastedAndReadBack()
{
    QFETCH(int, length);

    // Pasted whole, stored whole, read back whole.
    QString address = QStringLiteral("http://127.0.0.1/long?q=");
    // Starts with 24 characters, so the first one added is u'a' + 24, a "y". The letter depends on
    // the position, so a piece that is lost or repeated shows in the comparison and not just in
    // the length.
    while (address.size() < length)
        address.append(QChar(char16_t(u'a' + address.size() % 26)));

    frmEdit dialog(m_owner.get(), &m_A);
    QCOMPARE(runModal(dialog,
                      [&](frmEdit &shown) {
                          typeText(shown.Text1, QStringLiteral("Long"));
                          // Each attempt begins with an empty box, as a failed one may have left
                          // another program's clipboard text in it.
                          QVERIFY(pasteText(shown.Text2, address, [&shown] { shown.Text2->clear(); }));
                          // Checked before OK, so that a box that cuts the text is told apart from
                          // a file that does.
                          QCOMPARE(shown.Text2->text().size(), address.size());
                          QTest::mouseClick(shown.Command1, Qt::LeftButton);
                      }),
             int(QDialog::Accepted));

    QCOMPARE(IniGet(QStringLiteral("Long"), QStringLiteral("URL"), QString(), IniPath), address);
    frmEdit again(m_owner.get(), &m_A);
    again.DataGet(QStringLiteral("Long"));
    QCOMPARE(again.Text2->text(), address);
}

// The first line break ends the text, be it CR LF, LF or CR, and what follows is dropped and not
// joined on.
void tst_frmEdit::pastedLineBreaksCut_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");

    QTest::newRow("address with a trailing CR LF") << "Text2"
                                                   << "http://127.0.0.1/p\r\n"
                                                   << "http://127.0.0.1/p";
    QTest::newRow("name of two lines") << "Text1"
                                       << "News\nWeather"
                                       << "News";
    QTest::newRow("POST data with a lone CR") << "Text6"
                                              << "a=1\rb=2"
                                              << "a=1";
    // Nothing comes before the break, so the box stays empty. Its key is then not written, which
    // reads back as the same empty text.
    QTest::newRow("break first leaves nothing") << "Text9"
                                                << "\nend"
                                                << "";
}

void tst_frmEdit::pastedLineBreaksCut()
{
    QFETCH(QString, box);
    QFETCH(QString, pasted);
    QFETCH(QString, kept);

    // A value cannot hold a line break in the file: a box keeps one line, so the
    // entry saves instead of failing on every key.
    frmEdit dialog(m_owner.get(), &m_A);
    QString shown;
    QCOMPARE(runModal(dialog,
                      [&](frmEdit &editor) {
                          auto *target = editor.findChild<QLineEdit *>(box);
                          QVERIFY(target);
                          // An entry needs a name to be saved. When the name box is the one under
                          // test, the pasted text supplies it.
                          if (target != editor.Text1)
                              typeText(editor.Text1, QStringLiteral("Pasted"));
                          QVERIFY(pasteText(target, pasted, [target] { target->clear(); }));
                          shown = target->text();
                          QTest::mouseClick(editor.Command1, Qt::LeftButton);
                      }),
             int(QDialog::Accepted));
    QCOMPARE(shown, kept);
    // The pasted name keeps its first line, so the section is [News] and no trace of Weather may
    // appear in the list.
    const QString name = box == "Text1" ? kept : QStringLiteral("Pasted");
    QCOMPARE(m_A, name);
    QCOMPARE(IniSections(IniPath), QStringList{name});
    // The entry for Text1 is a filler: the name is no key, and the check below leaves it out.
    const QMap<QString, QString> keyOf = {
        {"Text1", "-"}, {"Text2", "URL"}, {"Text6", "POST"}, {"Text9", "ANAES"}};
    if (box != "Text1")
        QCOMPARE(IniGet(name, keyOf[box], QString(), IniPath), kept);
}

// A name the entry cannot have is refused at OK with a warning that says why;
// nothing is written and the dialog stays open.
void tst_frmEdit::refusedNameWarnsAndWritesNothing_data()
{
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QString>("typed");    // the name box holds this at OK
    QTest::addColumn<QString>("warning");  // the box's text

    // Shared by a missing name and one made of blanks only, since both come to nothing once the
    // blanks are off.
    const QString empty = QStringLiteral("登録名を入力しないと保存出来ません");
    QTest::newRow("new dialog, other fields typed") << ""
                                                    << "" << empty;
    QTest::newRow("existing entry, name deleted") << "News"
                                                  << "" << empty;
    // The file would keep the name without its blanks: nothing is left of it.
    QTest::newRow("name of spaces") << ""
                                    << "   " << empty;
    QTest::newRow("existing entry, name typed over with a tab and spaces") << "News"
                                                                           << " \t " << empty;

    // The program's own section: its keys would go among the program's settings
    // and placement, and the entry would be gone at the next start.
    const auto reserved = [](const QString &name) {
        // The name is quoted as the file would keep it, so the row with blanks around expects
        // "MAINWINDOW" without them.
        return QStringLiteral("「%1」はプログラム自身の設定に使われている名前なので、登録名にできません。")
                   .arg(name) +
               QChar(13) + QStringLiteral("別の登録名を入力してください。");
    };
    QTest::newRow("MainWindow") << ""
                                << "MainWindow" << reserved("MainWindow");
    // The reserved name is caught in any case, because sections match without regard to case and
    // "mainwindow" would reach the same keys.
    QTest::newRow("mainwindow in lower case, over an entry") << "Weather"
                                                             << "mainwindow" << reserved("mainwindow");
    QTest::newRow("MAINWINDOW with blanks around") << ""
                                                   << " MAINWINDOW " << reserved("MAINWINDOW");

    // Under CP932 both would be stored as "news?": one section for two names.
    const auto notStorable = [](const QString &name) {
        return QStringLiteral("「%1」は登録名にできません。").arg(name) + QChar(13) +
               QStringLiteral("この名前は設定ファイルに保存できません（設定ファイルの文字コード CP932 "
                              "で表せない文字が含まれています）");
    };
    QTest::newRow("a character CP932 lacks") << ""
                                             << "news😀" << notStorable("news😀");
    QTest::newRow("another one, over an entry") << "News"
                                                << "news🌙" << notStorable("news🌙");
}

// Fills in enough for a save, presses OK twice on the refused name, then cancels. The file, m_A
// and the open dialog must all be unaffected.
void tst_frmEdit::refusedNameWarnsAndWritesNothing()
{
    QFETCH(QString, loaded);
    QFETCH(QString, typed);
    QFETCH(QString, warning);

    writeBytes(IniPath, kTwoEntries);
    // A value that no row types, so that even setting m_A to an empty text would be noticed.
    m_A = QStringLiteral("before");
    frmEdit dialog(m_owner.get(), &m_A);
    dialog.DataGet(loaded);
    bool stayedOpen = false;
    QList<Toolkit::MsgBoxCall> calls;
    const int result = runModal(dialog, [&](frmEdit &shown) {
        // insert adds to what the box holds, so the loaded name has to go first. A new dialog has
        // nothing to remove.
        if (!loaded.isEmpty())
            retype(shown.Text1, QString());
        // A tab would move the focus: put it in as a paste would.
        shown.Text1->insert(typed);
        // Changes two other fields, so that a save that went ahead in part would show in the file.
        typeText(shown.Text2, QStringLiteral("http://127.0.0.1/"));
        clickCheckBox(shown.Check1);
        QTest::mouseClick(shown.Command1, Qt::LeftButton);
        // Taken after each press to empty the record. The second press shows that the refusal is
        // made anew and that the first did not leave the dialog in another state.
        calls = Toolkit::MsgBoxTakeCalls();
        QTest::mouseClick(shown.Command1, Qt::LeftButton);
        calls += Toolkit::MsgBoxTakeCalls();
        stayedOpen = shown.isVisible();
        QTest::mouseClick(shown.Command2, Qt::LeftButton);
    });
    QVERIFY(stayedOpen);
    // This result comes from Cancel. Had the dialog accepted the name, it would have been closed
    // with Accepted before.
    QCOMPARE(result, int(QDialog::Rejected));
    QCOMPARE(calls.size(), 2);  // once per press
    for (const Toolkit::MsgBoxCall &call : calls) {
        QCOMPARE(call.title, QStringLiteral("Glimmet"));
        QCOMPARE(call.text, warning);
        QCOMPARE(call.icon, QMessageBox::Warning);
        QCOMPARE(call.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    QCOMPARE(readBytes(IniPath), kTwoEntries);
    QCOMPARE(m_A, QStringLiteral("before"));
}

// OK writes the nine keys in one write of the file.
void tst_frmEdit::saveIsOneWrite()
{
    writeBytes(IniPath, kTwoEntries);
    // Made after the file is written, so the set-up does not count. The test takes one rename onto
    // the file as one write of it, so a save key by key would give a higher count.
    RenameCounter renames(m_dir->path(), QStringLiteral("GLIMMET.INI"));
    QVERIFY(renames.isValid());
    frmEdit dialog(m_owner.get(), &m_A);
    dialog.DataGet(QStringLiteral("News"));
    QCOMPARE(runModal(dialog,
                      [&](frmEdit &shown) {
                          retype(shown.Text2, QStringLiteral("http://127.0.0.1/other"));
                          retype(shown.Text3, QStringLiteral("640"));
                          // Emptied to remove its key: changing, setting and removing keys all
                          // have to go into the same write.
                          retype(shown.Text5, QString());
                          QTest::mouseClick(shown.Command1, Qt::LeftButton);
                      }),
             int(QDialog::Accepted));
    QCOMPARE(renames.count(), 1);
    QCOMPARE(IniGet(QStringLiteral("News"), QStringLiteral("URL"), QString(), IniPath),
             QStringLiteral("http://127.0.0.1/other"));
    QCOMPARE(IniGet(QStringLiteral("News"), QStringLiteral("WIDTH"), QString(), IniPath),
             QStringLiteral("640"));
    QCOMPARE(IniGet(QStringLiteral("News"), QStringLiteral("REFTIME"), QStringLiteral("-"), IniPath),
             QStringLiteral("-"));
}

// A save that cannot be written says so once, with the reason, however many of
// its keys failed; the dialog closes as before.
void tst_frmEdit::failedSaveTellsOnce()
{
    // Nobody makes this folder, so each write fails. IniPath gets a good value again in the next
    // initFixture.
    IniPath = m_dir->filePath(QStringLiteral("missing/GLIMMET.INI"));
    frmEdit dialog(m_owner.get(), &m_A);
    QCOMPARE(runModal(dialog,
                      [&](frmEdit &shown) {
                          typeText(shown.Text1, QStringLiteral("News"));
                          typeText(shown.Text2, QStringLiteral("http://127.0.0.1/n"));
                          typeText(shown.Text3, QStringLiteral("320"));
                          QTest::mouseClick(shown.Command1, Qt::LeftButton);
                      }),
             int(QDialog::Accepted));
    // URL, WIDTH and VIEW failed (the empty fields would only remove keys that
    // are not there): one box for the save.
    const QList<Toolkit::MsgBoxCall> boxes = Toolkit::MsgBoxTakeCalls();
    // The calls were taken just above, so cleanup does not find this expected failure and report
    // it as its own.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).text, IniPath + QChar(13) + QStringLiteral("への書き込みに失敗しました") +
                                   QChar(13) + QStringLiteral("フォルダが見つかりません"));
    // The name is handed over although nothing was stored: a failed write does not turn OK into a
    // cancel.
    QCOMPARE(m_A, QStringLiteral("News"));
}

void tst_frmEdit::cancelWritesNothing_data()
{
    addCancelRows();
}

// The boxes are changed, cleared and filled again before the dialog is cancelled, so none of these
// steps may have written early.
void tst_frmEdit::cancelWritesNothing()
{
    QFETCH(QString, how);

    writeBytes(IniPath, kTwoEntries);
    frmEdit dialog(m_owner.get(), &m_A);
    dialog.DataGet(QStringLiteral("News"));
    const int result = runModal(dialog, [&](frmEdit &shown) {
        retype(shown.Text1, QStringLiteral("Changed"));
        retype(shown.Text2, QStringLiteral("http://127.0.0.1/changed"));
        QTest::mouseClick(shown.Command3, Qt::LeftButton);  // Clear writes nothing either
        // After Clear the name is empty and OK would refuse it. With a name again, the dialog
        // holds something that could be saved.
        typeText(shown.Text1, QStringLiteral("Other"));
        cancelBy(how, shown, shown.Command2);
    });
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(readBytes(IniPath), kTwoEntries);
    // The caller sees an empty name and so knows that there is no entry to refresh.
    QVERIFY(m_A.isEmpty());
}

void tst_frmEdit::enterAndEscDoNothing_data()
{
    // Seven controls by three keys, 21 rows. The three action buttons are among them, since a key
    // that pressed one would save, close or clear.
    addEnterAndEscRows({"Text1", "Text5", "Check1", "Command1", "Command2", "Command3", "Text9"});
}

void tst_frmEdit::enterAndEscDoNothing()
{
    QFETCH(QString, focus);
    QFETCH(int, key);

    writeBytes(IniPath, kTwoEntries);
    frmEdit dialog(m_owner.get(), &m_A);
    dialog.DataGet(QStringLiteral("News"));
    bool stayedOpen = false;
    QStringList fieldsAfter;
    const int result = runModal(dialog, [&](frmEdit &shown) {
        // Unfolded for the rows on Text9, which lies in the lower part. The other rows are not
        // disturbed by it.
        QTest::mouseClick(shown.Command4, Qt::LeftButton);
        pressKeyOn(shown, focus, key);
        // Without the control no key was pressed. Returning leaves stayedOpen false, and runModal
        // closes the dialog.
        if (QTest::currentTestFailed())
            return;
        // QDialog by default answers Esc with the same result as Cancel, so only this look before
        // the click can tell that the key did nothing.
        stayedOpen = shown.isVisible();
        fieldsAfter.append(shown.Text1->text());
        fieldsAfter.append(shown.Text2->text());
        QTest::mouseClick(shown.Command2, Qt::LeftButton);
    });
    QVERIFY(stayedOpen);
    QCOMPARE(result, int(QDialog::Rejected));
    // Not cleared, not saved.
    QCOMPARE(fieldsAfter, QStringList({"News", "http://127.0.0.1/news"}));
    QCOMPARE(readBytes(IniPath), kTwoEntries);
    QVERIFY(m_A.isEmpty());
}

// Shown without a modal loop, because the test goes on from Clear to a save in the same dialog and
// reads its state in between.
void tst_frmEdit::clearResetsFieldsOnly()
{
    writeBytes(IniPath, kTwoEntries);
    frmEdit dialog(m_owner.get(), &m_A);
    dialog.DataGet(QStringLiteral("News"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    // News stores no ANAES, so the box is filled by hand. Otherwise its being empty after Clear
    // would say nothing.
    typeText(dialog.Text9, QStringLiteral("end"));
    QVERIFY(dialog.Check1->isChecked());

    QTest::mouseClick(dialog.Command3, Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.Text1->text().isEmpty());
    QStringList shown;
    for (QLineEdit *box : contentBoxes(dialog))
        shown.append(box->text());
    // Clear leaves zeros in the number boxes, as DataGet does for an entry without them, and not
    // the empty boxes of a new dialog.
    QCOMPARE(shown, QStringList({"", "0", "0", "0", "", "", "", ""}));
    QVERIFY(!dialog.Check1->isChecked());
    QCOMPARE(readBytes(IniPath), kTwoEntries);

    // After Clear a new name saves a fresh entry with the zeros.
    typeText(dialog.Text1, QStringLiteral("Fresh"));
    QTest::mouseClick(dialog.Command1, Qt::LeftButton);
    // No runModal returns the result here, so it is read from the dialog, which keeps it after
    // closing.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The zeros are texts like any other and are stored. A new dialog left untouched would store
    // VIEW alone.
    QCOMPARE(keysOf(sectionLines(readBytes(IniPath), "Fresh")),
             QStringList({"WIDTH", "HEIGHT", "REFTIME", "VIEW"}));
    QCOMPARE(IniGet(QStringLiteral("Fresh"), QStringLiteral("WIDTH"), QString(), IniPath),
             QStringLiteral("0"));
}

// Follows the dialog and its window through several folds. It is shown because the window system
// takes part in each change of size.
void tst_frmEdit::foldReturnsToLoadHeight()
{
    frmEdit dialog(m_owner.get(), &m_A);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, 30000));
    const int loadHeight = dialog.height();
    const int width = dialog.width();
    QCOMPARE(loadHeight, Toolkit::TwipsToPixelsY(2055));
    // BaseHeight is kept in twips and the widget's height in pixels: at 96 DPI 137 × 15 = 2055.
    QCOMPARE(dialog.BaseHeight, qRound(loadHeight * Toolkit::TwipsPerPixelY()));
    // At 96 DPI 1200 twips are 80 pixels, so 137 becomes 217, enough for Text9, which ends at 192
    // + 18 = 210.
    const int unfolded = loadHeight + Toolkit::TwipsToPixelsY(1200);

    // The lower boxes lie outside the folded dialog and inside the unfolded one.
    const auto lowerShown = [&dialog] { return dialog.rect().contains(dialog.Text9->geometry()); };
    // Even the topmost of the lower boxes is wholly outside, at 144 against a height of 137, so no
    // edge of it shows while folded.
    QVERIFY(!dialog.rect().intersects(dialog.Text6->geometry()));

    // Several rounds, because a height worked out from the current one could drift by a rounding
    // error at each turn, which one round might not show.
    for (int round = 0; round < 3; ++round) {
        QTest::mouseClick(dialog.Command4, Qt::LeftButton);
        QCOMPARE(dialog.Command4->text(), QStringLiteral("↑"));
        QCOMPARE(dialog.Tag, QStringLiteral("1"));
        // The window system may carry out the new size later, so the widget and its window are
        // each given time to arrive there.
        QTRY_COMPARE(dialog.height(), unfolded);
        QTRY_COMPARE(dialog.windowHandle()->geometry().height(), unfolded);
        // The height is fixed, so both limits have to move with it. A minimum or maximum left
        // behind would hold the dialog at its old size.
        QCOMPARE(dialog.minimumHeight(), unfolded);
        QCOMPARE(dialog.maximumHeight(), unfolded);
        QCOMPARE(dialog.width(), width);
        QVERIFY(lowerShown());

        QTest::mouseClick(dialog.Command4, Qt::LeftButton);
        QCOMPARE(dialog.Command4->text(), QStringLiteral("↓"));
        QCOMPARE(dialog.Tag, QStringLiteral("0"));
        QTRY_COMPARE(dialog.height(), loadHeight);
        QTRY_COMPARE(dialog.windowHandle()->geometry().height(), loadHeight);
        QCOMPARE(dialog.minimumHeight(), loadHeight);
        QCOMPARE(dialog.maximumHeight(), loadHeight);
        QCOMPARE(dialog.width(), width);
        QVERIFY(!lowerShown());
    }
}

// Tag is a text that is read as a number: 0 means folded, so the next click unfolds, and any other
// number folds.
void tst_frmEdit::foldFollowsTag_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<bool>("unfolds");

    QTest::newRow("0 unfolds") << "0" << true;
    QTest::newRow("1 folds") << "1" << false;
    QTest::newRow("any other number folds") << "2" << false;
    QTest::newRow("a negative number folds") << "-1" << false;
    // A text without a number counts as 0, so it unfolds like "0" and "0.0".
    QTest::newRow("no number is 0 and unfolds") << "x" << true;
    QTest::newRow("0.0 unfolds") << "0.0" << true;
}

// Sets Tag by hand and calls the button's handler directly, because clicks alone only ever produce
// "0" and "1".
void tst_frmEdit::foldFollowsTag()
{
    QFETCH(QString, tag);
    QFETCH(bool, unfolds);

    frmEdit dialog(m_owner.get(), &m_A);
    const int loadHeight = dialog.height();
    dialog.Tag = tag;
    dialog.Command4_Click();
    // Folding sets the load height and does not subtract from the current one: with Tag "2" the
    // dialog is folded already and keeps its height. Subtracting 80 from 137 would leave 57.
    QCOMPARE(dialog.height(), unfolds ? loadHeight + Toolkit::TwipsToPixelsY(1200) : loadHeight);
    // Whatever stood there before, the handler leaves "0" or "1", so an odd value lasts for one
    // click at most.
    QCOMPARE(dialog.Tag, unfolds ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(dialog.Command4->text(), unfolds ? QStringLiteral("↑") : QStringLiteral("↓"));
}

// Provides main with a QApplication. The include below brings in the moc output, which this class
// needs because it is declared in a .cpp file.
QTEST_MAIN(tst_frmEdit)
#include "tst_frmedit.moc"
