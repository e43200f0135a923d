// The few pieces of JSON the server writes for the teacher's page.
#pragma once

#include <string>
#include <string_view>

namespace klackk::class_server {

// A JSON string of text in UTF-8; a byte that is not part of a well-formed
// sequence stands for the code point of its number.
void appendJsonString(std::string& out, std::string_view text);
void appendBase64(std::string& out, std::string_view bytes);

}  // namespace klackk::class_server
