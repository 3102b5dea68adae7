// The installation directory on a system without the registry: the settings
// file QMX/Varquel2018.conf found along $XDG_CONFIG_DIRS, the value of
// Directorio read in QSettings' INI notation, and what the operator is told
// when there is none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/install_dir.h"
#include "report/error.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using sismed::install::InstallDirLookup;
using sismed::install::XdgInstallDirSource;
using sismed::test::TempDir;
using sismed::test::writeFile;

namespace {

// Checks how XdgInstallDirSource finds and reads the installation directory, using real settings
// files under a temporary folder. The InstallDir fixture points XDG_CONFIG_DIRS at folder "a"
// before a test and unsets it afterwards; its helpers build the folder list, write a settings file
// into a named folder and run a lookup. The parameterised suites derive from that fixture and take
// file texts or folder layouts from tables, while the plain tests cover search order, rereading
// and the operator's message. The source learns of the folders through the process environment, so
// a test must set the variable before it calls the source.
const std::string kInvalidType = "Invalid data type for 'Directorio'";
// The accented letter is spelled as its two UTF-8 bytes, so the comparison does not depend on the
// encoding the compiler assumes for the source.
const std::string kKeyMissing =
    "No se encontr\xc3\xb3 la Clave HKEY_LOCAL_MACHINE\\Software\\QMX\\Varquel2018\\Directorio";

// The line after kKeyMissing up to the file's name.
const std::string kWhere =
    "En este sistema ese valor es la clave Directorio de la secci\xc3\xb3n [General] ";

// Sets an environment variable for the life of the object.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::string& value) : name_(name)
    {
        // The old value is copied before setenv runs, because the pointer from getenv may be
        // invalid once the variable changes.
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // Puts back the saved value, or removes the variable if there was none. A variable that was
    // set but empty becomes empty again, not unset.
    ~EnvironmentVariable()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // A copy would run the destructor twice for one variable, and the later run could undo a value
    // set in between.
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    // No value means the variable was unset, which differs from an empty string.
    std::optional<std::string> old_;
};

// Points XDG_CONFIG_DIRS at directories of this test only.
class InstallDir : public ::testing::Test {
protected:
    // Folder "a" is named here but not created, so a test that writes nothing starts without a
    // settings file.
    void SetUp() override { useDirs({"a"}); }
    // Leaves the variable unset whatever list the test put there, including a value set directly
    // with setenv.
    void TearDown() override { unsetenv("XDG_CONFIG_DIRS"); }

    // Builds the path and creates nothing, so it can also name folders that must stay missing.
    fs::path dir(const std::string& name) const { return tmp_.path() / name; }
    void useDirs(const std::vector<std::string>& names)
    {
        std::string value;
        // An empty name becomes an empty item: {"a", "", "b"} gives "<a>::<b>". The separator is
        // added once the value holds text, so an empty name at the front leaves no trace, and a
        // list of empty names yields an empty value.
        for (const auto& name : names)
            value += (value.empty() ? "" : ":") + (name.empty() ? ""s : dir(name).string());
        setenv("XDG_CONFIG_DIRS", value.c_str(), 1);
    }
    // Overwrites the settings file of the named folder. No test creates the QMX folder first, so
    // this relies on writeFile to make missing parent folders.
    void writeConf(const std::string& name, std::string_view text)
    {
        writeFile(dir(name) / "QMX" / "Varquel2018.conf", text);
    }
    // Uses a new source per call, so nothing a source might remember passes from one lookup to the
    // next.
    InstallDirLookup lookup() { return XdgInstallDirSource().lookup(); }
    std::string conf(const std::string& name) const
    {
        return (dir(name) / "QMX" / "Varquel2018.conf").string();
    }

