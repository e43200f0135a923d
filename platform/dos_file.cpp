#include "platform/dos_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/backend.h"
#include "platform/dos_errors.h"
#include "platform/pc.h"
#include "platform/runtime_error.h"

namespace klackk {
namespace {

constexpr mode_t writeBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t permissionMask = 0777;

// The replacement being written, if any: a failed operation anywhere removes
// it before the program ends, since the end does not unwind.
std::array<char, PATH_MAX + 16> pendingName{};
int pendingFd = -1;

void removePending() noexcept {
    if (pendingName[0] == '\0') return;
    if (pendingFd >= 0) ::close(pendingFd);
    ::unlink(pendingName.data());
    pendingName[0] = '\0';
    pendingFd = -1;
}

// The place named in the message is the operation's line here, which tells
// an open from a read, a write or a close.
[[noreturn]] void fail(int code, ErrorCause cause, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    removePending();
    runtimeError(code, cause, file, line);
}

[[noreturn]] void failFromErrno(FileOperation operation, std::string_view fileName, const char* file = __builtin_FILE(),
                                unsigned line = __builtin_LINE()) {
    const int error = errno;
    fail(dosErrorCode(error, operation), ErrorCause{fileName, std::strerror(error)}, file, line);
}

constexpr std::string_view shortReadReason = "the file ends inside a record";
constexpr std::string_view shortWriteReason = "the disk is full";
constexpr std::string_view strangersLinkReason = "a symbolic link of another owner, not followed";

// Another machine replaced the file since this one last looked it up (NFS,
// GlusterFS): tried afresh for this long, in pauses growing to the longest.
constexpr std::int64_t replacedTriesUs = 2'500'000;
constexpr std::int64_t longestReplacedPauseUs = 100'000;

// What a handle just opened, or its open, is told of a file that another
// machine has replaced: the handle is stale, or (from a client that opens on
// the server only when the handle is first used) the server has no such file.
bool saysReplaced(int error, bool openItself) { return error == ESTALE || (!openItself && error == ENOENT); }

// A status as the file system has it now, not as this machine cached it
// while another held the file: of the open file (name empty) or of the name.
bool freshStatus(int fd, const char* name, struct stat& status) {
    const bool ofName = name[0] != '\0';
#if defined(__linux__) && defined(STATX_SIZE)
    struct statx fresh {};
    const int flags = AT_STATX_FORCE_SYNC | (ofName ? 0 : AT_EMPTY_PATH);
    if (::statx(ofName ? AT_FDCWD : fd, name, flags, STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE, &fresh) == 0) {
        status = {};
        status.st_dev = makedev(fresh.stx_dev_major, fresh.stx_dev_minor);
        status.st_ino = fresh.stx_ino;
        status.st_mode = fresh.stx_mode;
        status.st_size = static_cast<off_t>(fresh.stx_size);
        return true;
    }
    if (errno != ENOSYS) return false;
#endif
    return ofName ? ::stat(name, &status) == 0 : ::fstat(fd, &status) == 0;
}

mode_t defaultPermissionBits() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A symbolic link under the name is followed when it is the player's own, or
// when the link and the file it leads to have one owner (what Linux's
// protected_symlinks does in sticky directories, which not every system turns
// on): in a directory that others can write, another user could otherwise
// plant a link that has the game write into one of the player's own files.
// Another's link to no file yet is not created through, since the player would
// own what it made there. Refused, the open fails as a denied access, having
// made nothing.
int openNotThroughAStrangersLink(const char* name, int flags, mode_t mode, FileOperation operation) {
    const int fd = ::open(name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != ELOOP) return fd;
    struct stat link {};
    if (::lstat(name, &link) != 0 || !S_ISLNK(link.st_mode)) {
        errno = ELOOP;  // a loop in the path, not a link under the name
        return -1;
    }
    const auto refuse = [&] { fail(dosErrorCode(EACCES, operation), ErrorCause{name, strangersLinkReason}); };
    int followed = ::open(name, (flags & ~O_CREAT) | O_CLOEXEC);
    const bool playersOwn = link.st_uid == ::geteuid();
    if (followed < 0 && errno == ENOENT && (flags & O_CREAT) != 0) {
        if (!playersOwn) refuse();
        followed = ::open(name, flags | O_CLOEXEC, mode);
    }
    if (followed < 0) return -1;
    struct stat target {};
    if (::fstat(followed, &target) != 0) {
        const int error = errno;
        ::close(followed);
        errno = error;
        return -1;
    }
    if (!playersOwn && target.st_uid != link.st_uid) {
        ::close(followed);
        refuse();
    }
    return followed;
}

// Opened by the name, looked up afresh while the file is found replaced.
int openAfreshWhenReplaced(const char* name, int flags, mode_t mode, FileOperation operation) {
    ReplacedFileTries tries;
    for (;;) {
        const int fd = openNotThroughAStrangersLink(name, flags, mode, operation);
        if (fd >= 0 || !saysReplaced(errno, true)) return fd;
        tries.pauseAfter(errno, operation, name);
    }
}

}  // namespace

bool regularFileExists(const char* name) {
    struct stat status {};
    return ::stat(name, &status) == 0 && S_ISREG(status.st_mode);
}

// ---- DosFile

DosFile::~DosFile() { closeUntested(); }

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      appendFd_(std::exchange(other.appendFd_, -1)),
      name_(other.name_),
      position_(std::exchange(other.position_, 0)),
      written_(std::exchange(other.written_, false)),
      replacedError_(std::exchange(other.replacedError_, 0)),
      replacedOperation_(other.replacedOperation_) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
    if (this != &other) {
        closeUntested();
        fd_ = std::exchange(other.fd_, -1);
        appendFd_ = std::exchange(other.appendFd_, -1);
        name_ = other.name_;
        position_ = std::exchange(other.position_, 0);
        written_ = std::exchange(other.written_, false);
        replacedError_ = std::exchange(other.replacedError_, 0);
        replacedOperation_ = other.replacedOperation_;
    }
    return *this;
}

