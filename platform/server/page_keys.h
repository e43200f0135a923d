// A key as the browser names it, as the PC's keyboard would deliver it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/server/protocol.h"

namespace klackk::server {

struct DosKey {
    std::uint8_t ascii = 0;  // 0 for a key without a character: then its scan code counts
    std::uint8_t scanCode = 0;
};

// None for a key the PC's keyboard has no code for.
std::optional<DosKey> dosKeyOf(const PageKey& key);

}  // namespace klackk::server
