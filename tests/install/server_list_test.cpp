// The server list file SERVIDORES.cfg: its bytes split into entries, the
// entries as the list shows them, and the file read from the installation
// directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "install/server_list.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using sismed::test::TempDir;
using sismed::test::writeFile;

namespace {

// Follows SERVIDORES.cfg from raw bytes to the texts on display. Two tables feed the pure
// functions: parseServerList splits bytes into entries, and shownServerEntries turns a whole list
// of entries into UTF-8. The ServerListFile tests then put real files, folders and devices in
// front of readServerListFile, which returns parsed entries, or an empty list when there is
// nothing it may read. The last test fixes how the path is built from the installation directory.
struct ParseCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> entries;
};

class ServerListParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ServerListParse, SplitsBytesIntoEntries)
{
    EXPECT_EQ(sismed::install::parseServerList(GetParam().bytes), GetParam().entries);
}

// The longest entry that survives whole; the Exactly255Kept case ends it with CR LF to show that
// the limit does not count the line end.
const std::string k255(255, 'x');

// A CR ends the line and swallows the next byte, whatever it is; CR LF is just the usual case. So
// "a\rbc\r" gives "a" and "c", losing "b", and the second CR of "a\r\rb\n" yields no empty entry.
// A NUL cuts the entry's text, but the line still runs to its end: in "a\0b\rXc\n" the "b" is
// ignored, the CR ends the line and takes "X", and "c" follows. Text with no line end after it is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerListParse,
    ::testing::Values(
        ParseCase{"CrLf", "c:\\varquel\r\ne:\\copia\r\n", {"c:\\varquel", "e:\\copia"}},
        ParseCase{"LfAlone", "c:\\varquel\ne:\\copia\n", {"c:\\varquel", "e:\\copia"}},
        ParseCase{"LastLineWithoutLineEndIsDropped", "a\r\nb", {"a"}},
        ParseCase{"SingleLineWithoutLineEnd", "c:\\varquel", {}},
        ParseCase{"CrAloneSkipsNextByte", "a\rbc\r", {"a", "c"}},
        ParseCase{"CrSkipsEvenACr", "a\r\rb\n", {"a", "b"}},
        ParseCase{"CrAtVeryEnd", "a\r", {"a"}},
        ParseCase{"LeadingCrLfGivesEmptyFirstEntry", "\r\na\r\n", {"", "a"}},
        ParseCase{"LeadingLfGivesEmptyFirstEntry", "\na\n", {"", "a"}},
        ParseCase{"EmptyLineBetween", "a\r\n\r\nb\r\n", {"a", "", "b"}},
        ParseCase{"BlanksKept", "  srv:/d b  \r\n\tx\t\n", {"  srv:/d b  ", "\tx\t"}},
        ParseCase{"DuplicatesKeptInOrder", "b\na\nb\n", {"b", "a", "b"}},
        ParseCase{"Exactly255Kept", k255 + "\r\n", {k255}},
        ParseCase{"LongLineTruncatedTo255", std::string(300, 'y') + "\nz\n",
                  {std::string(255, 'y'), "z"}},
        ParseCase{"NulEndsTheEntry", "ab\0cd\r\nef\n"s, {"ab", "ef"}},
        ParseCase{"NulAtLineStart", "\0abc\nd\n"s, {"", "d"}},
        ParseCase{"CrAfterNulStillSkips", "a\0b\rXc\n"s, {"a", "c"}},
        ParseCase{"EmptyFile", "", {}},
        ParseCase{"LineEndsOnly", "\r\n\n\r\n", {"", "", ""}},
        ParseCase{"BomBelongsToFirstEntry", "\xEF\xBB\xBF" "a\r\nb\r\n", {"\xEF\xBB\xBF" "a", "b"}},
        ParseCase{"HighBytesKept", "\xE9quipo\xF1\n", {"\xE9quipo\xF1"}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// The entries as the list shows them: all kept when every one is UTF-8,
// otherwise every one read as Windows-1252.
struct ShownCase {
    const char* name;
    // Raw bytes as the parser returns them, in either encoding.
    std::vector<std::string> entries;
    std::vector<std::string> shown; // UTF-8
};

class ServerListShown : public ::testing::TestWithParam<ShownCase> {};

// The list is passed as a whole, because one entry can change how the others are decoded.
TEST_P(ServerListShown, DecodesTheWholeListOneWay)
{
    EXPECT_EQ(sismed::install::shownServerEntries(GetParam().entries), GetParam().shown);
}

// In Windows1252Decoded the bytes F1 and ED become C3 B1 and C3 AD. The literals are split before
// "a" because a hex escape takes in any hex digit that follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerListShown,
    ::testing::Values(
        ShownCase{"NoEntries", {}, {}},
        ShownCase{"AsciiKept", {"c:\\varquel", "", "srv:/datos"}, {"c:\\varquel", "", "srv:/datos"}},
        ShownCase{"Utf8Kept",
                  {"/srv/compa\xC3\xB1\xC3\xAD" "a", "c:\\varquel"},
                  {"/srv/compa\xC3\xB1\xC3\xAD" "a", "c:\\varquel"}},
        ShownCase{"Utf8ByteOrderMarkKept", {"\xEF\xBB\xBF" "a"}, {"\xEF\xBB\xBF" "a"}},
        ShownCase{"Windows1252Decoded",
                  {"/srv/compa\xF1\xED" "a", "c:\\varquel"},
                  {"/srv/compa\xC3\xB1\xC3\xAD" "a", "c:\\varquel"}},
        // One entry that is not UTF-8 makes every entry Windows-1252: the
        // UTF-8 one reads as "compaÃ±Ã" + soft hyphen + "a".
        ShownCase{"OneWindows1252EntryDecodesAll",
                  {"/srv/compa\xC3\xB1\xC3\xAD" "a", "e:\\compa\xF1\xED" "a"},
                  {"/srv/compa\xC3\x83\xC2\xB1\xC3\x83\xC2\xAD" "a",
                   "e:\\compa\xC3\xB1\xC3\xAD" "a"}},
        // A UTF-8 sequence cut short is not UTF-8.
        ShownCase{"TruncatedSequence", {"a\xC3", "\xC3\xB1"}, {"a\xC3\x83", "\xC3\x83\xC2\xB1"}},
        // The euro sign, and a byte Windows-1252 leaves undefined (the C1
        // control of the same number).
        ShownCase{"EuroAndUndefinedByte", {"\x80", "\x81"}, {"\xE2\x82\xAC", "\xC2\x81"}}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

TEST(ServerListFile, ReadsAllEntriesOfAnExistingFile)
{
    TempDir dir;
    writeFile(dir.path() / "SERVIDORES.cfg", "c:\\varquel\r\nsrv:/datos\r\n");
    EXPECT_EQ(sismed::install::readServerListFile((dir.path() / "SERVIDORES.cfg").string()),
              (std::vector<std::string>{"c:\\varquel", "srv:/datos"}));
}

TEST(ServerListFile, LargeFileIsReadWhole)
{
    TempDir dir;
    std::string bytes;
    // The lines add up to 22,890 bytes, so a reader that stopped after a small first block would
    // lose the end.
    for (int i = 0; i < 2000; ++i)
        bytes += "server" + std::to_string(i) + "\r\n";
    writeFile(dir.path() / "SERVIDORES.cfg", bytes);
    const auto entries = sismed::install::readServerListFile((dir.path() / "SERVIDORES.cfg").string());
    // Stops the test on a wrong count, so that back() is not called on an empty list.
    ASSERT_EQ(entries.size(), 2000u);
    EXPECT_EQ(entries.back(), "server1999");
}

TEST(ServerListFile, FileThatCannotBeOpenedGivesNoEntries)
{
    TempDir dir;
    EXPECT_TRUE(sismed::install::readServerListFile((dir.path() / "SERVIDORES.cfg").string()).empty());
    // Checked after the read above, since opening a file in a writing mode could have created it.
    EXPECT_FALSE(fs::exists(dir.path() / "SERVIDORES.cfg")) << "must not create the file";
    EXPECT_TRUE(sismed::install::readServerListFile(dir.path().string()).empty()) << "a directory";

    const fs::path locked = dir.path() / "locked.cfg";
    writeFile(locked, "a\r\n");
    // With all permission bits removed the file exists and has an entry, yet an ordinary user
    // cannot open it.
    fs::permissions(locked, fs::perms::none);
    if (geteuid() != 0) { // root reads it anyway
        EXPECT_TRUE(sismed::install::readServerListFile(locked.string()).empty());
    }
}

TEST(ServerListFile, OnlyARegularFileIsRead)
{
    // A FIFO of that name would block the window's creation for ever, a
    // device would never end: neither is read.
    TempDir dir;
    const fs::path fifo = dir.path() / "SERVIDORES.cfg";
    // The owner may read and write the FIFO, so the empty result comes from its type and not from
    // its permissions.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(sismed::install::readServerListFile(fifo.string()).empty());
    // This device opens and reads without error, so a check on opening alone would not keep it
    // out.
    EXPECT_TRUE(sismed::install::readServerListFile("/dev/zero").empty());
}

// The separator is added without looking at the directory: a trailing slash is doubled, which
// POSIX treats as one, and an empty directory gives a path at the root.
TEST(ServerListFile, PathIsPlainConcatenation)
{
    EXPECT_EQ(sismed::install::serverListPath("/opt/varquel"), "/opt/varquel/SERVIDORES.cfg");
    EXPECT_EQ(sismed::install::serverListPath("/opt/varquel/"), "/opt/varquel//SERVIDORES.cfg");
    EXPECT_EQ(sismed::install::serverListPath(""), "/SERVIDORES.cfg");
}

} // namespace
