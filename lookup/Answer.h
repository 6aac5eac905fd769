// The user's answer to a question the program asks.
#pragma once

namespace zelvar {

// 是, 否, or neither: the box closed with Esc or its close button ("I do not want this").
enum class Answer { Yes, No, Cancelled };

} // namespace zelvar
