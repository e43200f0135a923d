/*
 * Finds the facts line in what the program wrote and cuts two values out of it by scanning the
 * text, without building a JSON tree.
 */
#include "class_server/game_facts.h"

#include <charconv>

#include "platform/server/protocol.h"

namespace klackk::class_server {
namespace {

// The JSON value that follows "name": in `json` (its first such member),
// to its end: a number, or an object or array with all it holds.
std::string_view memberValue(std::string_view json, std::string_view name) {
    // The colon must follow the quoted name directly, with no space between.
    const std::string key = "\"" + std::string(name) + "\":";
    const std::size_t at = json.find(key);
    if (at == std::string_view::npos) return {};
    const std::string_view value = json.substr(at + key.size());
    // For {"a":[1,2]},"b":3 the depth rises to 2 and is back at 0 at the last brace, so
    // {"a":[1,2]} is returned.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (inString) {
            // Steps over the escaped character, so that an escaped quote does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') {
            // This bracket closes the object around the member, so it is left out.
            if (depth == 0) return value.substr(0, i);
            if (--depth == 0) return value.substr(0, i + 1);
        } else if (c == ',' && depth == 0) {
            return value.substr(0, i);
        }
    }
    // Text that ends inside an object or array gives nothing.
    return depth == 0 ? value : std::string_view();
}

}  // namespace

std::optional<GameFacts> readGameFacts(std::string_view output) {
    std::string_view facts;
    while (!output.empty()) {
        const std::size_t lineEnd = output.find('\n');
        const std::string_view line = output.substr(0, lineEnd);
        output.remove_prefix(lineEnd == std::string_view::npos ? output.size() : lineEnd + 1);
        // A later facts line replaces an earlier one.
        if (const std::optional<std::string_view> told = server::readFacts(line)) facts = *told;
    }
    GameFacts read;
    const std::string_view files = memberValue(facts, "files");
    if (files.empty() || files.front() != '{') return std::nullopt;
    read.filesJson = files;
    const std::string_view largest = memberValue(files, "largestExportBytes");
    const auto [end, error] = std::from_chars(largest.data(), largest.data() + largest.size(), read.largestExportBytes);
    // The number must fill the whole value and not be zero.
    if (largest.empty() || error != std::errc{} || end != largest.data() + largest.size() || read.largestExportBytes == 0)
        return std::nullopt;
    return read;
}

}  // namespace klackk::class_server
