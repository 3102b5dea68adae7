// Temporary folders and the file helpers with names outside ASCII: the
// names a test writes as UTF-8 text are the names on disk and the names
// the listings give back, on every system.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace sismed::test;

namespace {

const std::string kFile = "a\xc3\xb1o \xe2\x82\xac.txt";             // año €.txt
// The literal is split after \xb1 because a hex escape takes in every hex digit that follows, and
// the "a" of "and" is one.
const std::string kFolder = "carpeta \xc3\xb1" "and\xc3\xba";     // carpeta ñandú
// The last character lies outside the Basic Multilingual Plane: four bytes in UTF-8, a surrogate
// pair in UTF-16.
const std::string kDeep = "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"; // 日本 U+1F600

TEST(TestFiles, NonAsciiNamesRoundTrip)
{
    TempDir dir;
    writeBytes(dir / kFile, "uno\r\ndos\n");
    fs::create_directory(dir / kFolder);
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end. 0xff occurs in no UTF-8 text, so this also shows that contents are not converted.
    writeFile(dir / kFolder / pathFromUtf8(kDeep), std::string("\0\xff", 2));
    writeBytes(dir / ".oculto", "");

    // The carriage return and line feed must both survive, which holds because writing and reading
    // are in binary mode.
    EXPECT_EQ(readBytes(dir / kFile), "uno\r\ndos\n");
    EXPECT_EQ(readFile(dir / kFolder / pathFromUtf8(kDeep)), std::string("\0\xff", 2));
    EXPECT_EQ(utf8((dir / kFile).filename()), kFile);

    // Sorting goes by byte value: "." (0x2e) comes before "a" (0x61), and that before "c" (0x63).
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{".oculto", kFile, kFolder}));
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{".oculto", kFile, kFolder}));
    EXPECT_EQ(fileNames(dir.path()), (std::vector<std::string>{".oculto", kFile}));
    EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{
                                        {".oculto", ""},
                                        {kFile, "uno\r\ndos\n"},
                                        {kFolder + "/", ""},
                                        {kFolder + "/" + kDeep, std::string("\0\xff", 2)},
                                    }));
}

TEST(TestFiles, MissingFilesAreReportedByName)
{
    TempDir dir;
    EXPECT_EQ(readFile(dir / kFile), "<missing>");
    // Caught by hand rather than with EXPECT_THROW, because the message must also contain the
    // UTF-8 name.
    try {
        readBytes(dir / kFile);
        ADD_FAILURE() << "readBytes did not throw";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(kFile), std::string::npos) << e.what();
    }
    // The parent folder does not exist, and opening a file for writing creates no folders, so the
    // open fails.
    EXPECT_THROW(writeBytes(dir / "no existe" / kFile, "x"), std::runtime_error);
}

TEST(TestFiles, TempDirGoesWithReadOnlyContents)
{
    fs::path kept;
    {
        TempDir dir;
        // A copy of the path, so that it can still be checked once the inner scope has destroyed
        // the TempDir.
        kept = dir.path();
        EXPECT_TRUE(fs::is_directory(kept));
        EXPECT_TRUE(fs::is_empty(kept));
        fs::create_directory(dir / kFolder);
        writeBytes(dir / kFolder / pathFromUtf8(kFile), "x");
        const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec;
        fs::permissions(dir / kFolder / pathFromUtf8(kFile), fs::perms::owner_read);
        // On POSIX systems, removing a file needs write permission on its folder, so the cleanup
        // has to cope with this folder's bits and not just the file's. They are set last, after
        // the file inside has been created.
        fs::permissions(dir / kFolder, readOnly);
    }
    EXPECT_FALSE(fs::exists(kept)) << utf8(kept);

    TempDir one;
    TempDir two;
    EXPECT_NE(one.path(), two.path());
    // rfind with start position 0 can match only at the beginning, so the result 0 means "starts
    // with".
    EXPECT_EQ(utf8(one.path()).rfind(utf8(fs::temp_directory_path()), 0), 0u)
        << utf8(one.path()) << " is not in the system's temporary folder";
}

} // namespace
