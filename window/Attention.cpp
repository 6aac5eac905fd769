// QApplication::alert, or the tests' recorder.
#include "window/Attention.h"

#include <QApplication>

namespace zelvar {
namespace {

// Keeps the one recorder that both functions below share; while it is empty, requests go to the
// desktop, and setting an empty one restores that.
AttentionRecorder &recorder()
{
    static AttentionRecorder r;
    return r;
}

} // namespace

void askForAttention(QWidget &window)
{
    if (recorder()) {
        recorder()(window);
        return;
    }
    QApplication::alert(&window);
}

void setAttentionRecorder(AttentionRecorder r)
{
    recorder() = std::move(r);
}

} // namespace zelvar
