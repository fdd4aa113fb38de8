// Every row of the list has a menu: 表示, 閉じる, 編集, 削除 and 複製 act on
// that row as the buttons do on the selected one (削除 asks first), and an open
// row adds its window's entries. 複製 makes a copy named "name (2)" (or the
// next number free), with the entry's keys and its window's, without a
// placement and not open, listed right after the original.

#include "base/globals.h"
#include "base/historywindow.h"
#include "base/toolkit.h"
#include "dialogs/frmedit.h"
#include "filekit.h"
#include "mainwindowkit.h"
#include "pages/frmwind.h"
#include "pages/pages.h"
#include "pages/webprofile.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "shell/frmmain.h"
#include "shell/module1.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWait = 30000;
const QString kOpen = QStringLiteral("\u25CB");

QList<QAction *> actionsNamed(QMenu *menu, const QString &text)
{
    QList<QAction *> found;
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            found.append(action);
    }
    return found;
}

QAction *actionNamed(QMenu *menu, const QString &text)
{
    const QList<QAction *> found = actionsNamed(menu, text);
    return found.isEmpty() ? nullptr : found.first();
}

QStringList texts(QMenu *menu)
{
    QStringList list;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            list.append(action->text());
    }
    return list;
}

}  // namespace

class tst_RowCopy : public QObject, private MainWindowKit::Fixture
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void cleanupTestCase();
    void copyName_data();
    void copyName();
    void copyKeepsTheKeysButNoPlacement();
    void closedRowHasAMenu();
    void rowMenuActsOnItsRow();
    void openRowAddsItsWindowsEntries();

private:
    void load(const QByteArray &ini);
};

void tst_RowCopy::init()
{
    initFixture();
}

void tst_RowCopy::cleanup()
{
    Toolkit::MsgBoxTakeCalls();
    cleanupFixture();
}

void tst_RowCopy::cleanupTestCase()
{
    cleanupFixtureCase();
}

void tst_RowCopy::load(const QByteArray &ini)
{
    writeFile(IniPath, ini);
    m_form = loadForm(0);
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), kWait));
}

void tst_RowCopy::copyName_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("copied");
    QTest::addColumn<QString>("copy");
    QTest::addColumn<QStringList>("rows");  // the list afterwards

    QTest::newRow("first copy, right after the original")
        << QByteArray("[News]\r\nURL=a\r\n[Weather]\r\nURL=b\r\n") << "News"
        << "News (2)" << QStringList{"News", "News (2)", "Weather"};
    QTest::newRow("(2) taken: (3)") << QByteArray("[News]\r\n[News (2)]\r\n") << "News"
                                    << "News (3)" << QStringList{"News", "News (3)", "News (2)"};
    QTest::newRow("a copy's copy counts on from its number")
        << QByteArray("[News]\r\n[News (2)]\r\n") << "News (2)"
        << "News (3)" << QStringList{"News", "News (2)", "News (3)"};
    QTest::newRow("taken in another letter case")
        << QByteArray("[News]\r\n[NEWS (2)]\r\n") << "News"
        << "News (3)" << QStringList{"News", "News (3)", "NEWS (2)"};
    QTest::newRow("(9) gives (10)") << QByteArray("[Box (9)]\r\n") << "Box (9)"
                                    << "Box (10)" << QStringList{"Box (9)", "Box (10)"};
    QTest::newRow("a number without parentheses is part of the name")
        << QByteArray("[Route 66]\r\n") << "Route 66"
        << "Route 66 (2)" << QStringList{"Route 66", "Route 66 (2)"};
    QTest::newRow("parentheses without a blank before them too")
        << QByteArray("[A(2)]\r\n") << "A(2)"
        << "A(2) (2)" << QStringList{"A(2)", "A(2) (2)"};
}

void tst_RowCopy::copyName()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, copied);
    QFETCH(QString, copy);
    QFETCH(QStringList, rows);

    load(ini);
    QCOMPARE(m_form->CopyEntry(copied), copy);
    QCOMPARE(m_form->EntryNames(), rows);
    QCOMPARE(m_form->SelectedName(), copy);
    QVERIFY(IniHasSection(copy, IniPath));
    QCOMPARE(Toolkit::MsgBoxTakeCalls().size(), 0);
}

