#pragma once
// The main window's entry list as a control: its six columns with their widths,
// the data each row keeps beside its texts, the status marks, the room of a
// desktop list's rows, and the column widths the user has dragged, kept in the
// settings file.

#include "settings/core/entry.h"

#include <QList>
#include <QString>
#include <QTreeWidgetItem>
#include <Qt>

class QIcon;
class QTreeWidget;
class QWidget;

enum Column { ColMark, ColName, ColWidth, ColHeight, ColUrl, ColRefTime, ColumnCount };

// The status marks of a row.
inline const QString kMarkNone;
inline const QString kMarkPending = QStringLiteral("\u25B3");  // △
inline const QString kMarkOpen = QStringLiteral("\u25CB");     // ○

// What a row keeps beside its texts.
constexpr int kKeyRole = Qt::UserRole;          // on the name column: the entry name
constexpr int kOrderRole = Qt::UserRole + 1;    // on the mark column: the row's place in the list
constexpr int kChangedRole = Qt::UserRole + 2;  // on the mark column: the watched text changed
constexpr int kColumnsRole = Qt::UserRole + 3;  // on the last column: gives a row all its columns

/// A row of the list: the entry it shows, as last read, whose texts are the
/// row's columns 2 to 6 (no copy of them beside it), its key (the entry name it
/// was added under) and its place in the list. The mark, the changed flag and
/// the tooltips are the item's own data.
class EntryRow : public QTreeWidgetItem
{
public:
    /// A new row for entry, listed as name, the order-th of the list, mark "".
    EntryRow(const QString &name, qint64 order, Entry entry);

    /// The entry name the row was added under: its key.
    const QString &Key() const { return m_key; }
    /// The row's place among the rows added to the list.
    qint64 Order() const { return m_order; }
    /// The entry as last read.
    const Entry &GetEntry() const { return m_entry; }
    /// Shows entry, with shownName in the name column; a row in the list repaints.
    void SetEntry(const QString &shownName, Entry entry);

    QVariant data(int column, int role) const override;

private:
    QString m_key;
    QString m_shown;
    qint64 m_order = 0;
    Entry m_entry;
};

/// The list control ListView1, child of parent: report mode, single selection
/// of whole rows, no editing, the six columns with their headers and widths.
QTreeWidget *CreateEntryList(QWidget *parent);

/// The dot beside the mark of a row whose window has news.
QIcon ChangedIcon();

/// Gives the list the column widths stored in MainWindow of iniPath (COLWIDTH1
/// to COLWIDTH6, in twips; absent or out of bounds: the column's own width) and
/// returns them in pixels.
QList<int> LoadEntryListWidths(QTreeWidget *list, const QString &iniPath);

/// Stores the list's column widths when they differ from loaded (no key for a
/// column at its own width) and returns them.
QList<int> SaveEntryListWidths(QTreeWidget *list, const QList<int> &loaded, const QString &iniPath);
