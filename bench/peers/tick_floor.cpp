// The least a program can do that wakes with the PC's timer tick, as the game
// waits: sleep in ppoll until the next tick (about 18.2 a second), write the
// 4 bytes of a lap time refresh, and echo every key at once. What it costs
// is the floor under the game's idle figures on this machine.
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>

namespace {

constexpr std::int64_t tickNs = 54'925'493;

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

int main() {
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        cfmakeraw(&modes);
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    }
    std::int64_t nextTickNs = monotonicNs() + tickNs;
    for (;;) {
        const std::int64_t leftNs = nextTickNs - monotonicNs();
        const timespec timeout{static_cast<time_t>(leftNs > 0 ? leftNs / 1'000'000'000 : 0),
                               static_cast<long>(leftNs > 0 ? leftNs % 1'000'000'000 : 0)};
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ppoll(&input, 1, &timeout, nullptr);
        if (ready > 0) {
            std::array<char, 64> keys;
            const ssize_t count = read(STDIN_FILENO, keys.data(), keys.size());
            if (count <= 0) return 0;
            if (write(STDOUT_FILENO, keys.data(), static_cast<std::size_t>(count)) < 0) return 1;
            continue;
        }
        if (monotonicNs() >= nextTickNs) {
            nextTickNs += tickNs;
            if (write(STDOUT_FILENO, "\b\b60", 4) < 0) return 1;
        }
    }
}
