/*
 * Decodes, checks and escapes text whose bytes may be in any Firebird character set.
 * encodingOfCharset sorts a character set id into a few ways of reading; decodeText follows that
 * choice to produce UTF-8 for display, while findControl takes the choice from its caller and
 * reports the first control character. The functions that walk UTF-8 share utf8Sequence, and those
 * that go on after a bad byte step over that one byte, so they make progress on malformed input.
 * No state is kept between calls.
 */
#include "report/text.h"

#include <algorithm>

#include "report/charset_tables.h"

namespace sismed {

namespace {

// Length of the valid UTF-8 sequence at `text[at]` and its code point, or 0
// when the bytes there are not one (overlong forms, surrogates and values
// past U+10FFFF included).
std::size_t utf8Sequence(std::string_view text, std::size_t at, std::uint32_t& code)
{
    // char may be signed, so bytes are compared as unsigned values; otherwise 0xC3 could be
    // negative and pass the test for ASCII.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII, and leads
    // above 0xF4 would go past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    // Callers pass `at` below text.size(), so the subtraction cannot wrap. A sequence cut off by
    // the end of the text gives 0, and `code` then holds partial bits: test the length before
    // using it.
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    // The lead byte alone does not rule out every bad form: E0 80 80 gives 0, below the minimum
    // 0x800; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Shared by hasBidiControl and printable, so what one detects the other escapes. findControl does
// not test for these characters.
bool bidiControl(std::uint32_t code)
{
    return code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

bool asciiControl(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

// Takes a code point. In UTF-8 a byte 0x80..0x9F is normally a continuation byte, so there the
// sequence must be decoded before this test; in the ISO 8859 sets byte and code point coincide.
bool c1Control(std::uint32_t code)
{
    return code >= 0x80 && code <= 0x9F;
}

// The bytes Windows-1252 leaves undefined; Windows reads them as the C1
// controls of the same number.
bool undefinedIn1252(unsigned char byte)
{
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

// Writes exactly `digits` digits, highest first, padding with zeros and dropping higher ones: 0x9
// with 4 digits shifts by 12, 8, 4 and 0 and gives 0009.
void appendHex(std::string& out, std::uint32_t value, int digits)
{
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += "0123456789ABCDEF"[(value >> shift) & 0xF];
}

} // namespace

TextEncoding encodingOfCharset(int charsetId)
{
    switch (charsetId) {
    case charset::None:
    case charset::Octets:
    case charset::Ascii:
    case charset::Win1252:
        return TextEncoding::Windows1252;
    case charset::UnicodeFss:
    case charset::Utf8:
        return TextEncoding::Utf8;
    case charset::Iso8859_1:
    case 22: case 23: case 34: case 35: case 36: case 37: case 38: case 39: case 40: // ISO8859_2..13
        return TextEncoding::Latin;
    case 5: case 6: case 44: case 56: case 57: case 67: case 68: case 69: // SJIS .. GB18030
        return TextEncoding::MultiByte;
    // Ids not listed above land here too; decodeText then looks up a table by the id itself.
    default:
        return TextEncoding::SingleByte;
    }
}

std::optional<ControlChar> findControl(std::string_view text, TextEncoding encoding)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // No character set of the engine uses a byte below 0x20 or 0x7F
        // inside a wider character, so these are always controls.
        if (asciiControl(byte))
            return ControlChar{at, byte};
        if (byte < 0x80) {
            ++at;
            continue;
        }
        // From here the byte is 0x80 or above, and whether it is a control depends on the
        // encoding. A `break` moves on by one byte below the switch; the UTF-8 case uses
        // `continue` after stepping over a whole sequence.
        switch (encoding) {
        case TextEncoding::Windows1252:
            if (undefinedIn1252(byte))
                return ControlChar{at, byte};
            break;
        case TextEncoding::Latin:
            if (c1Control(byte))
                return ControlChar{at, byte};
            break;
        case TextEncoding::Utf8: {
            std::uint32_t code = 0;
            // For 41 C2 85 the walk passes 41, then decodes C2 85 as 0x85 and reports offset 1,
            // the start of the sequence.
            const std::size_t length = utf8Sequence(text, at, code);
            if (length == 0)
                break; // not UTF-8 after all: passed on as delivered
            if (c1Control(code) || code == 0x2028 || code == 0x2029)
                return ControlChar{at, code};
            at += length;
            continue;
        }
        case TextEncoding::SingleByte:
        case TextEncoding::MultiByte:
            break;
        }
        ++at;
    }
    return std::nullopt;
}

bool allDigits(std::string_view text)
{
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool validUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t code = 0;
        const std::size_t length = utf8Sequence(text, at, code);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

namespace {

// `code` must be a Unicode scalar value; surrogates are not checked for here. 0xE9 takes the
// two-byte branch: 0xC0 | 3 is C3 and 0x80 | 0x29 is A9.
void appendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

std::string decodeUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        std::uint32_t code = 0;
        const std::size_t length = utf8Sequence(bytes, at, code);
        // One replacement for each unreadable byte, not for each broken sequence: a text ending in
        // E2 82 gets two U+FFFD.
        if (length == 0) {
            appendUtf8(out, kReplacement);
            ++at;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    return out;
}

// `table` gives bytes 0x80..0xFF; nullptr: only ASCII is known.
std::string decodeSingleBytes(std::string_view bytes, const char16_t* table)
{
    std::string out;
    // Bytes from 0x80 up grow to two or three bytes; the extra quarter is an estimate, and the
    // string still grows when it is not enough.
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            out += c;
        else
            appendUtf8(out, table ? table[byte - 0x80] : kReplacement);
    }
    return out;
}

} // namespace

std::string decodeText(std::string_view bytes, int charsetId)
{
    switch (encodingOfCharset(charsetId)) {
    case TextEncoding::Utf8:
        return decodeUtf8(bytes);
    case TextEncoding::MultiByte:
        return decodeSingleBytes(bytes, nullptr);
    case TextEncoding::Windows1252:
        // NONE, OCTETS and ASCII share this case, so the table is asked for by the Windows-1252 id
        // and not by charsetId.
        return decodeSingleBytes(bytes, singleByteTable(charset::Win1252));
    case TextEncoding::Latin:
    case TextEncoding::SingleByte:
        break;
    }
    // Latin and SingleByte sets differ in their upper halves, so each needs the table of its own
    // id. With a null table the bytes from 0x80 up become U+FFFD.
    return decodeSingleBytes(bytes, singleByteTable(charsetId));
}

// The choice is made for the whole text: a lone E9 is not UTF-8 and becomes C3 A9, but in C3 A9 E9
// the last byte makes the first two be read as Windows-1252 as well.
std::string utf8OrWindows1252(std::string_view bytes)
{
    if (validUtf8(bytes))
        return std::string(bytes);
    return decodeSingleBytes(bytes, singleByteTable(charset::Win1252));
}

// The result falls on a sequence boundary, so cutting there does not split a character: for "año",
// 4 bytes, 2 characters give 3. Characters are code points, so a combining mark counts by itself.
std::size_t utf8PrefixBytes(std::string_view text, std::size_t characters)
{
    std::size_t at = 0;
    for (std::size_t n = 0; n < characters && at < text.size(); ++n) {
        std::uint32_t code = 0;
        const std::size_t length = utf8Sequence(text, at, code);
        at += length == 0 ? 1 : length;
    }
    return at;
}

bool hasBidiControl(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t code = 0;
        const std::size_t length = utf8Sequence(text, at, code);
        if (length == 0) {
            ++at;
            continue;
        }
        if (bidiControl(code))
            return true;
        at += length;
    }
    return false;
}

// Steps exactly as utf8PrefixBytes does, so utf8PrefixBytes(text, utf8Length(text)) is
// text.size(). Keep the two in step.
std::size_t utf8Length(std::string_view text)
{
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size(); ++n) {
        std::uint32_t code = 0;
        const std::size_t length = utf8Sequence(text, at, code);
        at += length == 0 ? 1 : length;
    }
    return n;
}

std::string codePointText(std::uint32_t code)
{
    std::string text = "U+";
    // Code points past U+FFFF get six digits, so 0x1F600 reads U+01F600.
    appendHex(text, code, code > 0xFFFF ? 6 : 4);
    return text;
}

// A backslash already in the text is kept as it is, so the result is for reading and cannot be
// turned back into the original bytes.
std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (asciiControl(byte)) {
            if (byte == '\t')
                out += "\\t";
            else if (byte == '\r')
                out += "\\r";
            else if (byte == '\n')
                out += "\\n";
            else {
                out += "\\x";
                appendHex(out, byte, 2);
            }
            ++at;
            continue;
        }
        std::uint32_t code = 0;
        const std::size_t length = utf8Sequence(text, at, code);
        if (length == 0) {
            out += "\\x";
            appendHex(out, byte, 2);
            ++at;
        } else if (c1Control(code) || code == 0x2028 || code == 0x2029 || bidiControl(code)) {
            out += "\\u";
            // Four digits are enough: the highest code that reaches this branch is U+2069.
            appendHex(out, code, 4);
            at += length;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // The sizes are compared first because this form of std::equal reads as many characters from
    // `b` as `a` has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

std::string sqlLiteral(std::string_view text)
{
    std::string quoted = "'";
    for (const char c : text) {
        // The quote is copied first and then repeated; other characters, backslashes included, go
        // in unchanged.
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted + "'";
}

std::string spanishList(const std::vector<std::string>& items, std::string_view last)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The last item is tested before the comma case, so two items give "A y B" without a
        // comma. A single item stands alone, and an empty list gives an empty text.
        if (i > 0 && i + 1 == items.size()) {
            text += ' ';
            text += last;
            text += ' ';
        } else if (i > 0) {
            text += ", ";
        }
        text += items[i];
    }
    return text;
}

} // namespace sismed
