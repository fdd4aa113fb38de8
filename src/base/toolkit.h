#pragma once
// The thin layer every window stands on: twips (1440 per inch) for positions and
// sizes, message boxes titled with the product name, modal dialogs, and the hooks
// that let tests answer a box or act inside a modal dialog without a person.
//
// Timers are plain QTimer members of the windows with public handler methods
// (Timer1_Timer), so a test runs a minute's tick by calling the handler.

#include <QMessageBox>
#include <QRect>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace Toolkit {

/// Twips per pixel of the primary screen, from its logical DPI (15 at 96 DPI).
double TwipsPerPixelX();
double TwipsPerPixelY();

/// Twips to whole pixels, rounded to nearest.
int TwipsToPixelsX(int twips);
int TwipsToPixelsY(int twips);

/// Places a control at left, top with width × height, all in twips.
void PlaceTwips(QWidget *control, int left, int top, int width, int height);

/// Fixes a form's client area at width × height twips.
void SetClientTwips(QWidget *form, int width, int height);

/// Shows a message box titled with the product name and returns the button
/// pressed. The default button is the one Enter presses.
QMessageBox::StandardButton MsgBox(QWidget *parent, const QString &text, QMessageBox::Icon icon,
                                   QMessageBox::StandardButtons buttons,
                                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

/// A message box as it was asked for (recorded in test mode).
struct MsgBoxCall
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

/// Test mode: no box is shown; each MsgBox call is recorded and answered with the
/// next queued answer, or with its default button (OK when it has none).
void MsgBoxSetTestMode(bool on);
void MsgBoxSetNextAnswer(QMessageBox::StandardButton answer);
/// The calls recorded since the last take.
QList<MsgBoxCall> MsgBoxTakeCalls();

/// Brings a top-level window back and to the front: restored when it was
/// minimized (a window not in the taskbar comes back only this way), shown,
/// raised and made the active window.
void BringToFront(QWidget *window);

/// Shows the focus frame on window from each showing, not only after the first
/// Tab (Qt waits for a key that moves the focus), so that a keyboard user sees
/// at once where the focus is.
void ShowFocusFromTheStart(QWidget *window);

/// Shows dialog modally; returns when it has closed. Returns QDialog::exec's result.
int ShowModal(QDialog *dialog);

/// Asks for one line of text in a modal box titled title, label above the
/// box, text in it to start with (OK, キャンセル); std::nullopt when cancelled.
/// Goes through ShowModal, so a test answers it with ModalSetNextAction.
std::optional<QString> AskText(QWidget *parent, const QString &title, const QString &label,
                               const QString &text);

/// Test hook: the next ShowModal runs action on the dialog once its modal loop
/// runs (the action typically fills fields and clicks a button).
void ModalSetNextAction(std::function<void(QDialog *)> action);

}  // namespace Toolkit
