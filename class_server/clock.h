// The server's monotonic clock, in microseconds.
#pragma once

#include <chrono>
#include <cstdint>

namespace klackk::class_server {

inline std::int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace klackk::class_server