    TempDir tmp_;
};

// One settings file text and the directory it must give. An empty directory stands for a file that
// exists but holds no usable value.
struct ValueCase {
    const char* name;
    std::string conf;
    std::string directory;
};

class InstallDirValue : public InstallDir, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(InstallDirValue, ReadsDirectorioAsText)
{
    writeConf("a", GetParam().conf);
    const InstallDirLookup found = lookup();
    // The flag reports that the settings file was read, not that Directorio is in it: the
    // EmptyFile and NoValue cases also expect true, with an empty directory.
    EXPECT_TRUE(found.keyFound);
    EXPECT_EQ(found.directory, GetParam().directory);
}

// The texts pass through two levels of escapes. In WindowsStylePathKeptLiterally the C++ literal
// puts two backslashes in the file, and the notation reads them as one. HexEscapeIsACharacter has
// \xc1 in the file, which means character U+00C1 and so comes back as the UTF-8 bytes C3 81;
// OctalEscapeIsACharacter turns \101, decimal 65, into "A". Blanks at the end of a plain value are
// dropped, but after a quoted part that is followed by text they stay, hence "/ab  ".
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
        ValueCase{"Utf8Bom", "\xEF\xBB\xBF[General]\nDirectorio=/opt/v\n", "/opt/v"},
        // The notation beyond what the package and the demo write, read as
        // QSettings reads it: escaped keys and groups, escapes in values,
        // ";" and line ends inside and outside quotes.
        ValueCase{"PercentEscapedKey", "Directori%6F=/opt/v\n", "/opt/v"},
        ValueCase{"KeyOfAGroupIsNotTopLevel", "General\\Directorio=/opt/v\n", ""},
        ValueCase{"PercentGeneralIsAGroup", "[%General]\nDirectorio=/opt/v\n", ""},
        ValueCase{"SectionNameBlanksDropped", "[ General ]\nDirectorio=/opt/v\n", "/opt/v"},
        ValueCase{"GeneralAfterAnotherSection", "[Otra]\n[General]\nDirectorio=/opt/v\n",
                  "/opt/v"},
        ValueCase{"AnotherSectionAfterGeneral",
                  "[General]\nDirectorio=/opt/a\n[Otra]\nDirectorio=/opt/b\n", "/opt/a"},
        ValueCase{"HexEscapeIsACharacter", "Directorio=/srv/BOGOT\\xc1\n",
                  "/srv/BOGOT\xc3\x81"},
        ValueCase{"LongHexEscape", "Directorio=/a\\x00e9\n", "/a\xc3\xa9"},
        ValueCase{"OctalEscapeIsACharacter", "Directorio=/opt/\\101\n", "/opt/A"},
        ValueCase{"HexEscapeWithoutDigitsDropped", "Directorio=/a\\xz\n", "/az"},
        ValueCase{"UnknownEscapeDropped", "Directorio=/a\\qb\n", "/ab"},
        ValueCase{"Utf8Path", "[General]\nDirectorio=/srv/BOGOT\xc3\x81\n",
                  "/srv/BOGOT\xc3\x81"},
        ValueCase{"EqualsSignInValue", "Directorio=/a=b\n", "/a=b"},
        ValueCase{"SemicolonEndsAPlainValue", "Directorio=/srv/a;b\n", "/srv/a"},
        ValueCase{"SemicolonInQuotesKept", "Directorio=\"/srv/a;b\"\n", "/srv/a;b"},
        ValueCase{"BlanksAfterClosingQuoteDropped", "Directorio=\"/a\"  \n", "/a"},
        ValueCase{"TextAfterClosingQuoteKept", "Directorio=\"/a\" b  \n", "/ab  "},
        ValueCase{"QuotedLineEndKept", "Directorio=\"/a\nb\"\n", "/a\nb"},
        ValueCase{"EscapedLineEndContinues", "Directorio=/a\\\n  b\n", "/a  b"},
        ValueCase{"EscapedCrLfContinues", "Directorio=/a\\\r\nb\n", "/ab"},
        ValueCase{"OpenQuoteHoldsTheNextLines", "Otro=\"x\nDirectorio=/opt/v\n", ""},
        ValueCase{"QuoteInACommentIsText", "; \"nota\nDirectorio=/opt/v\n", "/opt/v"},
        ValueCase{"CarriageReturnsAlone", "[General]\rDirectorio=/opt/v\r", "/opt/v"}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// Holds no expected result, because all of these texts must end in the same error.
struct InvalidCase {
    const char* name;
    std::string conf;
};

class InstallDirInvalid : public InstallDir, public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(InstallDirInvalid, NonStringValueThrowsInvalidDataType)
{
    writeConf("a", GetParam().conf);
    // Only sismed::Error is caught; an exception of another type leaves the test body and is
    // reported as a failure.
    try {
        lookup();
        // Without this line a lookup that returns normally would let the test pass.
        FAIL() << "no error";
    } catch (const sismed::Error& e) {
        EXPECT_EQ(std::string(e.what()), kInvalidType);
    }
}

// A comma outside quotes turns the value into a list, which is not a string, even within
// @String(...). The counterpart is QuotedKeepsBlanksAndCommas above, where a comma inside quotes
// is plain text.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallDirInvalid,
    ::testing::Values(InvalidCase{"ByteArray", "[General]\nDirectorio=@ByteArray(/opt/v)\n"},
                      InvalidCase{"Variant", "Directorio=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\n"},
                      InvalidCase{"Rect", "Directorio=@Rect(0 0 10 10)\n"},
                      InvalidCase{"ListWithBlank", "Directorio=/opt/a, /opt/b\n"},
                      InvalidCase{"List", "[General]\nDirectorio=/opt/a,/opt/b\n"},
                      InvalidCase{"QuotedItemsList", "Directorio=\"/opt/a\",\"/opt/b\"\n"},
                      InvalidCase{"StringNotationWithAComma", "Directorio=@String(/a,b)\n"}),
    [](const ::testing::TestParamInfo<InvalidCase>& info) { return std::string(info.param.name); });

