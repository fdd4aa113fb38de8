#include "dialogs/frmedit.h"

#include "base/globals.h"
#include "base/iniput.h"
#include "base/toolkit.h"
#include "dialogs/dialogkit.h"
#include "settings/core/codepage.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "settings/core/numconv.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr int kClientWidth = 4185;
constexpr int kClientHeight = 2055;
constexpr int kUnfoldTwips = 1200;

QLabel *makeLabel(QWidget *form, const char *name, const QString &caption, int left, int top, int width,
                  int height)
{
    auto *label = new QLabel(caption, form);
    label->setObjectName(QLatin1String(name));
    Toolkit::PlaceTwips(label, left, top, width, height);
    return label;
}

QLineEdit *makeText(QWidget *form, const char *name, int left, int top, int width, int height,
                    bool rightAligned = false)
{
    auto *text = new QLineEdit(form);
    text->setObjectName(QLatin1String(name));
    // Entries hold long addresses and POST data; the box takes any length.
    text->setMaxLength(std::numeric_limits<int>::max());
    DialogKit::KeepSingleLine(text);
    if (rightAligned)
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Toolkit::PlaceTwips(text, left, top, width, height);
    return text;
}

QPushButton *makeButton(QWidget *form, const char *name, const QString &caption, int left, int top, int width,
                        int height)
{
    auto *button = new QPushButton(caption, form);
    button->setObjectName(QLatin1String(name));
    // Enter must not press a button, not even the one with the focus.
    button->setAutoDefault(false);
    button->setDefault(false);
    Toolkit::PlaceTwips(button, left, top, width, height);
    return button;
}

}  // namespace

