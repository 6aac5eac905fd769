// The query window's account panel: the point refresh and the two links of that window.
#include "signin/AccountPanel.h"

#include "service/Exchange.h"
#include "service/NumericText.h"
#include "signin/WebLinks.h"
#include "window/MessageBox.h"
#include "window/RequestScope.h"
#include "window/frmquery.h"
#include "ui_frmquery.h"

#include <QLabel>
#include <QPushButton>
#include <type_traits>

namespace zelvar {
namespace {

void Command2_Click()
{
    openWebPage(WebPage::BuyPoints);
}

void Label13_Click()
{
    openWebPage(WebPage::ExcelHowTo);
}

} // namespace

void connectAccountPanel(frmquery &window)
{
    Ui::frmquery &form = window.form();
    QObject::connect(form.Command1, &QPushButton::clicked, &window,
                     [&window] { refreshPoints(window); });
    QObject::connect(form.Command2, &QPushButton::clicked, &window, [] { Command2_Click(); });
    using LinkLabel = std::remove_pointer_t<decltype(form.Label13)>;
    QObject::connect(form.Label13, &LinkLabel::clicked, &window, [] { Label13_Click(); });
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
        window.form().Label10->setText(reply);
        return;
    }
    // The service's own words (or nothing, when it could not be reached), shown whole.
    ShowMessage(reply, &window);
}

} // namespace zelvar
