// Names that Windows would read as another name or as a device, refused
// before anything reaches the file system or the database client.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/file_names.h"

namespace sismed::platform {
namespace {

// Checks the helpers that judge names and that split and join paths, on plain strings and without
// touching the disk. Each row of the table pairs a name and its use with the expected verdict, and
// the parameterized test hands the row to nameProblem. The path tests need no fixture and keep
// their expected results beside the calls.
struct NameCase {
    const char* name;
    NameUse use;
    bool refused;
};

class WindowsNames : public ::testing::TestWithParam<NameCase> {};

// Only the presence of a problem text is compared with the row; the text itself appears in the
// failure message, so its wording can change without breaking a case.
TEST_P(WindowsNames, RefusedOnlyWhenWindowsWouldChangeIt)
{
    const NameCase& c = GetParam();
    const std::optional<std::string> problem = nameProblem(c.name, c.use);
    EXPECT_EQ(problem.has_value(), c.refused) << "'" << c.name << "'"
                                              << (problem ? ": " + *problem : std::string());
}

// Near misses mark the edges of the rule: COM1 is refused while COM0 and COM10 pass, and "CON
// .txt" is refused although a blank stands before the dot. CON is listed under both uses, refused
// as Whole and accepted as Part.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsNames,
    ::testing::Values(
        // Company codes: a folder of their own.
        NameCase{"01", NameUse::Whole, false}, NameCase{"01.", NameUse::Whole, true},
        NameCase{"01 ", NameUse::Whole, true}, NameCase{"01. .", NameUse::Whole, true},
        NameCase{".01", NameUse::Whole, false}, NameCase{"0.1", NameUse::Whole, false},
        NameCase{"CON", NameUse::Whole, true}, NameCase{"con", NameUse::Whole, true},
        NameCase{"Nul.txt", NameUse::Whole, true}, NameCase{"AUX.01", NameUse::Whole, true},
        NameCase{"PRN", NameUse::Whole, true}, NameCase{"COM1", NameUse::Whole, true},
        NameCase{"com9.x", NameUse::Whole, true}, NameCase{"LPT3", NameUse::Whole, true},
        NameCase{"CON .txt", NameUse::Whole, true}, NameCase{"COM0", NameUse::Whole, false},
        NameCase{"COM10", NameUse::Whole, false}, NameCase{"CONSOLA", NameUse::Whole, false},
        NameCase{"NULO", NameUse::Whole, false}, NameCase{"A<B", NameUse::Whole, true},
        NameCase{"A|B", NameUse::Whole, true}, NameCase{"A?", NameUse::Whole, true},
        NameCase{"A*", NameUse::Whole, true}, NameCase{"A\"B", NameUse::Whole, true},
        NameCase{"A\xc3\x91O", NameUse::Whole, false},
        // Branch names: inside a report's file name, ".txt" follows.
        NameCase{"NORTE", NameUse::Part, false}, NameCase{"NORTE.", NameUse::Part, true},
        NameCase{"NORTE ", NameUse::Part, true}, NameCase{"CON", NameUse::Part, false},
        NameCase{"MEDELL\xc3\x8dN", NameUse::Part, false}));

// The cut falls after the last separator of either kind, and the folder keeps that separator, so
// folder plus name gives back the path: "Z:\tmp/out\MED113MVEN.txt" splits after "out\".
TEST(WindowsPaths, SplitPathTakesEitherSeparator)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    // Without a separator a drive prefix still counts as the folder, as in "C:MED113MVEN.txt";
    // "1:MED.txt" stays whole because a digit is no drive letter.
    const Case cases[] = {
        {"C:\\Varquel\\MED113MVEN.txt", "C:\\Varquel\\", "MED113MVEN.txt"},
        {"C:/Varquel/MED113MVEN.txt", "C:/Varquel/", "MED113MVEN.txt"},
        {"C:\\A\xc3\xb1o/sub\\MED114MCOM.txt", "C:\\A\xc3\xb1o/sub\\", "MED114MCOM.txt"},
        {"Z:\\tmp/out\\MED113MVEN.txt", "Z:\\tmp/out\\", "MED113MVEN.txt"},
        {"C:\\MED113MVEN.txt", "C:\\", "MED113MVEN.txt"},
        {"C:MED113MVEN.txt", "C:", "MED113MVEN.txt"},
        {"\\\\servidor\\sismed\\MED113MVEN.txt", "\\\\servidor\\sismed\\", "MED113MVEN.txt"},
        {"MED113MVEN.txt", "", "MED113MVEN.txt"},
        {"1:MED.txt", "", "1:MED.txt"},
        {"C:\\Varquel\\", "C:\\Varquel\\", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const PathParts parts = splitPath(c.path);
        EXPECT_EQ(parts.folder, c.folder);
        EXPECT_EQ(parts.name, c.name);
    }
    EXPECT_TRUE(startsWithDrive("c:\\varquel/datos/01/varquel.fdb"));
    EXPECT_TRUE(startsWithDrive("Z:"));
    // A server name before the colon is longer than one letter, so the drive further on does not
    // count.
    EXPECT_FALSE(startsWithDrive("servidor:c:\\varquel"));
    EXPECT_TRUE(isPathSeparator('\\'));
    EXPECT_TRUE(isPathSeparator('/'));
    EXPECT_EQ(kPathSeparator, '\\');
}

// An empty folder must give the bare name; a leading backslash would turn it into a path from the
// root of the current drive.
TEST(WindowsPaths, JoinPathAddsABackslashOnlyWhereNoSeparatorEnds)
{
    EXPECT_EQ(joinPath("C:\\Varquel", "fbclient.dll"), "C:\\Varquel\\fbclient.dll");
    EXPECT_EQ(joinPath("C:\\Varquel\\", "fbclient.dll"), "C:\\Varquel\\fbclient.dll");
    EXPECT_EQ(joinPath("Z:/out/", ".MED11x.lock"), "Z:/out/.MED11x.lock");
    EXPECT_EQ(joinPath("", "fbclient.dll"), "fbclient.dll");
}

} // namespace
} // namespace sismed::platform