frmEdit::frmEdit(QWidget *owner, QString *A) : QDialog(owner, DialogKit::FixedDialogFlags()), m_A(A)
{
    setObjectName(QStringLiteral("frmEdit"));
    setWindowTitle(QStringLiteral("新規作成・編集"));

    Label1 = makeLabel(this, "Label1", QStringLiteral("登録名"), 120, 165, 735, 255);
    Text1 = makeText(this, "Text1", 840, 120, 3255, 270);
    Label2 = makeLabel(this, "Label2", QStringLiteral("表示URL"), 120, 525, 855, 255);
    Text2 = makeText(this, "Text2", 840, 480, 3255, 270);
    Label3 = makeLabel(this, "Label3", QStringLiteral("Width"), 360, 885, 495, 255);
    Text3 = makeText(this, "Text3", 840, 840, 975, 270, true);
    Label4 = makeLabel(this, "Label4", QStringLiteral("Height"), 2160, 885, 615, 255);
    Text4 = makeText(this, "Text4", 2760, 840, 975, 270, true);
    Label5 = makeLabel(this, "Label5", QStringLiteral("更新間隔"), 120, 1245, 735, 255);
    Text5 = makeText(this, "Text5", 840, 1200, 615, 270, true);

    Check1 = new QCheckBox(QStringLiteral("起動時に表示"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Toolkit::PlaceTwips(Check1, 2160, 1200, 1575, 255);

    Command1 = makeButton(this, "Command1", QStringLiteral("OK"), 120, 1560, 1215, 375);
    Command3 = makeButton(this, "Command3", QStringLiteral("Clear"), 1440, 1680, 735, 300);
    Command4 = makeButton(this, "Command4", QStringLiteral("↓"), 2280, 1680, 495, 300);
    Command2 = makeButton(this, "Command2", QStringLiteral("キャンセル"), 2880, 1560, 1215, 375);

    // Below the folded client area: shown once the dialog is unfolded.
    Label6 = makeLabel(this, "Label6", QStringLiteral("POSTデータ"), 120, 2205, 975, 255);
    Text6 = makeText(this, "Text6", 1080, 2160, 3015, 270);
    Label7 = makeLabel(this, "Label7", QStringLiteral("解析URL"), 120, 2565, 855, 255);
    Text7 = makeText(this, "Text7", 840, 2520, 3255, 270);
    Label8 = makeLabel(this, "Label8", QStringLiteral("スタート"), 120, 2925, 735, 255);
    Text8 = makeText(this, "Text8", 840, 2880, 1215, 270);
    Label9 = makeLabel(this, "Label9", QStringLiteral("エンド"), 2400, 2925, 495, 255);
    Text9 = makeText(this, "Text9", 2880, 2880, 1215, 270);

    // Each box is named by its label, as a screen reader reads it.
    const std::pair<QLabel *, QLineEdit *> labelled[] = {{Label1, Text1}, {Label2, Text2}, {Label3, Text3},
                                                         {Label4, Text4}, {Label5, Text5}, {Label6, Text6},
                                                         {Label7, Text7}, {Label8, Text8}, {Label9, Text9}};
    for (const auto &[label, box] : labelled) {
        label->setBuddy(box);
        box->setAccessibleName(label->text());
    }
    Command3->setAccessibleDescription(QStringLiteral("すべての欄を空にする"));
    // The arrow tells nothing read aloud.
    Command4->setAccessibleName(QStringLiteral("POSTデータと解析の欄"));
    Command4->setAccessibleDescription(QStringLiteral("下の欄を表示する・隠す"));
    Toolkit::ShowFocusFromTheStart(this);

    QWidget *order[] = {Text1,    Text2,    Text3,    Text4, Text5, Check1, Command1,
                        Command2, Command3, Command4, Text6, Text7, Text8,  Text9};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(Command1, &QPushButton::clicked, this, &frmEdit::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmEdit::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmEdit::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &frmEdit::Command4_Click);

    Toolkit::SetClientTwips(this, kClientWidth, kClientHeight);
    m_basePixelHeight = height();
    // Before it is shown the window has no frame yet, so its outer height is the client's.
    BaseHeight = static_cast<int>(std::lround(frameGeometry().height() * Toolkit::TwipsPerPixelY()));
    Text1->setFocus();
}

void frmEdit::DataGet(const QString &name)
{
    if (name.isEmpty())
        return;
    DataGet(EntryRead(EntryName(name), IniPath));
}

void frmEdit::DataGet(const Entry &entry)
{
    if (entry.name.IsEmpty())
        return;
    Text1->setText(entry.name.Text());
    Text2->setText(entry.Text(EntryKey::Url));
    Text3->setText(entry.Text(EntryKey::Width));
    Text4->setText(entry.Text(EntryKey::Height));
    Text5->setText(entry.Text(EntryKey::RefTime));
    // The box takes the number's value; only a hand-edited file holds more than 0 or 1.
    Check1->setChecked(entry.Number(EntryKey::View) != 0);
    Text6->setText(entry.Text(EntryKey::Post));
    Text7->setText(entry.Text(EntryKey::AnaUrl));
    Text8->setText(entry.Text(EntryKey::AnaStart));
    Text9->setText(entry.Text(EntryKey::AnaEnd));
    // setText leaves the cursor at the end, which scrolls a long address or POST
    // text to its tail and hides the host; the boxes open showing their start.
    for (QLineEdit *box : {Text2, Text3, Text4, Text5, Text6, Text7, Text8, Text9})
        box->setCursorPosition(0);
    // The name box has the focus at opening, where the dialog selects all of it
    // unless something is selected: selected from its end back to the start, the
    // whole name is still selected and the cursor stays at the start.
    Text1->setSelection(static_cast<int>(Text1->text().size()), -static_cast<int>(Text1->text().size()));
}

void frmEdit::Command1_Click()
{
    // The file keeps the name without the blanks around it; a name of blanks only
    // is no name at all, and every write of it would fail.
    const Entry entry = FieldsEntry();
    const QString &name = entry.name.Text();
    QString refusal;
    switch (CheckEntryName(entry.name, IniPath)) {
    case EntryNameProblem::None:
        break;
    case EntryNameProblem::Empty:
        refusal = QStringLiteral("登録名を入力しないと保存出来ません");
        break;
    case EntryNameProblem::Reserved:
        // Its keys would go among the program's own settings and placement.
        refusal = QStringLiteral("「%1」はプログラム自身の設定に使われている名前なので、登録名にできません。")
                      .arg(name) +
                  QChar(13) + QStringLiteral("別の登録名を入力してください。");
        break;
    case EntryNameProblem::NotStorable:
        // "news😀" would be stored as "news?": another entry's section.
        refusal = QStringLiteral("「%1」は登録名にできません。").arg(name) + QChar(13) +
                  WriteFailureText({WriteError::NameNotStorable, 0}) +
                  QStringLiteral("（設定ファイルの文字コード %1 で表せない文字が含まれています）")
                      .arg(QString::fromLatin1(CodePageName()));
        break;
    }
    if (!refusal.isEmpty()) {
        Toolkit::MsgBox(this, refusal, QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    // One write for the nine keys; should it fail, every key is written on its own
    // and one box tells of the save. Empty fields remove their keys.
    TellWriteResult(IniPath, EntryWrite(entry, IniPath));
    // The list finds the entry under the name the file holds.
    if (m_A)
        *m_A = name;
    accept();
}

Entry frmEdit::FieldsEntry() const
{
    Entry entry(EntryName(Text1->text()));
    entry.SetText(EntryKey::Url, Text2->text());
    entry.SetText(EntryKey::Width, Text3->text());
    entry.SetText(EntryKey::Height, Text4->text());
    entry.SetText(EntryKey::RefTime, Text5->text());
    entry.SetText(EntryKey::View, Check1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    entry.SetText(EntryKey::Post, Text6->text());
    entry.SetText(EntryKey::AnaUrl, Text7->text());
    entry.SetText(EntryKey::AnaStart, Text8->text());
    entry.SetText(EntryKey::AnaEnd, Text9->text());
    return entry;
}

void frmEdit::Command2_Click()
{
    QDialog::reject();
}

void frmEdit::Command3_Click()
{
    Text1->clear();
    Text2->clear();
    Text3->setText(Keys::Zero);
    Text4->setText(Keys::Zero);
    Text5->setText(Keys::Zero);
    Text6->clear();
    Text7->clear();
    Text8->clear();
    Text9->clear();
    Check1->setChecked(false);
}

void frmEdit::Command4_Click()
{
    // Heights are set in whole pixels from the height at load, so folding after
    // unfolding comes back to exactly that height.
    if (LeadingNumber(Tag) != 0) {
        setFixedHeight(m_basePixelHeight);
        Command4->setText(QStringLiteral("↓"));
        Tag = QStringLiteral("0");
    } else {
        setFixedHeight(m_basePixelHeight + Toolkit::TwipsToPixelsY(kUnfoldTwips));
        Command4->setText(QStringLiteral("↑"));
        Tag = QStringLiteral("1");
    }
}

void frmEdit::reject()
{
    Command2_Click();
}

void frmEdit::keyPressEvent(QKeyEvent *event)
{
    // Swallowed: QDialog would cancel on Esc and press a default button on Enter.
    if (DialogKit::IsEnterOrEsc(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmEdit::showEvent(QShowEvent *event)
{
    // Sent before the window is mapped, so the window appears where it belongs.
    if (!event->spontaneous())
        DialogKit::CentreOnOwner(this);
    QDialog::showEvent(event);
}
