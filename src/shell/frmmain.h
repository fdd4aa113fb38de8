#pragma once
// The main window: the list of entries with their status marks, the buttons that
// open, close, edit and delete entries and call up the preferences, and the
// one-minute timer that opens the entries marked at start-up once the start-up
// delay has passed.
//
// Status marks: "" no web window, "△" to be opened by the start-up opening,
// "○" web window open.

#include "settings/core/entry.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>

#include <optional>

class EntryRow;
class QMenu;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

class frmMain : public QWidget
{
    Q_OBJECT

public:
    explicit frmMain(QWidget *parent = nullptr);
    ~frmMain() override;

    /// 1 while the list is loaded at start-up (entries to open at start are then
    /// marked), 2 while a dialog is open, else 0.
    quint8 Mode = 1;
    /// The name of the entry the editor has just saved, or "".
    QString A;
    /// Minutes counted by the start-up timer.
    qint16 Ticks = 0;

    QTreeWidget *ListView1 = nullptr;
    QPushButton *Command1 = nullptr;  ///< "Close"
    QPushButton *Command2 = nullptr;  ///< "Exit"
    QPushButton *Command3 = nullptr;  ///< "View"
    QPushButton *Command4 = nullptr;  ///< "Edit"
    QPushButton *Command5 = nullptr;  ///< "Delete"
    QPushButton *Command6 = nullptr;  ///< "Custom"
    QTimer *Timer1 = nullptr;         ///< start-up opening, every minute

    /// Fills the list from the settings file and starts the start-up opening.
    /// Runs once; later calls do nothing.
    void Form_Load();

    /// Adds or refreshes the row of entry name from the settings file.
    void DataGet(const QString &name);
    /// Opens every row marked "△" and marks it "○".
    void FstOpen();
    /// One minute of the start-up timer.
    void Timer1_Timer();

    void Command1_Click();  ///< Close
    void Command2_Click();  ///< Exit
    void Command3_Click();  ///< View
    void Command4_Click();  ///< Edit
    void Command5_Click();  ///< Delete
    void Command6_Click();  ///< Custom
    void ListView1_DblClick();

    /// The status mark of the row of name ("" when there is no such row).
    QString RowMark(const QString &name) const;
    /// Sets the status mark of the row of name, when there is one.
    void SetRowMark(const QString &name, const QString &mark);
    /// Sets the tooltip of the row of name: how its window's last load went.
    void SetRowStatus(const QString &name, const QString &toolTip);
    /// The row of entry name, found as the settings file finds its section
    /// (EntryName: ASCII case aside), or nullptr.
    QTreeWidgetItem *FindRow(const QString &name) const;
    /// The entry a row shows, as DataGet last read it (an entry named name, of
    /// defaults, when there is no such row).
    Entry RowEntry(const QString &name) const;
    /// Removes the row of entry name, when there is one.
    void RemoveRow(const QString &name);
    /// Whether the row of name is marked as changed: its window's watched text
    /// changed and the window has not been brought to the front since.
    bool RowChanged(const QString &name) const;
    void SetRowChanged(const QString &name, bool changed);
    /// The menu of the row of name: its open window's menu (nullptr for a row
    /// without a window). The caller owns it.
    QMenu *RowMenu(const QString &name);
    /// The whole menu of the row of name, for every row: 表示, 閉じる, 編集,
    /// 削除 and 複製, which act on that row as the buttons do, then for an open
    /// row its window's entries (RowMenu, without its own 閉じる). nullptr when
    /// there is no such row. The caller owns it.
    QMenu *EntryMenu(const QString &name);
    /// The right button on the list: the menu of the row under at.
    void ListView1_ContextMenu(const QPoint &at);

    /// "View" for the row of name: opens its window, or brings it to the front.
    void ViewEntry(const QString &name);
    /// "Close" for the row of name: closes its window, or cancels its start-up opening.
    void CloseEntry(const QString &name);
    /// Copies entry name to a new entry "name (2)" (or (3), ... when taken), its
    /// keys as the file holds them, without a placement, not open; its row
    /// comes right after the original's and is selected. Returns the copy's
    /// name, or "" when nothing was copied (a box has said why).
    QString CopyEntry(const QString &name);
    /// The entry names of the rows, in the list's order.
    QStringList EntryNames() const;
    /// The key (entry name) of the selected row, or "" when none is selected.
    QString SelectedName() const;

    /// Saves the column widths under MainWindow when the user has changed them
    /// since the start: a column at its own width loses its key.
    void SaveColumnWidths();

Q_SIGNALS:
    /// The window has unloaded: every web window and its own placement saved.
    /// The program ends here (not when the last window hides, which happens
    /// while closing still waits on a failure box).
    void Unloaded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    /// Gives the columns the widths stored under MainWindow (absent or not a
    /// sensible width: the list's own).
    void LoadColumnWidths();
    /// Opens and closes entries through the web windows' host (loaded on the
    /// first opening). An opening that cannot load the host says why in a box
    /// and returns false: nothing opened.
    bool OpenPage(const QString &name);
    void ClosePage(const QString &name);
    /// Tells the web windows where this window stands (see PageHost::SetMainWindow).
    void TellPagesWhereThisIs();
    /// Selects the row of name and makes it the current one.
    void SelectRow(const QString &name);
    /// Restores and raises the open web window of entry name.
    void BringPageToFront(const QString &name);
    /// Whether the row of name may be edited or deleted: when its name cannot be
    /// written back, a box says so and it may not.
    bool RowWritable(const QString &name);
    /// The row of entry name (see FindRow), or nullptr.
    EntryRow *Row(const QString &name) const;

    bool m_loaded = false;
    bool m_unloaded = false;
    bool m_closing = false;
    bool m_pagesConnected = false;
    QHash<QString, EntryRow *> m_rows;                    // by EntryName::Key
    std::optional<QList<QTreeWidgetItem *>> m_rowsToAdd;  // new rows of the list load, not yet in the list
    QStringList m_pending;  // keys of the rows marked "△" since the last FstOpen
    qint64 m_nextOrder = 0;
    QList<int> m_loadedWidths;  // the column widths in pixels as loaded
};

/// The main window, while it exists.
frmMain *MainForm();
