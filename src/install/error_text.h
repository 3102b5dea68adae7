#pragma once
// How the program words an unexpected error for the operator.
#include <string>
#include <string_view>

namespace sismed::install {

// The error's text with "." appended when its last character sorts after
// "." (byte order: letters, digits, "/" and non-ASCII do; ".", "!", ")" and
// "'" do not). An empty text stays empty.
std::string platformErrorText(std::string_view text);

} // namespace sismed::install
