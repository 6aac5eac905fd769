// What the progress bar of a batch run says: how far it is and, once it has a pace, how long
// it will still take.
#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace zelvar {

// Items a run must have done before its pace says anything about the time left.
inline constexpr int kItemsBeforeEstimate = 3;

// The time the rest of the run should take at the pace of the items done so far in this run
// (pauses included); none before kItemsBeforeEstimate of them are done, or when none is left.
std::optional<std::chrono::seconds> timeLeft(int doneThisRun, int remaining,
                                             std::chrono::milliseconds elapsed);

// "20秒", "3分20秒", "2小时5分"
QString durationText(std::chrono::seconds duration);

// "12/400", or "12/400 剩余约 3分20秒" with an estimate.
QString progressBarText(int position, int total, std::optional<std::chrono::seconds> left);

// What the bar says once a run is over: "完成 400/400：成功 380 条，失败 20 条" when it reached the
// list's end, "已停止 87/400：成功 80 条，失败 7 条" when it ended before. The counts are of this
// run's answers written as lines: those whose reply passed the success test, and every other.
QString runSummaryText(bool reachedEnd, int position, int total, int succeeded, int failed);

} // namespace zelvar
