// The batch's time-left estimate and its text.
#include "lookup/BatchProgress.h"

namespace zelvar {

std::optional<std::chrono::seconds> timeLeft(int doneThisRun, int remaining,
                                             std::chrono::milliseconds elapsed)
{
    // Nothing left is said by the position itself.
    if (doneThisRun < kItemsBeforeEstimate || remaining <= 0)
        return std::nullopt;
    const double perItemMs = double(elapsed.count()) / doneThisRun;
    // Rounded up: "about 0 seconds left" while an item is still to come would be wrong.
    const auto leftMs = static_cast<long long>(perItemMs * remaining + 999.0);
    return std::chrono::seconds(leftMs / 1000);
}

QString durationText(std::chrono::seconds duration)
{
    const long long total = duration.count();
    const long long hours = total / 3600;
    const long long minutes = total % 3600 / 60;
    const long long seconds = total % 60;
    if (hours > 0)
        return QString::number(hours) + QStringLiteral("小时") + QString::number(minutes) +
               QStringLiteral("分");
    if (minutes > 0)
        return QString::number(minutes) + QStringLiteral("分") + QString::number(seconds) +
               QStringLiteral("秒");
    return QString::number(seconds) + QStringLiteral("秒");
}

QString progressBarText(int position, int total, std::optional<std::chrono::seconds> left)
{
    QString text = QString::number(position) + u'/' + QString::number(total);
    if (left)
        text += QStringLiteral(" 剩余约 ") + durationText(*left);
    return text;
}

QString runSummaryText(bool reachedEnd, int position, int total, int succeeded, int failed)
{
    return (reachedEnd ? QStringLiteral("完成 ") : QStringLiteral("已停止 ")) + QString::number(position) +
           u'/' + QString::number(total) + QStringLiteral("：成功 ") + QString::number(succeeded) +
           QStringLiteral(" 条，失败 ") + QString::number(failed) + QStringLiteral(" 条");
}

} // namespace zelvar
