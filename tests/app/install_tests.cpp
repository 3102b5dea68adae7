// Server list file, installation directory settings file and error wording.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "report/error.h"
#include "install/install_dir.h"
#include "install/server_list.h"
#include "report/error.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using sismed::install::InstallDirLookup;
using sismed::install::XdgInstallDirSource;

namespace {

// A fresh directory per test, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // string of its own, and path_ takes the name that results.
        std::string pattern = (fs::temp_directory_path() / "sismed-app-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        // The error_code overloads report through ec instead of throwing, so a cleanup that fails
        // cannot throw out of the destructor.
        std::error_code ec;
        // Owner rights are added back to the top directory first, because removing its contents
        // needs write and search permission on it.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Creates the missing parent directories, then replaces whatever the file held. Binary mode and
// the explicit size keep CR, LF and NUL bytes exactly as given, and the stream closes on return,
// so the code under test can read the file at once.
void writeFile(const fs::path& path, std::string_view bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// ---------------------------------------------------------------- server list

struct ParseCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters and digits.
    const char* name;
    // A std::string rather than a C string, so that a case can carry NUL bytes; those cases use
    // the s suffix, which keeps the full length of the literal.
    std::string bytes;
    std::vector<std::string> entries;
};

class ServerListParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ServerListParse, SplitsBytesIntoEntries)
{
    EXPECT_EQ(sismed::install::parseServerList(GetParam().bytes), GetParam().entries);
}

// The longest line that is kept whole. The case of 300 characters next to it loses the last 45,
// and they do not spill into the following entry.
const std::string k255(255, 'x');

// An LF ends an entry by itself. A CR ends it too and swallows the next byte, whatever that is: in
// "a\rbc\r" the b is lost and the entries are "a" and "c". A NUL ends the text of an entry but not
// its line, so "a\0b\rXc\n" gives "a", drops b, lets the CR swallow X and goes on with "c". Text
// after the last line end yields no entry, while an empty line yields an empty one.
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
    // Raw bytes as the parser returns them, in no declared encoding.
    std::vector<std::string> entries;
    std::vector<std::string> shown; // UTF-8
};

class ServerListShown : public ::testing::TestWithParam<ShownCase> {};

// The encoding is chosen once for the whole list, so a single entry can change how its neighbours
// read. That is why the cases hold several entries rather than one.
TEST_P(ServerListShown, DecodesTheWholeListOneWay)
{
    EXPECT_EQ(sismed::install::shownServerEntries(GetParam().entries), GetParam().shown);
}

// Literals such as "\xAD" "a" are split because a hex escape takes in all hex digits that follow,
// and the letter a is one. In the truncated case the lone \xC3 turns the list to Windows-1252, so
// the valid pair C3 B1 beside it becomes two characters, C3 83 and C2 B1.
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
    // The lines take 9 to 12 bytes each, 22890 bytes in total, so a reader that stopped after one
    // buffer of a few kilobytes would lose the end of the list.
    for (int i = 0; i < 2000; ++i)
        bytes += "server" + std::to_string(i) + "\r\n";
    writeFile(dir.path() / "SERVIDORES.cfg", bytes);
    const auto entries = sismed::install::readServerListFile((dir.path() / "SERVIDORES.cfg").string());
    // Has to be an ASSERT: back() on an empty vector is undefined, so the test must stop here if
    // nothing was read.
    ASSERT_EQ(entries.size(), 2000u);
    EXPECT_EQ(entries.back(), "server1999");
}

TEST(ServerListFile, FileThatCannotBeOpenedGivesNoEntries)
{
    TempDir dir;
    EXPECT_TRUE(sismed::install::readServerListFile((dir.path() / "SERVIDORES.cfg").string()).empty());
    // Checked after the read, since opening with a mode that creates files would also have
    // returned no entries.
    EXPECT_FALSE(fs::exists(dir.path() / "SERVIDORES.cfg")) << "must not create the file";
    // On Linux a directory can be opened for reading and fails only when it is read, so this is a
    // different path from the missing file.
    EXPECT_TRUE(sismed::install::readServerListFile(dir.path().string()).empty()) << "a directory";

    const fs::path locked = dir.path() / "locked.cfg";
    writeFile(locked, "a\r\n");
    // Taking the rights from the file does not hinder the cleanup, because deleting it depends on
    // the rights of the directory.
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
    // If the FIFO could not be made, the path would simply be missing and the check below would
    // pass without testing anything.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(sismed::install::readServerListFile(fifo.string()).empty());
    EXPECT_TRUE(sismed::install::readServerListFile("/dev/zero").empty());
}

