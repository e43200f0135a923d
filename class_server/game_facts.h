// What the game's program tells of the PC and of itself in its facts line
// (platform/common/page_facts.h), asked for once at the start (--facts):
// the class server and the teacher's page go by the game's files as the
// program names them, and take no upload larger than its largest export.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace klackk::class_server {

struct GameFacts {
    std::string filesJson;  // the facts' "files" object, as the program wrote it
    std::size_t largestExportBytes = 0;
};

// The facts in what the program wrote (its h line among its lines); none
// when there are none, or they lack the files or the largest export.
std::optional<GameFacts> readGameFacts(std::string_view output);

}  // namespace klackk::class_server
