#pragma once
// The rule that keeps the end month from falling behind the start month.
#include <optional>
#include <string_view>

namespace sismed {

// The end month after the start month changed. When the end month is not
// less than the start month it stays as it is (an empty month is less than
// any number, two empty months are equal); otherwise it becomes the start
// month plus 2, or 12 for a start month of 11 or 12.
std::optional<int> monthRule(std::optional<int> start, std::optional<int> end);

// A month written as text, as the command line takes it and as a file's
// header holds it: "1" to "12", or "01" to "09". Nothing for anything
// else.
std::optional<int> monthNumber(std::string_view text);

} // namespace sismed
