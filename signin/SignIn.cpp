// Reading the sign-in reply and opening the query window for the signed-in user.
#include "signin/SignIn.h"

#include "signin/AccountPanel.h"
#include "window/frmquery.h"

#include <QStringList>

namespace zelvar {

SignInReply readSignInReply(const QString &reply)
{
    // Empty fields count: "LoginSuccess||5" has an empty name.
    const QStringList fields = reply.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    SignInReply answer;
    answer.accepted = !fields.isEmpty() && fields.at(0) == QLatin1String("LoginSuccess");
    if (answer.accepted) {
        answer.name = fields.value(1);
        answer.points = fields.value(2);
    }
    return answer;
}

frmquery *openQueryWindow(const QString &name, const QString &points)
{
    // Owned by itself: deleted when the user closes it, which ends the program.
    auto *window = new frmquery;
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Both labels before the first show, so their design texts never appear.
    window->setAccount(name, points);
    connectAccountPanel(*window);
    window->show();
    return window;
}

} // namespace zelvar
