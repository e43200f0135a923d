#include "platform/runtime_error.h"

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

void runtimeError(int code, const char* file, unsigned line) {
    std::array<char, 40> text{};
    char* out = text.data();
    for (const char c : std::string_view("Runtime error ")) *out++ = c;
    const int shown = code % 1000;
    *out++ = static_cast<char>('0' + shown / 100);
    *out++ = static_cast<char>('0' + shown / 10 % 10);
    *out++ = static_cast<char>('0' + shown % 10);
    for (const char c : std::string_view(" at ")) *out++ = c;
    appendHex4(out, fileSegment(file));
    *out++ = ':';
    appendHex4(out, static_cast<std::uint16_t>(line));
    for (const char c : std::string_view(".\r\n")) *out++ = c;
    backend::terminate(code, std::string_view(text.data(), static_cast<std::size_t>(out - text.data())));
}

}  // namespace klackk
