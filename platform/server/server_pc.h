// The server implementation's entry: the program for one page, over the
// server's connection on standard input and output.
#pragma once

namespace klackk {

void startServerPc();

}  // namespace klackk
