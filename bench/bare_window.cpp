// A bare Qt Widgets window of the main window's size: shows, reports, quits.

#include "shown.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setFixedSize(489, 266);
    new ShownReporter(&window);
    window.show();
    return QApplication::exec();
}
