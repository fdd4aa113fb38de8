#include "shell/frmmain.h"

#include "base/globals.h"
#include "base/historywindow.h"
#include "base/iniput.h"
#include "base/pagehost.h"
#include "base/titlebar.h"
#include "base/toolkit.h"
#include "dialogs/frmcustom.h"
#include "dialogs/frmedit.h"
#include "pages/core/history.h"
#include "pages/core/watch.h"
#include "settings/core/ini.h"
#include "settings/core/inibatch.h"
#include "settings/core/keys.h"
#include "settings/core/numconv.h"
#include "shell/entrylist.h"
#include "shell/module1.h"
#include "shell/pageloader.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>

namespace {

frmMain *g_mainForm = nullptr;

// The main window is the program's frame for assistive technology (a plain
// top-level widget would be a "filler" to it).
QAccessibleInterface *mainWindowAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("frmMain") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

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
    static const bool accessible = (QAccessible::installFactory(mainWindowAccessible), true);
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("frmMain"));
    // Replaced by the title at start-up.
    setWindowTitle(QStringLiteral("frmMain"));
    setWindowIcon(ProgramIcon());
    // Its size is fixed: no maximize box.
    KeepTitleBar(this, TitleBar::MinimizeAndClose);
    buildControls();
}

frmMain::~frmMain()
{
    if (g_mainForm == this)
        g_mainForm = nullptr;
}

void frmMain::Form_Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    LoadColumnWidths();
    // The rows join the list together once they are all read (nothing shows
    // the window before): the list then lays out once, not once per row.
    m_rowsToAdd.emplace();
    const QStringList names = IniSections(IniPath);
    m_rows.reserve(m_rows.size() + names.size());
    m_rowsToAdd->reserve(names.size());
    for (const QString &name : names) {
        // Compared exactly: a section spelled "mainwindow" is an entry.
        if (name == Keys::MainWindow)
            continue;
        DataGet(name);
        if (StartDelay != 0) {
            if (!Timer1->isActive())  // enabled once: starting it again changes nothing a minute shows
                Timer1->start();
        } else
            FstOpen();
    }
    ListView1->addTopLevelItems(*m_rowsToAdd);
    m_rowsToAdd.reset();
    if (ListView1->topLevelItemCount() > 0 && !ListView1->currentItem())
        ListView1->setCurrentItem(ListView1->topLevelItem(0));
    Mode = 0;
}

void frmMain::LoadColumnWidths()
{
    m_loadedWidths = LoadEntryListWidths(ListView1, IniPath);
}

void frmMain::SaveColumnWidths()
{
    if (m_loaded)
        m_loadedWidths = SaveEntryListWidths(ListView1, m_loadedWidths, IniPath);
}

EntryRow *frmMain::Row(const QString &name) const
{
    // Rows are found by their key as the settings file finds the sections they show.
    return m_rows.value(EntryName(name).Key());
}

QTreeWidgetItem *frmMain::FindRow(const QString &name) const
{
    return Row(name);
}

void frmMain::RemoveRow(const QString &name)
{
    delete m_rows.take(EntryName(name).Key());
}

Entry frmMain::RowEntry(const QString &name) const
{
    const EntryRow *row = Row(name);
    return row ? row->GetEntry() : Entry(EntryName(name));
}

void frmMain::DataGet(const QString &name)
{
    const EntryName entryName(name);
    // One look-up finds the row or the place of a new one.
    EntryRow *&row = m_rows[entryName.Key()];
    const bool added = !row;
    // Read once; the row shows the entry and hands it on to the editor and the
    // web window.
    if (added)
        row = new EntryRow(name, m_nextOrder++, EntryRead(entryName, IniPath));
    else
        row->SetEntry(name, EntryRead(entryName, IniPath));
    if (row->GetEntry().Text(EntryKey::View) == QLatin1String("1") && Mode == 1) {
        row->setText(ColMark, kMarkPending);
        m_pending.append(row->Key());
    }
    // A new row is complete before it joins the list, which then takes it in
    // once instead of redrawing it for every column.
    if (added && m_rowsToAdd)
        m_rowsToAdd->append(row);
    else if (added)
        ListView1->addTopLevelItem(row);
}

