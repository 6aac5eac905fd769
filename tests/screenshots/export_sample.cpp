// A sample result file, as a bank-card batch and a mobile batch write one, exported to a
// workbook by the program's own export, for scripts/workbook-picture.sh; not a test of its own.
// Usage: zelvar_export_sample RESULT_FILE WORKBOOK
#include "lookup/ResultExport.h"
#include "service/TextEncoding.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>

using namespace zelvar;

// Writes a fixed set of result lines to the first path in the system charset, then passes that
// path to exportResultFile together with the workbook's path. The export thus takes its input from
// the file, not from the list here. The exit code is 2 for wrong arguments, 1 for a failed write
// or export, and 0 once the row count is printed.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: zelvar_export_sample RESULT_FILE WORKBOOK\n");
        return 2;
    }
    // Full card and mobile records are mixed with short failure lines such as the one for
    // 13300000000. One failure text has a hyphen of its own (12-19), though hyphens also separate
    // the fields.
    const QStringList lines{
        "6222020200112233446-中国工商银行-借记卡-北京-北京-Luhn校验:通过-转账开户行:"
        "中国工商银行股份有限公司北京西单支行-转账联行号(现代支付行号):102100004951",
        "6217000010012345678-中国建设银行-借记卡-上海-上海-Luhn校验:通过-转账开户行:"
        "中国建设银行股份有限公司上海浦东分行-转账联行号(现代支付行号):105290036005",
        "6228480402564890018-中国农业银行-借记卡-广东-深圳-Luhn校验:通过-转账开户行:"
        "中国农业银行股份有限公司深圳福田支行-转账联行号(现代支付行号):103584002012",
        "6222020200112233447-银行卡识别失败",
        "6225880137654321-招商银行-贷记卡-浙江-杭州-Luhn校验:通过-转账开户行:招商银行股份有限公司杭州分行-"
        "转账联行号(现代支付行号):308331012002",
        "622202020011223344-输入的卡号长度在12-19位",
        "6013820800012345678-中国银行-借记卡-江苏-南京-Luhn校验:不通过-转账开户行:"
        "中国银行股份有限公司南京新街口支行-转账联行号(现代支付行号):104301000123",
        "13800138000-中国移动-北京-北京",
        "13912345678-中国移动-江苏-南京",
        "18600001234-中国联通-广东-广州",
        "13300000000-错误的用户",
    };
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += encodeText(line, systemCharset()) + "\r\n";
    QFile file(args.at(1));
    // WriteOnly truncates, so a file already at this path is replaced.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "zelvar_export_sample: cannot write %s\n", qPrintable(args.at(1)));
        return 1;
    }
    // Closing flushes the buffered bytes; the export is given only the name and could otherwise
    // miss the tail.
    file.close();
    ExportProgress progress;
    const ExportOutcome outcome = exportResultFile(args.at(1), args.at(2), progress);
    if (outcome.status != ExportOutcome::Status::Exported) {
        std::fprintf(stderr, "zelvar_export_sample: the export failed (%d)\n", int(outcome.status));
        return 1;
    }
    std::printf("%lld rows\n", static_cast<long long>(outcome.rows));
    return 0;
}
