// The game's files in the browser's storage for the site, shared by its tabs
// as a directory is by the processes of a machine.
//
// The member file's lock (fcntl F_SETLK, tried until it is taken, which the
// browser's C library would only pretend to take) becomes the site's Web
// Lock, waited for in the page, which then loads the file's latest stored
// copy; so the first try takes it. The close of the locked file stores it and
// then gives the lock up. A game file renamed into place whole (the report,
// the export text, an imported member file) is stored before the rename
// returns. A storage that fails makes the call fail as a file system would,
// with the errno of the same kind of fault, so the game ends with the runtime
// error a terminal's disk would give. Every other call goes on to the C
// library.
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

bool isGameFile(std::string_view name) {
    const klackk::GameFiles& files = klackk::machine::gameFiles();
    return !name.empty() && (name == files.memberFile || name == files.report || name == files.exportText);
}

// A refusal is a denied access, a full quota a full disk, data cleared away
// a file no longer found.
int failWith(int fault) {
    switch (fault) {
    case pageStorageDenied: errno = EPERM; break;
    case pageStorageFull: errno = ENOSPC; break;
    case pageStorageGone: errno = ENOENT; break;
    default: errno = EIO; break;
    }
    return -1;
}

}  // namespace

extern "C" {

long __syscall_fcntl64(long fd, long cmd, ...);
long __syscall_renameat(long oldDirectory, long oldPath, long newDirectory, long newPath);

int fcntl(int fd, int cmd, ...) {
    va_list arguments;
    va_start(arguments, cmd);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (cmd == F_SETLKW || cmd == F_SETLK) {
        const auto* lock = static_cast<const struct flock*>(argument);
        if (lock->l_type == F_UNLCK) return 0;
        if (lockedFd < 0) {
            const int fault = klackk_page_lock_member_file(lockedFileName().data(), lockedFileName().size());
            if (fault != pageFileFine) return failWith(fault);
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
        const int fault = klackk_page_unlock_member_file(lockedFileName().data(), lockedFileName().size());
        if (fault != pageFileFine) return failWith(fault);
    }
    if (error != __WASI_ERRNO_SUCCESS && error != __WASI_ERRNO_INTR) {
        errno = error;
        return -1;
    }
    return 0;
}

int rename(const char* from, const char* to) {
    const long result = __syscall_renameat(AT_FDCWD, reinterpret_cast<long>(from), AT_FDCWD, reinterpret_cast<long>(to));
    if (result < 0) {
        errno = static_cast<int>(-result);
        return -1;
    }
    const std::string_view name(to);
    if (isGameFile(name)) {
        const int fault = klackk_page_store_file(name.data(), name.size());
        if (fault != pageFileFine) return failWith(fault);
    }
    return 0;
}
}
