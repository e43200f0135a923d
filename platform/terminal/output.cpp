#include "platform/terminal/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace klackk::terminal {

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        // A non-blocking output that is full: until the terminal has read some.
        pollfd output{fd, POLLOUT, 0};
        if (poll(&output, 1, -1) < 0 && errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace klackk::terminal
