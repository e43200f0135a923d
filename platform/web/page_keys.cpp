// The keys the page hands to its program as the browser reports them,
// decoded here by the PC's own table (platform/common/browser_keys.h), in a
// wasm of its own (klackk_keys.wasm, site/key_table.js) for the program in
// the page's wasm and for one on a server alike: the page learns at once
// whether the program takes a key (and holds the browser's own action for
// it back), and it never calls into the program.
#include <emscripten/emscripten.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/common/browser_keys.h"
#include "platform/pc.h"

namespace {

// Room for a key's names: the longest a browser gives is some 20 bytes.
std::array<char, 128> keyNames{};

}  // namespace

extern "C" {

// Where the page writes a key's names in UTF-8, what it types or does and
// then its place; null when they would not fit (no key of the PC's has such names).
EMSCRIPTEN_KEEPALIVE char* klackk_key_names(int keyBytes, int codeBytes) {
    if (keyBytes < 0 || codeBytes < 0 || static_cast<std::size_t>(keyBytes) + codeBytes > keyNames.size()) return nullptr;
    return keyNames.data();
}

// The PC's key for the names written and the modifiers held: its character
// code plus 256 times its scan code, or -1 for a key the PC does not have,
// or one that the program's wait for keys (a klackk::KeyWait) passes over.
EMSCRIPTEN_KEEPALIVE int klackk_decode_key(int keyBytes, int codeBytes, int shift, int ctrl, int alt, int meta,
                                           int wait) {
    if (!klackk_key_names(keyBytes, codeBytes)) return -1;
    const auto keyLength = static_cast<std::size_t>(keyBytes);
    const klackk::common::BrowserKey pressed{
        std::string_view(keyNames.data(), keyLength),
        std::string_view(keyNames.data() + keyLength, static_cast<std::size_t>(codeBytes)),
        shift != 0, ctrl != 0, alt != 0, meta != 0};
    const std::optional<klackk::common::PcKey> key = klackk::common::decodeBrowserKey(pressed);
    if (!key || wait < 0 || wait >= klackk::keyWaitKinds ||
        !klackk::keyWaitTakes(static_cast<klackk::KeyWait>(wait), key->ascii))
        return -1;
    return key->ascii | key->scanCode << 8;
}
}