void frmMain::FstOpen()
{
    // Only the rows marked since the last opening can carry the mark, so the
    // start-up load, which calls this once per entry, stays linear in the list.
    QList<EntryRow *> marked;
    QSet<EntryRow *> seen;
    for (const QString &name : std::as_const(m_pending)) {
        EntryRow *row = Row(name);
        if (row && row->text(ColMark) == kMarkPending && !seen.contains(row)) {
            seen.insert(row);
            marked.append(row);
        }
    }
    m_pending.clear();
    std::sort(marked.begin(), marked.end(),
              [](const EntryRow *a, const EntryRow *b) { return a->Order() < b->Order(); });
    QStringList names;
    for (const EntryRow *row : std::as_const(marked))
        names.append(row->Key());
    for (const QString &name : std::as_const(names)) {
        // The row may go while a window opens (a failure box runs the event loop).
        QTreeWidgetItem *row = FindRow(name);
        if (!row || row->text(ColMark) != kMarkPending)
            continue;
        // Without the web windows nothing opens, and the rest would fail alike:
        // one box, every row left as it is.
        if (!OpenPage(name))
            break;
        if ((row = FindRow(name)))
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

void frmMain::SetRowStatus(const QString &name, const QString &toolTip)
{
    if (QTreeWidgetItem *item = FindRow(name)) {
        for (int c = 0; c < ColumnCount; ++c)
            item->setToolTip(c, toolTip);
    }
}

bool frmMain::RowChanged(const QString &name) const
{
    const QTreeWidgetItem *item = FindRow(name);
    return item && item->data(ColMark, kChangedRole).toBool();
}

void frmMain::SetRowChanged(const QString &name, bool changed)
{
    QTreeWidgetItem *item = FindRow(name);
    if (!item || item->data(ColMark, kChangedRole).toBool() == changed)
        return;
    item->setData(ColMark, kChangedRole, changed);
    item->setIcon(ColMark, changed ? ChangedIcon() : QIcon());
    for (int c = 0; c < ColumnCount; ++c) {
        QFont font = item->font(c);
        font.setBold(changed);
        item->setFont(c, font);
    }
}

namespace {

// The name of the n-th copy of name: "News (2)"; a name that already ends in
// such a number counts on from its stem ("News (2)" gives "News (3)").
QString copyName(const QString &stem, int n)
{
    return QStringLiteral("%1 (%2)").arg(stem).arg(n);
}

}  // namespace

QMenu *frmMain::EntryMenu(const QString &name)
{
    if (!FindRow(name))
        return nullptr;
    const QString mark = RowMark(name);
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("EntryMenu"));
    // Each acts on the row it was opened on, as the buttons do on the selected row.
    auto entry = [this, menu, name](const QString &text, void (frmMain::*command)()) {
        QAction *action = menu->addAction(text);
        connect(action, &QAction::triggered, this, [this, name, command] {
            if (!FindRow(name))
                return;
            SelectRow(name);
            (this->*command)();
        });
        return action;
    };
    entry(QStringLiteral("表示"), &frmMain::Command3_Click);
    entry(QStringLiteral("閉じる"), &frmMain::Command1_Click)->setEnabled(mark != kMarkNone);
    entry(QStringLiteral("編集"), &frmMain::Command4_Click);
    entry(QStringLiteral("削除"), &frmMain::Command5_Click);
    QAction *copy = menu->addAction(QStringLiteral("複製"));
    connect(copy, &QAction::triggered, this, [this, name] {
        if (FindRow(name))
            CopyEntry(name);
    });
    QMenu *window = RowMenu(name);
    if (!window) {
        // A closed entry's changes are there too; an open one's window offers them.
        QAction *history = menu->addAction(QStringLiteral("変更履歴..."));
        connect(history, &QAction::triggered, this, [this, name] {
            auto *changes = new HistoryWindow(name, IniPath, this);
            changes->setWindowFlag(Qt::Window);
            Toolkit::BringToFront(changes);
        });
    }
    if (window) {
        // The window's entries follow, without its 閉じる, which the row has already.
        window->setParent(menu, window->windowFlags());
        menu->addSeparator();
        const QList<QAction *> actions = window->actions();
        for (qsizetype i = 0; i < actions.size(); ++i) {
            QAction *action = actions.at(i);
            const bool closing = action->text() == QStringLiteral("閉じる");
            const bool separatorBeforeClosing = action->isSeparator() && i + 1 < actions.size() &&
                                                actions.at(i + 1)->text() == QStringLiteral("閉じる") &&
                                                i + 2 == actions.size();
            if (!closing && !separatorBeforeClosing)
                menu->addAction(action);
        }
    }
    return menu;
}

QString frmMain::CopyEntry(const QString &name)
{
    const EntryRow *original = Row(name);
    if (!original)
        return QString();
    // As the file holds it now (the window keeps its own keys there), when the
    // file finds it under that name; else as the row shows it.
    const EntryName from(name);
    Entry copy = EntryWritable(from, IniPath) ? EntryRead(from, IniPath) : original->GetEntry();

    QString stem = from.Text();
    static const QRegularExpression numbered(QStringLiteral("^(.*\\S) \\((\\d+)\\)$"));
    int n = 2;
    if (const QRegularExpressionMatch match = numbered.match(stem); match.hasMatch()) {
        stem = match.captured(1);
        n = std::max(2, match.captured(2).toInt() + 1);
    }
    QString target = copyName(stem, n);
    while (FindRow(target) || IniHasSection(target, IniPath))
        target = copyName(stem, ++n);
    copy.name = EntryName(target);

    if (CheckEntryName(copy.name, IniPath) != EntryNameProblem::None) {
        Toolkit::MsgBox(
            this,
            QStringLiteral("「%1」は設定ファイルに書けない名前になるので、複製できません。").arg(target),
            QMessageBox::Warning, QMessageBox::Ok);
        return QString();
    }
    {
        // The entry's keys, then those its window keeps, in one write.
        IniBatch write(IniPath);
        bool stored = TellWriteResult(IniPath, EntryWrite(copy, IniPath));
        for (const EntryKeyInfo &key : kEntryKeys) {
            if (stored && !key.content && !copy.Text(key.key).isEmpty())
                stored =
                    TellWriteResult(IniPath, EntryWriteKey(copy.name, key.key, copy.Text(key.key), IniPath));
        }
        if (!stored || !TellWriteResult(IniPath, write.Commit()))
            return QString();
    }
    // The list shows what the file holds.
    if (!IniHasSection(target, IniPath))
        return QString();
    auto *row = new EntryRow(target, m_nextOrder++, EntryRead(copy.name, IniPath));
    m_rows.insert(copy.name.Key(), row);
    ListView1->insertTopLevelItem(ListView1->indexOfTopLevelItem(Row(name)) + 1, row);
    SelectRow(target);
    return target;
}

QStringList frmMain::EntryNames() const
{
    QStringList names;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        names.append(ListView1->topLevelItem(i)->data(ColName, kKeyRole).toString());
    return names;
}

void frmMain::SelectRow(const QString &name)
{
    if (QTreeWidgetItem *row = FindRow(name)) {
        ListView1->setCurrentItem(row);
        row->setSelected(true);
    }
}

QMenu *frmMain::RowMenu(const QString &name)
{
    if (RowMark(name) != kMarkOpen)
        return nullptr;
    PageHost *pages = LoadedWebPages();
    return pages ? pages->PageMenu(name) : nullptr;
}

void frmMain::ListView1_ContextMenu(const QPoint &at)
{
    QTreeWidgetItem *item = ListView1->itemAt(at);
    if (!item)
        return;
    ListView1->setCurrentItem(item);
    QMenu *menu = EntryMenu(item->data(ColName, kKeyRole).toString());
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(ListView1->viewport()->mapToGlobal(at));
}

QString frmMain::SelectedName() const
{
    const QList<QTreeWidgetItem *> selected = ListView1->selectedItems();
    if (selected.isEmpty())
        return QString();
    return selected.first()->data(ColName, kKeyRole).toString();
}

bool frmMain::OpenPage(const QString &name)
{
    PageHost *pages = WebPages();
    if (!pages) {
        Toolkit::MsgBox(this,
                        QStringLiteral("Web ページを表示するライブラリを読み込めませんでした。\n") +
                            PagesLoadError(),
                        QMessageBox::Critical, QMessageBox::Ok);
        return false;
    }
    if (!m_pagesConnected) {
        m_pagesConnected = true;
        pages->SetMainWindow(this);
        connect(pages, &PageHost::PageClosed, this, [this](const QString &closed) {
            SetRowMark(closed, kMarkNone);
            SetRowChanged(closed, false);
        });
        connect(pages, &PageHost::PageChanged, this,
                [this](const QString &name) { SetRowChanged(name, true); });
        connect(pages, &PageHost::PageSeen, this,
                [this](const QString &name) { SetRowChanged(name, false); });
        connect(pages, &PageHost::PageStatusChanged, this, &frmMain::SetRowStatus);
        // The row shows the entry as the file now holds it.
        connect(pages, &PageHost::PageEntryChanged, this, [this](const QString &name) {
            if (FindRow(name))
                DataGet(name);
        });
    }
    pages->OpenPage(RowEntry(name));
    return true;
}

void frmMain::ClosePage(const QString &name)
{
    if (PageHost *pages = LoadedWebPages())
        pages->ClosePage(name);
    else
        SetRowMark(name, kMarkNone);  // nothing was ever opened
}

void frmMain::BringPageToFront(const QString &name)
{
    PageHost *pages = LoadedWebPages();
    if (QWidget *window = pages ? pages->PageWindow(name) : nullptr)
        Toolkit::BringToFront(window);
}

bool frmMain::RowWritable(const QString &name)
{
    const EntryName entry(name);
    if (EntryWritable(entry, IniPath))
        return true;
    QString text;
    if (entry.IsReserved()) {
        // A section "mainwindow" is listed, but the file finds the program's
        // own settings under that name: editing or deleting it would change them.
        text = QStringLiteral(
                   "「%1」はプログラム自身の設定（MainWindow）と同じ名前なので、編集も削除もできません。")
                   .arg(name);
    } else {
        text = QStringLiteral("「%1」を設定ファイルに書き戻せないので、編集も削除もできません。").arg(name) +
               QChar(13) +
               QStringLiteral(
                   "設定ファイルの中にこの名前の項目が見つかりません（別の文字コードで書かれた名前か、"
                   "設定ファイルが外から変えられました）。");
    }
    Toolkit::MsgBox(this, text, QMessageBox::Warning, QMessageBox::Ok);
    return false;
}

void frmMain::Command1_Click()
{
    CloseEntry(SelectedName());
}

void frmMain::CloseEntry(const QString &name)
{
    if (name.isEmpty() || !FindRow(name))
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
    ViewEntry(SelectedName());
}

void frmMain::ViewEntry(const QString &name)
{
    if (name.isEmpty() || !FindRow(name))
        return;
    const QString mark = RowMark(name);
    if (mark == kMarkOpen) {
        // Already open: bring it back, minimized or behind other windows.
        BringPageToFront(name);
        return;
    }
    SetRowMark(name, kMarkOpen);
    if (!OpenPage(name))
        SetRowMark(name, mark);
}

void frmMain::Command4_Click()
{
    const QString name = SelectedName();
    // A row whose name cannot be written back would be saved as another entry.
    if (!name.isEmpty() && !RowWritable(name))
        return;
    Mode = 2;
    A.clear();
    {
        frmEdit dialog(this, &A);
        if (!name.isEmpty())
            dialog.DataGet(RowEntry(name));
        Toolkit::ShowModal(&dialog);
    }
    // The list shows what the file holds: an entry whose save failed gets no row.
    if (!A.isEmpty() && (FindRow(A) || IniHasSection(A, IniPath)))
        DataGet(A);
    Mode = 0;
}

void frmMain::Command5_Click()
{
    const QString name = SelectedName();
    if (name.isEmpty())
        return;
    // Deleting a name that cannot be written back would remove nothing (or the
    // program's own settings), and the entry would be back at the next start.
    if (!RowWritable(name))
        return;
    const QMessageBox::StandardButton answer =
        Toolkit::MsgBox(this, QStringLiteral("選択された情報を削除しますか？"), QMessageBox::Question,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    if (RowMark(name) == kMarkOpen)
        ClosePage(name);
    // The section goes with every key it holds, its placement too (IniPut with
    // no key); a failure shows IniPut's box, and the row goes all the same.
    // The text a web window watched goes with it, unless the entry stays.
    if (TellWriteResult(IniPath, EntryRemove(EntryName(name), IniPath))) {
        WatchStore::Of(IniPath).Remove(name);
        ChangeHistory::Of(IniPath).Remove(name);
    }
    RemoveRow(name);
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
    BringPageToFront(name);
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (QWindow *handle = windowHandle();
        handle && watched == handle && event->type() == QEvent::Expose && handle->isExposed()) {
        handle->removeEventFilter(this);
        // Once the expose has been handled: the frame and place are known then.
        QTimer::singleShot(0, this, &frmMain::TellPagesWhereThisIs);
    }
    if (watched == ListView1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete) {
            Command5_Click();
            return true;
        }
        // Enter on a row opens it, as "View" does.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Command3_Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The web windows opened before this window showed (at start-up) get their
    // places beside it once it stands where the window manager put it: from its
    // first expose on. A window shown minimized is not exposed; its normal
    // place is the one they keep clear of.
    if (isMinimized()) {
        TellPagesWhereThisIs();
    } else if (QWindow *handle = windowHandle()) {
        handle->removeEventFilter(this);
        handle->installEventFilter(this);
    }
}

void frmMain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Minimized before its first expose (MIN at start-up), the window will not
    // be exposed: its normal place is the one the web windows keep clear of.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible())
        TellPagesWhereThisIs();
}

void frmMain::TellPagesWhereThisIs()
{
    if (PageHost *pages = LoadedWebPages())
        pages->SetMainWindow(this);
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // Closing may show a failure box for each window whose placement cannot be
    // saved, and each waits for its OK. A close request that comes meanwhile (the
    // close box again, a signal) leaves the closing under way to finish.
    if (m_closing) {
        event->ignore();
        return;
    }
    if (!m_unloaded) {
        m_closing = true;
        Timer1->stop();
        {
            // The placements go to the file in one write, when every window has
            // saved its own: one trip to the disk instead of one per window.
            IniBatch saves(IniPath);
            // Nothing to close when no web window was ever opened: the web
            // windows' library is not loaded for that.
            if (PageHost *pages = LoadedWebPages())
                pages->CloseAllPages();
            SaveMainPos();
            // Each save that the one write held fails with it: one box for each.
            qsizetype failed = 0;
            const WriteResult result = saves.Commit(&failed);
            for (qsizetype i = 0; i < failed; ++i)
                ShowWriteFailure(IniPath, result.failure);
        }
        m_closing = false;
        m_unloaded = true;
    }
    event->accept();
    Q_EMIT Unloaded();
}
