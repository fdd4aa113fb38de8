#include "shell/entrylist.h"

#include "base/iniput.h"
#include "base/toolkit.h"
#include "settings/core/programkeys.h"

#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace {

static_assert(kColumnWidthKeys == ColumnCount, "a width key for every column");

// A column's own width, in twips: what its width key reads as when absent.
constexpr int ownTwips(int column)
{
    return ProgramKeyOf(ColumnWidthKey(column)).rule.numberDefault;
}

// Rows with the room of a desktop list: the font's height and 2 pixels above and
// below, so that rows do not touch and the selection bar does not hug the text.
class RowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), option.fontMetrics.height() + 4));
        return size;
    }
};

}  // namespace

QTreeWidget *CreateEntryList(QWidget *parent)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(QStringLiteral("ListView1"));
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSortingEnabled(false);
    list->setColumnCount(ColumnCount);
    list->setHeaderLabels({QStringLiteral("View"), QStringLiteral("名前"), QStringLiteral("Width"),
                           QStringLiteral("Height"), QStringLiteral("URL"), QStringLiteral("更新間隔")});
    list->header()->setStretchLastSection(false);
    list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->setItemDelegate(new RowDelegate(list));
    list->setAccessibleName(QStringLiteral("登録の一覧"));
    for (int c = 0; c < ColumnCount; ++c)
        list->setColumnWidth(c, Toolkit::TwipsToPixelsX(ownTwips(c)));
    return list;
}

EntryRow::EntryRow(const QString &name, qint64 order, Entry entry)
    : m_key(name), m_shown(name), m_order(order), m_entry(std::move(entry))
{
    // Room for every column: the list repaints a changed row over as many
    // columns as the row holds. (A value of the display role would give every
    // column a value of its own to keep.)
    setData(ColumnCount - 1, kColumnsRole, true);
}

void EntryRow::SetEntry(const QString &shownName, Entry entry)
{
    m_shown = shownName;
    m_entry = std::move(entry);
    emitDataChanged();
}

QVariant EntryRow::data(int column, int role) const
{
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (column) {
        case ColName:
            return m_shown;
        case ColWidth:
            return m_entry.Text(EntryKey::Width);
        case ColHeight:
            return m_entry.Text(EntryKey::Height);
        case ColUrl:
            return m_entry.Text(EntryKey::Url);
        case ColRefTime:
            return m_entry.Text(EntryKey::RefTime);
        default:
            break;
        }
    } else if (role == kKeyRole && column == ColName) {
        return m_key;
    } else if (role == kOrderRole && column == ColMark) {
        return m_order;
    }
    return QTreeWidgetItem::data(column, role);
}

QIcon ChangedIcon()
{
    static const QIcon icon = [] {
        QPixmap pixmap(10, 10);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xe8, 0x59, 0x0c));
        painter.drawEllipse(QRectF(1, 1, 8, 8));
        return QIcon(pixmap);
    }();
    return icon;
}

QList<int> LoadEntryListWidths(QTreeWidget *list, const QString &iniPath)
{
    const ProgramSettings settings = ProgramRead(iniPath);
    QList<int> widths;
    for (int c = 0; c < ColumnCount; ++c) {
        list->setColumnWidth(c, Toolkit::TwipsToPixelsX(settings.Number(ColumnWidthKey(c))));
        widths.append(list->columnWidth(c));
    }
    return widths;
}

QList<int> SaveEntryListWidths(QTreeWidget *list, const QList<int> &loaded, const QString &iniPath)
{
    QList<int> widths;
    for (int c = 0; c < ColumnCount; ++c)
        widths.append(list->columnWidth(c));
    if (widths == loaded)
        return widths;
    // One save: one write of the six keys, and one box when it fails.
    QList<std::pair<ProgramKey, QString>> keys;
    for (int c = 0; c < ColumnCount; ++c) {
        const int twips = int(std::lround(widths[c] * Toolkit::TwipsPerPixelX()));
        const bool own = widths[c] == Toolkit::TwipsToPixelsX(ownTwips(c));
        keys.append({ColumnWidthKey(c), own ? QString() : QString::number(twips)});
    }
    ProgramPut(keys, iniPath);
    return widths;
}
