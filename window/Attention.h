// Asking for the user's attention when a window that is not active has news (a batch ended).
#pragma once

#include <functional>

class QWidget;

namespace zelvar {

// The desktop's way: a flashing task bar entry or an urgent hint (QApplication::alert).
void askForAttention(QWidget &window);

// Tests: every request goes to the recorder instead while one is set.
using AttentionRecorder = std::function<void(QWidget &window)>;
void setAttentionRecorder(AttentionRecorder recorder);

} // namespace zelvar
