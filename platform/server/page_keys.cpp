#include "platform/server/page_keys.h"

#include "platform/common/browser_keys.h"

namespace klackk::server {

// By the table of the PC's keys that the terminal and the page in the
// browser decode by too.
std::optional<common::PcKey> pcKeyOf(const PageKey& key) {
    return common::decodeBrowserKey(
        {key.key, key.code, (key.modifiers & shiftModifier) != 0, (key.modifiers & controlModifier) != 0,
         (key.modifiers & altModifier) != 0, (key.modifiers & metaModifier) != 0});
}

}  // namespace klackk::server