DosFile DosFile::open(const char* name, Access access) {
    ReplacedFileTries tries;
    struct stat status {};
    int fd = -1;
    for (;;) {
        fd = openAfreshWhenReplaced(name, access == Access::readWrite ? O_RDWR : O_RDONLY, 0, FileOperation::open);
        if (fd < 0) failFromErrno(FileOperation::open, name);
        if (::fstat(fd, &status) == 0) break;
        const int error = errno;
        ::close(fd);
        errno = error;
        if (!saysReplaced(error, false)) failFromErrno(FileOperation::open, name);
        tries.pauseAfter(error, FileOperation::open, name);
    }
    DosFile file(fd, name);
    if (S_ISDIR(status.st_mode)) fail(dosErrorCode(EISDIR, FileOperation::open), ErrorCause{name, std::strerror(EISDIR)});
    if (access == Access::readWrite && (status.st_mode & writeBits) == 0)
        fail(dosErrorCode(EACCES, FileOperation::open), ErrorCause{name, "the file is read-only"});
    return file;
}

DosFile DosFile::openOrCreate(const char* name) {
    const int fd = openAfreshWhenReplaced(name, O_RDWR | O_CREAT, 0666, FileOperation::create);
    if (fd < 0) failFromErrno(FileOperation::create, name);
    return DosFile(fd, name);
}

// Asked for again and again rather than waited for in the system: a signal
// to hang up or terminate reaches the program only while it sleeps, and the
// system's wait would not end for it. The time is the PC's clock, which the
// pauses move on.
bool DosFile::lockExclusiveWithin(std::int64_t microseconds, SignalsInWait signals) {
    constexpr std::int64_t firstPauseUs = 1'000;
    constexpr std::int64_t longestPauseUs = 16'000;
    constexpr std::int64_t dayUs = 86'400'000'000;
    const std::int64_t startUs = backend::now().tickMicrosecondsOfDay;
    for (std::int64_t pauseUs = firstPauseUs; !tryLockExclusive(); pauseUs = std::min(pauseUs * 2, longestPauseUs)) {
        if (replaced()) return false;
        const std::int64_t waitedUs = (backend::now().tickMicrosecondsOfDay - startUs + dayUs) % dayUs;
        if (waitedUs >= microseconds) return false;
        try {
            backend::pauseBeforeRetry(std::min(pauseUs, microseconds - waitedUs));
        } catch (const TerminationSignal&) {
            if (signals == SignalsInWait::endIt) throw;
        }
    }
    return true;
}

