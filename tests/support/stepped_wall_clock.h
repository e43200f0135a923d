// A wall clock that a test sets and steps while a program reads it, as an
// administrator's date -s, NTP or a resume from a suspend moves a machine's:
// the program's clock_gettime (tests/support/stepped_wall_clock.cpp,
// preloaded into the real program or linked into a test) adds the step to
// the system's wall clock and leaves the monotonic clock alone. The step
// lives in a small file that the test names in KLACKK_TEST_WALL_CLOCK.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace klackk::testing {

// The file's layout, shared by the test and the program.
struct WallClockStep {
    std::int64_t offsetNanoseconds;  // added to the system's wall clock
    std::uint64_t wallReadings;      // the program's readings of the wall clock so far
};

inline constexpr const char* wallClockStepVariable = "KLACKK_TEST_WALL_CLOCK";

class SteppedWallClock {
public:
    // The file made at this path, the clock not yet moved.
    explicit SteppedWallClock(std::string path) : path_(std::move(path)) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, sizeof(WallClockStep)) != 0) {
            if (fd >= 0) ::close(fd);
            return;
        }
        void* mapped = ::mmap(nullptr, sizeof(WallClockStep), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (mapped != MAP_FAILED) step_ = static_cast<WallClockStep*>(mapped);
    }
    ~SteppedWallClock() {
        if (step_ != nullptr) ::munmap(step_, sizeof(WallClockStep));
        ::unlink(path_.c_str());
    }
    SteppedWallClock(const SteppedWallClock&) = delete;
    SteppedWallClock& operator=(const SteppedWallClock&) = delete;

    bool ready() const { return step_ != nullptr; }
    const std::string& path() const { return path_; }

    // The wall clock shows this moment (seconds since the epoch) now, and
    // runs on from it.
    void setTo(std::time_t seconds) {
        // The system's own, whether or not this process's clock_gettime is the stepped one.
        timespec real{};
        ::syscall(SYS_clock_gettime, CLOCK_REALTIME, &real);
        const std::int64_t realNs = static_cast<std::int64_t>(real.tv_sec) * 1'000'000'000 + real.tv_nsec;
        __atomic_store_n(&step_->offsetNanoseconds, static_cast<std::int64_t>(seconds) * 1'000'000'000 - realNs,
                         __ATOMIC_SEQ_CST);
    }
    void stepBy(std::int64_t seconds) { __atomic_add_fetch(&step_->offsetNanoseconds, seconds * 1'000'000'000, __ATOMIC_SEQ_CST); }
    std::uint64_t readings() const { return __atomic_load_n(&step_->wallReadings, __ATOMIC_SEQ_CST); }

private:
    std::string path_;
    WallClockStep* step_ = nullptr;
};

}  // namespace klackk::testing
