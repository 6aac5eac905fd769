// The table of the service's web pages and their opening in the user's browser.
#include "signin/WebLinks.h"

#include "service/Exchange.h"

#include <QDesktopServices>

namespace zelvar {
namespace {

// The service's own pages are on its https origin.
QUrl secureUrl(const QString &path)
{
    return QUrl(exchangeSettings().serviceOrigin + path);
}

// Two pages are only served over plain http, on the service's host without its port.
QUrl plainUrl(const QString &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QUrl(exchangeSettings().serviceOrigin).host());
    url.setPath(path); // empty for the home page: the address ends with the host
    return url;
}

} // namespace

QUrl webPageUrl(WebPage page)
{
    switch (page) {
    case WebPage::Home:
        return plainUrl(QString());
    case WebPage::Instructions:
        return secureUrl(QStringLiteral("/pcsoft.html"));
    case WebPage::SignUp:
        return plainUrl(QStringLiteral("/user/reg.php"));
    case WebPage::BuyPoints:
        return secureUrl(QStringLiteral("/user/admin_buy.php"));
    case WebPage::ExcelHowTo:
        return secureUrl(QStringLiteral("/excel.html"));
    }
    return QUrl();
}

void openWebPage(WebPage page)
{
    // Whether a browser opened is not reported: the program goes on either way.
    QDesktopServices::openUrl(webPageUrl(page));
}

} // namespace zelvar
