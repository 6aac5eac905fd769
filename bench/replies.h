// Texts the JSON benchmark parses: the four kinds' answers, a failure, a lenient form, a long
// reply, and a large file of many small objects.
#pragma once

#include <QString>
#include <vector>

namespace zelvar::bench {

struct Reply {
    const char *name;
    QString lenient; // what our reader is given (the service's own form)
    QString strict;  // the same reply as strict JSON, for the other parsers
};

// About `bytes` of UTF-8 in small objects of a few members each, in one array (about 20,000
// objects at 4 MB): the many-nodes case, where the cost per node shows.
inline QString manySmallObjects(qsizetype bytes)
{
    QString text = QStringLiteral("[");
    text.reserve(bytes);
    qsizetype utf8 = 1;
    for (int i = 0; utf8 < bytes; ++i) {
        const QString object =
            QStringLiteral("%1{\"id\":%2,\"mobile\":\"1380013%3\",\"RESULT\":\"1\",\"ISP\":\"移动\","
                           "\"Province\":\"北京\",\"City\":\"北京\",\"score\":%4.25,\"ok\":true,"
                           "\"tags\":[\"a\",\"b\"],\"note\":null,\"text\":\"第%2条记录 with some ASCII text "
                           "to make it about two hundred bytes long\"}")
                .arg(i ? QStringLiteral(",") : QString())
                .arg(i)
                .arg(i % 10000, 4, 10, QLatin1Char('0'))
                .arg(i % 1000);
        utf8 += object.toUtf8().size();
        text += object;
    }
    text += QLatin1Char(']');
    return text;
}

// `fileBytes`: the size of the large file (smaller for a quick run that only checks the
// benchmark still works).
inline std::vector<Reply> benchmarkReplies(qsizetype fileBytes = 4 * 1000 * 1000)
{
    std::vector<Reply> r;
    auto same = [&](const char *name, const QString &json) { r.push_back({name, json, json}); };
    same("card",
         QStringLiteral(
             "{\"RESULT\":\"1\",\"bankname\":\"中国工商银行\",\"cardtype\":\"借记卡\",\"province\":\"北京\","
             "\"city\":\"北京\",\"LUHN\":\"通过\",\"khh\":\"中国工商银行北京分行营业部\",\"lhh\":"
             "\"102100000021\"}"));
    same("mob",
         QStringLiteral("{\"RESULT\":\"1\",\"ISP\":\"移动\",\"Province\":\"北京\",\"City\":\"北京\"}"));
    same("ip",
         QStringLiteral(
             "{\"RESULT\":1,\"Isp\":\"电信\",\"Province\":\"广东\",\"City\":\"广州\",\"Area\":\"天河区\"}"));
    same("uid", QStringLiteral("{\"RESULT\":\"1\",\"areazone\":\"广东省深圳市南山区\"}"));
    same("failure", QStringLiteral("{\"RESULT\":\"0\",\"MESSAGE\":\"当前用户剩余查询次数为0\"}"));
    r.push_back(
        {"lenient",
         QStringLiteral(
             "// answer\r\n( {RESULT:'1', 'ISP':'联通' /* carrier */ Province:'上海', City:'上海'} )"),
         QStringLiteral("{\"RESULT\":\"1\",\"ISP\":\"联通\",\"Province\":\"上海\",\"City\":\"上海\"}")});
    QString big = QStringLiteral("{\"RESULT\":\"1\",\"items\":[");
    int i = 0;
    while (big.size() < 32 * 1024) { // 32 Ki UTF-16 units of mostly Chinese: about 64 KiB and more in UTF-8
        if (i++)
            big += QLatin1Char(',');
        big += QStringLiteral("\"这是一段很长的说明文字，用来测量长字符串的读取速度。Long text %1 with "
                              "escapes \\n and \\u00e9.\"")
                   .arg(i);
    }
    big += QStringLiteral("]}");
    same("64KiB", big);
    same("4MB", manySmallObjects(fileBytes));
    return r;
}

} // namespace zelvar::bench
