// The installation directory from the registry: HKEY_LOCAL_MACHINE, the
// view of 32-bit programs, read access only. Each case writes its value
// with the system's own calls into a key of its own, then reads it through
// the program's reader.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "install/install_dir.h"
#include "install/install_dir_win.h"
#include "platform/win32_support.h"
#include "report/error.h"

namespace sismed::install {
namespace {

using platform::win32::widen;

// A key of the test's own under HKEY_LOCAL_MACHINE in the 32-bit view,
// removed afterwards.
class RegistryKey {
public:
    // Deletes the key before creating it, so that a value left by an interrupted run cannot reach
    // the case. A failed creation leaves key_ null, which tests learn through created().
    explicit RegistryKey(std::string name) : name_(std::move(name))
    {
        remove();
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, widen(name_).c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key_,
                              nullptr) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    // The handle is closed first, because Windows keeps a deleted key until its last handle is
    // closed.
    ~RegistryKey()
    {
        if (key_ != nullptr)
            ::RegCloseKey(key_);
        remove();
    }
    bool created() const { return key_ != nullptr; }
    const std::string& name() const { return name_; }

    // `size` counts bytes, not characters. The ASSERT leaves only this helper when the write
    // fails; the calling test goes on. A second call overwrites the same value.
    void set(DWORD type, const void* data, DWORD size)
    {
        ASSERT_EQ(::RegSetValueExW(key_, L"Directorio", 0, type,
                                   static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
    }
    // Writes exactly the characters of `text`, with no final zero added; a caller who wants one
    // puts it into the string.
    void setText(DWORD type, const std::wstring& text)
    {
        set(type, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)));
    }

private:
    // The result is ignored because the key is often absent. The view must match the one used at
    // creation, and only the last part of the name goes: the parent key stays.
    void remove() { ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, widen(name_).c_str(), KEY_WOW64_32KEY, 0); }

    std::string name_;
    HKEY key_ = nullptr;
};

// Gives each case a key of its own, such as Software\SismedPruebas\Plain, so that cases do not see
// each other's values.
std::string keyFor(const char* test)
{
    return std::string("Software\\SismedPruebas\\") + test;
}

struct ValueCase {
    // Serves as the last part of the key and as the GoogleTest case name, so it must be unique and
    // hold only letters, digits or underscores.
    const char* name;
    DWORD type;
    std::wstring data;      // the bytes written are these characters...
    bool withTerminator;    // ...and a final zero character when true
    std::string directory;  // what the reader gives (UTF-8)
};

class RegistryValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(RegistryValue, ReadAsTheInstallationDirectory)
{
    const ValueCase& c = GetParam();
    RegistryKey key(keyFor(c.name));
    ASSERT_TRUE(key.created());
    std::wstring bytes = c.data;
    if (c.withTerminator)
        bytes.push_back(L'\0');
    // The terminator counts in the size when present: "C:\Varquel" has 10 characters, so 20 bytes
    // are written without it and 22 with it.
    key.set(c.type, bytes.data(), static_cast<DWORD>(bytes.size() * sizeof(wchar_t)));

    RegistryInstallDirSource source(key.name());
    const InstallDirLookup found = source.lookup();
    EXPECT_TRUE(found.keyFound);
    EXPECT_EQ(found.directory, c.directory);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RegistryValue,
    ::testing::Values(
        ValueCase{"Plain", REG_SZ, L"C:\\Varquel", true, "C:\\Varquel"},
        ValueCase{"NoTerminator", REG_SZ, L"C:\\Varquel", false, "C:\\Varquel"},
        ValueCase{"Accents", REG_SZ, L"C:\\A\u00f1o\\Bogot\u00e1 \u20ac", true,
                  "C:\\A\xc3\xb1o\\Bogot\xc3\xa1 \xe2\x82\xac"},
        ValueCase{"UpToTheFirstZero", REG_SZ, std::wstring(L"C:\\uno\0C:\\dos", 13), true,
                  "C:\\uno"},
        ValueCase{"ExpandableTakenLiterally", REG_EXPAND_SZ, L"%SystemRoot%\\Varquel", true,
                  "%SystemRoot%\\Varquel"},
        ValueCase{"EmptyText", REG_SZ, L"", true, ""},
        ValueCase{"NoDataAtAll", REG_SZ, L"", false, ""},
        ValueCase{"BinaryWithoutData", REG_BINARY, L"", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegistryInstallDir, KeyMissingIsNotFound)
{
    RegistryKey parent(keyFor("Missing"));
    RegistryInstallDirSource source(keyFor("Missing") + "\\NoExiste");
    const InstallDirLookup found = source.lookup();
    EXPECT_FALSE(found.keyFound);
    EXPECT_EQ(found.directory, "");

    // The caller shows the message then, and goes on with an empty text.
    // Its second line gives the command that writes the value this source
    // reads, as pasted into an administrator's command prompt.
    std::vector<std::string> shown;
    EXPECT_EQ(resolveInstallDir(source, [&](std::string_view m) { shown.emplace_back(m); }), "");
    EXPECT_EQ(shown, std::vector<std::string>{
                         std::string(kInstallKeyMissingMessage) +
                         "\nEl instalador de la suite escribe ese valor. Sin la suite, un "
                         "administrador lo crea en un s\xc3\xadmbolo del sistema abierto como "
                         "administrador, con la carpeta donde est\xc3\xa1 SERVIDORES.cfg en lugar "
                         "de C:\\Varquel: reg add "
                         "\"HKLM\\Software\\SismedPruebas\\Missing\\NoExiste\" /v Directorio "
                         "/t REG_SZ /d \"C:\\Varquel\" /reg:32"});
}

// The command of the message, pasted into a command prompt as it stands
// (with the operator's folder in place of C:\Varquel), writes the value
// where the reader finds it: the key, the value's name and type, and the
// 32-bit view.
TEST(RegistryInstallDir, TheMessagesCommandWritesTheValue)
{
    const std::string name = keyFor("Pegada") + "\\Suite";
    const auto removeKey = [&] {
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, widen(name).c_str(), KEY_WOW64_32KEY, 0);
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, widen(keyFor("Pegada")).c_str(), KEY_WOW64_32KEY, 0);
    };
    removeKey();
    RegistryInstallDirSource source(name);
    ASSERT_FALSE(source.lookup().keyFound);
    const std::string message = source.missingKeyMessage();
    const std::size_t at = message.find("reg add ");
    ASSERT_NE(at, std::string::npos) << message;
    std::string command = message.substr(at);
    const std::string example = "/d \"C:\\Varquel\"";
    const std::size_t folder = command.find(example);
    ASSERT_NE(folder, std::string::npos) << command;
    command.replace(folder, example.size(), "/d \"C:\\Pruebas SISMED\\Varquel\"");

