// Faults a test can put a file write into, and what a directory holds afterwards.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

namespace klackk::testing {

inline std::set<std::string> directoryEntries() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.insert(entry.path().filename().string());
    return names;
}

// Writes beyond this size fail with EFBIG, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    void (*previousHandler_)(int) = nullptr;
};

// What a network file system does to klackk.mem, in a test program linked
// with tests/support/file_system_faults.cpp: opens, and steps on a handle
// just opened, that find it stale (another machine replaced the file);
// flushes and closes that fail (the server gone, the lock lost).
struct FileSystemFaults {
    int staleOpens = 0;        // the next opens of klackk.mem that fail with ESTALE
    int staleLocks = 0;        // the next locks of it (fcntl F_SETLK) that fail with ESTALE
    int vanishedStats = 0;     // the next fstat calls on it that fail with ENOENT, as open-behind gives
    int staleAppendOpens = 0;  // the next opens of it for appending that fail with ESTALE
    int flushError = 0;  // the error of every fdatasync; 0 for none
    int closeError = 0;  // the error of every close of klackk.mem (it is closed all the same); 0 for none
};

FileSystemFaults& fileSystemFaults();

// The faults in force while it lives.
class FileSystemFaultsPut {
public:
    explicit FileSystemFaultsPut(FileSystemFaults faults) { fileSystemFaults() = faults; }
    ~FileSystemFaultsPut() { fileSystemFaults() = FileSystemFaults{}; }
    FileSystemFaultsPut(const FileSystemFaultsPut&) = delete;
    FileSystemFaultsPut& operator=(const FileSystemFaultsPut&) = delete;
};

}  // namespace klackk::testing
