// The query window's account panel: the point refresh and the two links of that window.
#include "signin/AccountPanel.h"

#include "lookup/ReplyText.h"
#include "service/Exchange.h"
#include "service/NumericText.h"
#include "signin/WebLinks.h"
#include "window/MessageBox.h"
#include "window/RequestScope.h"
#include "window/frmquery.h"

namespace zelvar {

void connectAccountPanel(frmquery &window)
{
    QObject::connect(&window, &frmquery::refreshClicked, &window, [&window] { refreshPoints(window); });
    QObject::connect(&window, &frmquery::buyPointsClicked, &window, [] { openWebPage(WebPage::BuyPoints); });
    QObject::connect(&window, &frmquery::excelLinkClicked, &window, [] { openWebPage(WebPage::ExcelHowTo); });
}

void refreshPoints(frmquery &window)
{
    QString reply;
    {
        RequestScope request(window);
        reply = GetBody(serviceUrl(QStringLiteral("/pcbatch/userinfo.php")), QStringLiteral("utf-8"));
        if (request.windowClosed())
            return; // the program is ending
    }
    if (IsNumericText(reply)) {
        ShowMessage(QStringLiteral("查询点数更新成功"), &window);
        // Only once the box is closed does the new balance appear.
        window.setPoints(reply);
        return;
    }
    // The service's own words, or that nothing answered.
    ShowMessage(replyMessage(reply), &window);
}

} // namespace zelvar
