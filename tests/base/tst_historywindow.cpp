// What 変更履歴 shows of an entry's changes: the times newest first, the
// difference of the one chosen from the text before it, marked and copyable,
// and a plain word where nothing has been kept yet.

#include "base/historywindow.h"
#include "pages/core/history.h"

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

// Runs a real HistoryWindow on a change history in a temporary folder and checks its list,
// difference text and buttons. Each test makes its own folder and window, so none relies on what
// another left behind. Most start from the three texts of withHistory, while emptyHistory starts
// from a folder without any.
class tst_HistoryWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void differences_data();
    void differences();
    void copiesTheDifference();
    void emptyHistory();
    void reloadShowsANewChange();
};

namespace {

QDateTime at(int minutes)
{
    // Fixed UTC times keep the order of the changes independent of when the test runs: at(20) is
    // 09:20 UTC.
    return QDateTime(QDate(2027, 1, 2), QTime(9, 0), Qt::UTC).addSecs(60 * minutes);
}

/// A settings path in dir whose entry "Price" has three texts kept.
QString withHistory(const QTemporaryDir &dir)
{
    const QString ini = dir.filePath(QStringLiteral("GLIMMET.INI"));
    // The texts are appended oldest first, so the window, which lists the newest first, shows
    // at(20) in row 0 and at(0) in row 2.
    const ChangeHistory history = ChangeHistory::Of(ini);
    history.Append(QStringLiteral("Price"), at(0), QStringLiteral("商品A\n11,500 円\n送料無料"));
    history.Append(QStringLiteral("Price"), at(10), QStringLiteral("商品A\n10,980 円\n送料無料"));
    history.Append(QStringLiteral("Price"), at(20), QStringLiteral("商品A\n9,800 円\n在庫わずか\n送料無料"));
    return ini;
}

}  // namespace

void tst_HistoryWindow::differences_data()
{
    // A row of -1 means that the test selects nothing and checks the window's own first choice.
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("difference");

    // From the second text to the third the price line is replaced and a stock line is added: one
    // "-" and two "+". Lines found in both texts get two spaces.
    QTest::newRow("the newest change, chosen first")
        << -1 << QStringLiteral("  商品A\n- 10,980 円\n+ 9,800 円\n+ 在庫わずか\n  送料無料");
    QTest::newRow("the change before it")
        << 1 << QStringLiteral("  商品A\n- 11,500 円\n+ 10,980 円\n  送料無料");
    // The oldest text has none before it to compare with, so its lines appear unmarked rather than
    // as added.
    QTest::newRow("the first text kept") << 2 << QStringLiteral("  商品A\n  11,500 円\n  送料無料");
}

void tst_HistoryWindow::differences()
{
    QFETCH(int, row);
    QFETCH(QString, difference);

    QTemporaryDir dir;
    // The history is stored under "Price" but opened as "price": the lookup must ignore case,
    // while the title keeps the spelling given.
    HistoryWindow window(QStringLiteral("price"), withHistory(dir));
    window.show();
    QCOMPARE(window.windowTitle(), QStringLiteral("変更履歴 - price"));
    QCOMPARE(window.List1->count(), 3);
    QVERIFY(window.List1->item(0)->text().contains(
        QLocale().toString(at(20).toLocalTime(), QStringLiteral("HH:mm"))));
    QVERIFY(window.List1->item(2)->text().endsWith(QStringLiteral("（最初の記録）")));
    if (row >= 0)
        window.List1->setCurrentRow(row);
    else
        QCOMPARE(window.List1->currentRow(), 0);
    QCOMPARE(window.DifferenceText(), difference);
}

void tst_HistoryWindow::copiesTheDifference()
{
    QTemporaryDir dir;
    HistoryWindow window(QStringLiteral("Price"), withHistory(dir));
    window.show();
    // Row 1 is not the row chosen at opening, so the copied text must follow the selection.
    window.List1->setCurrentRow(1);
    // Emptied first, so that text left on the clipboard cannot make the comparison pass.
    QApplication::clipboard()->clear();
    window.Command1->click();
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("  商品A\n- 11,500 円\n+ 10,980 円\n  送料無料"));
    // The text itself can be selected and copied too.
    QVERIFY(window.Text1->isReadOnly());
    QVERIFY(window.Text1->textInteractionFlags() & Qt::TextSelectableByMouse);
}

void tst_HistoryWindow::emptyHistory()
{
    QTemporaryDir dir;
    HistoryWindow window(QStringLiteral("New"), dir.filePath(QStringLiteral("GLIMMET.INI")));
    window.show();
    QCOMPARE(window.List1->count(), 0);
    QCOMPARE(window.DifferenceText(), QStringLiteral("まだ変更は記録されていません。"));
    // The message shown for an empty history is not a difference, so the copy button stays
    // disabled.
    QVERIFY(!window.Command1->isEnabled());
}

void tst_HistoryWindow::reloadShowsANewChange()
{
    QTemporaryDir dir;
    const QString ini = withHistory(dir);
    HistoryWindow window(QStringLiteral("Price"), ini);
    window.show();
    // This goes through a separate ChangeHistory object while the window is open; the click on
    // Command2 must bring the new text in.
    ChangeHistory::Of(ini).Append(QStringLiteral("Price"), at(30),
                                  QStringLiteral("商品A\n9,800 円\n送料無料"));
    window.Command2->click();
    QCOMPARE(window.List1->count(), 4);
    // The newest change is the one shown after the reload: the price stayed the same and the stock
    // line went.
    QCOMPARE(window.DifferenceText(), QStringLiteral("  商品A\n  9,800 円\n- 在庫わずか\n  送料無料"));
}

QTEST_MAIN(tst_HistoryWindow)
#include "tst_historywindow.moc"
