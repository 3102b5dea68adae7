#pragma once
// The company's NIT as the files carry it: which NITs they can carry, its
// check digit (header) and its padding (file names).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sismed {

// The most digits a NIT has.
inline constexpr std::size_t kNitDigitsMax = 15;

// The check digit (0..9) of `nit`: each digit, from the rightmost one,
// weighted by 3, 7, 13, 17, 19, 23, 29, 37, 41, 43, 47, 53, 59, 67, 71; the
// sum's remainder modulo 11 when it is 0 or 1, otherwise 11 minus it. An
// empty text gives 0. Nothing when `nit` holds something other than a
// decimal digit or more than kNitDigitsMax of them.
std::optional<int> nitCheckDigit(std::string_view nit);

// A NIT the files can carry: 1 to kNitDigitsMax decimal digits.
bool validNit(std::string_view nit);

// Left-pads `text` with "0" to `width`; a text of 12 characters or more is
// returned unchanged whatever the width. The file names carry the NIT
// padded to 12.
std::string rellenaceros(std::string_view text, int width);

} // namespace sismed