    const int status = ::_wsystem(widen(command).c_str());
    const InstallDirLookup found = source.lookup();
    removeKey();
    EXPECT_EQ(status, 0) << command;
    EXPECT_TRUE(found.keyFound) << command;
    EXPECT_EQ(found.directory, "C:\\Pruebas SISMED\\Varquel");
}

// The key exists but has no Directorio value: the result is the same empty text as for a missing
// key, and only the silence tells the two apart.
TEST(RegistryInstallDir, ValueMissingIsEmptyWithoutMessage)
{
    RegistryKey key(keyFor("NoValue"));
    ASSERT_TRUE(key.created());
    RegistryInstallDirSource source(key.name());
    int messages = 0;
    EXPECT_EQ(resolveInstallDir(source, [&](std::string_view) { ++messages; }), "");
    EXPECT_EQ(messages, 0);
}

TEST(RegistryInstallDir, OtherTypesWithDataAreRefused)
{
    RegistryKey key(keyFor("Dword"));
    ASSERT_TRUE(key.created());
    const DWORD number = 7;
    key.set(REG_DWORD, &number, sizeof number);
    RegistryInstallDirSource source(key.name());
    // Caught by hand rather than with EXPECT_THROW, since the message has to be compared too.
    try {
        source.lookup();
        FAIL() << "a DWORD value was taken as a directory";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), kInstallInvalidTypeMessage);
    }

    // Length 11 is 4 + 1 + 4 + 1 characters plus the literal's own terminator, giving the two
    // zeros that end a REG_MULTI_SZ list.
    const std::wstring list = std::wstring(L"C:\\a\0C:\\b\0", 11);
    key.set(REG_MULTI_SZ, list.data(), static_cast<DWORD>(list.size() * sizeof(wchar_t)));
    EXPECT_THROW(source.lookup(), Error);
}

TEST(RegistryInstallDir, OnlyTheViewOf32BitProgramsCounts)
{
    // Written in the 64-bit view only: the reader does not see it.
    const std::wstring name = widen(keyFor("Only64"));
    HKEY key = nullptr;
    // Calls the system directly because RegistryKey works only in the 32-bit view.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, 0,
                                KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring text = L"C:\\Sesenta y cuatro";
    ::RegSetValueExW(key, L"Directorio", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    const InstallDirLookup found = RegistryInstallDirSource(keyFor("Only64")).lookup();
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), KEY_WOW64_64KEY, 0);
    // Passes when no key is found or when the directory is another one; only the text written to
    // the 64-bit view would fail it.
    EXPECT_FALSE(found.keyFound && found.directory == "C:\\Sesenta y cuatro");
}

TEST(RegistryInstallDir, ThePlatformSourceReadsTheSuitesKey)
{
    // The platform source takes no key name, so this case has to use the suite's real key, which
    // RegistryKey deletes before and after. The braces matter: with parentheses the line would
    // declare a function.
    RegistryKey key{std::string(kInstallKey)};
    ASSERT_TRUE(key.created());
    key.setText(REG_SZ, std::wstring(L"C:\\Varquel \u00d1") + L'\0');
    const InstallDirLookup found = makePlatformInstallDirSource()->lookup();
    EXPECT_TRUE(found.keyFound);
    EXPECT_EQ(found.directory, "C:\\Varquel \xc3\x91");
}

} // namespace
} // namespace sismed::install
