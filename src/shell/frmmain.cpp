#include "shell/frmmain.h"

#include "dialogs/frmcustom.h"
#include "dialogs/frmedit.h"
#include "pages/frmwind.h"
#include "pages/pages.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "shell/core/globals.h"
#include "shell/module1.h"
#include "shell/toolkit.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

frmMain *g_mainForm = nullptr;

const QString kMarkNone;
const QString kMarkPending = QStringLiteral("\u25B3");  // △
const QString kMarkOpen = QStringLiteral("\u25CB");     // ○

enum Column { ColMark, ColName, ColWidth, ColHeight, ColUrl, ColRefTime, ColumnCount };

constexpr int kKeyRole = Qt::UserRole;

}  // namespace

frmMain *MainForm()
{
    return g_mainForm;
}

frmMain::frmMain(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    g_mainForm = this;
    setObjectName(QStringLiteral("frmMain"));
    // Replaced by the title at start-up.
    setWindowTitle(QStringLiteral("frmMain"));
    setWindowIcon(ProgramIcon());
    buildControls();
}

frmMain::~frmMain()
{
    if (g_mainForm == this)
        g_mainForm = nullptr;
}

void frmMain::buildControls()
{
    Toolkit::SetClientTwips(this, 7335, 3990);

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSortingEnabled(false);
    ListView1->setColumnCount(ColumnCount);
    ListView1->setHeaderLabels({QStringLiteral("View"), QStringLiteral("名前"), QStringLiteral("Width"),
                                QStringLiteral("Height"), QStringLiteral("URL"), QStringLiteral("更新間隔")});
    ListView1->header()->setStretchLastSection(false);
    ListView1->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int widths[ColumnCount] = {600, 1440, 700, 700, 2650, 900};
    for (int c = 0; c < ColumnCount; ++c)
        ListView1->setColumnWidth(c, Toolkit::TwipsToPixelsX(widths[c]));
    Toolkit::PlaceTwips(ListView1, 0, 0, 7335, 3255);
    ListView1->installEventFilter(this);
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, &frmMain::ListView1_DblClick);

    auto button = [this](const char *name, const QString &caption, int left, int top, int width, int height) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        Toolkit::PlaceTwips(b, left, top, width, height);
        return b;
    };
    Command3 = button("Command3", QStringLiteral("View"), 120, 3360, 1215, 495);
    Command1 = button("Command1", QStringLiteral("Close"), 1440, 3360, 1095, 495);
    Command4 = button("Command4", QStringLiteral("Edit"), 2880, 3360, 735, 375);
    Command5 = button("Command5", QStringLiteral("Delete"), 3720, 3360, 735, 375);
    Command6 = button("Command6", QStringLiteral("Custom"), 5640, 3360, 735, 375);
    Command2 = button("Command2", QStringLiteral("Exit"), 6480, 3360, 735, 495);
    connect(Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmMain::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmMain::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &frmMain::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &frmMain::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &frmMain::Command6_Click);

    // Focus order: View, Close, Edit, Exit, the list, Delete, Custom.
    QWidget::setTabOrder(Command3, Command1);
    QWidget::setTabOrder(Command1, Command4);
    QWidget::setTabOrder(Command4, Command2);
    QWidget::setTabOrder(Command2, ListView1);
    QWidget::setTabOrder(ListView1, Command5);
    QWidget::setTabOrder(Command5, Command6);
    Command3->setFocus();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(60000);
    connect(Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);
}

void frmMain::Form_Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    const QStringList names = IniSections(IniPath);
    for (const QString &name : names) {
        // Compared exactly: a section spelled "mainwindow" is an entry.
        if (name == Keys::MainWindow)
            continue;
        DataGet(name);
        if (StartDelay != 0)
            Timer1->start();
        else
            FstOpen();
    }
    if (ListView1->topLevelItemCount() > 0 && !ListView1->currentItem())
        ListView1->setCurrentItem(ListView1->topLevelItem(0));
    Mode = 0;
}

