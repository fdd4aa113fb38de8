#pragma once
// Shared by the start-up benchmark's programs: prints the monotonic clock once
// a window is first exposed on the screen, then quits, or stays until its
// standard input closes (so that the driver can read its memory first).

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <ctime>
#include <unistd.h>

class ShownReporter : public QObject
{
public:
    enum Ending { QuitWhenShown, StayUntilStdinCloses };

    explicit ShownReporter(QWidget *widget, Ending ending = StayUntilStdinCloses)
        : QObject(widget), m_ending(ending)
    {
        widget->winId();  // creates the native window, so its handle exists before show()
        widget->windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(watched);
        if (!m_done && event->type() == QEvent::Expose && window && window->isExposed()) {
            m_done = true;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::printf("shown %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            if (m_ending == QuitWhenShown) {
                QCoreApplication::exit(0);
            } else {
                auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
                connect(input, &QSocketNotifier::activated, this, [input] {
                    char buffer[64];
                    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                        input->setEnabled(false);
                        QCoreApplication::exit(0);
                    }
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Ending m_ending;
    bool m_done = false;
};
