// The DOS file services the game uses, over POSIX: every operation's result
// is tested at once, and a failure ends the program with its runtime error.
// Files are named as DOS named them, bare, in the current directory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace klackk {

// DOS's presence test: a regular file of that name. A directory does not count.
bool regularFileExists(const char* name);

// One open file. The destructor closes without a test, for a handle that an
// abandoned run left open; an orderly close goes through close().
class DosFile {
public:
    enum class Access { readOnly, readWrite };

    DosFile() = default;
    ~DosFile();
    DosFile(DosFile&& other) noexcept;
    DosFile& operator=(DosFile&& other) noexcept;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;

    // A symbolic link under the name is followed when it is the player's own
    // or has its target's owner; another's is a denied access (error 5).
    // An existing file. For reading and writing, one without any write
    // permission bit is refused (error 5) even where the system would let
    // the user write to it, as DOS refuses a file with the read-only attribute.
    static DosFile open(const char* name, Access access);
    // For reading and writing, created empty when absent; a file of that name
    // made by another program in the meantime is opened, never truncated.
    static DosFile openOrCreate(const char* name);

    bool isOpen() const { return fd_ >= 0; }

    // An exclusive lock on the whole file (a POSIX record lock, which network
    // file systems honour too), waited for, and held until the file is closed.
    // Any other handle this process has on the same file must stay closed
    // meanwhile: closing one drops the process's lock. A signal to hang up or
    // terminate ends the wait (TerminationSignal).
    void lockExclusive();
    // The same lock if no one else holds it now; false when someone does.
    bool tryLockExclusive();
    // Whether the name still refers to this file (not renamed over or removed
    // while this handle waited for its lock).
    bool isStillNamed(const char* name) const;

    std::int64_t size() const;
    std::int64_t position() const { return position_; }
    mode_t permissionBits() const;

    void seek(std::int64_t offset);
    // Fewer bytes than asked for is error 100.
    void readExact(void* into, std::size_t bytes);
    // Fewer bytes stored than given is error 101. A failed write leaves the
    // file no longer than it was: what it put past the old end is cut off, so
    // a file of whole records stays one.
    void writeExact(const void* from, std::size_t bytes);
    // The rest of the file from the current position.
    std::string readRest();

    void close();
    void closeUntested() noexcept;

private:
    explicit DosFile(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::int64_t position_ = 0;
};

// A whole file written beside the one it replaces and renamed into place when
// complete, so that the name shows either the old file or the whole new one.
// The new file is made under a fresh name (never through a link planted under
// either name) and a link under the target's name is replaced, not followed.
// Any failed file operation while one is being written removes it before the
// program ends; so does the destructor when it was never committed.
class ReplacementFile {
public:
    // With the permission bits of the regular file it replaces, or the
    // defaults that creating a file would give.
    explicit ReplacementFile(const char* target);
    ReplacementFile(const char* target, mode_t permissionBits);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    void write(std::string_view bytes);
    // Written out, flushed to the disk, closed and renamed over the target.
    void commit();

private:
    void flush();
    const char* target_;
    int fd_ = -1;
    std::size_t buffered_ = 0;
    char buffer_[8192];
};

}  // namespace klackk
