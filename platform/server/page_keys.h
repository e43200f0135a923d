// A key as the browser names it, as the PC's keyboard would deliver it.
#pragma once

#include <optional>

#include "platform/common/pc_keys.h"
#include "platform/server/protocol.h"

namespace klackk::server {

// None for a key the PC's keyboard has no code for.
std::optional<common::PcKey> pcKeyOf(const PageKey& key);

}  // namespace klackk::server
