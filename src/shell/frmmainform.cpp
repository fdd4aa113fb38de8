/*
 * Creates the child widgets of the main window and wires their signals to the handlers of frmMain.
 * The constructor runs it once, before Form_Load, because the handlers use ListView1 and Timer1
 * without a null check. Everything is parented to the window, so Qt deletes it with the window.
 * The timer is left stopped here: Form_Load starts it only when there is a start-up delay.
 */
#include "shell/frmmain.h"

#include "base/toolkit.h"
#include "shell/entrylist.h"

#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

// The main window's controls as designed: the list, the buttons under it with
// their places in twips, the focus order and the start-up timer.

void frmMain::buildControls()
{
    Toolkit::SetClientTwips(this, 7335, 3990);

    ListView1 = CreateEntryList(this);
    Toolkit::PlaceTwips(ListView1, 0, 0, 7335, 3255);
    // Lets eventFilter take Delete and Enter before the list handles them itself.
    ListView1->installEventFilter(this);
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, &frmMain::ListView1_DblClick);
    // Without this policy the list would not emit customContextMenuRequested, and the row menu
    // would never appear.
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView1, &QWidget::customContextMenuRequested, this, &frmMain::ListView1_ContextMenu);

    // Named by their captions; what each does is their description, for a screen reader.
    auto button = [this](const char *name, const QString &caption, const QString &description, int left,
                         int top, int width, int height) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        b->setAccessibleName(caption);
        b->setAccessibleDescription(description);
        Toolkit::PlaceTwips(b, left, top, width, height);
        return b;
    };
    Command3 = button("Command3", QStringLiteral("View"), QStringLiteral("選択した登録のウィンドウを開く"),
                      120, 3360, 1215, 495);
    Command1 = button("Command1", QStringLiteral("Close"), QStringLiteral("選択した登録のウィンドウを閉じる"),
                      1440, 3360, 1095, 495);
    Command4 = button("Command4", QStringLiteral("Edit"), QStringLiteral("選択した登録を編集する"), 2880,
                      3360, 735, 375);
    Command5 = button("Command5", QStringLiteral("Delete"), QStringLiteral("選択した登録を削除する"), 3720,
                      3360, 735, 375);
    Command6 = button("Command6", QStringLiteral("Custom"), QStringLiteral("環境設定"), 5640, 3360, 735, 375);
    // Ends at 6480 + 735 = 7215, which leaves 120 of the 7335 width, the same margin as left of
    // View.
    Command2 = button("Command2", QStringLiteral("Exit"),
                      QStringLiteral("すべてのウィンドウを閉じて終了する"), 6480, 3360, 735, 495);
    connect(Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmMain::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmMain::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &frmMain::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &frmMain::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &frmMain::Command6_Click);

    // Focus order: View, Close, Edit, Exit, the list, Delete, Custom.
    QWidget::setTabOrder(Command3, Command1);
    // Each call continues from the widget the previous one placed, so the calls must stay in this
    // sequence.
    QWidget::setTabOrder(Command1, Command4);
    QWidget::setTabOrder(Command4, Command2);
    QWidget::setTabOrder(Command2, ListView1);
    QWidget::setTabOrder(ListView1, Command5);
    QWidget::setTabOrder(Command5, Command6);
    Command3->setFocus();
    Toolkit::ShowFocusFromTheStart(this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // One tick a minute: with a StartDelay of 5 the sixth tick opens the entries, or a later one
    // if a dialog is then open.
    Timer1->setInterval(60000);
    connect(Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);
}
