// The teacher's operations on a class, each a run of the game's program
// in a mode of its own in the class's directory: what it is given on its
// standard input, and all it writes, taken when it ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "class_server/programs.h"

namespace klackk::class_server {

struct Server;
class ClassRoom;

struct OperationOutcome {
    bool started = false;
    ProgramEnd end;
    std::string output;  // its standard output, its lines as it wrote them
};

// The most an operation may write: an export of the largest member file, in hex, and more.
inline constexpr std::size_t mostOperationOutputBytes = 16 << 20;

void runOperation(Server& server, ClassRoom& room, std::vector<std::string> arguments, std::string input,
                  std::function<void(OperationOutcome)> done);

}  // namespace klackk::class_server
