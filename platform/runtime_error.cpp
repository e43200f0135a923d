/*
 * Builds the text of a runtime error in a fixed stack buffer and hands it, with the exit code, to
 * the backend, which ends the process. The short overload forwards to the long one with an empty
 * cause, and that leaves out the second line.
 */
#include "platform/runtime_error.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/backend.h"

namespace klackk {
namespace {

// The segment names the source file, so a location stays the same from one
// build to the next: FNV-1a of the file's base name, folded to 16 bits.
std::uint16_t fileSegment(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    std::uint32_t hash = 2166136261u;
    for (const char c : path) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return static_cast<std::uint16_t>(hash ^ hash >> 16);
}

void appendHex4(char*& out, std::uint16_t value) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) *out++ = digits[value >> shift & 0xF];
}

}  // namespace

// File and line are passed on explicitly; left to their defaults they would name this line instead
// of the failing call.
void runtimeError(int code, const char* file, unsigned line) { runtimeError(code, ErrorCause{}, file, line); }

void runtimeError(int code, ErrorCause cause, const char* file, unsigned line) {
    std::array<char, 256> text{};
    char* out = text.data();
    const auto append = [&](std::string_view part) {
        // Text beyond the room left is cut. The digits and the colon bypass this check, but they
        // fall within the first 33 characters of the 256.
        const std::size_t room = static_cast<std::size_t>(text.data() + text.size() - out);
        out = std::copy_n(part.data(), std::min(part.size(), room), out);
    };
    append("Runtime error ");
    // Three digits are shown, so 5 gives 005; the exit status below gets the whole code.
    const int shown = code % 1000;
    *out++ = static_cast<char>('0' + shown / 100);
    *out++ = static_cast<char>('0' + shown / 10 % 10);
    *out++ = static_cast<char>('0' + shown % 10);
    append(" at ");
    appendHex4(out, fileSegment(file));
    *out++ = ':';
    appendHex4(out, static_cast<std::uint16_t>(line));
    append(".\r\n");
    if (!cause.reason.empty()) {
        append("klackk: ");
        if (!cause.fileName.empty()) {
            append(cause.fileName);
            append(": ");
        }
        append(cause.reason.substr(0, 160));
        append("\n");
    }
    backend::terminate(code, std::string_view(text.data(), static_cast<std::size_t>(out - text.data())));
}

}  // namespace klackk
