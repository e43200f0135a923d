// Another player's hold on the lock of klackk.mem, for as long as it lives.
// (The test process must open the file no other way meanwhile: closing that
// would give the lock up.)
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace klackk::testing {

class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CLOEXEC)) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        held_ = fd_ >= 0 && ::fcntl(fd_, F_SETLK, &whole) == 0;
    }
    ~LockHolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

}  // namespace klackk::testing
