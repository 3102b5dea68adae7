#pragma once
// Tables of the single-byte character sets of Firebird (generated).

namespace sismed {

// The Unicode characters of bytes 0x80..0xFF in the single-byte character
// set `charsetId` (RDB$CHARACTER_SET_ID), U+FFFD where the set leaves a
// byte undefined; nullptr for NONE, OCTETS, ASCII, the multi-byte sets and
// ids this program does not know. Bytes below 0x80 are ASCII in all of them.
const char16_t* singleByteTable(int charsetId);

} // namespace sismed