QTreeWidgetItem *frmMain::FindRow(const QString &name) const
{
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = ListView1->topLevelItem(i);
        if (item->data(ColName, kKeyRole).toString().compare(name, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

void frmMain::DataGet(const QString &name)
{
    QTreeWidgetItem *item = FindRow(name);
    if (!item) {
        item = new QTreeWidgetItem(ListView1);
        item->setData(ColName, kKeyRole, name);
        item->setText(ColMark, kMarkNone);
    }
    item->setText(ColName, name);
    item->setText(ColWidth, IniGet(name, Keys::Width, Keys::Zero, IniPath));
    item->setText(ColHeight, IniGet(name, Keys::Height, Keys::Zero, IniPath));
    item->setText(ColUrl, IniGet(name, Keys::Url, QString(), IniPath));
    item->setText(ColRefTime, IniGet(name, Keys::RefTime, Keys::Zero, IniPath));
    if (IniGet(name, Keys::View, Keys::Zero, IniPath) == QLatin1String("1") && Mode == 1)
        item->setText(ColMark, kMarkPending);
}

void frmMain::FstOpen()
{
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = ListView1->topLevelItem(i);
        if (item->text(ColMark) != kMarkPending)
            continue;
        const QString name = item->data(ColName, kKeyRole).toString();
        OpenPage(name);
        // Opening returns before any fetch of the page has answered; the row is
        // looked up again all the same.
        if (QTreeWidgetItem *row = FindRow(name))
            row->setText(ColMark, kMarkOpen);
    }
}

void frmMain::Timer1_Timer()
{
    ++Ticks;
    if (Ticks > StartDelay && Mode == 0) {
        FstOpen();
        Timer1->stop();
    }
}

QString frmMain::RowMark(const QString &name) const
{
    const QTreeWidgetItem *item = FindRow(name);
    return item ? item->text(ColMark) : QString();
}

void frmMain::SetRowMark(const QString &name, const QString &mark)
{
    if (QTreeWidgetItem *item = FindRow(name))
        item->setText(ColMark, mark);
}

QString frmMain::SelectedName() const
{
    const QList<QTreeWidgetItem *> selected = ListView1->selectedItems();
    if (selected.isEmpty())
        return QString();
    return selected.first()->data(ColName, kKeyRole).toString();
}

void frmMain::Command1_Click()
{
    const QString name = SelectedName();
    if (name.isEmpty())
        return;
    const QString mark = RowMark(name);
    if (mark == kMarkOpen) {
        ClosePage(name);
    } else if (mark == kMarkPending) {
        // Nothing is open yet: clearing the mark keeps the start-up opening
        // from opening it later.
        SetRowMark(name, kMarkNone);
    }
}

void frmMain::Command2_Click()
{
    close();
}

void frmMain::Command3_Click()
{
    const QString name = SelectedName();
    if (name.isEmpty())
        return;
    if (RowMark(name) == kMarkOpen) {
        // Already open: bring it back, minimized or behind other windows.
        if (frmWind *window = Pages.Item(name))
            window->BringToFront();
        return;
    }
    SetRowMark(name, kMarkOpen);
    OpenPage(name);
}

void frmMain::Command4_Click()
{
    Mode = 2;
    A.clear();
    const QString name = SelectedName();
    {
        frmEdit dialog(this, &A);
        dialog.DataGet(name);
        Toolkit::ShowModal(&dialog);
    }
    if (!A.isEmpty())
        DataGet(A);
    Mode = 0;
}

void frmMain::Command5_Click()
{
    const QString name = SelectedName();
    if (name.isEmpty())
        return;
    const QMessageBox::StandardButton answer =
        Toolkit::MsgBox(this, QStringLiteral("選択された情報を削除しますか？"), QMessageBox::Question,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (RowMark(name) == kMarkOpen)
        ClosePage(name);
    IniPut(name, std::nullopt, QString(), IniPath);
    delete FindRow(name);
}

void frmMain::Command6_Click()
{
    Mode = 2;
    {
        frmCustom dialog(this);
        Toolkit::ShowModal(&dialog);
    }
    Mode = 0;
}

void frmMain::ListView1_DblClick()
{
    const QString name = SelectedName();
    if (name.isEmpty() || RowMark(name) != kMarkOpen)
        return;
    if (frmWind *window = Pages.Item(name))
        window->BringToFront();
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListView1 && event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
            Command5_Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmMain::closeEvent(QCloseEvent *event)
{
    if (!m_unloaded) {
        m_unloaded = true;
        Timer1->stop();
        CloseAllPages();
        SaveMainPos();
    }
    event->accept();
}
