// The member file shared by the tabs of the site as by the processes of a
// machine: the program's lock on it (fcntl F_SETLK, tried until it is taken,
// which the browser's C library would only pretend to take) becomes the
// site's Web Lock, waited for in the page, which then loads the file's latest
// stored copy; so the first try takes it. The close of the locked file stores
// it and then gives the lock up. Every other call goes on to the C library.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <unistd.h>
#include <wasi/api.h>

#include <string_view>

#include "platform/machine.h"
#include "platform/web/page.h"

namespace {

// The one file the program locks is the game's member file.
int lockedFd = -1;

std::string_view lockedFileName() { return klackk::machine::gameFiles().memberFile; }

}  // namespace

extern "C" {

long __syscall_fcntl64(long fd, long cmd, ...);

int fcntl(int fd, int cmd, ...) {
    va_list arguments;
    va_start(arguments, cmd);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (cmd == F_SETLKW || cmd == F_SETLK) {
        const auto* lock = static_cast<const struct flock*>(argument);
        if (lock->l_type == F_UNLCK) return 0;
        if (lockedFd < 0) {
            klackk_page_lock_member_file(lockedFileName().data(), lockedFileName().size());
            lockedFd = fd;
        }
        return 0;
    }
    const long result = __syscall_fcntl64(fd, cmd, argument);
    if (result < 0) {
        errno = static_cast<int>(-result);
        return -1;
    }
    return static_cast<int>(result);
}

int close(int fd) {
    const __wasi_errno_t error = __wasi_fd_close(static_cast<__wasi_fd_t>(fd));
    if (fd == lockedFd) {
        lockedFd = -1;
        klackk_page_unlock_member_file(lockedFileName().data(), lockedFileName().size());
    }
    if (error != __WASI_ERRNO_SUCCESS && error != __WASI_ERRNO_INTR) {
        errno = error;
        return -1;
    }
    return 0;
}
}