void tst_RowCopy::copyKeepsTheKeysButNoPlacement()
{
    load("[Board]\r\nURL=about:blank\r\nWIDTH=320\r\nHEIGHT=240\r\nREFTIME=5\r\nVIEW=1\r\nPOST=a=1\r\n"
         "ANAURL=about:blank\r\nANASS=[\r\nANAES=]\r\nZOOM=150\r\nTOPMOST=1\r\nSELECTOR=.price\r\n"
         "NOTIFY=1\r\nOPACITY=50\r\nCLICKTHROUGH=1\r\nFLAGS=0\r\nMAXPX=-1\r\nMAXPY=-1\r\nMINPX=-1\r\n"
         "MINPY=-1\r\nNPB=300\r\nNPL=10\r\nNPR=400\r\nNPT=20\r\nSHOWCMD=1\r\n");
    m_form->ViewEntry(QStringLiteral("Board"));
    QVERIFY(Pages.Item(QStringLiteral("Board")));
    QCOMPARE(m_form->RowMark(QStringLiteral("Board")), kOpen);

    QCOMPARE(m_form->CopyEntry(QStringLiteral("Board")), QStringLiteral("Board (2)"));
    // Every key the entry and its window keep, as they are stored.
    const QStringList keys{"URL",     "WIDTH",    "HEIGHT", "REFTIME", "VIEW",
                           "POST",    "ANAURL",   "ANASS",  "ANAES",   "ZOOM",
                           "TOPMOST", "SELECTOR", "NOTIFY", "OPACITY", "CLICKTHROUGH"};
    for (const QString &key : keys)
        QCOMPARE(IniGet(QStringLiteral("Board (2)"), key, QStringLiteral("absent"), IniPath),
                 IniGet(QStringLiteral("Board"), key, QStringLiteral("absent"), IniPath));
    // No placement: it opens where there is room. Not open, its row unmarked.
    for (const char *key : {"FLAGS", "SHOWCMD", "NPL", "NPT", "NPR", "NPB", "MINPX", "MAXPX"})
        QCOMPARE(IniGet(QStringLiteral("Board (2)"), QLatin1String(key), QStringLiteral("absent"), IniPath),
                 QStringLiteral("absent"));
    QCOMPARE(m_form->RowMark(QStringLiteral("Board (2)")), QString());
    QVERIFY(!Pages.Item(QStringLiteral("Board (2)")));
    QCOMPARE(m_form->FindRow(QStringLiteral("Board (2)"))->text(4), QStringLiteral("about:blank"));
    // The original is as it was.
    QCOMPARE(IniGet(QStringLiteral("Board"), QStringLiteral("NPL"), QString(), IniPath),
             QStringLiteral("10"));
    QCOMPARE(m_form->RowMark(QStringLiteral("Board")), kOpen);
    // The file takes the new section at its end, as for every new entry.
    QCOMPARE(IniSections(IniPath), (QStringList{"Board", "Board (2)"}));
}

void tst_RowCopy::closedRowHasAMenu()
{
    load("[Idle]\r\nURL=about:blank\r\nWIDTH=200\r\nHEIGHT=100\r\n");
    // The right button on a row whose entry is closed.
    const QRect rowRect = m_form->ListView1->visualItemRect(m_form->ListView1->topLevelItem(0));
    const QPoint at = m_form->ListView1->viewport()->mapToGlobal(rowRect.center());
    // Clicked again until the menu shows (the first click may come before the
    // list is ready for it), for at most kWait milliseconds by the clock.
    QElapsedTimer clicking;
    clicking.start();
    while (!qobject_cast<QMenu *>(QApplication::activePopupWidget()) && clicking.elapsed() < kWait) {
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                           QStringLiteral("click"), QStringLiteral("3")});
        QTest::qWait(100);
    }
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY2(popup, "no menu on the row");
    QCOMPARE(texts(popup), (QStringList{"表示", "閉じる", "編集", "削除", "複製", "変更履歴..."}));
    // Nothing to close on a closed row.
    QVERIFY(!actionNamed(popup, QStringLiteral("閉じる"))->isEnabled());
    // The changes of a closed entry: its history window, over the main window.
    actionNamed(popup, QStringLiteral("変更履歴..."))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(m_form->findChild<HistoryWindow *>(), kWait);
    HistoryWindow *history = m_form->findChild<HistoryWindow *>();
    QCOMPARE(history->windowTitle(), QStringLiteral("変更履歴 - Idle"));
    history->close();
    popup = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activePopupWidget(), kWait);
    while (!qobject_cast<QMenu *>(QApplication::activePopupWidget()) && clicking.elapsed() < 2 * kWait) {
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                           QStringLiteral("click"), QStringLiteral("3")});
        QTest::qWait(100);
    }
    popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY2(popup, "no menu on the row the second time");
    actionNamed(popup, QStringLiteral("表示"))->trigger();
    QCOMPARE(m_form->RowMark(QStringLiteral("Idle")), kOpen);
    QVERIFY(Pages.Item(QStringLiteral("Idle")));
}