// Once the lock is held, the pages this machine kept of the file are dropped:
// another machine may have changed the file since, and its caches do not
// know. (A file system that keeps caches of its own beyond these must be
// set up not to; the README says how.)
bool DosFile::tryLockExclusive() {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    while (::fcntl(fd_, F_SETLK, &whole) != 0) {
        if (errno == EACCES || errno == EAGAIN) return false;
        if (noteIfReplaced(errno, FileOperation::lock)) return false;
        if (errno != EINTR) failFromErrno(FileOperation::lock, name_);
    }
    [[maybe_unused]] const int ignored = ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
    return true;
}

bool DosFile::noteIfReplaced(int error, FileOperation operation) {
    if (!saysReplaced(error, false)) return false;
    replacedError_ = error;
    replacedOperation_ = operation;
    return true;
}

// Through a handle opened with O_APPEND the file system puts the bytes at
// the end as it knows it: on a network file system the server's end, not
// where this machine last saw it. (Set on the open handle, the flag would
// not reach the server.) Opened by the name, it must be the same file.
void DosFile::openForAppending() {
    if (appendFd_ >= 0) return;
    const int fd = ::open(name_, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        if (noteIfReplaced(errno, FileOperation::write)) return;
        failFromErrno(FileOperation::write, name_);
    }
    appendFd_ = fd;
    struct stat opened {};
    struct stat appending {};
    if (::fstat(fd_, &opened) != 0 || ::fstat(appendFd_, &appending) != 0) {
        if (noteIfReplaced(errno, FileOperation::write)) return;
        failFromErrno(FileOperation::write, name_);
    }
    // The name leads elsewhere now: the file was replaced, or a link changed.
    if (opened.st_dev != appending.st_dev || opened.st_ino != appending.st_ino) {
        replacedError_ = ESTALE;
        replacedOperation_ = FileOperation::write;
    }
}

bool DosFile::isStillNamed() {
    struct stat opened {};
    if (!freshStatus(fd_, "", opened)) {
        if (noteIfReplaced(errno, FileOperation::open)) return false;
        failFromErrno(FileOperation::open, name_);
    }
    struct stat named {};
    if (!freshStatus(-1, name_, named)) {
        if (errno == ESTALE) noteIfReplaced(errno, FileOperation::open);
        return false;
    }
    return named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

std::int64_t DosFile::size() const {
    struct stat status {};
    if (!freshStatus(fd_, "", status)) failFromErrno(FileOperation::size, name_);
    return status.st_size;
}

std::string DosFile::pathFollowed() const {
    struct stat named {};
    if (::lstat(name_, &named) != 0) failFromErrno(FileOperation::open, name_);
    if (!S_ISLNK(named.st_mode)) return name_;
    std::array<char, PATH_MAX> resolved{};
    if (::realpath(name_, resolved.data()) == nullptr) failFromErrno(FileOperation::open, name_);
    // The file is locked, so no one renames it; a link changed meanwhile is another file.
    struct stat opened {};
    struct stat followed {};
    if (::fstat(fd_, &opened) != 0 || ::stat(resolved.data(), &followed) != 0) failFromErrno(FileOperation::open, name_);
    if (opened.st_dev != followed.st_dev || opened.st_ino != followed.st_ino)
        fail(dosErrorCode(EACCES, FileOperation::open), ErrorCause{name_, "its link was changed while it was open"});
    return resolved.data();
}

mode_t DosFile::permissionBits() const {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) failFromErrno(FileOperation::size, name_);
    return status.st_mode & permissionMask;
}

void DosFile::seek(std::int64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) failFromErrno(FileOperation::seek, name_);
    position_ = offset;
}

void DosFile::readExact(void* into, std::size_t bytes) {
    auto* out = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t got = ::read(fd_, out + done, bytes - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            failFromErrno(FileOperation::read, name_);
        }
        if (got == 0) fail(shortReadError, ErrorCause{name_, shortReadReason});
        done += static_cast<std::size_t>(got);
    }
    position_ += static_cast<std::int64_t>(bytes);
}

