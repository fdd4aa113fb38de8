// glimmet-test: display
// The entry list as a desktop list: rows with room around their text, and the
// column widths the user has dragged kept for the next start.

#include "base/globals.h"
#include "base/iniput.h"
#include "base/toolkit.h"
#include "settings/core/ini.h"
#include "shell/frmmain.h"
#include "shell/module1.h"

#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// The list's own widths, in twips.
const QList<int> kOwnTwips = {600, 1440, 700, 700, 2650, 900};

// The widths are in pixels, as the header shows them now, in logical column order, so the index
// matches COLWIDTH1..6 less one.
QList<int> columnWidths(const frmMain &form)
{
    QList<int> widths;
    for (int c = 0; c < form.ListView1->columnCount(); ++c)
        widths << form.ListView1->columnWidth(c);
    return widths;
}

// Expected widths go through the toolkit's own conversion, so that rounding is the same on both
// sides of a comparison. At 15 twips to the pixel, 600 becomes 40 and 1440 becomes 96.
QList<int> pixels(const QList<int> &twips)
{
    QList<int> result;
    for (int t : twips)
        result << Toolkit::TwipsToPixelsX(t);
    return result;
}

// The default handed to IniGet is a text no width can be, so getting it back means the key gave no
// value.
bool absent(const QString &key)
{
    return IniGet(QStringLiteral("MainWindow"), key, QStringLiteral("<absent>"), IniPath) ==
           QStringLiteral("<absent>");
}

}  // namespace

class tst_ListView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void rowsHaveRoomAroundTheirText();
    void storedColumnWidths_data();
    void storedColumnWidths();
    void draggedWidthsAreKept();
    void untouchedWidthsWriteNothing();
    void failedSaveTellsOnce();

private:
    std::unique_ptr<frmMain> load();

    // Replaced by each init(), which removes the folder of the test before it together with its
    // settings file.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and each data row, so no row sees the widths
// another one stored. IniPath has to point into the new folder before load() builds a form.
void tst_ListView::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    IniPath = m_dir->filePath(QStringLiteral("GLIMMET.INI"));
    StartDelay = 0;
    Toolkit::MsgBoxSetTestMode(true);
}

// Mode and IniPath are set before Form_Load(), which reads the settings; the form comes back
// loaded but not shown.
std::unique_ptr<frmMain> tst_ListView::load()
{
    auto form = std::make_unique<frmMain>();
    form->Mode = 0;
    form->Form_Load();
    return form;
}

