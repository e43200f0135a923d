// The few pieces of JSON the server writes for the teacher's page.
#pragma once

#include <string>
#include <string_view>

namespace klackk::class_server {

// A JSON string of bytes: ASCII as it is, every other byte as the code
// point of the same number (the page reads the game's texts by the PC's
// code page from those).
void appendJsonString(std::string& out, std::string_view bytes);
void appendBase64(std::string& out, std::string_view bytes);

}  // namespace klackk::class_server
