#include "class_server/json.h"

#include <cstdint>

namespace klackk::class_server {

void appendJsonString(std::string& out, std::string_view bytes) {
    static constexpr std::string_view hexDigits = "0123456789abcdef";
    out += '"';
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            out += "\\u00";
            out += hexDigits[byte >> 4];
            out += hexDigits[byte & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

void appendBase64(std::string& out, std::string_view bytes) {
    static constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        const std::uint32_t group = static_cast<std::uint8_t>(bytes[at]) << 16 |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
                                    static_cast<std::uint8_t>(bytes[at + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out += digits[(group >> shift) & 63];
    }
    const std::size_t left = bytes.size() - at;
    if (left > 0) {
        std::uint32_t group = static_cast<std::uint8_t>(bytes[at]) << 16;
        if (left == 2) group |= static_cast<std::uint8_t>(bytes[at + 1]) << 8;
        out += digits[(group >> 18) & 63];
        out += digits[(group >> 12) & 63];
        out += left == 2 ? digits[(group >> 6) & 63] : '=';
        out += '=';
    }
}

}  // namespace klackk::class_server
