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
// What the bar says once a run has ended or stopped at that position: nothing of a time left.
QString progressBarEndText(int position, int total);

} // namespace zelvar
