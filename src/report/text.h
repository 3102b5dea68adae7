#pragma once
// Text values from the company database: which of their characters may not
// stand in a record, and how any text is made safe to show in a message.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sismed {

// How the bytes of a text column are read, from its Firebird character set.
enum class TextEncoding {
    Windows1252, // WIN1252, and NONE/OCTETS, read as the ERP suite's code page
    Latin,       // ISO8859_x: bytes 0x80..0x9F are the C1 controls
    SingleByte,  // other single-byte sets (DOS, KOI8, WIN125x): 0x80..0xFF are characters
    Utf8,        // UTF8, UNICODE_FSS
    MultiByte,   // SJIS, EUCJ, BIG_5, GB_2312, GBK, KSC_5601, ...: only ASCII is known
};

// The encoding of a Firebird character set id (RDB$CHARACTER_SET_ID).
TextEncoding encodingOfCharset(int charsetId);

// Firebird character set ids this program tells apart.
namespace charset {
inline constexpr int None = 0;
inline constexpr int Octets = 1;
inline constexpr int Ascii = 2;
inline constexpr int UnicodeFss = 3;
inline constexpr int Utf8 = 4;
inline constexpr int Iso8859_1 = 21;
inline constexpr int Win1252 = 53;
} // namespace charset

struct ControlChar {
    std::size_t offset = 0;  // byte offset of the character in the text
    std::uint32_t code = 0;  // its Unicode code point
};

// The first character of `text` that would break a record or a log line:
// a C0 control (U+0000..U+001F: NUL, TAB, CR and LF included) or DEL, and,
// where `encoding` makes them controls, a C1 control (U+0080..U+009F: the
// ISO 8859 sets, UTF-8, and the five bytes Windows-1252 leaves undefined)
// or the line and paragraph separators U+2028 / U+2029 (UTF-8). Nothing
// when there is none.
std::optional<ControlChar> findControl(std::string_view text, TextEncoding encoding);

// True when every byte of `text` belongs to a valid UTF-8 sequence.
bool validUtf8(std::string_view text);

// "U+0009", "U+2028": a code point as the operator reads it.
std::string codePointText(std::uint32_t code);

// `text` as it may appear in a message, a box or a log line: valid UTF-8 is
// kept except for controls; TAB, CR and LF become \t, \r and \n, other C0
// controls and DEL \xNN, C1 controls and U+2028/U+2029 \uNNNN, and every
// byte that is not part of valid UTF-8 \xNN. Nothing else changes.
std::string printable(std::string_view text);

} // namespace sismed
