// What a batch run needs of the query window: the window implements it over its controls, the
// tests' fake in memory.
#pragma once

#include "lookup/Answer.h"
#include "lookup/LookupKind.h"

#include <QString>
#include <chrono>
#include <optional>

namespace zelvar {

// The most items a list holds, an import keeps and a run goes through: counts and positions
// are 16-bit.
inline constexpr int kMaxItems = 32767;

// What a run needs of the query window. The window's controls stay the only copy of the
// run's state: the run reads them afresh through this at every step.
class BatchHost {
public:
    virtual ~BatchHost() = default;

    virtual std::optional<LookupKind> selectedKind() const = 0; // none when no option is set
    virtual int itemCount() const = 0;
    virtual QString item(int index) const = 0;
    virtual QString resultPath() const = 0;
    virtual int pauseMs() const = 0; // the delay as it stands now
    // Pauses until ms after `since`; window events go on meanwhile.
    virtual void pause(int ms, std::chrono::steady_clock::time_point since) = 0;
    // Told when an item's request goes out and when its reply is in. A close of the window
    // meanwhile ends the run once the reply is in the file.
    virtual void setRequestOut(bool out) = 0;
    virtual void clearLog() = 0;
    // One line; the log adds its own line end. The window may show lines and progress a moment
    // later, but all of them before any message and when the run returns.
    virtual void appendLog(const QString &line) = 0;
    virtual void setProgress(const QString &text) = 0;
    virtual void setStartEnabled(bool enabled) = 0;
    virtual void showMessage(const QString &text) = 0;
    // A box with 是 and 否; Esc or its close button answer Cancelled.
    virtual Answer ask(const QString &question) = 0;
    virtual bool windowOpen() const = 0; // false once the window was closed

    // The user asked the run to stop (the stop button): it ends after the item under way.
    virtual bool stopClicked() const { return false; }
    // The progress bar: the list position reached, the run's item count, and its text.
    virtual void setProgressBar(int position, int total, const QString &text)
    {
        Q_UNUSED(position);
        Q_UNUSED(total);
        Q_UNUSED(text);
    }
};

} // namespace zelvar
