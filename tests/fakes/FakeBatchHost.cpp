// The fake batch host's few rules: the user's stop and close at the items a test names.
#include "fakes/FakeBatchHost.h"

namespace zelvar::test {

QString FakeBatchHost::item(int index) const
{
    if (index < 0 || index >= items.size()) {
        ++outOfRangeReads; // a window's list would crash here
        return QString();
    }
    return items.at(index);
}

void FakeBatchHost::pause(int ms, std::chrono::steady_clock::time_point since)
{
    pauses << ms;
    pausedSince << since;
    const int answered = requests;
    if (onPause)
        onPause(answered);
    if (answered == closeAfter)
        m_open = false;
}

void FakeBatchHost::setRequestOut(bool out)
{
    if (!out)
        return;
    ++requests;
    if (onRequest)
        onRequest(requests);
    if (requests == stopAfter)
        m_stopClicked = true;
    if (requests == closeWhileOut)
        m_open = false;
}

void FakeBatchHost::clearLog()
{
    ++logClears;
    log.clear();
}

Answer FakeBatchHost::ask(const QString &question)
{
    questions << question;
    return answers.isEmpty() ? Answer::No : answers.takeFirst();
}

void FakeBatchHost::setProgressBar(int position, int total, const QString &text)
{
    bars << QString::number(position) + u'/' + QString::number(total);
    barText = text;
}

} // namespace zelvar::test
