// HTML of the stand-in's web pages.
#include "standin/Pages.h"

namespace zelvar::standin {
namespace {

QByteArray page(const QString &title, const QString &bodyHtml)
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta "
                          "charset=\"utf-8\"><title>%1</title></head>\n"
                          "<body><h1>%1</h1>\n%2\n</body></html>\n")
        .arg(title, bodyHtml)
        .toUtf8();
}

} // namespace

std::optional<QByteArray> pageAt(const QString &path)
{
    if (path == u"/" || path == u"/index.html")
        return page(
            QStringLiteral("Zelvar 查询服务"),
            QStringLiteral("<p>银行卡、手机号、IP地址、身份证行政区划归属地查询（本机替身服务）。</p>"));
    if (path == u"/pcsoft.html")
        return page(QStringLiteral("Zelvar 客户端使用说明"),
                    QStringLiteral(
                        "<p>登录后可单个查询，或导入每行一项的文本文件批量查询，结果逐行写入结果文件。</p>"));
    if (path == u"/user/reg.php")
        return page(QStringLiteral("注册新用户"),
                    QStringLiteral("<p>替身服务不开放注册，请使用演示账户。</p>"));
    if (path == u"/user/admin_buy.php")
        return page(QStringLiteral("购买查询点数"),
                    QStringLiteral("<p>替身服务的点数仅用于演示，无需购买。</p>"));
    if (path == u"/excel.html")
        return page(
            QStringLiteral("查询结果导出Excel方法"),
            QStringLiteral("<p>在 Excel 中用“数据 - 自文本”导入结果文件，分隔符选“其他”并填入 -。</p>"));
    return std::nullopt;
}

QByteArray notFoundPage(const QString &path)
{
    return page(QStringLiteral("404 Not Found"),
                QStringLiteral("<p>找不到页面 %1</p>").arg(path.toHtmlEscaped()));
}

} // namespace zelvar::standin
