/*
 * Shows the recorded changes of one named entry: a list of times on the left and, on the right,
 * how the chosen record differs from the one before it. Reload fetches the records into m_items
 * and fills the list, and ShowChosen turns the current row back into an index of m_items, has
 * HistoryDifference build the marked text and then colours it. The line marks are the link between
 * those last two steps: colouring reads them back from the displayed text. List rows and m_items
 * run in opposite directions, so both must change together.
 */
#include "base/historywindow.h"

#include "pages/core/textdiff.h"

#include <QClipboard>
#include <QDateTime>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// All marks are two characters wide, so the texts line up. An unchanged line that itself begins
// with "- " is shown as "  - ", so it is not coloured as removed.
constexpr char kRemovedMark[] = "- ";
constexpr char kAddedMark[] = "+ ";
constexpr char kSameMark[] = "  ";

}  // namespace

// Gives an empty string for an index outside items. Items are expected oldest first, as each is
// compared with the one at the index below.
QString HistoryDifference(const QList<HistoryItem> &items, qsizetype at)
{
    if (at < 0 || at >= items.size())
        return QString();
    const QStringList now = MeaningfulLines(items.at(at).text);
    // The first record has nothing before it and is compared with itself, so its lines do not all
    // appear as added.
    const QStringList before = at > 0 ? MeaningfulLines(items.at(at - 1).text) : now;
    QStringList out;
    for (const DiffLine &line : DiffLines(before, now)) {
        const char *mark = line.kind == DiffLine::Kind::Removed ? kRemovedMark
                           : line.kind == DiffLine::Kind::Added ? kAddedMark
                                                                : kSameMark;
        out.append(QLatin1String(mark) + line.text);
    }
    return out.join(u'\n');
}

HistoryWindow::HistoryWindow(const QString &name, const QString &iniPath, QWidget *parent)
    : QDialog(parent), m_name(name), m_history(ChangeHistory::Of(iniPath))
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QStringLiteral("変更履歴 - ") + name);
    // The window deletes itself on closing, so it must be created with new and callers must not
    // keep a plain pointer past that.
    setAttribute(Qt::WA_DeleteOnClose);

    List1 = new QListWidget;
    List1->setObjectName(QStringLiteral("List1"));
    List1->setAccessibleName(QStringLiteral("変更の日時"));
    Text1 = new QPlainTextEdit;
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setAccessibleName(QStringLiteral("前回からの違い"));
    Text1->setReadOnly(true);
    Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Must follow setReadOnly, which sets the interaction flags itself and would drop selection by
    // keyboard.
    Text1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto *split = new QSplitter;
    split->addWidget(List1);
    split->addWidget(Text1);
    split->setStretchFactor(1, 3);
    split->setSizes({180, 380});

    Command1 = new QPushButton(QStringLiteral("コピー"));
    Command1->setObjectName(QStringLiteral("Command1"));
    Command2 = new QPushButton(QStringLiteral("再読み込み"));
    Command2->setObjectName(QStringLiteral("Command2"));
    Command3 = new QPushButton(QStringLiteral("閉じる"));
    Command3->setObjectName(QStringLiteral("Command3"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    buttons->addStretch();
    buttons->addWidget(Command3);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    resize(560, 360);

    connect(List1, &QListWidget::currentRowChanged, this, &HistoryWindow::ShowChosen);
    connect(Command1, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(DifferenceText()); });
    connect(Command2, &QPushButton::clicked, this, &HistoryWindow::Reload);
    connect(Command3, &QPushButton::clicked, this, &QDialog::close);
    Reload();
}

void HistoryWindow::Reload()
{
    m_items = m_history.Load(m_name);
    // Held until the function returns, so neither clearing the list nor setting the row runs
    // ShowChosen while the list is half built; it is called once by hand at the end.
    const QSignalBlocker block(List1);
    List1->clear();
    for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
        QString label =
            QLocale().toString(m_items.at(i).when.toLocalTime(), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        if (i == 0)
            label += QStringLiteral("（最初の記録）");
        List1->addItem(label);
    }
    if (m_items.isEmpty()) {
        Text1->setPlainText(QStringLiteral("まだ変更は記録されていません。"));
        // The text is now a notice and no difference, so there is nothing to copy.
        Command1->setEnabled(false);
        return;
    }
    Command1->setEnabled(true);
    List1->setCurrentRow(0);
    ShowChosen();
}

void HistoryWindow::ShowChosen()
{
    const int row = List1->currentRow();
    if (row < 0)
        return;
    // Row 0 is the newest record: with 3 records, row 0 gives index 2 and row 2 gives index 0.
    const qsizetype at = m_items.size() - 1 - row;
    Text1->setPlainText(HistoryDifference(m_items, at));
    // Removed lines red on pink, added ones green on pale green.
    QTextCharFormat removed, added;
    removed.setBackground(QColor(0xff, 0xe0, 0xe0));
    removed.setForeground(QColor(0xa0, 0x00, 0x00));
    added.setBackground(QColor(0xe0, 0xff, 0xe0));
    added.setForeground(QColor(0x00, 0x70, 0x00));
    for (QTextBlock block = Text1->document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        const QTextCharFormat *format = text.startsWith(QLatin1String(kRemovedMark)) ? &removed
                                        : text.startsWith(QLatin1String(kAddedMark)) ? &added
                                                                                     : nullptr;
        if (!format)
            continue;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.setCharFormat(*format);
    }
}

QString HistoryWindow::DifferenceText() const
{
    return Text1->toPlainText();
}
