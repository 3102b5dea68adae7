// Hostile SERVIDORES.cfg files, read from disk the way the window reads
// them: huge, with a byte-order mark, with NUL bytes, with overlong lines,
// binary. The entries are exactly what the line rules give; nothing crashes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/server_list.h"
#include "hostile_support.h"
#include "test_support.h"

namespace sismed::hostile {
namespace {

using sismed::install::readServerListFile;
using sismed::install::serverListPath;
using sismed::test::TempDir;
using Entries = std::vector<std::string>;
using namespace std::string_literals;

class HostileServerList : public ::testing::Test {
protected:
    Entries read(const std::string& bytes)
    {
        writeFile(serverListPath(dir.path().string()), bytes);
        return readServerListFile(serverListPath(dir.path().string()));
    }
    TempDir dir;
};

TEST_F(HostileServerList, TenMegabytesOfShortLines)
{
    std::string bytes;
    bytes.reserve(10 * 1024 * 1024 + 16);
    std::size_t lines = 0;
    while (bytes.size() < 10 * 1024 * 1024) {
        bytes += "srv" + std::to_string(lines % 1000) + ":/var/varquel\r\n";
        ++lines;
    }
    const Entries entries = read(bytes);
    ASSERT_EQ(entries.size(), lines);
    EXPECT_EQ(entries.front(), "srv0:/var/varquel");
    EXPECT_EQ(entries[999], "srv999:/var/varquel");
    EXPECT_EQ(entries.back(), "srv" + std::to_string((lines - 1) % 1000) + ":/var/varquel");
}

TEST_F(HostileServerList, TenMegabytesWithoutLineEnd)
{
    EXPECT_EQ(read(std::string(10 * 1024 * 1024, 'x')), Entries{});
}

TEST_F(HostileServerList, TenMegabyteLineIsCutToItsFirst255Bytes)
{
    std::string line(10 * 1024 * 1024, 'y');
    line.replace(0, 4, "c:\\v");
    const Entries entries = read(line + "\r\ne:\\copia\r\n");
    EXPECT_EQ(entries, (Entries{"c:\\v" + std::string(251, 'y'), "e:\\copia"}));
}

TEST_F(HostileServerList, TenMegabytesOfLineEnds)
{
    const Entries entries = read(std::string(10 * 1024 * 1024, '\n'));
    EXPECT_EQ(entries.size(), 10u * 1024 * 1024);
    EXPECT_TRUE(entries.front().empty());
    EXPECT_TRUE(entries.back().empty());
}

TEST_F(HostileServerList, ByteOrderMarkStaysInTheFirstEntry)
{
    EXPECT_EQ(read("\xef\xbb\xbf" "c:\\varquel\r\ne:\\copia\r\n"),
              (Entries{"\xef\xbb\xbf" "c:\\varquel", "e:\\copia"}));
    // A UTF-16 file: the NUL after each character ends the entry's text, so
    // the first entry keeps the mark and "c", and the others are empty.
    EXPECT_EQ(read("\xff\xfe" "c\0:\0\r\0\n\0e\0\r\0\n\0"s),
              (Entries{"\xff\xfe" "c", "", "", ""}));
}

TEST_F(HostileServerList, NulBytesEndTheEntryText)
{
    EXPECT_EQ(read("c:\\var\0quel\r\n\0\r\nsrv:/d\0\0\0\n\0\0\0\0"s),
              (Entries{"c:\\var", "", "srv:/d"}));
    EXPECT_EQ(read(std::string(4096, '\0') + "\r\n"), Entries{""});
}

TEST_F(HostileServerList, LinesOf300BytesAreCutTo255)
{
    const std::string a(300, 'a');
    const std::string b = std::string(254, 'b') + "\0"s + std::string(45, 'B');
    const std::string c(255, 'c');
    const std::string d(256, 'd');
    const Entries entries = read(a + "\r\n" + b + "\n" + c + "\r\n" + d + "\n");
    EXPECT_EQ(entries, (Entries{std::string(255, 'a'), std::string(254, 'b'), c,
                                std::string(255, 'd')}));
}

TEST_F(HostileServerList, AllByteValues)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    bytes += "\n";
    // The NUL empties the first line, which the LF (10) ends; the CR (13)
    // ends the second and swallows byte 14; the rest runs to the final LF.
    std::string third;
    for (int i = 15; i < 256; ++i)
        third.push_back(static_cast<char>(i));
    EXPECT_EQ(read(bytes), (Entries{"", "\x0b\x0c", third}));
}

} // namespace
} // namespace sismed::hostile