void tst_ListView::rowsHaveRoomAroundTheirText()
{
    // Two entries give the two rows compared below, and the file is closed so that its bytes are
    // on disk before load() reads them.
    QFile file(IniPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[News]\r\nURL=http://example.com/\r\n[Weather]\r\nURL=http://example.com/w\r\n");
    file.close();
    const std::unique_ptr<frmMain> form = load();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QTreeWidget *list = form->ListView1;
    const int text = list->fontMetrics().height();
    const QRect first = list->visualItemRect(list->topLevelItem(0));
    const QRect second = list->visualItemRect(list->topLevelItem(1));
    // About the font's height and 4 pixels: the rows do not touch.
    QVERIFY2(first.height() >= text + 4 && first.height() <= text + 6,
             qPrintable(QStringLiteral("row %1 px, text %2 px").arg(first.height()).arg(text)));
    // QRect::bottom() is top + height - 1, so rows without a gap differ by one: a row at 0 with
    // height 20 has bottom 19, and the next starts at 20.
    QCOMPARE(second.top(), first.bottom() + 1);
    QCOMPARE(second.height(), first.height());
}

void tst_ListView::storedColumnWidths_data()
{
    QTest::addColumn<QStringList>("stored");  // COLWIDTH1..6; "": absent
    QTest::addColumn<QList<int>>("twips");

    // QStringList(6) holds six empty strings, so this row writes no key at all.
    QTest::newRow("none stored: the list's own") << QStringList(6) << kOwnTwips;
    QTest::newRow("some stored") << QStringList{"", "3000", "", "", "1000", ""}
                                 << QList<int>{600, 3000, 700, 700, 1000, 900};
    // Zero, a negative number, a word and a far too large number each leave the column its own
    // width, while "1e3" reads as the number 1000.
    QTest::newRow("hand-edited values that make no width")
        << QStringList{"0", "-500", "abc", "99999999", "", "1e3"}
        << QList<int>{600, 1440, 700, 700, 2650, 1000};
}

void tst_ListView::storedColumnWidths()
{
    QFETCH(QStringList, stored);
    QFETCH(QList<int>, twips);
    for (int c = 0; c < 6; ++c) {
        // Columns count from 0 and keys from 1: stored[1] goes to COLWIDTH2.
        if (!stored[c].isEmpty())
            QVERIFY(IniPut(QStringLiteral("MainWindow"), QStringLiteral("COLWIDTH%1").arg(c + 1), stored[c],
                           IniPath));
    }
    const std::unique_ptr<frmMain> form = load();
    QCOMPARE(columnWidths(*form), pixels(twips));
}

void tst_ListView::draggedWidthsAreKept()
{
    QList<int> dragged;
    {
        const std::unique_ptr<frmMain> form = load();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // What a drag of the header's dividers does.
        form->ListView1->header()->resizeSection(1, 150);
        form->ListView1->header()->resizeSection(4, 90);
        // Taken while the form still lives; the block's end destroys it, so the next form can know
        // these widths only from the file.
        dragged = columnWidths(*form);
        SaveMainPos();
        form->close();
    }
    // Only the columns away from their own width have keys.
    QCOMPARE(IniGet(QStringLiteral("MainWindow"), QStringLiteral("COLWIDTH2"), QString(), IniPath),
             QString::number(150 * 15));
    QCOMPARE(IniGet(QStringLiteral("MainWindow"), QStringLiteral("COLWIDTH5"), QString(), IniPath),
             QString::number(90 * 15));
    QVERIFY(absent(QStringLiteral("COLWIDTH1")));

    {
        const std::unique_ptr<frmMain> form = load();
        QCOMPARE(columnWidths(*form), dragged);
        // Dragged back to its own width, a column loses its key.
        form->ListView1->header()->resizeSection(1, Toolkit::TwipsToPixelsX(1440));
        // Only the widths are saved this time, by the form itself and without closing it.
        form->SaveColumnWidths();
    }
    QVERIFY(absent(QStringLiteral("COLWIDTH2")));
    // Column 5 was not touched in this round and keeps its 90 * 15 = 1350 twips.
    QCOMPARE(IniGet(QStringLiteral("MainWindow"), QStringLiteral("COLWIDTH5"), QString(), IniPath),
             QString::number(90 * 15));
}

void tst_ListView::untouchedWidthsWriteNothing()
{
    QFile file(IniPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[MainWindow]\r\nCOLWIDTH3=1200\r\n[News]\r\nURL=x\r\n");
    file.close();
    {
        const std::unique_ptr<frmMain> form = load();
        // The stored 1200 differs from the column's own 700 but is what the form loaded, so
        // nothing has changed since and the file must stay the same byte for byte.
        form->SaveColumnWidths();
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("[MainWindow]\r\nCOLWIDTH3=1200\r\n[News]\r\nURL=x\r\n"));
}

QTEST_MAIN(tst_ListView)
void tst_ListView::failedSaveTellsOnce()
{
    const std::unique_ptr<frmMain> form = load();
    // The widths are 40 to 45 pixels. At 15 twips to the pixel 40 is the first column's own 600,
    // so the other five columns have something to save.
    for (int c = 0; c < 6; ++c)
        form->ListView1->header()->resizeSection(c, 40 + c);
    // Drops whatever boxes loading may have recorded, so that the count below is of the save
    // alone.
    Toolkit::MsgBoxTakeCalls();
    // Changed only after loading; the folder "missing" is never made, so every write to this path
    // fails.
    IniPath = m_dir->filePath(QStringLiteral("missing/GLIMMET.INI"));
    form->SaveColumnWidths();
    const QList<Toolkit::MsgBoxCall> boxes = Toolkit::MsgBoxTakeCalls();
    // Several columns fail to save, yet the user gets one box and not one for each key.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).text, IniPath + QChar(13) + QStringLiteral("への書き込みに失敗しました") +
                                   QChar(13) + QStringLiteral("フォルダが見つかりません"));
}

#include "tst_listview.moc"
