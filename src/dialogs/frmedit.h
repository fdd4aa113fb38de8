#pragma once
// The entry editor: creates an entry or changes one. The list fills it with the
// selected entry (DataGet) and shows it modally; OK writes the entry's nine
// content keys to the settings file and hands the saved name back to the list
// through the text the editor was given. The lower part, POST data and the
// extraction rule, stays folded away until the fold button opens it.
//
// No button answers Enter or Esc; closing the window from outside is a cancel.

#include "settings/core/entry.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmEdit : public QDialog
{
    Q_OBJECT

public:
    /// A dialog over owner. A is the list's text that receives the saved name on
    /// OK; Cancel leaves it as it is. A may be nullptr.
    frmEdit(QWidget *owner, QString *A);

    /// Fills the fields from entry name of the settings file; does nothing for "".
    void DataGet(const QString &name);
    /// Fills the fields from entry, as the list holds it; does nothing for an empty name.
    void DataGet(const Entry &entry);
    /// The entry the fields make, under the name typed (trimmed as the file stores it).
    Entry FieldsEntry() const;

    QLabel *Label1 = nullptr;         ///< "登録名"
    QLabel *Label2 = nullptr;         ///< "表示URL"
    QLabel *Label3 = nullptr;         ///< "Width"
    QLabel *Label4 = nullptr;         ///< "Height"
    QLabel *Label5 = nullptr;         ///< "更新間隔"
    QLabel *Label6 = nullptr;         ///< "POSTデータ"
    QLabel *Label7 = nullptr;         ///< "解析URL"
    QLabel *Label8 = nullptr;         ///< "スタート"
    QLabel *Label9 = nullptr;         ///< "エンド"
    QLineEdit *Text1 = nullptr;       ///< entry name (the section name)
    QLineEdit *Text2 = nullptr;       ///< display address, URL
    QLineEdit *Text3 = nullptr;       ///< page width, WIDTH
    QLineEdit *Text4 = nullptr;       ///< page height, HEIGHT
    QLineEdit *Text5 = nullptr;       ///< refresh interval in minutes, REFTIME
    QLineEdit *Text6 = nullptr;       ///< POST data, POST
    QLineEdit *Text7 = nullptr;       ///< analysis address, ANAURL
    QLineEdit *Text8 = nullptr;       ///< start marker, ANASS
    QLineEdit *Text9 = nullptr;       ///< end marker, ANAES
    QCheckBox *Check1 = nullptr;      ///< "起動時に表示", VIEW
    QPushButton *Command1 = nullptr;  ///< "OK"
    QPushButton *Command2 = nullptr;  ///< "キャンセル"
    QPushButton *Command3 = nullptr;  ///< "Clear"
    QPushButton *Command4 = nullptr;  ///< fold button, "↓" folded, "↑" unfolded

    /// The fold button's state: "0" folded, "1" unfolded.
    QString Tag = QStringLiteral("0");
    /// The dialog's outer height at load, in twips.
    int BaseHeight = 0;

public Q_SLOTS:
    /// OK: saves the entry under the typed name and closes; warns and stays open,
    /// writing nothing, when no name is typed, when the name is the program's
    /// own section (MainWindow, in any case), or when the settings file cannot
    /// hold the name as itself.
    void Command1_Click();
    /// Cancel: closes; nothing is written.
    void Command2_Click();
    /// Clear: empties the fields, the three numbers to "0"; nothing is written.
    void Command3_Click();
    /// Fold button: opens or folds the lower part.
    void Command4_Click();

public:
    /// A close request from the window system closes the dialog as Cancel does.
    void reject() override;

protected:
    /// Enter and Esc do nothing here; other keys go on as usual.
    void keyPressEvent(QKeyEvent *event) override;
    /// Centres the dialog on its owner each time it is shown.
    void showEvent(QShowEvent *event) override;

private:
    QString *m_A = nullptr;
    int m_basePixelHeight = 0;  // client height at load; folding returns to it exactly
};
