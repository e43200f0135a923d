/*
 * Turns stored names from code page 437 into UTF-8, for plain display or percent-encoded for a
 * line. The functions keep no state and return new strings.
 */
#include "class_server/names.h"

#include <cstdint>

#include "platform/common/code_page_437.h"

namespace klackk::class_server {

std::string storedNameText(std::string_view stored) {
    // Compared before the blanks go, so only a lone "-" counts; a blank-filled "-" stays a name.
    if (stored == "-") return {};
    while (!stored.empty() && stored.back() == ' ') stored.remove_suffix(1);
    return common::cp437ToUtf8(stored);
}

std::string percentEncoded(std::string_view text) {
    static constexpr std::string_view hexDigits = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // Unsigned, so that the shift below gives an index from 0 to 15: the bytes C3 A9 become
        // "%C3%A9", a blank "%20".
        const auto byte = static_cast<std::uint8_t>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '_' || byte == '.' || byte == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hexDigits[byte >> 4];
            encoded += hexDigits[byte & 0xF];
        }
    }
    return encoded;
}

// Blanks at the end are kept here, unlike in storedNameText: "ANN" filled to 8 characters ends in
// five "%20".
std::string pageName(std::string_view stored) { return percentEncoded(common::cp437ToUtf8(stored)); }

}  // namespace klackk::class_server
