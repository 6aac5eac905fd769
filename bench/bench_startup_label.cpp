// A second, informative start-up peer: a bare window whose one label shows Chinese text, so
// the font set-up every window with text pays is seen apart from the rest.
#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("登录手机号"));
    window.resize(290, 206);
    window.show();
    return QApplication::exec();
}
