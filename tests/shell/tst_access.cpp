// glimmet-test: wm
// The windows for a keyboard and a screen reader: every control has a name a
// screen reader reads (the boxes their labels' texts), the focus moves in the
// order of the forms and shows its frame from the start, and Enter on a row
// opens its window as "View" does.

#include "base/globals.h"
#include "base/toolkit.h"
#include "dialogs/frmcustom.h"
#include "dialogs/frmedit.h"
#include "dialogs/updown.h"
#include "pages/pages.h"
#include "pages/webprofile.h"
#include "shell/frmmain.h"
#include "shell/module1.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

// Builds the main window, the editor and the preferences dialog one at a time and compares what Qt
// reports about them with tables of object names. The slots ending in _data supply the rows,
// makeForm turns a row's form name into a window, and accessibleName and showsFocusFrame read the
// state to compare. The settings path and the open web windows are global, so init and cleanup
// reset them around each row. The call registered here runs as a static initializer, before
// QTEST_MAIN constructs the QApplication.
Q_CONSTRUCTOR_FUNCTION(PrepareWebEngine)

namespace {

// In milliseconds, and only an upper limit: the waits return as soon as their condition holds.
constexpr int kWait = 30000;

// Asks the accessibility interface, as a screen reader does. A widget without an interface yields
// an empty string, so the callers' checks fail for it as for a nameless one.
QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// Whether the style draws the focus frame on widget now: it has the focus, and
// its window shows keyboard focus.
bool showsFocusFrame(QWidget *widget)
{
    // initFrom fills the state from the widget and its window, so the answer needs no painting.
    QStyleOption option;
    option.initFrom(widget);
    return (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange);
}

// The caller owns the form. A kind other than the two tested names gives the preferences, so a
// misspelled one is not reported here. A goes to frmEdit only.
std::unique_ptr<QWidget> makeForm(const QString &kind, QString *A)
{
    if (kind == u"frmMain") {
        auto form = std::make_unique<frmMain>();
        // Mode has to be set before Form_Load, which opens marked entries for 1 and none for 0.
        form->Mode = 0;
        form->Form_Load();
        return form;
    }
    if (kind == u"frmEdit")
        return std::make_unique<frmEdit>(nullptr, A);
    return std::make_unique<frmCustom>(nullptr);
}

}  // namespace

class tst_Access : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void cleanupTestCase();
    void controlsHaveNames_data();
    void controlsHaveNames();
    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void tabFollowsTheFormsOrder_data();
    void tabFollowsTheFormsOrder();
    void enterOnRowOpensIt();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // A member, so that its address stays valid longer than the local forms that receive it.
    QString m_A;
};

// Runs before each data row. The settings file is only named here, not created: a test that needs
// entries writes it before it loads a form.
void tst_Access::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    IniPath = m_dir->filePath(QStringLiteral("GLIMMET.INI"));
    StartDelay = 0;
    SplitStr = QStringLiteral("!");
    // In test mode message boxes are recorded instead of waiting for an answer.
    Toolkit::MsgBoxSetTestMode(true);
}

void tst_Access::cleanup()
{
    Pages.Clear();
    // No event loop runs between the rows, so objects given to deleteLater would otherwise live on
    // into the next one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Toolkit::MsgBoxSetTestMode(false);
}

// Runs once, after the last cleanup has cleared the web windows and while the QApplication still
// exists.
void tst_Access::cleanupTestCase()
{
    WebProfileRelease();
}

void tst_Access::controlsHaveNames_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("control");  // object name; "up"/"down": the spinner's arrows
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");  // the label that is tied to it, or ""

    QTest::newRow("list") << "frmMain"
                          << "ListView1"
                          << "登録の一覧"
                          << "";
    QTest::newRow("View") << "frmMain"
                          << "Command3"
                          << "View"
                          << "";
    QTest::newRow("Exit") << "frmMain"
                          << "Command2"
                          << "Exit"
                          << "";
    const QList<std::pair<const char *, const char *>> editor = {
        {"Text1", "登録名"},  {"Text2", "表示URL"},  {"Text3", "Width"},
        {"Text4", "Height"},  {"Text5", "更新間隔"}, {"Text6", "POSTデータ"},
        {"Text7", "解析URL"}, {"Text8", "スタート"}, {"Text9", "エンド"}};
    // The label's number follows from the position in the list: Text1 at index 0 goes with Label1,
    // Text9 at index 8 with Label9. A pair inserted in the middle would shift the rest.
    for (int i = 0; i < editor.size(); ++i)
        QTest::addRow("editor %s", editor[i].first)
            << "frmEdit" << editor[i].first << QString::fromUtf8(editor[i].second)
            << QStringLiteral("Label%1").arg(i + 1);
    QTest::newRow("editor check box") << "frmEdit"
                                      << "Check1"
                                      << "起動時に表示"
                                      << "";
    QTest::newRow("editor fold button") << "frmEdit"
                                        << "Command4"
                                        << "POSTデータと解析の欄"
                                        << "";
    QTest::newRow("separator") << "frmCustom"
                               << "Text1"
                               << "区切り文字"
                               << "Label1";
    QTest::newRow("delay spinner") << "frmCustom"
                                   << "UpDown1"
                                   << "起動時表示のディレイ時間"
                                   << "Label2";
    QTest::newRow("spinner up") << "frmCustom"
                                << "up"
                                << "増やす"
                                << "";
    QTest::newRow("spinner down") << "frmCustom"
                                  << "down"
                                  << "減らす"
                                  << "";
}

