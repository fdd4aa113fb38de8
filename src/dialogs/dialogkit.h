#pragma once
// What the two dialogs have in common: a fixed window with a title bar and no
// title-bar buttons, placed at the centre of the window that owns it, on which
// Enter and Esc do nothing; and one-line text boxes.

#include <Qt>

class QKeyEvent;
class QLineEdit;
class QWidget;

namespace DialogKit {

/// Window flags of a dialog with a title and no system menu or title-bar buttons.
Qt::WindowFlags FixedDialogFlags();

/// Moves dialog, about to be shown, so that its outer rectangle is centred on
/// its owner's, kept inside the owner's screen. Does nothing without a visible owner.
void CentreOnOwner(QWidget *dialog);

/// Makes box a one-line box: text pasted or set with a line break keeps only
/// what stands before the first CR or LF, as a one-line edit control takes it.
void KeepSingleLine(QLineEdit *box);

/// True for the keys a dialog must swallow: Enter, Return and Esc.
bool IsEnterOrEsc(const QKeyEvent *event);

}  // namespace DialogKit
