// The start-up peer: a bare Qt window, built and timed as the program is (with StartupHook.cpp).
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(290, 206);
    window.show();
    return QApplication::exec();
}
