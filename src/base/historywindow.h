#pragma once
// 変更履歴: the changes of one watched entry, newest first, and for the one
// chosen its difference from the text before it, removed lines marked "-" and
// added ones "+", to read and copy. The window reads the entry's history when
// it opens and again with 再読み込み; it changes nothing.

#include <QDialog>
#include <QList>
#include <QString>

#include "pages/core/history.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;

class HistoryWindow : public QDialog
{
    Q_OBJECT

public:
    /// The history of entry name of the settings file iniPath.
    HistoryWindow(const QString &name, const QString &iniPath, QWidget *parent = nullptr);

    /// Reads the history again (the newest change is chosen).
    void Reload();
    /// The difference shown, as it is copied: one line each, "  ", "- " or "+ " before it.
    QString DifferenceText() const;

    /// The list of the times, newest first.
    QListWidget *List1 = nullptr;
    /// The difference of the change chosen.
    QPlainTextEdit *Text1 = nullptr;
    /// コピー: the difference to the clipboard.
    QPushButton *Command1 = nullptr;
    /// 再読み込み
    QPushButton *Command2 = nullptr;
    /// 閉じる
    QPushButton *Command3 = nullptr;

private:
    void ShowChosen();

    QString m_name;
    ChangeHistory m_history;
    QList<HistoryItem> m_items;  // oldest first, as kept
};

/// The difference of item at of items (oldest first) from the one before it:
/// one line each, "  ", "- " or "+ " before it; the first item is all "  ".
QString HistoryDifference(const QList<HistoryItem> &items, qsizetype at);