void DosFile::write(int fd, const void* from, std::size_t bytes) {
    const auto* in = static_cast<const char*>(from);
    const std::int64_t sizeBefore = size();
    written_ = true;
    // The error to report is the write's; shrinking needs no room on the disk.
    const auto cutBack = [&] { [[maybe_unused]] const int ignored = ::ftruncate(fd_, static_cast<off_t>(sizeBefore)); };
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t put = ::write(fd, in + done, bytes - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            cutBack();
            errno = error;
            failFromErrno(FileOperation::write, name_);
        }
        if (put == 0) {
            cutBack();
            fail(shortWriteError, ErrorCause{name_, shortWriteReason});
        }
        done += static_cast<std::size_t>(put);
    }
}

void DosFile::writeExact(const void* from, std::size_t bytes) {
    write(fd_, from, bytes);
    position_ += static_cast<std::int64_t>(bytes);
}

// Through the handle for appending, opened with the lock.
std::int64_t DosFile::appendExact(const void* from, std::size_t bytes) {
    openForAppending();
    // Under the lock no one renames the file; a link changed meanwhile is refused.
    if (replaced()) fail(dosErrorCode(EACCES, FileOperation::write), ErrorCause{name_, strangersLinkReason});
    write(appendFd_, from, bytes);
    const off_t end = ::lseek(appendFd_, 0, SEEK_CUR);
    if (end < 0) failFromErrno(FileOperation::seek, name_);
    return end - static_cast<std::int64_t>(bytes);
}

