// Waiting with a deadline: the one form of every wait of the tests on the
// real clock, for a program, a file or a lock to come to a state.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>
#include <type_traits>

namespace klackk::testing {

// Whether `condition` holds within `seconds`. It is tried at once, and again
// after each `meanwhile(left)`, which waits for news for at most `left` (the
// milliseconds left, at least 1): it reads what a program writes, say, so
// that the program never stalls on a full pipe or terminal. A `meanwhile`
// that returns false says that nothing more can come: the wait ends then,
// with the condition as it stands.
template <typename Condition, typename Meanwhile>
bool eventually(Condition condition, double seconds, Meanwhile meanwhile) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        if (condition()) return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        const std::chrono::milliseconds left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if constexpr (std::is_same_v<std::invoke_result_t<Meanwhile, std::chrono::milliseconds>, bool>) {
            if (!meanwhile(left)) return condition();
        } else {
            meanwhile(left);
        }
    }
}

// A `meanwhile` that only sleeps, for `pause` or what is left of the wait.
inline auto sleeping(std::chrono::milliseconds pause) {
    return [pause](std::chrono::milliseconds left) { std::this_thread::sleep_for(std::min(left, pause)); };
}

// The same for a condition that another process brings about (a file
// written, a lock taken or freed): tried every 5 ms.
template <typename Condition>
bool eventually(Condition condition, double seconds = 20) {
    return eventually(condition, seconds, sleeping(std::chrono::milliseconds(5)));
}

}  // namespace klackk::testing
