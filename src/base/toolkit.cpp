/*
 * Sizes in twips are turned into pixels through the primary screen's DPI, read anew at each call,
 * so a control placed earlier does not follow a later change. Message boxes and modal dialogs run
 * through MsgBox and ShowModal, which first consult the test state kept in this namespace. The two
 * hooks are separate: MsgBox uses queued answers and never consumes the action waiting for
 * ShowModal, while AskText does, as it goes through ShowModal.
 */
#include "base/toolkit.h"

#include <QInputDialog>

#include "base/core/twips.h"

#include "version.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <deque>

namespace Toolkit {

namespace {

bool g_testMode = false;
std::deque<QMessageBox::StandardButton> g_answers;
QList<MsgBoxCall> g_calls;
std::function<void(QDialog *)> g_nextModalAction;

// 1440 twips make an inch, so 96 DPI gives 1440 / 96 = 15 and 144 DPI gives 10. Without a screen
// 96 DPI is assumed, and a DPI of 0 or less gives 15, which avoids dividing by zero.
double twipsPerPixel(bool horizontal)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi =
        screen ? (horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY()) : 96.0;
    return dpi > 0 ? 1440.0 / dpi : 15.0;
}

}  // namespace

double TwipsPerPixelX()
{
    return twipsPerPixel(true);
}

double TwipsPerPixelY()
{
    return twipsPerPixel(false);
}

int TwipsToPixelsX(int twips)
{
    return TwipsToPixels(twips, TwipsPerPixelX());
}

int TwipsToPixelsY(int twips)
{
    return TwipsToPixels(twips, TwipsPerPixelY());
}

void PlaceTwips(QWidget *control, int left, int top, int width, int height)
{
    // Each value is rounded by itself, so a right edge can be a pixel off its own rounding: at 15
    // twips per pixel, left 22 and width 22 give 1 + 1 = 2, while 44 alone gives 3.
    control->setGeometry(TwipsToPixelsX(left), TwipsToPixelsY(top), TwipsToPixelsX(width),
                         TwipsToPixelsY(height));
}

void SetClientTwips(QWidget *form, int width, int height)
{
    // Equal minimum and maximum sizes are also how the placement store recognizes a window whose
    // size it must keep.
    form->setFixedSize(TwipsToPixelsX(width), TwipsToPixelsY(height));
}

QMessageBox::StandardButton MsgBox(QWidget *parent, const QString &text, QMessageBox::Icon icon,
                                   QMessageBox::StandardButtons buttons,
                                   QMessageBox::StandardButton defaultButton)
{
    const QString title = QStringLiteral(GLIMMET_PRODUCT_NAME);
    if (g_testMode) {
        g_calls.append({title, text, icon, buttons, defaultButton});
        if (!g_answers.empty()) {
            const QMessageBox::StandardButton answer = g_answers.front();
            g_answers.pop_front();
            return answer;
        }
        return defaultButton != QMessageBox::NoButton ? defaultButton : QMessageBox::Ok;
    }
    // The texts break lines with a carriage return; a label breaks them at "\n".
    QString shown = text;
    // The pair goes first; otherwise its carriage return would become a second newline.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // On the heap and watched: a parent deleted while the box waits (a window
    // unloaded meanwhile) takes the box with it, which must not free a box on
    // this stack. The answer is then the box's escape answer, No or OK.
    QPointer<QMessageBox> box = new QMessageBox(icon, title, shown, buttons, parent);
    // Under automatic detection, a text that looks like markup would be shown as rich text.
    box->setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    const int answer = box->exec();
    if (!box)
        return buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
    delete box.data();
    return static_cast<QMessageBox::StandardButton>(answer);
}

void MsgBoxSetTestMode(bool on)
{
    // Switching either way empties both queues, so answers are to be queued after the switch.
    g_testMode = on;
    g_answers.clear();
    g_calls.clear();
}

void MsgBoxSetNextAnswer(QMessageBox::StandardButton answer)
{
    g_answers.push_back(answer);
}

QList<MsgBoxCall> MsgBoxTakeCalls()
{
    QList<MsgBoxCall> calls;
    calls.swap(g_calls);
    return calls;
}

void BringToFront(QWidget *window)
{
    // Only the minimized bit is cleared, so a window that was maximized too comes back maximized.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

int ShowModal(QDialog *dialog)
{
    if (g_nextModalAction) {
        // Taken out before the loop starts, so a second dialog opened by the action does not run
        // it again.
        auto action = std::move(g_nextModalAction);
        g_nextModalAction = nullptr;
        // The timer fires only once exec below is running its event loop; with dialog as its
        // context, it is dropped if the dialog goes first.
        QTimer::singleShot(0, dialog, [dialog, action] { action(dialog); });
    }
    return dialog->exec();
}

std::optional<QString> AskText(QWidget *parent, const QString &title, const QString &label,
                               const QString &text)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("キャンセル"));
    dialog.setTextValue(text);
    // OK on an empty field returns an empty string, which callers can tell from the nullopt of a
    // cancel.
    if (ShowModal(&dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

void ModalSetNextAction(std::function<void(QDialog *)> action)
{
    // A later call replaces an action still waiting, and an empty function cancels it.
    g_nextModalAction = std::move(action);
}

void ShowFocusFromTheStart(QWidget *window)
{
    // Qt clears the attribute at every showing; it is set again right after.
    class Keeper : public QObject
    {
    public:
        using QObject::QObject;

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show && watched == parent())
                static_cast<QWidget *>(watched)->setAttribute(Qt::WA_KeyboardFocusChange);
            return QObject::eventFilter(watched, event);
        }
    };
    // The keeper is the window's child, so it is freed with it.
    window->installEventFilter(new Keeper(window));
    // Covers a window already on screen, whose Show event the keeper has missed.
    window->setAttribute(Qt::WA_KeyboardFocusChange);
}

}  // namespace Toolkit
