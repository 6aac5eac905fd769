// The step from the service's sign-in reply to the open query window.
#pragma once

#include <QString>

namespace zelvar {

class frmquery;

struct SignInReply {
    bool accepted = false;
    QString name;   // second field; empty when the reply has none
    QString points; // third field; empty when the reply has none
};

// The reply read as "|"-separated fields; accepted only when the first is exactly "LoginSuccess".
SignInReply readSignInReply(const QString &reply);

// Opens the query window for the signed-in user (not modal) with the account panel wired up.
// The window deletes itself when closed.
frmquery *openQueryWindow(const QString &name, const QString &points);

} // namespace zelvar
