// The web implementation's entry: the program in a browser page.
#pragma once

namespace klackk {

void startWebPc();

}  // namespace klackk