std::string DosFile::readRest() {
    std::string text;
    std::array<char, 65536> chunk;
    for (;;) {
        const ssize_t got = ::read(fd_, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            failFromErrno(FileOperation::read, name_);
        }
        if (got == 0) break;
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    position_ += static_cast<std::int64_t>(text.size());
    return text;
}

void DosFile::truncate() {
    if (::ftruncate(fd_, 0) != 0) failFromErrno(FileOperation::write, name_);
    written_ = true;
    position_ = 0;
}

// Flushed while the lock is still held, so that the next holder, on this
// machine or another, reads what was written; a network file system that has
// lost the lock or the server says so here at the latest.
void DosFile::close() {
    for (const int fd : {appendFd_, fd_}) {
        if (written_ && fd >= 0 && ::fdatasync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) failFromErrno(FileOperation::write, name_);
    }
    written_ = false;
    replacedError_ = 0;
    if (appendFd_ >= 0 && ::close(std::exchange(appendFd_, -1)) != 0 && errno != EINTR) failFromErrno(FileOperation::close, name_);
    const int fd = std::exchange(fd_, -1);
    // After EINTR the descriptor is gone on this system; nothing was lost.
    if (::close(fd) != 0 && errno != EINTR) failFromErrno(FileOperation::close, name_);
}

void DosFile::closeUntested() noexcept {
    written_ = false;
    replacedError_ = 0;
    if (appendFd_ >= 0) ::close(std::exchange(appendFd_, -1));
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// ---- ReplacedFileTries

void ReplacedFileTries::pauseAfter(int error, FileOperation operation, const char* name) {
    if (pausedUs_ >= replacedTriesUs) {
        errno = error;
        failFromErrno(operation, name);
    }
    const std::int64_t pauseUs = std::min(nextPauseUs_, replacedTriesUs - pausedUs_);
    backend::pauseBeforeRetry(pauseUs);
    pausedUs_ += pauseUs;
    nextPauseUs_ = std::min(nextPauseUs_ * 2, longestReplacedPauseUs);
}

// The stale handle closed first: it holds nothing.
void ReplacedFileTries::pauseAfter(DosFile& replaced) {
    const int error = replaced.replacedError_;
    const FileOperation operation = replaced.replacedOperation_;
    const char* name = replaced.name_;
    replaced.closeUntested();
    pauseAfter(error, operation, name);
}

// ---- ReplacementFile

ReplacementFile::ReplacementFile(const char* target) : ReplacementFile(target, [target] {
    struct stat status {};
    if (::lstat(target, &status) == 0 && S_ISREG(status.st_mode)) return status.st_mode & permissionMask;
    return defaultPermissionBits();
}()) {}

ReplacementFile::ReplacementFile(const DosFile& replaced) : ReplacementFile(replaced.name(), replaced.permissionBits(), replaced.pathFollowed()) {}

ReplacementFile::ReplacementFile(const char* target, mode_t permissionBits) : ReplacementFile(target, permissionBits, target) {}

ReplacementFile::ReplacementFile(const char* target, mode_t permissionBits, std::string path) : target_(target), path_(std::move(path)) {
    // One at a time: the program never writes two whole files at once.
    removePending();
    // Beside the file it replaces, in the same directory: a rename moves no data.
    const std::size_t slash = path_.rfind('/');
    const std::string_view directory = slash == std::string::npos ? std::string_view() : std::string_view(path_).substr(0, slash + 1);
    const std::string_view base = slash == std::string::npos ? std::string_view(path_) : std::string_view(path_).substr(slash + 1);
    // The directory, a dot, the name and mkstemp's template, put together
    // by hand: formatting them would bring the C library's whole printf
    // into the page's wasm for this one name.
    constexpr std::string_view pendingTemplate = ".XXXXXX";
    if (directory.size() + 1 + base.size() + pendingTemplate.size() >= pendingName.size()) {
        pendingName[0] = '\0';
        fail(dosErrorCode(ENAMETOOLONG, FileOperation::create), ErrorCause{target, std::strerror(ENAMETOOLONG)});
    }
    char* end = std::copy(directory.begin(), directory.end(), pendingName.data());
    *end++ = '.';
    end = std::copy(base.begin(), base.end(), end);
    end = std::copy(pendingTemplate.begin(), pendingTemplate.end(), end);
    *end = '\0';
    // mkstemp makes a new file or fails; it never opens one planted in its way.
    fd_ = ::mkstemp(pendingName.data());
    if (fd_ < 0) {
        const int error = errno;
        pendingName[0] = '\0';
        fail(dosErrorCode(error, FileOperation::create), ErrorCause{target, std::strerror(error)});
    }
    pendingFd = fd_;
    if (::fchmod(fd_, permissionBits & permissionMask) != 0) failFromErrno(FileOperation::create, target_);
}

ReplacementFile::~ReplacementFile() {
    if (fd_ >= 0 && pendingFd == fd_) removePending();
}

void ReplacementFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (buffered_ == sizeof buffer_) flush();
        const std::size_t n = std::min(bytes.size(), sizeof buffer_ - buffered_);
        std::memcpy(buffer_ + buffered_, bytes.data(), n);
        buffered_ += n;
        bytes.remove_prefix(n);
    }
}

void ReplacementFile::flush() {
    std::size_t done = 0;
    while (done < buffered_) {
        const ssize_t put = ::write(fd_, buffer_ + done, buffered_ - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            failFromErrno(FileOperation::write, target_);
        }
        if (put == 0) fail(shortWriteError, ErrorCause{target_, shortWriteReason});
        done += static_cast<std::size_t>(put);
    }
    buffered_ = 0;
}

// On the disk before the name moves, so a crash leaves the old file.
void ReplacementFile::writeOut() {
    flush();
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != ENOTSUP) failFromErrno(FileOperation::write, target_);
    const int fd = std::exchange(fd_, -1);
    pendingFd = -1;
    if (::close(fd) != 0 && errno != EINTR) failFromErrno(FileOperation::close, target_);
}

void ReplacementFile::commit() {
    writeOut();
    if (::rename(pendingName.data(), path_.c_str()) != 0) failFromErrno(FileOperation::rename, target_);
    pendingName[0] = '\0';
}

// A second name made for the file fails where any file has the name, where
// a rename would replace it.
bool ReplacementFile::commitAsNew() {
    writeOut();
    if (::link(pendingName.data(), path_.c_str()) != 0) {
        if (errno != EEXIST) failFromErrno(FileOperation::rename, target_);
        removePending();
        return false;
    }
    ::unlink(pendingName.data());
    pendingName[0] = '\0';
    return true;
}

}  // namespace klackk
