// Assembling texts: joining, cutting out and capitals.
#include "text/short_string.h"

namespace klackk {

Text concat(std::initializer_list<std::string_view> parts) {
    Text joined;
    for (const std::string_view part : parts) joined.append(part);
    return joined;
}

Text substring(std::string_view text, int index, int count) {
    const std::size_t first = index < 1 ? 1 : static_cast<std::size_t>(index);
    if (first > text.size() || count <= 0) return Text();
    return Text(text.substr(first - 1, static_cast<std::size_t>(count)));
}

char upCase(char c) {
    // Only the plain Latin letters: codes above 127 stay as they are, as DOS did.
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace klackk
