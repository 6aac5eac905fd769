// The web pages the program opens in the user's browser, from both windows.
#pragma once

#include <QUrl>

namespace zelvar {

enum class WebPage {
    Home,         // sign-in window, "官 网"
    Instructions, // sign-in window, "说 明"
    SignUp,       // sign-in window, "注 册"
    BuyPoints,    // query window, "购买点数"
    ExcelHowTo,   // query window, Label13
};

QUrl webPageUrl(WebPage page);
void openWebPage(WebPage page); // QDesktopServices::openUrl; the outcome is ignored

} // namespace zelvar
