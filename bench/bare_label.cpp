// The yardstick of what a user sees at start-up: a bare Qt Widgets window of
// the main window's size that shows one Japanese label in the program's font
// (showing any Japanese text costs the font's loading), linked with Qt Widgets
// only. It runs until it is ended (SIGTERM).

#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QFont font = QApplication::font();
    font.setFamilies(
        {QStringLiteral("Ume UI Gothic"), QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    font.setPointSize(9);
    QApplication::setFont(font);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setFixedSize(489, 266);
    auto *label = new QLabel(QStringLiteral("名前"), &window);
    label->move(8, 8);
    window.show();
    return QApplication::exec();
}
