#pragma once
// An up-down spinner: two small arrow buttons, up above down, that step an
// integer through a closed range one at a time. Attached to a label (its buddy)
// it sits at the label's right edge and writes its value into the label's text at
// every step, so the label shows what the spinner holds. It steps with the
// arrow buttons (repeating while held), the Up and Down keys when it has the
// focus, and the mouse wheel. At either end of the range a step does nothing.
// A screen reader finds it as a spin box with its value, range and step, and
// may set its value (which then steps there, writing the buddy).

#include <QLabel>
#include <QPointer>
#include <QWidget>

class QToolButton;

class UpDown : public QWidget
{
    Q_OBJECT

public:
    explicit UpDown(QWidget *parent = nullptr);

    /// The range, ends included; the value is clamped into it.
    void setRange(int minimum, int maximum);
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }

    /// The current position.
    int value() const { return m_value; }
    /// Moves to value (clamped) without writing the buddy: the label keeps the
    /// text it shows until the next step.
    void setValue(int value);

    /// Attaches the spinner to label: moves it to the label's right edge, with
    /// the label's top and height, and makes every step write into the label.
    /// nullptr detaches it.
    void setBuddy(QLabel *label);
    QLabel *buddy() const { return m_buddy; }

    /// One step up (+1) or down (-1), or several; does nothing past the ends.
    void stepBy(int steps);

    /// The arrow buttons (for tests and for the look).
    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }

    QSize sizeHint() const override;

Q_SIGNALS:
    /// The value has changed, by a step or by setValue.
    void valueChanged(int value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void layoutButtons();
    void showFocus(bool focused);

    QToolButton *m_up = nullptr;
    QToolButton *m_down = nullptr;
    QPointer<QLabel> m_buddy;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_value = 0;
    int m_wheelRemainder = 0;  // eighths of a degree not yet turned into a step
};
