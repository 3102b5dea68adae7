#pragma once
// Text values from the company database: which of their characters may not
// stand in a record, and how any text is made safe to show in a message.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// True when every byte of `text` is a decimal digit 0-9 (also when there
// is none).
bool allDigits(std::string_view text);

// True when every byte of `text` belongs to a valid UTF-8 sequence.
bool validUtf8(std::string_view text);

// A database text as people read it, in UTF-8: `bytes` of a column in the
// Firebird character set `charsetId`. UTF8 and UNICODE_FSS are taken as
// UTF-8; the single-byte sets through their tables; NONE, OCTETS and ASCII
// as Windows-1252, the ERP suite's code page (its five undefined bytes as
// the C1 controls of the same number, as Windows reads them). In the
// multi-byte Asian sets only ASCII is read. Whatever cannot be read becomes
// U+FFFD. Meant for messages, lists and file names, never for file contents.
std::string decodeText(std::string_view bytes, int charsetId);

// Bytes whose character set nobody declared (a settings file, a message of
// the database client, a record of a report file): kept when they are valid
// UTF-8, otherwise read as Windows-1252.
std::string utf8OrWindows1252(std::string_view bytes);

// Number of bytes of the first `characters` characters of the UTF-8 text
// `text` (all of it when it is shorter); a byte that is not part of valid
// UTF-8 counts as one character.
std::size_t utf8PrefixBytes(std::string_view text, std::size_t characters);

// True when the UTF-8 text `text` holds a bidirectional control (U+061C,
// U+200E, U+200F, U+202A..U+202E, U+2066..U+2069): characters that change
// the order in which the rest is displayed, so that a file name could show
// an extension it does not have.
bool hasBidiControl(std::string_view text);

// Number of characters of `text` read as UTF-8 (see utf8PrefixBytes).
std::size_t utf8Length(std::string_view text);

// "U+0009", "U+2028": a code point as the operator reads it.
std::string codePointText(std::uint32_t code);

// `text` as it may appear in a message, a box or a log line: valid UTF-8 is
// kept except for controls; TAB, CR and LF become \t, \r and \n, other C0
// controls and DEL \xNN, C1 controls, U+2028/U+2029 and the bidirectional
// controls (hasBidiControl) \uNNNN, and every byte that is not part of
// valid UTF-8 \xNN. Nothing else changes.
std::string printable(std::string_view text);

// Whether `a` and `b` are the same but for the case of ASCII letters
// ("General" and "general"); every other byte compares as it is.
bool sameIgnoringCase(std::string_view a, std::string_view b);

// `text` as an SQL string literal: in single quotes, each single quote
// inside it doubled ("O'Neil" gives 'O''Neil').
std::string sqlLiteral(std::string_view text);

// `items` as a Spanish list for the operator: "A", "A y B", "A, B y C";
// `last` joins the last two ("o": "A, B o C"; "ni").
std::string spanishList(const std::vector<std::string>& items, std::string_view last = "y");

} // namespace sismed