// No separator is dropped or added by need: a directory ending in a slash gives a double slash,
// which POSIX reads as one, and an empty directory gives a path at the root.
TEST(ServerListFile, PathIsPlainConcatenation)
{
    EXPECT_EQ(sismed::install::serverListPath("/opt/varquel"), "/opt/varquel/SERVIDORES.cfg");
    EXPECT_EQ(sismed::install::serverListPath("/opt/varquel/"), "/opt/varquel//SERVIDORES.cfg");
    EXPECT_EQ(sismed::install::serverListPath(""), "/SERVIDORES.cfg");
}

// ------------------------------------------------------ installation directory

const std::string kInvalidType = "Invalid data type for 'Directorio'";
// First line of the message for a missing key. The accented letter is written as its UTF-8 bytes,
// and the doubled backslashes stand for single ones in the text.
const std::string kKeyMissing =
    "No se encontr\xc3\xb3 la Clave HKEY_LOCAL_MACHINE\\Software\\QMX\\Varquel2018\\Directorio";

// The line after kKeyMissing up to the file's name.
const std::string kWhere =
    "En este sistema ese valor es la clave Directorio de la secci\xc3\xb3n [General] ";

// Sets an environment variable for the life of the object.
class EnvironmentVariable {
public:
    // Keeps just the pointer to the name, so the name must outlive the object; the callers here
    // pass string literals.
    EnvironmentVariable(const char* name, const std::string& value) : name_(name)
    {
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid after the variable changes.
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvironmentVariable()
    {
        // A variable that was set to an empty string is put back as empty, and one that did not
        // exist is removed again.
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly over a later change.
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Points XDG_CONFIG_DIRS at directories of this test only.
class InstallDir : public ::testing::Test {
protected:
    // The folder "a" is named here but not created, so a test starts without a settings file until
    // it calls writeConf.
    void SetUp() override { useDirs({"a"}); }
    void TearDown() override { unsetenv("XDG_CONFIG_DIRS"); }

    fs::path dir(const std::string& name) const { return tmp_.path() / name; }
    // Joins the folders with colons, an empty name giving an empty item: {"none", "", "b"} becomes
    // <tmp>/none::<tmp>/b. The separator depends on the text so far, so an empty name in first
    // place leaves no trace, and an empty list sets the variable to an empty string.
    void useDirs(const std::vector<std::string>& names)
    {
        std::string value;
        for (const auto& name : names)
            value += (value.empty() ? "" : ":") + (name.empty() ? ""s : dir(name).string());
        setenv("XDG_CONFIG_DIRS", value.c_str(), 1);
    }
    void writeConf(const std::string& name, std::string_view text)
    {
        writeFile(dir(name) / "QMX" / "Varquel2018.conf", text);
    }
    // Uses a new source for each call; a test about repeated lookups on one object has to make its
    // own.
    InstallDirLookup lookup() { return XdgInstallDirSource().lookup(); }
    std::string conf(const std::string& name) const
    {
        return (dir(name) / "QMX" / "Varquel2018.conf").string();
    }

    TempDir tmp_;
};

struct ValueCase {
    const char* name;
    std::string conf;
    std::string directory;
};

// The Test base already comes in through InstallDir, so the parameter is added with
// WithParamInterface; TestWithParam would bring a second Test base.
class InstallDirValue : public InstallDir, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(InstallDirValue, ReadsDirectorioAsText)
{
    writeConf("a", GetParam().conf);
    const InstallDirLookup found = lookup();
    // Holds for the cases without a value as well: a settings file that can be read counts as the
    // key, and a missing or empty Directorio just gives an empty directory.
    EXPECT_TRUE(found.keyFound);
    EXPECT_EQ(found.directory, GetParam().directory);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallDirValue,
    ::testing::Values(
        ValueCase{"Plain", "[General]\nDirectorio=/opt/varquel\n", "/opt/varquel"},
        ValueCase{"BeforeAnySection", "Directorio=/opt/varquel\n[Otra]\nx=1\n", "/opt/varquel"},
        ValueCase{"SectionNameAnyCase", "[general]\nDirectorio=/opt/v\n", "/opt/v"},
        ValueCase{"EndingInSeparator", "[General]\nDirectorio=/opt/varquel/\n", "/opt/varquel/"},
        ValueCase{"WindowsStylePathKeptLiterally", "[General]\nDirectorio=C:\\\\Varquel\\\\\n",
                  "C:\\Varquel\\"},
        ValueCase{"NoValue", "[General]\nOtro=/opt/v\n", ""},
        ValueCase{"EmptyFile", "", ""},
        ValueCase{"EmptyValue", "[General]\nDirectorio=\n", ""},
        ValueCase{"EmptyQuotedValue", "[General]\nDirectorio=\"\"\n", ""},
        ValueCase{"OnlyInAnotherSection", "[Otra]\nDirectorio=/opt/v\n", ""},
        ValueCase{"KeyIsCaseSensitive", "[General]\ndirectorio=/opt/v\n", ""},
        ValueCase{"BlanksAroundDropped", "[General]\n  Directorio  =   /opt/v w  \n", "/opt/v w"},
        ValueCase{"QuotedKeepsBlanksAndCommas", "Directorio=\" /opt/a,b \"\n", " /opt/a,b "},
        ValueCase{"QuotedEscapes", "Directorio=\"C:\\\\dir \\\"x\\\"\"\n", "C:\\dir \"x\""},
        ValueCase{"CrLfLineEnds", "[General]\r\nDirectorio=/opt/v\r\nOtro=1\r\n", "/opt/v"},
        ValueCase{"Comments", "; instalador\n[General]\nDirectorio=/opt/v ; nota\n", "/opt/v"},
        ValueCase{"LastOneWins", "Directorio=/a\n[General]\nDirectorio=/b\n", "/b"},
        ValueCase{"EscapedAt", "Directorio=@@opt\n", "@opt"},
        ValueCase{"StringNotation", "Directorio=@String(/opt/v)\n", "/opt/v"},
        ValueCase{"InvalidNotationIsNoValue", "Directorio=@Invalid()\n", ""},
        ValueCase{"Utf8BytesKept", "Directorio=/opt/compa\xc3\xb1\xc3\xad" "a\n",
                  "/opt/compa\xc3\xb1\xc3\xad" "a"},
        ValueCase{"Utf8Bom", "\xEF\xBB\xBF[General]\nDirectorio=/opt/v\n", "/opt/v"}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

struct InvalidCase {
    const char* name;
    std::string conf;
};

class InstallDirInvalid : public InstallDir, public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(InstallDirInvalid, NonStringValueThrowsInvalidDataType)
{
    writeConf("a", GetParam().conf);
    // Only sismed::Error is caught, so an exception of another type escapes and googletest reports
    // it as a failure. FAIL covers the case where lookup returns normally.
    try {
        lookup();
        FAIL() << "no error";
    } catch (const sismed::Error& e) {
        EXPECT_EQ(std::string(e.what()), kInvalidType);
    }
}

// An unquoted comma turns the value into a list, even between quoted items, whereas a comma inside
// the quotes does not. Of the @ notations, those that stand for another type are refused; @String
// and @Invalid are accepted among the value cases above. The doubled backslashes put the escapes
// themselves into the file, not the bytes they denote.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallDirInvalid,
    ::testing::Values(InvalidCase{"ByteArray", "[General]\nDirectorio=@ByteArray(/opt/v)\n"},
                      InvalidCase{"Variant", "Directorio=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\n"},
                      InvalidCase{"Rect", "Directorio=@Rect(0 0 10 10)\n"},
                      InvalidCase{"ListWithBlank", "Directorio=/opt/a, /opt/b\n"},
                      InvalidCase{"List", "[General]\nDirectorio=/opt/a,/opt/b\n"},
                      InvalidCase{"QuotedItemsList", "Directorio=\"/opt/a\",\"/opt/b\"\n"}),
    [](const ::testing::TestParamInfo<InvalidCase>& info) { return std::string(info.param.name); });

TEST_F(InstallDir, NoSettingsFileMeansKeyNotFound)
{
    const InstallDirLookup found = lookup();
    EXPECT_FALSE(found.keyFound);
    EXPECT_EQ(found.directory, "");
}

TEST_F(InstallDir, UnreadableSettingsFileMeansKeyNotFound)
{
    useDirs({"a", "b"});
    // A folder at the file's name exists but cannot be read as settings, and this holds for root
    // too, which a change of permissions would not.
    fs::create_directories(dir("a") / "QMX" / "Varquel2018.conf"); // not a file
    writeConf("b", "Directorio=/opt/b\n");
    // The valid file in "b" must not be used as a fallback: the search stops at the first name
    // that exists, even if reading it fails.
    EXPECT_FALSE(lookup().keyFound) << "the first directory that has it counts";
}

TEST_F(InstallDir, FirstDirectoryThatHasTheFileWins)
{
    // Neither the folder that was never created nor the empty item ends the search, so "b" is the
    // first match and "c" is not reached.
    useDirs({"none", "", "b", "c"});
    writeConf("b", "Directorio=/opt/b\n");
    writeConf("c", "Directorio=/opt/c\n");
    EXPECT_EQ(lookup().directory, "/opt/b");
    EXPECT_EQ(XdgInstallDirSource::settingsFile(), (dir("b") / "QMX" / "Varquel2018.conf").string());
}

TEST_F(InstallDir, EveryLookupReadsTheFileAgain)
{
    // The same object serves all three lookups, so a result cached from an earlier one would show
    // up here.
    XdgInstallDirSource source;
    EXPECT_FALSE(source.lookup().keyFound);
    writeConf("a", "Directorio=/opt/uno\n");
    EXPECT_EQ(source.lookup().directory, "/opt/uno");
    writeConf("a", "Directorio=/opt/dos\n");
    EXPECT_EQ(source.lookup().directory, "/opt/dos");
}

TEST_F(InstallDir, ResolveShowsTheMessageOnlyWhenTheKeyIsMissing)
{
    XdgInstallDirSource source;
    std::vector<std::string> shown;
    const auto notify = [&](std::string_view text) { shown.emplace_back(text); };

    // There is no settings file yet, so this call yields an empty directory and the one message of
    // the test.
    EXPECT_EQ(sismed::install::resolveInstallDir(source, notify), "");
    EXPECT_EQ(shown, std::vector<std::string>{kKeyMissing + "\n" + kWhere + "del archivo " +
                                              conf("a") + ", que no existe."});

    // Now the file exists with an empty value. The result is the same empty string as before, but
    // the key counts as found and nothing is notified.
    writeConf("a", "Directorio=\n");
    EXPECT_EQ(sismed::install::resolveInstallDir(source, notify), "");
    writeConf("a", "Directorio=/opt/v\n");
    EXPECT_EQ(sismed::install::resolveInstallDir(source, notify), "/opt/v");
    // Still the single message from the first call; neither of the two later calls added one.
    EXPECT_EQ(shown.size(), 1u);
}

// What follows the suite's message: where this system keeps the value.
struct MissingCase {
    const char* name;
    std::vector<std::string> dirs; // XDG_CONFIG_DIRS, "" an empty item; none: "::"
    bool unreadable;               // "b" has a folder at the settings file's name
    std::string where;             // after kWhere; {a}, {b}: their settings files
};

class InstallDirMissing : public InstallDir, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(InstallDirMissing, MessageNamesTheSettingsFiles)
{
    // useDirs cannot express this case: with no names it would set an empty string, which counts
    // as unset and leads to the system folder. Two colons give a value that is not empty but names
    // no folder.
    if (GetParam().dirs.empty())
        setenv("XDG_CONFIG_DIRS", "::", 1);
    else
        useDirs(GetParam().dirs);
    // create_directories makes the last part of the path a folder as well, which puts a folder
    // where the settings file should be.
    if (GetParam().unreadable)
        fs::create_directories(conf("b"));
    XdgInstallDirSource source;
    ASSERT_FALSE(source.lookup().keyFound);
    std::string where = GetParam().where;
    // The expected text cannot hold the real paths, since the temporary directory gets its name at
    // run time, so the marks are filled in here. The first occurrence of each mark is replaced, so
    // a case may use each one once.
    for (const char* name : {"a", "b"}) {
        const std::string mark = "{"s + name + "}";
        if (const std::size_t at = where.find(mark); at != std::string::npos)
            where.replace(at, mark.size(), conf(name));
    }
    EXPECT_EQ(source.missingKeyMessage(), kKeyMissing + "\n" + kWhere + where);
}

// The wording follows the search. One candidate is named alone, several are listed in order with
// the empty item left out, and as soon as one exists but cannot be read, it is the only one named:
// with a folder at {b} and nothing at {a}, the message speaks of {b}.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallDirMissing,
    ::testing::Values(
        MissingCase{"OneFolder", {"a"}, false, "del archivo {a}, que no existe."},
        MissingCase{"SeveralFoldersInOrder", {"a", "", "b"}, false,
                    "del primero que exista de estos archivos: {a}, {b}; no existe ninguno."},
        MissingCase{"TheFirstThatExistsCannotBeRead", {"a", "b"}, true,
                    "del archivo {b}, que no se pudo leer."},
        MissingCase{"NoFolderNamed", {}, false,
                    "de QMX/Varquel2018.conf en una carpeta de XDG_CONFIG_DIRS, que no nombra "
                    "ninguna."}),
    [](const ::testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

TEST_F(InstallDir, WithoutXdgConfigDirsTheSystemFolderIsNamed)
{
    // The null pointer stands for an unset variable, which must behave like an empty one. The list
    // type is spelled out because a string literal and nullptr share no type to deduce.
    for (const char* value : std::initializer_list<const char*>{"", nullptr}) {
        if (value)
            setenv("XDG_CONFIG_DIRS", value, 1);
        else
            unsetenv("XDG_CONFIG_DIRS");
        EXPECT_EQ(XdgInstallDirSource::candidateFiles(),
                  std::vector<std::string>{"/etc/xdg/QMX/Varquel2018.conf"});
        // The path is outside the temporary directory, so the machine running the test may really
        // have this file, and then the message would be a different one.
        if (!fs::exists("/etc/xdg/QMX/Varquel2018.conf")) {
            EXPECT_EQ(XdgInstallDirSource().missingKeyMessage(),
                      kKeyMissing + "\n" + kWhere +
                          "del archivo /etc/xdg/QMX/Varquel2018.conf, que no existe.");
        }
    }
}

// The directory is the machine's, as the registry value is: a settings
// file of the user's own, where Qt would look for the user's settings, is
// not read, and the message does not send anyone there.
TEST_F(InstallDir, TheUsersOwnSettingsFileIsNotRead)
{
    // Both files hold a usable value, so reading either of them would make the key count as found
    // and fail the test.
    writeFile(dir("home") / ".config" / "QMX" / "Varquel2018.conf", "Directorio=/opt/casa\n");
    writeFile(dir("xdg-home") / "QMX" / "Varquel2018.conf", "Directorio=/opt/propio\n");
    // These two guards put the variables back when the test body ends, whether or not a check has
    // failed.
    const EnvironmentVariable home("HOME", dir("home").string());
    const EnvironmentVariable configHome("XDG_CONFIG_HOME", dir("xdg-home").string());
    XdgInstallDirSource source;
    EXPECT_FALSE(source.lookup().keyFound);
    EXPECT_EQ(source.missingKeyMessage(),
              kKeyMissing + "\n" + kWhere + "del archivo " + conf("a") + ", que no existe.");

    // With the user's files still in place, the system file alone decides the result.
    writeConf("a", "Directorio=/opt/sistema\n");
    EXPECT_EQ(source.lookup().directory, "/opt/sistema");
}

TEST(InstallDirPlatform, UsesTheSettingsFileOffWindows)
{
    auto source = sismed::install::makePlatformInstallDirSource();
    // The factory returns a pointer to the interface, so the cast is what shows which class is
    // behind it; it gives null for another one.
    EXPECT_NE(dynamic_cast<XdgInstallDirSource*>(source.get()), nullptr);
}

// ---------------------------------------------------------------- error text

TEST(PlatformErrorText, AppendsAPeriodAfterCharactersThatSortAfterIt)
{
    // The last character decides, by its code compared with the period at 0x2E. The quote 0x27,
    // the exclamation mark 0x21, the parenthesis 0x29, the hyphen 0x2D and the line feed 0x0A come
    // before it and leave the text alone. The slash 0x2F, the digit 9 at 0x39, the colon 0x3A and
    // the letters come after it and get a period. A final period is not doubled, and empty text
    // stays empty.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"Invalid data type for 'Directorio'", "Invalid data type for 'Directorio'"},
        {"Unable to complete network request", "Unable to complete network request."},
        {"ya termina.", "ya termina."},
        {"admiracion!", "admiracion!"},
        {"parentesis)", "parentesis)"},
        {"guion-", "guion-"},
        {"barra/", "barra/."},
        {"numero 9", "numero 9."},
        {"dos puntos:", "dos puntos:."},
        {"compa\xc3\xb1\xc3\xad" "a", "compa\xc3\xb1\xc3\xad" "a."},
        {"linea\n", "linea\n"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(sismed::platformErrorText(text), shown) << text;
}

} // namespace