// The form is never shown, since names and label ties exist once it is built.
void tst_Access::controlsHaveNames()
{
    QFETCH(QString, form);
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, label);

    const std::unique_ptr<QWidget> window = makeForm(form, &m_A);
    auto *widget = window->findChild<QWidget *>(control);
    // findChild gives null for an unknown object name, and QVERIFY then leaves the test before the
    // pointer is used.
    QVERIFY(widget);
    QCOMPARE(accessibleName(widget), name);
    if (!label.isEmpty()) {
        auto *tied = window->findChild<QLabel *>(label);
        QVERIFY(tied);
        // The right name alone could have been set on the control directly; this proves that the
        // label itself is tied to it.
        QCOMPARE(tied->buddy(), widget);
    }
}

void tst_Access::everyControlIsNamed_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("main window") << "frmMain";
    QTest::newRow("editor") << "frmEdit";
    QTest::newRow("preferences") << "frmCustom";
}

// Covers controls the table of names does not list, so a new one without a name fails here.
void tst_Access::everyControlIsNamed()
{
    QFETCH(QString, form);
    const std::unique_ptr<QWidget> window = makeForm(form, &m_A);
    // Whatever takes the focus or a click: boxes, buttons, the list, the spinner.
    int controls = 0;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // A button counts even with Qt::NoFocus, because it can still be clicked.
        const bool control = qobject_cast<QAbstractButton *>(widget) || widget->focusPolicy() != Qt::NoFocus;
        // Names starting with qt_ belong to Qt's inner widgets, such as a list's viewport; they
        // and their direct children are left out. The null test on the parent must precede the use
        // of its name.
        if (!control || widget->objectName().startsWith(QLatin1String("qt_")) || !widget->parentWidget() ||
            widget->parentWidget()->objectName().startsWith(QLatin1String("qt_")))
            continue;
        ++controls;
        QVERIFY2(!accessibleName(widget).isEmpty(), qPrintable(widget->objectName()));
    }
    // Without this the test would pass if the filter skipped everything.
    QVERIFY(controls > 0);
}

void tst_Access::tabFollowsTheFormsOrder_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QStringList>("order");  // from the control that has the focus at opening

    QTest::newRow("main window") << "frmMain" << QStringList{"Command3",  "Command1", "Command4", "Command2",
                                                             "ListView1", "Command5", "Command6"};
    // The walk ends at Command4, the fold button, so what Tab reaches after it is not checked.
    QTest::newRow("editor") << "frmEdit"
                            << QStringList{"Text1",  "Text2",    "Text3",    "Text4",    "Text5",
                                           "Check1", "Command1", "Command2", "Command3", "Command4"};
    QTest::newRow("preferences") << "frmCustom" << QStringList{"Text1", "UpDown1", "Command1", "Command2"};
}

void tst_Access::tabFollowsTheFormsOrder()
{
    QFETCH(QString, form);
    QFETCH(QStringList, order);

    const std::unique_ptr<QWidget> window = makeForm(form, &m_A);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), kWait));
    window->activateWindow();
    // Without an active window focusWidget() is null and no key can be sent.
    QVERIFY(QTest::qWaitForWindowActive(window.get(), kWait));
    QTRY_VERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), order.first());
    // The frame shows before any key has been pressed.
    QVERIFY(showsFocusFrame(QApplication::focusWidget()));
    // The first name is checked above, so seven names take six Tabs. The focus widget is read
    // again after each key, because the key has moved it.
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), order[i]);
        QVERIFY(showsFocusFrame(QApplication::focusWidget()));
    }
    window->close();
}

// Goes to the second row first, which shows that Enter acts on the selected row and not simply on
// the first.
void tst_Access::enterOnRowOpensIt()
{
    QFile file(IniPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[First]\r\nURL=about:blank\r\nWIDTH=200\r\nHEIGHT=100\r\n"
               "[Second]\r\nURL=about:blank\r\nWIDTH=200\r\nHEIGHT=100\r\n");
    // Closing flushes the text to disk before Form_Load reads it.
    file.close();
    frmMain form;
    form.Mode = 0;
    TitleSet(&form);
    form.Form_Load();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, kWait));
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form, kWait));
    form.ListView1->setFocus();
    QTest::keyClick(form.ListView1, Qt::Key_Down);
    QCOMPARE(form.SelectedName(), QStringLiteral("Second"));

    // Key_Return is the main key and Key_Enter the one on the keypad. On the second pass the
    // window is already open, and the count must stay 1.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(form.ListView1, key);
        QCOMPARE(form.RowMark(QStringLiteral("Second")), QStringLiteral("\u25CB"));
        QCOMPARE(Pages.Count(), 1);
        QVERIFY(Pages.Item(QStringLiteral("Second")));
    }
    QCOMPARE(form.RowMark(QStringLiteral("First")), QString());
    form.close();
}

// The class is declared in a .cpp file, so its moc output has to be included below.
QTEST_MAIN(tst_Access)
#include "tst_access.moc"
