#pragma once
// The names of scratch files, the same on every system: "." + tag + "-" +
// 16 lowercase hexadecimal digits + ".tmp" (scratch_file.h). Used by the
// twins of scratch_file.h only.
#include <string>
#include <string_view>

namespace sismed::platform::detail {

// A new random scratch name for `tag`.
std::string scratchName(std::string_view tag);

// True when `name` is exactly a scratch name of `tag`.
bool isScratchName(std::string_view name, std::string_view tag);

} // namespace sismed::platform::detail
