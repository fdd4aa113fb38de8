#include "dialogs/dialogkit.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace DialogKit {

Qt::WindowFlags FixedDialogFlags()
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
}

void CentreOnOwner(QWidget *dialog)
{
    QWidget *owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible())
        return;
    const QRect ownerFrame = owner->frameGeometry();
    const QRect ownerClient = owner->geometry();
    // Before it is mapped the dialog's own frame is unknown; the window manager
    // frames it as it framed the owner. (Qt's own placement guesses a fixed frame
    // instead, which puts the dialog off centre where there is none.)
    const QMargins frame(ownerClient.left() - ownerFrame.left(), ownerClient.top() - ownerFrame.top(),
                         ownerFrame.right() - ownerClient.right(),
                         ownerFrame.bottom() - ownerClient.bottom());
    const QSize outer = dialog->size().grownBy(frame);
    QPoint topLeft(ownerFrame.left() + (ownerFrame.width() - outer.width()) / 2,
                   ownerFrame.top() + (ownerFrame.height() - outer.height()) / 2);
    if (const QScreen *screen = owner->screen()) {
        const QRect area = screen->availableGeometry();
        topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - outer.width())));
        topLeft.setY(std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - outer.height())));
    }
    // Placed by its client area: move() places the frame only once the window
    // manager has reported it, which it has not for a window not yet mapped.
    dialog->setGeometry(QRect(topLeft + QPoint(frame.left(), frame.top()), dialog->size()));
}

void KeepSingleLine(QLineEdit *box)
{
    // QLineEdit keeps line breaks that come with a paste; the settings file cannot
    // hold them in a value, so the box drops the rest from the first one on.
    QObject::connect(box, &QLineEdit::textChanged, box, [box](const QString &text) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == u'\r' || text.at(i) == u'\n') {
                box->setText(text.left(i));
                return;
            }
        }
    });
}

bool IsEnterOrEsc(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        return false;
    }
}

}  // namespace DialogKit
