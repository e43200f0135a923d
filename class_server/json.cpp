/*
 * Appends text as a quoted JSON string, or bytes as base64 digits, to the end of a string that the
 * caller owns; what that string already holds stays. Both functions work in one pass and keep no
 * state between calls. appendBase64 adds no quotes.
 */
#include "class_server/json.h"

#include <cstdint>

namespace klackk::class_server {

namespace {

// The length of a well-formed UTF-8 sequence of two to four bytes at `at`, or 0.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    // The cast matters: where char is signed, a byte from 0x80 up would be negative and fit none
    // of the ranges. A lead of 0x80 to 0xC1, or above 0xF4, gives 0.
    const auto lead = static_cast<std::uint8_t>(text[at]);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4                               ? 4
                                                                                            : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<std::uint8_t>(text[at + i]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr std::string_view hexDigits = "0123456789abcdef";
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<std::uint8_t>(text[at]);
        if (byte >= 0x80) {
            if (const std::size_t length = utf8Length(text, at)) {
                out.append(text.substr(at, length));
                at += length;
                continue;
            }
        }
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte >= 0x7F) {
            out += "\\u00";
            out += hexDigits[byte >> 4];
            out += hexDigits[byte & 0xF];
        } else {
            out += static_cast<char>(byte);
        }
        ++at;
    }
    out += '"';
}

void appendBase64(std::string& out, std::string_view bytes) {
    static constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        // Three bytes make 24 bits, cut into four digits from the top: "Man" is 0x4D616E, so 19,
        // 22, 5, 46, written "TWFu".
        const std::uint32_t group = static_cast<std::uint8_t>(bytes[at]) << 16 |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
                                    static_cast<std::uint8_t>(bytes[at + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out += digits[(group >> shift) & 63];
    }
    const std::size_t left = bytes.size() - at;
    if (left > 0) {
        std::uint32_t group = static_cast<std::uint8_t>(bytes[at]) << 16;
        // The missing bytes count as zero bits, and '=' fills the group to four: "Ma" gives
        // "TWE=", "M" gives "TQ==".
        if (left == 2) group |= static_cast<std::uint8_t>(bytes[at + 1]) << 8;
        out += digits[(group >> 18) & 63];
        out += digits[(group >> 12) & 63];
        out += left == 2 ? digits[(group >> 6) & 63] : '=';
        out += '=';
    }
}

}  // namespace klackk::class_server
