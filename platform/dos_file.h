// The DOS file services the game uses, over POSIX: every operation's result
// is tested at once, and a failure ends the program with its runtime error.
// Files are named as DOS named them, bare, in the current directory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_errors.h"

namespace klackk {

// DOS's presence test: a regular file of that name. A directory does not count.
bool regularFileExists(const char* name);

// One open file. The destructor closes without a test, for a handle that an
// abandoned run left open; an orderly close goes through close(). A failure
// names the file in the line that tells its cause.
//
// The member file may live on a network file system, shared by players on
// several machines; its data is then kept right as far as a program can:
// after the lock is taken nothing is read from a cache of an earlier
// holder's data, sizes are asked of the file system afresh, an append lands
// where the file truly ends, and what was written is flushed before the lock
// is given up.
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
    // An open that finds the file replaced on another machine (a stale
    // handle) looks the name up and opens again (ReplacedFileTries).
    // An existing file. For reading and writing, one without any write
    // permission bit is refused (error 5) even where the system would let
    // the user write to it, as DOS refuses a file with the read-only attribute.
    static DosFile open(const char* name, Access access);
    // For reading and writing, created empty when absent; a file of that name
    // made by another program in the meantime is opened, never truncated.
    static DosFile openOrCreate(const char* name);

    bool isOpen() const { return fd_ >= 0; }
    const char* name() const { return name_; }

    // Whether a step up to the lock (the lock itself, the handle for
    // appending, isStillNamed) found that another machine has replaced the
    // file since the name was looked up: the handle is stale (ESTALE), or
    // the server has no such file for a handle just opened (ENOENT, from a
    // client that opens on the server only later). The file is then to be
    // opened again by its name.
    bool replaced() const { return replacedError_ != 0; }

    // An exclusive lock on the whole file (a POSIX record lock, which network
    // file systems honour too), held until the file is closed, waited for at
    // most this long: false when another holds it still. Any other handle
    // this process has on the same file must stay closed meanwhile: closing
    // one drops the process's lock. A signal to hang up or terminate ends the
    // wait (TerminationSignal), unless the program is already on its way out
    // for one: then the time alone ends it, and the program ends for the first.
    enum class SignalsInWait : bool { endIt, changeNothing };
    bool lockExclusiveWithin(std::int64_t microseconds, SignalsInWait signals = SignalsInWait::endIt);
    // The same lock if no one else holds it now; false when someone does.
    bool tryLockExclusive();
    // The handle that appends, opened now, before anything is read under the
    // lock, so that a file replaced meanwhile is found before it is used.
    void openForAppending();
    // Whether the name still refers to this file (not renamed over or removed
    // while this handle waited for its lock).
    bool isStillNamed();

    std::int64_t size() const;
    std::int64_t position() const { return position_; }
    mode_t permissionBits() const;
    // The path of the file open here, as the name leads to it: the name
    // itself, or through a symbolic link under it (which the open followed)
    // the file the link leads to.
    std::string pathFollowed() const;

    void seek(std::int64_t offset);
    // Fewer bytes than asked for is error 100.
    void readExact(void* into, std::size_t bytes);
    // Fewer bytes stored than given is error 101. A failed write leaves the
    // file no longer than it was: what it put past the old end is cut off, so
    // a file of whole records stays one.
    void writeExact(const void* from, std::size_t bytes);
    // Written at the end of the file as it is now, wherever another machine
    // left it; the offset where the bytes landed.
    std::int64_t appendExact(const void* from, std::size_t bytes);
    // The rest of the file from the current position.
    std::string readRest();
    // Cut to nothing, flushed at the close as a write is.
    void truncate();

    // What was written is flushed first; a flush or close that fails is the
    // runtime error of a failed write or close, never a success.
    void close();
    void closeUntested() noexcept;

private:
    friend class ReplacedFileTries;
    DosFile(int fd, const char* name) : fd_(fd), name_(name) {}
    void write(int fd, const void* from, std::size_t bytes);
    // Notes the file replaced when the error says so; false otherwise.
    bool noteIfReplaced(int error, FileOperation operation);
    int fd_ = -1;
    // Opened for appending with the lock (openForAppending) and kept until
    // the close: closing it would give up the lock.
    int appendFd_ = -1;
    const char* name_ = "";
    std::int64_t position_ = 0;
    bool written_ = false;
    int replacedError_ = 0;
    FileOperation replacedOperation_ = FileOperation::open;
};

// The tries at a file that another machine has replaced (an import there
// renamed a new one over it): its client may keep the old file's entry under
// the name for about a second, so the name is looked up and opened afresh,
// with growing pauses, for at least 2 seconds before the stale handle is the
// runtime error of the step that found it.
class ReplacedFileTries {
public:
    // After a try that found the file replaced: a pause before the next, or
    // past the bound the program's end with that try's error.
    void pauseAfter(int error, FileOperation operation, const char* name);
    void pauseAfter(DosFile& replaced);

private:
    std::int64_t pausedUs_ = 0;
    std::int64_t nextPauseUs_ = 10'000;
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
    // The file open here replaced with its permission bits where it is: a
    // link under its name that the open followed leads to the new file as it
    // led to the old one, which is replaced in its own directory.
    explicit ReplacementFile(const DosFile& replaced);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    void write(std::string_view bytes);
    // Written out, flushed to the disk, closed and renamed over the target.
    void commit();
    // The same, but only while no file (nor link) has the target's name:
    // false, nothing named, when one has.
    bool commitAsNew();

private:
    ReplacementFile(const char* target, mode_t permissionBits, std::string path);
    void flush();
    void writeOut();
    const char* target_;  // the name the player knows it by, in messages
    std::string path_;    // where it is renamed to
    int fd_ = -1;
    std::size_t buffered_ = 0;
    char buffer_[8192];
};

}  // namespace klackk
