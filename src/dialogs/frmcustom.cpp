#include "dialogs/frmcustom.h"

#include "base/globals.h"
#include "base/iniput.h"
#include "base/toolkit.h"
#include "dialogs/dialogkit.h"
#include "dialogs/updown.h"
#include "settings/core/programkeys.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>

namespace {

constexpr int kDelayMin = 0;
constexpr int kDelayMax = 99;

QPushButton *makeButton(QWidget *form, const char *name, const QString &caption, int left, int top)
{
    auto *button = new QPushButton(caption, form);
    button->setObjectName(QLatin1String(name));
    // Enter must not press a button, not even the one with the focus.
    button->setAutoDefault(false);
    button->setDefault(false);
    Toolkit::PlaceTwips(button, left, top, 1215, 375);
    return button;
}

}  // namespace

frmCustom::frmCustom(QWidget *owner) : QDialog(owner, DialogKit::FixedDialogFlags())
{
    setObjectName(QStringLiteral("frmCustom"));
    setWindowTitle(QStringLiteral("環境設定"));

    Label1 = new QLabel(QStringLiteral("区切り文字"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Toolkit::PlaceTwips(Label1, 120, 170, 975, 255);

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Toolkit::PlaceTwips(Text1, 1080, 120, 375, 270);

    Label2 = new QLabel(QStringLiteral("起動時表示のディレイ時間"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Toolkit::PlaceTwips(Label2, 120, 530, 2175, 255);

    Label3 = new QLabel(QStringLiteral("0"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label3->setFrameStyle(QFrame::Box | QFrame::Plain);
    Label3->setLineWidth(1);
    Label3->setAutoFillBackground(true);
    QPalette white = Label3->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    Label3->setPalette(white);
    Toolkit::PlaceTwips(Label3, 2280, 480, 255, 255);

    UpDown1 = new UpDown(this);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setRange(kDelayMin, kDelayMax);
    Toolkit::PlaceTwips(UpDown1, 2536, 480, 240, 255);
    UpDown1->setBuddy(Label3);

    Command1 = makeButton(this, "Command1", QStringLiteral("OK"), 120, 960);
    Command2 = makeButton(this, "Command2", QStringLiteral("キャンセル"), 1560, 960);

    // Named for a screen reader: the boxes by their labels, the spinner by what
    // it sets, the label it writes into by what it shows.
    Label1->setBuddy(Text1);
    Text1->setAccessibleName(Label1->text());
    Label2->setBuddy(UpDown1);
    UpDown1->setAccessibleName(Label2->text());
    Label3->setAccessibleDescription(QStringLiteral("ディレイ時間（分）"));
    Toolkit::ShowFocusFromTheStart(this);

    setTabOrder(Text1, UpDown1);
    setTabOrder(UpDown1, Command1);
    setTabOrder(Command1, Command2);

    DialogKit::KeepSingleLine(Text1);
    connect(Text1, &QLineEdit::textChanged, this, &frmCustom::Text1_Change);
    connect(Command1, &QPushButton::clicked, this, &frmCustom::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmCustom::Command2_Click);

    Toolkit::SetClientTwips(this, 2910, 1455);

    // Filling the box runs the same cut as typing: a longer stored separator shows
    // as its first character.
    const ProgramSettings settings = ProgramRead(IniPath);
    Text1->setText(settings.Text(ProgramKey::Split));
    Label3->setText(settings.Text(ProgramKey::Delay));
    // The label shows the stored text as it is; the spinner starts from its value,
    // so the first step goes on from the delay shown.
    UpDown1->setValue(std::clamp<int>(settings.Number(ProgramKey::Delay), kDelayMin, kDelayMax));
    Text1->setFocus();
}

void frmCustom::Text1_Change()
{
    const QString text = Text1->text();
    if (text.isEmpty())
        return;
    // One character is one code point: a surrogate pair stays whole.
    const qsizetype first =
        text.at(0).isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate() ? 2 : 1;
    if (text.size() > first)
        Text1->setText(text.left(first));
}

void frmCustom::Command1_Click()
{
    // One save: should it fail, one box says so.
    ProgramPut({{ProgramKey::Split, Text1->text()}, {ProgramKey::Delay, Label3->text()}}, IniPath);
    accept();
}

void frmCustom::Command2_Click()
{
    QDialog::reject();
}

void frmCustom::reject()
{
    Command2_Click();
}

void frmCustom::keyPressEvent(QKeyEvent *event)
{
    // Swallowed: QDialog would cancel on Esc and press a default button on Enter.
    if (DialogKit::IsEnterOrEsc(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmCustom::showEvent(QShowEvent *event)
{
    // Sent before the window is mapped, so the window appears where it belongs.
    if (!event->spontaneous())
        DialogKit::CentreOnOwner(this);
    QDialog::showEvent(event);
}
