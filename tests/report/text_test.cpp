// Which characters of a database text may not stand in a record, by the
// column's encoding, and how any text is shown in a message.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "report/text.h"

namespace sismed {
namespace {

struct ControlCase {
    const char* label;
    std::string text;
    TextEncoding encoding;
    std::optional<std::size_t> offset; // nothing: no control
    std::uint32_t code = 0;
};

TEST(FindControl, ByEncoding)
{
    using E = TextEncoding;
    const ControlCase cases[] = {
        {"plain ascii", "19901234-01 SI", E::Windows1252, std::nullopt},
        {"empty", "", E::Utf8, std::nullopt},
        {"nul", std::string("A\0B", 3), E::Windows1252, 1, 0x00},
        {"tab", "A\tB", E::SingleByte, 1, 0x09},
        {"unit separator", "\x1f", E::MultiByte, 0, 0x1F},
        {"delete", "AB\x7f", E::Latin, 2, 0x7F},
        {"first of two", "\x1b\t", E::Utf8, 0, 0x1B},
        // 0x85 is "…" in Windows-1252 and a letter in DOS code pages, NEL in ISO 8859.
        {"ellipsis 1252", "A\x85", E::Windows1252, std::nullopt},
        {"0x85 single byte", "A\x85", E::SingleByte, std::nullopt},
        {"NEL latin", "A\x85", E::Latin, 1, 0x85},
        {"undefined 1252", "\x8d", E::Windows1252, 0, 0x8D},
        {"accents 1252", "BOGOT\xc1 MEDELL\xcdN \xd1", E::Windows1252, std::nullopt},
        {"accents latin", "BOGOT\xc1", E::Latin, std::nullopt},
        {"accents utf8", "BOGOT\xc3\x81 \xc3\x91", E::Utf8, std::nullopt},
        {"NEL utf8", "\xc3\x91\xc2\x85", E::Utf8, 2, 0x85},
        {"C1 end utf8", "\xc2\x9f", E::Utf8, 0, 0x9F},
        {"line separator", "A\xe2\x80\xa8", E::Utf8, 1, 0x2028},
        {"paragraph separator", "\xe2\x80\xa9", E::Utf8, 0, 0x2029},
        {"U+2027 is a character", "\xe2\x80\xa7", E::Utf8, std::nullopt},
        {"emoji", "\xf0\x9f\x92\x8a", E::Utf8, std::nullopt},
        // Bytes that are not UTF-8 pass as delivered; an overlong form of
        // NEL is not NEL.
        {"broken utf8", "\xc2" "A\x85", E::Utf8, std::nullopt},
        {"overlong", "\xe0\x82\x85", E::Utf8, std::nullopt},
        // In a double-byte set the second byte may look like C1, never like C0.
        {"multibyte high bytes", "\x81\x85\x9f\xa0", E::MultiByte, std::nullopt},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<ControlChar> found = findControl(c.text, c.encoding);
        ASSERT_EQ(found.has_value(), c.offset.has_value());
        if (found) {
            EXPECT_EQ(found->offset, *c.offset);
            EXPECT_EQ(found->code, c.code);
        }
    }
}

TEST(EncodingOfCharset, FirebirdIds)
{
    EXPECT_EQ(encodingOfCharset(charset::None), TextEncoding::Windows1252);
    EXPECT_EQ(encodingOfCharset(charset::Octets), TextEncoding::Windows1252);
    EXPECT_EQ(encodingOfCharset(charset::Win1252), TextEncoding::Windows1252);
    EXPECT_EQ(encodingOfCharset(charset::Utf8), TextEncoding::Utf8);
    EXPECT_EQ(encodingOfCharset(charset::UnicodeFss), TextEncoding::Utf8);
    EXPECT_EQ(encodingOfCharset(charset::Iso8859_1), TextEncoding::Latin);
    EXPECT_EQ(encodingOfCharset(40), TextEncoding::Latin);       // ISO8859_13
    EXPECT_EQ(encodingOfCharset(10), TextEncoding::SingleByte);  // DOS437
    EXPECT_EQ(encodingOfCharset(51), TextEncoding::SingleByte);  // WIN1250
    EXPECT_EQ(encodingOfCharset(5), TextEncoding::MultiByte);    // SJIS_0208
    EXPECT_EQ(encodingOfCharset(69), TextEncoding::MultiByte);   // GB18030
}

TEST(CodePointText, FourOrSixDigits)
{
    EXPECT_EQ(codePointText(0x09), "U+0009");
    EXPECT_EQ(codePointText(0x2028), "U+2028");
    EXPECT_EQ(codePointText(0x1F48A), "U+01F48A");
}

TEST(Printable, EscapesWhatCouldForgeALine)
{
    const std::pair<std::string, std::string> cases[] = {
        {"BOGOTÁ, MEDELLÍN Ñ", "BOGOTÁ, MEDELLÍN Ñ"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string("x\0y", 3), "x\\x00y"},
        {"\x1b[2J\x7f", "\\x1B[2J\\x7F"},
        {"\xc2\x85 \xe2\x80\xa8 \xe2\x80\xa9", "\\u0085 \\u2028 \\u2029"},
        // Bidirectional controls would reorder what follows on the screen.
        {"a\xe2\x80\xaetxt.exe \xe2\x81\xa6\xd8\x9c\xe2\x80\x8e", "a\\u202Etxt.exe \\u2066\\u061C\\u200E"},
        {"BOGOT\xc1", "BOGOT\\xC1"},            // Windows-1252 bytes, not UTF-8
        {"\xe2\x80", "\\xE2\\x80"},             // a cut sequence
        {"C:\\varquel/datos", "C:\\varquel/datos"}, // backslashes stay
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(printable(text), expected);
}

TEST(DecodeText, ByCharacterSet)
{
    struct Case {
        const char* label;
        std::string bytes;
        int charsetId;
        std::string text; // UTF-8
    };
    const Case cases[] = {
        {"ascii in every set", "PRINCIPAL 7", charset::Utf8, "PRINCIPAL 7"},
        {"none as 1252", "BOGOT\xC1 \x80 \x85", charset::None, "BOGOTÁ € …"},
        {"octets as 1252", "\xD1", charset::Octets, "Ñ"},
        {"win1252", "MEDELL\xCDN \x93x\x94", charset::Win1252, "MEDELLÍN “x”"},
        // Windows reads the five undefined bytes as the C1 controls.
        {"win1252 undefined", "A\x81\x9D", charset::Win1252, "A\u0081\u009D"},
        {"latin-1", "C\xDA" "CUTA \x85", charset::Iso8859_1, "CÚCUTA \u0085"},
        {"latin-2", "\xA3\xF3" "d\xBF", 22, "Łódż"},
        {"dos850", "\xA5u\xA4oa", 11, "Ñuñoa"},
        {"win1251", "\xCC\xEE\xF1\xEA\xE2\xE0", 52, "Москва"},
        {"koi8r", "\xED\xCF\xD3\xCB\xD7\xC1", 63, "Москва"},
        {"utf8", "\xC3\x91u\xC3\xB1oa \xF0\x9F\x92\x8A", charset::Utf8, "Ñuñoa 💊"},
        {"unicode_fss", "\xC3\x89", charset::UnicodeFss, "É"},
        {"utf8 not valid", "A\xFF\xC3", charset::Utf8, "A\uFFFD\uFFFD"},
        {"undefined in latin-3", "\xA5", 23, "\uFFFD"},
        {"double-byte set: ascii only", "A\x82\xA0", 5, "A\uFFFD\uFFFD"},
        {"unknown set: ascii only", "A\xC1", 250, "A\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string text = decodeText(c.bytes, c.charsetId);
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(validUtf8(text));
    }
}

TEST(Utf8OrWindows1252, KeepsUtf8AndReadsAnythingElseAs1252)
{
    EXPECT_EQ(utf8OrWindows1252("compa\xC3\xB1\xC3\xAD" "a"), "compañía");
    EXPECT_EQ(utf8OrWindows1252("compa\xF1\xED" "a"), "compañía");
    // One byte that is not UTF-8 is enough to read the whole text as 1252.
    EXPECT_EQ(utf8OrWindows1252("\xC3\xB1 \xF1"), "Ã± ñ");
    EXPECT_EQ(utf8OrWindows1252(""), "");
}

TEST(Utf8Length, CountsCharactersAndCutsAtThem)
{
    const std::string padded = "\xC3\x91" "A      "; // "ÑA" in 9 bytes
    EXPECT_EQ(utf8Length(padded), 8u);
    EXPECT_EQ(utf8PrefixBytes(padded, 3), 4u);       // "ÑA "
    EXPECT_EQ(utf8PrefixBytes(padded, 20), padded.size());
    EXPECT_EQ(utf8PrefixBytes("\xF0\x9F\x92\x8A" "x", 1), 4u);
    // A byte that is not UTF-8 is one character.
    EXPECT_EQ(utf8Length("A\xFF\xC3"), 3u);
    EXPECT_EQ(utf8PrefixBytes("\xFF\xFFz", 2), 2u);
    EXPECT_EQ(utf8PrefixBytes("", 2), 0u);
}

TEST(SameIgnoringCase, OnlyAsciiLettersFoldTheirCase)
{
    EXPECT_TRUE(sameIgnoringCase("General", "general"));
    EXPECT_TRUE(sameIgnoringCase("XNET://", "xnet://"));
    EXPECT_TRUE(sameIgnoringCase("", ""));
    EXPECT_FALSE(sameIgnoringCase("general", "generales"));
    EXPECT_FALSE(sameIgnoringCase("[", "{")); // '[' is not a letter, 'Z' + 1
    EXPECT_FALSE(sameIgnoringCase("\xc3\x91", "\xc3\xb1")); // Ñ and ñ are not ASCII
}

TEST(SqlLiteral, QuotesAndDoublesEveryQuote)
{
    EXPECT_EQ(sqlLiteral(""), "''");
    EXPECT_EQ(sqlLiteral("NIT COMPANIA"), "'NIT COMPANIA'");
    EXPECT_EQ(sqlLiteral("O'Neil"), "'O''Neil'");
    EXPECT_EQ(sqlLiteral("2025') OR ('1'='1"), "'2025'') OR (''1''=''1'");
}

TEST(SpanishList, CommasThenTheLastConjunction)
{
    using List = std::vector<std::string>;
    EXPECT_EQ(spanishList({}), "");
    EXPECT_EQ(spanishList({"A"}), "A");
    EXPECT_EQ(spanishList({"A", "B"}), "A y B");
    EXPECT_EQ(spanishList(List{"A", "B", "C"}), "A, B y C");
    EXPECT_EQ(spanishList(List{"A", "B", "C"}, "o"), "A, B o C");
    EXPECT_EQ(spanishList({"MED113MVEN", "MED114MCOM"}, "ni"), "MED113MVEN ni MED114MCOM");
}

} // namespace
} // namespace sismed