TEST_F(InstallDir, NoSettingsFileMeansKeyNotFound)
{
    // A missing file is an ordinary result, not an exception, unlike a value of the wrong type.
    const InstallDirLookup found = lookup();
    EXPECT_FALSE(found.keyFound);
    EXPECT_EQ(found.directory, "");
}

TEST_F(InstallDir, UnreadableSettingsFileMeansKeyNotFound)
{
    useDirs({"a", "b"});
    // A folder at the file's name exists but cannot be read as a file, even by root, which
    // permission bits would not ensure. Folder "b" holds a good file, so a search that went on
    // past "a" would report the key as found.
    fs::create_directories(dir("a") / "QMX" / "Varquel2018.conf"); // not a file
    writeConf("b", "Directorio=/opt/b\n");
    EXPECT_FALSE(lookup().keyFound) << "the first directory that has it counts";
}

TEST_F(InstallDir, FirstDirectoryThatHasTheFileWins)
{
    useDirs({"none", "", "b", "c"});
    writeConf("b", "Directorio=/opt/b\n");
    writeConf("c", "Directorio=/opt/c\n");
    EXPECT_EQ(lookup().directory, "/opt/b");
    // The static function must name the same file that the lookup has just read.
    EXPECT_EQ(XdgInstallDirSource::settingsFile(), (dir("b") / "QMX" / "Varquel2018.conf").string());
}

