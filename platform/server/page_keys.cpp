#include "platform/server/page_keys.h"

#include <string_view>

namespace klackk::server {

std::optional<DosKey> dosKeyOf(const PageKey& key) {
    const std::string_view name = key.key;
    if (name == "Enter") return DosKey{13, 0};
    if (name == "Backspace") return DosKey{8, 0};
    if (name == "Tab") return DosKey{9, 0};
    if (name == "Escape") return DosKey{27, 0};
    if (name.size() != 1 || (key.modifiers & (altKey | metaKey)) != 0) return std::nullopt;
    const char c = name[0];
    if ((key.modifiers & controlKey) != 0) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return DosKey{static_cast<std::uint8_t>(c & 0x1F), 0};
        return std::nullopt;
    }
    return DosKey{static_cast<std::uint8_t>(c), 0};
}

}  // namespace klackk::server
