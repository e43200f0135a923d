// The fuzz targets run in a directory of their own, made once per process:
// the game keeps its files in the current directory.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include <iterator>
#include <string>

namespace klackk::fuzzing {

// Kept in plain storage, which outlives the exit handler that removes it.
// (libFuzzer ends without running exit handlers: fuzz/run.sh gives it a
// TMPDIR of its own and removes that.)
inline char fuzzDirectoryName[64];

inline void removeFuzzDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(fuzzDirectoryName, ignored);
}

inline const char* fuzzDirectory() {
    if (fuzzDirectoryName[0] == '\0') {
        const std::string pattern = (std::filesystem::temp_directory_path() / "klackk-fuzz-XXXXXX").string();
        if (pattern.size() >= sizeof fuzzDirectoryName) std::abort();
        pattern.copy(fuzzDirectoryName, pattern.size());
        if (!::mkdtemp(fuzzDirectoryName)) std::abort();
        std::filesystem::current_path(fuzzDirectoryName);
        std::atexit(removeFuzzDirectory);
    }
    return fuzzDirectoryName;
}

inline std::string readFile(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const char* name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Nothing but these names in the directory.
inline bool holdsOnly(const std::vector<std::string>& names) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fuzzDirectory())) {
        const std::string name = entry.path().filename().string();
        if (std::find(names.begin(), names.end(), name) == names.end()) return false;
        ++count;
    }
    return count == names.size();
}

// A finding: the fuzzer keeps the input that led here.
#define KLACKK_FUZZ_CHECK(condition)                                                         \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (false)

}  // namespace klackk::fuzzing
