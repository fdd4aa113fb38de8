/*
 * Sends arrow clicks, the Up and Down keys, wheel notches and values set by assistive technology
 * through stepBy, the one place that writes the buddy label. setValue and setRange move the same
 * m_value but leave the label's text alone. Both paths clamp first, return early when nothing
 * changes, and otherwise store the value, announce it to QAccessible and emit valueChanged. The
 * accessible object comes from a factory that the first spinner installs; it keeps no copy of the
 * value and asks the widget at each call.
 */
#include "dialogs/updown.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

namespace {

// The spinner as assistive technology sees it: a spin box whose value, range
// and step are the spinner's. Its arrows are its children.
class UpDownAccessible final : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit UpDownAccessible(UpDown *upDown) : QAccessibleWidget(upDown, QAccessible::SpinBox) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters because the result is a void pointer: the value interface is the second
        // base, so its address differs from that of the QAccessibleWidget part.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return QString::number(upDown()->value());
        return QAccessibleWidget::text(type);
    }

    QVariant currentValue() const override { return upDown()->value(); }
    /// Steps to value, as the arrows would: the buddy shows it.
    void setCurrentValue(const QVariant &value) override
    {
        bool ok = false;
        // Clamping before the subtraction gives stepBy the exact distance: at 30 in 0 to 100, a
        // request for 250 becomes 100 and steps by 70. A value that does not convert to int
        // changes nothing.
        const int target = value.toInt(&ok);
        if (ok)
            upDown()->stepBy(std::clamp(target, upDown()->minimum(), upDown()->maximum()) -
                             upDown()->value());
    }
    QVariant maximumValue() const override { return upDown()->maximum(); }
    QVariant minimumValue() const override { return upDown()->minimum(); }
    QVariant minimumStepSize() const override { return 1; }

private:
    UpDown *upDown() const { return static_cast<UpDown *>(widget()); }
};

QAccessibleInterface *upDownAccessible(const QString &className, QObject *object)
{
    // The cast below rests on this name check: Q_OBJECT gives the class its own meta-object name.
    if (className == QLatin1String("UpDown") && object && object->isWidgetType())
        return new UpDownAccessible(static_cast<UpDown *>(object));
    return nullptr;
}

// Reads value() when called, so m_value must already hold the new value.
void tellValue(UpDown *upDown)
{
    QAccessibleValueChangeEvent event(upDown, upDown->value());
    QAccessible::updateAccessibility(&event);
}

}  // namespace

UpDown::UpDown(QWidget *parent) : QWidget(parent)
{
    // A function-local static, so the factory is installed once, when the first spinner is built,
    // however many follow.
    static const bool accessible = (QAccessible::installFactory(upDownAccessible), true);
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    m_up = new QToolButton(this);
    m_up->setObjectName(QStringLiteral("up"));
    m_up->setArrowType(Qt::UpArrow);
    m_down = new QToolButton(this);
    m_down->setObjectName(QStringLiteral("down"));
    m_down->setArrowType(Qt::DownArrow);
    m_up->setAccessibleName(QStringLiteral("増やす"));
    m_down->setAccessibleName(QStringLiteral("減らす"));
    for (QToolButton *button : {m_up, m_down}) {
        // The spinner itself takes the focus, so the keys step it.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
        // Held down, an arrow waits 400 ms, then steps every 80 ms, about twelve times a second.
        button->setAutoRepeatDelay(400);
        button->setAutoRepeatInterval(80);
        connect(button, &QToolButton::pressed, this, [this] { setFocus(Qt::MouseFocusReason); });
    }
    // With auto-repeat, clicked comes once per click and once per repeat while held.
    connect(m_up, &QToolButton::clicked, this, [this] { stepBy(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { stepBy(-1); });
    layoutButtons();
}

void UpDown::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    // A maximum below the minimum is raised to it, so (5, 3) gives 5 to 5; std::clamp needs
    // ordered bounds. The setValue call then pulls the old value in and signals if it moved.
    m_maximum = std::max(minimum, maximum);
    setValue(m_value);
}

void UpDown::setValue(int value)
{
    const int clamped = std::clamp(value, m_minimum, m_maximum);
    if (clamped == m_value)
        return;
    m_value = clamped;
    tellValue(this);
    Q_EMIT valueChanged(m_value);
}

void UpDown::setBuddy(QLabel *label)
{
    m_buddy = label;
    // A label's geometry is in its parent's coordinates, so a label with another parent is
    // attached without moving the spinner.
    if (!label || label->parentWidget() != parentWidget())
        return;
    const QRect edge = label->geometry();
    // QRect::right() is the last column inside: a label at 10, 50 wide, ends at 59 and the spinner
    // starts at 60. The spinner keeps its own width.
    setGeometry(edge.right() + 1, edge.top(), width(), edge.height());
}

void UpDown::stepBy(int steps)
{
    const int next = std::clamp(m_value + steps, m_minimum, m_maximum);
    if (next == m_value)
        return;
    m_value = next;
    // The QPointer turns null when the label is destroyed. The label is written before the signal,
    // so slots find it up to date.
    if (m_buddy)
        m_buddy->setText(QString::number(m_value));
    tellValue(this);
    Q_EMIT valueChanged(m_value);
}

QSize UpDown::sizeHint() const
{
    return {16, 17};
}

void UpDown::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        stepBy(1);
        break;
    case Qt::Key_Down:
        stepBy(-1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void UpDown::wheelEvent(QWheelEvent *event)
{
    // One step per notch (120 eighths of a degree); finer wheels add up to a notch.
    m_wheelRemainder += event->angleDelta().y();
    // Division truncates towards zero, so both directions work alike: three deltas of 50 make one
    // step and leave 30, three of -50 make one step down and leave -30.
    const int steps = m_wheelRemainder / 120;
    m_wheelRemainder -= steps * 120;
    if (steps != 0)
        stepBy(steps);
    // Accepted even without a whole step, so the turn does not also scroll a parent.
    event->accept();
}

void UpDown::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}

void UpDown::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    showFocus(true);
}

void UpDown::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    showFocus(false);
}

void UpDown::layoutButtons()
{
    // Up takes the upper half, down the rest (the larger half when the height is odd).
    const int upHeight = height() / 2;
    m_up->setGeometry(0, 0, width(), upHeight);
    m_down->setGeometry(0, upHeight, width(), height() - upHeight);
}

void UpDown::showFocus(bool focused)
{
    // The buttons cover the whole spinner, so the focus shows on their arrows.
    for (QToolButton *button : {m_up, m_down}) {
        QPalette palette = button->palette();
        // The unfocused colour comes from the spinner's palette, since the button's own was
        // overwritten with the highlight colour.
        palette.setColor(QPalette::ButtonText, focused ? palette.color(QPalette::Highlight)
                                                       : QWidget::palette().color(QPalette::ButtonText));
        button->setPalette(palette);
    }
}
