#pragma once
// The main window: the list of entries with their status marks, the buttons that
// open, close, edit and delete entries and call up the preferences, and the
// one-minute timer that opens the entries marked at start-up once the start-up
// delay has passed.
//
// Status marks: "" no web window, "△" to be opened by the start-up opening,
// "○" web window open.

#include <QString>
#include <QWidget>
#include <QtGlobal>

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
    /// The row of entry name, found without regard to case, or nullptr.
    QTreeWidgetItem *FindRow(const QString &name) const;
    /// The key (entry name) of the selected row, or "" when none is selected.
    QString SelectedName() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    bool m_loaded = false;
    bool m_unloaded = false;
};

/// The main window, while it exists.
frmMain *MainForm();