void tst_RowCopy::rowMenuActsOnItsRow()
{
    load("[First]\r\nURL=about:blank\r\n[Second]\r\nURL=http://second.invalid/\r\n");
    // The menu acts on its own row, whichever row is selected.
    m_form->ListView1->setCurrentItem(m_form->FindRow(QStringLiteral("First")));

    std::unique_ptr<QMenu> menu(m_form->EntryMenu(QStringLiteral("Second")));
    QString edited;
    Toolkit::ModalSetNextAction([&edited](QDialog *dialog) {
        edited = dialog->findChild<QLineEdit *>(QStringLiteral("Text2"))->text();
        dialog->reject();
    });
    actionNamed(menu.get(), QStringLiteral("編集"))->trigger();
    QCOMPARE(edited, QStringLiteral("http://second.invalid/"));

    // 削除 asks as Delete does: No keeps the entry, Yes removes it.
    menu.reset(m_form->EntryMenu(QStringLiteral("Second")));
    Toolkit::MsgBoxSetNextAnswer(QMessageBox::No);
    actionNamed(menu.get(), QStringLiteral("削除"))->trigger();
    QList<Toolkit::MsgBoxCall> asked = Toolkit::MsgBoxTakeCalls();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().text, QStringLiteral("選択された情報を削除しますか？"));
    QCOMPARE(asked.first().defaultButton, QMessageBox::No);
    QVERIFY(IniHasSection(QStringLiteral("Second"), IniPath));
    Toolkit::MsgBoxSetNextAnswer(QMessageBox::Yes);
    actionNamed(menu.get(), QStringLiteral("削除"))->trigger();
    QCOMPARE(Toolkit::MsgBoxTakeCalls().size(), 1);
    QVERIFY(!IniHasSection(QStringLiteral("Second"), IniPath));
    QCOMPARE(m_form->EntryNames(), QStringList{QStringLiteral("First")});
    // A menu left over from a row that has gone does nothing.
    actionNamed(menu.get(), QStringLiteral("複製"))->trigger();
    QCOMPARE(m_form->EntryNames(), QStringList{QStringLiteral("First")});
    QVERIFY(!m_form->EntryMenu(QStringLiteral("Second")));

    menu.reset(m_form->EntryMenu(QStringLiteral("First")));
    actionNamed(menu.get(), QStringLiteral("複製"))->trigger();
    QCOMPARE(m_form->EntryNames(), (QStringList{"First", "First (2)"}));
}

void tst_RowCopy::openRowAddsItsWindowsEntries()
{
    load("[Board]\r\nURL=about:blank\r\nWIDTH=200\r\nHEIGHT=100\r\n");
    m_form->ViewEntry(QStringLiteral("Board"));
    QPointer<frmWind> window = Pages.Item(QStringLiteral("Board"));
    QVERIFY(window);
    std::unique_ptr<QMenu> menu(m_form->EntryMenu(QStringLiteral("Board")));
    const QStringList entries = texts(menu.get());
    QCOMPARE(entries.mid(0, 5), (QStringList{"表示", "閉じる", "編集", "削除", "複製"}));
    for (const char *entry : {"今すぐ再読み込み", "拡大", "常に手前に表示", "クリックを透過"})
        QVERIFY2(entries.contains(QString::fromUtf8(entry)), entry);
    // One 閉じる, enabled: it closes the window.
    QCOMPARE(actionsNamed(menu.get(), QStringLiteral("閉じる")).size(), 1);
    QAction *close = actionNamed(menu.get(), QStringLiteral("閉じる"));
    QVERIFY(close->isEnabled());
    close->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
    QCOMPARE(m_form->RowMark(QStringLiteral("Board")), QString());
}

QTEST_MAIN(tst_RowCopy)
#include "tst_rowcopy.moc"
