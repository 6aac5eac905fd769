// Opens the sign-in window and a filled query window side by side on the real display, for
// scripts/screenshots.sh to photograph. Options: --font-pt N (the application font), --dark
// (a dark palette), --window login|query|both.
#include "signin/RememberedLogin.h"
#include "signin/SignIn.h"
#include "signin/frmLogin.h"
#include "support/DarkPalette.h"
#include "window/ProgramIcon.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>

using namespace zelvar;
using zelvar::test::darkPalette;

namespace {

// Settles style, palette and font from the command line first, then builds the windows, so they
// come up with the chosen look. The query window is filled directly through its child widgets,
// without running a batch here. findChild gives null when no child has that type and name, and
// main uses the result at once, so the names must match the window's object names.
template <class T> T *control(QWidget *window, const char *name)
{
    return window->findChild<T *>(QString::fromLatin1(name));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvar"));
    QApplication::setWindowIcon(programIcon());
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("font-pt"), QStringLiteral("font size"), QStringLiteral("points")});
    parser.addOption({QStringLiteral("dark"), QStringLiteral("dark palette")});
    parser.addOption({QStringLiteral("window"), QStringLiteral("login, query or both"),
                      QStringLiteral("which"), QStringLiteral("both")});
    parser.process(app);
    QApplication::setStyle(QStringLiteral("Fusion"));
    // The palette is set in both cases; otherwise the desktop's own colours could show in the
    // light picture.
    if (parser.isSet(QStringLiteral("dark")))
        QApplication::setPalette(darkPalette());
    else
        QApplication::setPalette(QApplication::style()->standardPalette());
    if (parser.isSet(QStringLiteral("font-pt"))) {
        QFont font = QApplication::font();
        font.setPointSize(parser.value(QStringLiteral("font-pt")).toInt());
        QApplication::setFont(font);
    }
    // An empty folder stands in for the remembered login's before any window is built, so no
    // stored login is picked up from the user's; it lasts until main returns.
    QTemporaryDir noRememberedLogin;
    setRememberedLoginFolderForTests(noRememberedLogin.path());
    const QString which = parser.value(QStringLiteral("window"));

    // Each check names the other window, so "both", or an unknown value, opens the two.
    if (which != u"query") {
        auto *login = new frmLogin;
        login->show();
    }
    if (which != u"login") {
        frmquery *query = openQueryWindow(QStringLiteral("演示用户"), QStringLiteral("1000"));
        control<QLineEdit>(query, "Text3")->setText(QStringLiteral("/home/user/手机号.txt"));
        control<QLineEdit>(query, "Text4")->setText(QStringLiteral("/home/user/查询结果_手机号.txt"));
        // The sample figures agree: four items listed and counted, item 2 under way, two result
        // lines, the bar at 2 of 4.
        auto *list = control<QListWidget>(query, "List1");
        for (const char *item : {"13800138000", "13900139000", "13700137000", "13812345678"})
            list->addItem(QString::fromLatin1(item));
        control<QLabel>(query, "Label1")->setText(QStringLiteral("共导入待查询数据： 4"));
        control<QLabel>(query, "Label2")->setText(QStringLiteral("正在查询第:  2  个"));
        control<QRadioButton>(query, "Option2")->setChecked(true);
        control<QPlainTextEdit>(query, "Text1")
            ->setPlainText(QStringLiteral("13800138000-中国移动-北京-北京\n13900139000-中国移动-上海-上海"));
        auto *bar = control<QProgressBar>(query, "ProgressBar1");
        bar->setMaximum(4);
        bar->setValue(2);
        // Without placeholders the format is shown as it stands and does not follow the value.
        bar->setFormat(QStringLiteral("2/4"));
    }
    return QApplication::exec();
}
