// The program's own clock_gettime, which comes before the C library's: the
// wall clock moved by the step a test keeps in the file that
// KLACKK_TEST_WALL_CLOCK names (tests/support/stepped_wall_clock.h), every
// other clock the system's. Without that file it is the system's throughout.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "tests/support/stepped_wall_clock.h"

namespace {

klackk::testing::WallClockStep* step = nullptr;

// Mapped at the first reading that finds the file named.
klackk::testing::WallClockStep* mappedStep() {
    if (step != nullptr) return step;
    const char* path = std::getenv(klackk::testing::wallClockStepVariable);
    if (path == nullptr) return nullptr;
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    void* mapped = ::mmap(nullptr, sizeof(klackk::testing::WallClockStep), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped != MAP_FAILED) step = static_cast<klackk::testing::WallClockStep*>(mapped);
    return step;
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now) {
    if (::syscall(SYS_clock_gettime, clock, now) != 0) return -1;
    if (clock != CLOCK_REALTIME && clock != CLOCK_REALTIME_COARSE) return 0;
    klackk::testing::WallClockStep* const s = mappedStep();
    if (s == nullptr) return 0;
    __atomic_add_fetch(&s->wallReadings, 1, __ATOMIC_SEQ_CST);
    constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
    const std::int64_t ns = static_cast<std::int64_t>(now->tv_sec) * nanosecondsPerSecond + now->tv_nsec +
                            __atomic_load_n(&s->offsetNanoseconds, __ATOMIC_SEQ_CST);
    now->tv_sec = static_cast<time_t>(ns / nanosecondsPerSecond);
    now->tv_nsec = static_cast<long>(ns % nanosecondsPerSecond);
    return 0;
}
