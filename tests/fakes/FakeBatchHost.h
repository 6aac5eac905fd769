// A batch host held in memory: what a run reads is plain data, what it shows, logs, asks and
// waits for is recorded, so the run's rules can be checked without a window.
#pragma once

#include "lookup/BatchHost.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace zelvar::test {

class FakeBatchHost final : public BatchHost {
public:
    // What the run is given; a test may change any of it during the run through a hook.
    std::optional<LookupKind> kind = LookupKind::mob; // none: no option set
    QStringList items;
    QString path; // the result file
    int delayMs = 10;
    QList<Answer> answers; // to ask(), in order; No once they run out

    // Things the user does during a run; items are counted from 1, 0 is never.
    int stopAfter = 0;     // the stop button, clicked while item N is under way
    int closeAfter = 0;    // the window closed in the pause after item N
    int closeWhileOut = 0; // the window closed while item N's request is out
    // Called when item N's request goes out, and in the pause after item N (an import, say).
    std::function<void(int n)> onRequest;
    std::function<void(int n)> onPause;

    // What the run did.
    QList<int> pauses; // the delay asked for, one per pause; each returns at once
    QList<std::chrono::steady_clock::time_point> pausedSince; // what each pause counts from
    int logClears = 0;
    QStringList log;      // the lines since the last clearLog()
    QStringList progress; // every setProgress() text
    QStringList bars;     // every setProgressBar() as "position/total"
    QString barText;      // the last setProgressBar()'s text
    QStringList messages;
    QStringList questions;
    bool startEnabled = true;
    int requests = 0;                // requests sent
    mutable int outOfRangeReads = 0; // item() asked for an index the list does not have

    std::optional<LookupKind> selectedKind() const override { return kind; }
    int itemCount() const override { return int(items.size()); }
    QString item(int index) const override;
    QString resultPath() const override { return path; }
    int pauseMs() const override { return delayMs; }
    void pause(int ms, std::chrono::steady_clock::time_point since) override;
    void setRequestOut(bool out) override;
    void clearLog() override;
    void appendLog(const QString &line) override { log << line; }
    void setProgress(const QString &text) override { progress << text; }
    void setStartEnabled(bool enabled) override { startEnabled = enabled; }
    void showMessage(const QString &text) override { messages << text; }
    Answer ask(const QString &question) override;
    bool windowOpen() const override { return m_open; }
    bool stopClicked() const override { return m_stopClicked; }
    void setProgressBar(int position, int total, const QString &text) override;

private:
    bool m_open = true;
    bool m_stopClicked = false;
};

} // namespace zelvar::test