TEST_F(InstallDir, EveryLookupReadsTheFileAgain)
{
    // One source serves all three lookups, so a result kept from an earlier call, even the one
    // without a file, would show up here.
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
    // The text is copied into a string, because the view may not be valid after the callback
    // returns.
    const auto notify = [&](std::string_view text) { shown.emplace_back(text); };

    EXPECT_EQ(sismed::install::resolveInstallDir(source, notify), "");
    EXPECT_EQ(shown, std::vector<std::string>{kKeyMissing + "\n" + kWhere + "del archivo " +
                                              conf("a") + ", que no existe."});

    // An empty value returns the same "" as a missing file, but the key counts as found, so the
    // operator is told nothing.
    writeConf("a", "Directorio=\n");
    EXPECT_EQ(sismed::install::resolveInstallDir(source, notify), "");
    writeConf("a", "Directorio=/opt/v\n");
    EXPECT_EQ(sismed::install::resolveInstallDir(source, notify), "/opt/v");
    // Still the one message from the first call: neither the empty nor the good value added
    // another.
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
    // With no names, useDirs would set an empty value, which stands for the system folder
    // /etc/xdg. The text "::" is not empty yet names no folder.
    if (GetParam().dirs.empty())
        setenv("XDG_CONFIG_DIRS", "::", 1);
    else
        useDirs(GetParam().dirs);
    // Creates a folder where the settings file of "b" would be, so that the path exists but cannot
    // be read.
    if (GetParam().unreadable)
        fs::create_directories(conf("b"));
    XdgInstallDirSource source;
    // The message describes a missing key, so the test stops here if the layout gives one after
    // all.
    ASSERT_FALSE(source.lookup().keyFound);
    std::string where = GetParam().where;
    // The temporary folder differs per test and is unknown when the table is written, so the marks
    // are filled in here. The first occurrence of a mark is replaced, which is enough as no case
    // repeats one.
    for (const char* name : {"a", "b"}) {
        const std::string mark = "{"s + name + "}";
        if (const std::size_t at = where.find(mark); at != std::string::npos)
            where.replace(at, mark.size(), conf(name));
    }
    EXPECT_EQ(source.missingKeyMessage(), kKeyMissing + "\n" + kWhere + where);
}

// SeveralFoldersInOrder sets "<a>::<b>", and the empty item does not appear in the message. In
// TheFirstThatExistsCannotBeRead folder "a" has nothing, so the message names just the file of "b"
// that stopped the search.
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
    // An empty value and an unset variable must both fall back to the system folder.
    for (const char* value : std::initializer_list<const char*>{"", nullptr}) {
        if (value)
            setenv("XDG_CONFIG_DIRS", value, 1);
        else
            unsetenv("XDG_CONFIG_DIRS");
        EXPECT_EQ(XdgInstallDirSource::candidateFiles(),
                  std::vector<std::string>{"/etc/xdg/QMX/Varquel2018.conf"});
        // The real machine may have this file; the wording is then different, so it is checked
        // only where the file is absent.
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
    // Both user locations get a valid file, the default one under HOME and the one XDG_CONFIG_HOME
    // names, so reading either would make the key found.
    writeFile(dir("home") / ".config" / "QMX" / "Varquel2018.conf", "Directorio=/opt/casa\n");
    writeFile(dir("xdg-home") / "QMX" / "Varquel2018.conf", "Directorio=/opt/propio\n");
    const EnvironmentVariable home("HOME", dir("home").string());
    const EnvironmentVariable configHome("XDG_CONFIG_HOME", dir("xdg-home").string());
    XdgInstallDirSource source;
    EXPECT_FALSE(source.lookup().keyFound);
    EXPECT_EQ(source.missingKeyMessage(),
              kKeyMissing + "\n" + kWhere + "del archivo " + conf("a") + ", que no existe.");

    // The user's files are still in place, and the machine's value is the one returned.
    writeConf("a", "Directorio=/opt/sistema\n");
    EXPECT_EQ(source.lookup().directory, "/opt/sistema");
}

TEST(InstallDirPlatform, UsesTheSettingsFileOffWindows)
{
    auto source = sismed::install::makePlatformInstallDirSource();
    // The cast gives null if the factory returned another kind of source; the pointer is borrowed,
    // and source keeps ownership.
    EXPECT_NE(dynamic_cast<XdgInstallDirSource*>(source.get()), nullptr);
}

} // namespace
