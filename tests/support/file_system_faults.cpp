// The failures of a network file system in the program's own calls: a test
// program linked with this file has its own open, fcntl, fstat, fdatasync and close,
// which come before the C library's for every call the game makes, and fail
// on klackk.mem as a test's FileSystemFaults says; else they are the
// system's calls.
#undef _FORTIFY_SOURCE  // the library's inline open would stand in for this one
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "tests/support/file_faults.h"

namespace klackk::testing {

FileSystemFaults& fileSystemFaults() {
    static FileSystemFaults faults;
    return faults;
}

namespace {

constexpr std::string_view memberFile = "klackk.mem";

// Whether the descriptor is one of klackk.mem in any directory.
bool isMemberFile(int fd) {
    char path[64];
    char target[4096];
    const int length = std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (length <= 0) return false;
    const ssize_t got = ::readlink(path, target, sizeof target);
    if (got <= 0) return false;
    const std::string_view name(target, static_cast<std::size_t>(got));
    return name.ends_with("/klackk.mem");
}

int openUnlessStale(const char* path, int flags, va_list arguments) {
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
    FileSystemFaults& faults = fileSystemFaults();
    if (path != nullptr && path == memberFile) {
        int& stale = (flags & O_APPEND) != 0 ? faults.staleAppendOpens : faults.staleOpens;
        if (stale > 0) {
            --stale;
            errno = ESTALE;
            return -1;
        }
    }
    return ::openat(AT_FDCWD, path, flags, mode);
}

// Whether this call on the descriptor fails as counted, with this error.
bool failsOnMemberFile(int& count, int fd, int error) {
    if (count <= 0 || !isMemberFile(fd)) return false;
    --count;
    errno = error;
    return true;
}

}  // namespace
}  // namespace klackk::testing

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = klackk::testing::openUnlessStale(path, flags, arguments);
    va_end(arguments);
    return fd;
}

// The same function under the name a large-file build calls.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    const auto argument = va_arg(arguments, unsigned long);
    va_end(arguments);
    if (command == F_SETLK && klackk::testing::failsOnMemberFile(klackk::testing::fileSystemFaults().staleLocks, fd, ESTALE))
        return -1;
    return static_cast<int>(::syscall(SYS_fcntl, fd, command, argument));
}

int fcntl64(int fd, int command, ...) __attribute__((alias("fcntl")));

int fstat(int fd, struct stat* status) {
    if (klackk::testing::failsOnMemberFile(klackk::testing::fileSystemFaults().vanishedStats, fd, ENOENT)) return -1;
    return static_cast<int>(::syscall(SYS_newfstatat, fd, "", status, AT_EMPTY_PATH));
}

int fstat64(int fd, struct stat64* status) __attribute__((alias("fstat")));

int fdatasync(int fd) {
    if (const int error = klackk::testing::fileSystemFaults().flushError; error != 0) {
        errno = error;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

// The descriptor is gone after a failed close too, as on Linux.
int close(int fd) {
    const int error = klackk::testing::fileSystemFaults().closeError;
    const bool fails = error != 0 && klackk::testing::isMemberFile(fd);
    const int result = static_cast<int>(::syscall(SYS_close, fd));
    if (!fails) return result;
    errno = error;
    return -1;
}

}  // extern "C"
