#pragma once
// The preferences dialog: the macro separator (SPLIT) and the start-up delay
// (DELAY) of section MainWindow. The values go to the settings file on OK and
// take effect at the next start. The delay is never typed: the label shows it and
// only the spinner beside the label changes it.
//
// No button answers Enter or Esc; closing the window from outside is a cancel.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class UpDown;

class frmCustom : public QDialog
{
    Q_OBJECT

public:
    /// A dialog over owner, filled from the settings file.
    explicit frmCustom(QWidget *owner);

    QLabel *Label1 = nullptr;         ///< "区切り文字"
    QLineEdit *Text1 = nullptr;       ///< the separator, one character
    QLabel *Label2 = nullptr;         ///< "起動時表示のディレイ時間"
    QLabel *Label3 = nullptr;         ///< the delay in minutes, as shown
    UpDown *UpDown1 = nullptr;        ///< steps the delay, 0 to 99
    QPushButton *Command1 = nullptr;  ///< "OK"
    QPushButton *Command2 = nullptr;  ///< "キャンセル"

public Q_SLOTS:
    /// OK: writes the separator and the delay shown, then closes.
    void Command1_Click();
    /// Cancel: closes; nothing is written.
    void Command2_Click();
    /// Keeps the separator to its first character.
    void Text1_Change();

public:
    /// A close request from the window system closes the dialog as Cancel does.
    void reject() override;

protected:
    /// Enter and Esc do nothing here; other keys go on as usual.
    void keyPressEvent(QKeyEvent *event) override;
    /// Centres the dialog on its owner each time it is shown.
    void showEvent(QShowEvent *event) override;
};
