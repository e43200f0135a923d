// A member's name as the game stores it (8 characters of the PC's code
// page, blank-filled), as the teacher's page and the players' pages show it.
#pragma once

#include <string>
#include <string_view>

namespace klackk::class_server {

// As text: UTF-8, without the blanks behind it; none for "-", a page that
// has not signed in yet.
std::string storedNameText(std::string_view stored);

// Text as a line of the race carries it to a page: percent-encoded, as
// JavaScript's decodeURIComponent reads it.
std::string percentEncoded(std::string_view text);

// A name with all its characters, as a page reads it in a line of the race.
std::string pageName(std::string_view stored);

}  // namespace klackk::class_server
