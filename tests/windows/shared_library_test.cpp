// The loader of program libraries and where the Firebird client is looked
// for: the program's folder, then the default Firebird instance that the
// registry names, then the system's search.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/shared_library.h"
#include "platform/win32_support.h"
#include "test_support.h"

namespace sismed::platform {
namespace {

namespace fs = std::filesystem;

// The probe library, built beside the test program.
fs::path probeLibrary()
{
    return fs::path(win32::executableFolder()) / L"sismed_probe.dll";
}

// SharedLibrary takes its names and folders as UTF-8, so the path goes through UTF-16. On Windows
// path.string() would use the ANSI code page, which need not hold letters such as ñ.
std::string utf8(const fs::path& path)
{
    return win32::narrow(path.wstring());
}

using ProbeFunction = int (*)();

// Gives -1 when the entry is absent, so a comparison with 42 fails instead of a null pointer being
// called. The library must outlive the call, since the address belongs to the loaded module.
int callProbe(const SharedLibrary& library)
{
    void* address = library.symbol("sismed_probe");
    if (address == nullptr)
        return -1;
    return reinterpret_cast<ProbeFunction>(address)();
}

TEST(SharedLibrary, BareNameIsLookedForInTheFoldersInOrder)
{
    test::TempDir dir;
    // This folder exists but holds no probe.dll, so the search has to go on past it.
    const fs::path empty = dir.path() / L"vac\u00edo";
    const fs::path first = dir.path() / L"A\u00f1o";
    const fs::path second = dir.path() / L"segundo";
    for (const fs::path& folder : {empty, first, second})
        fs::create_directories(folder);
    fs::copy_file(probeLibrary(), first / L"probe.dll");
    fs::copy_file(probeLibrary(), second / L"probe.dll");

    const SharedLibrary library("probe.dll", {utf8(empty), utf8(first), utf8(second)});
    ASSERT_TRUE(library.isLoaded()) << library.error();
    EXPECT_EQ(callProbe(library), 42);
    // Both copies answer 42, so only the folder of loadedFrom() shows that the first match won
    // over the second.
    EXPECT_EQ(fs::path(win32::widen(library.loadedFrom())).parent_path(), first)
        << library.loadedFrom();
    EXPECT_EQ(library.symbol("no_such_entry"), nullptr);
}

TEST(SharedLibrary, FailureNamesEveryFileAndFolderTried)
{
    test::TempDir dir;
    // The folder is never created. Its Ñ also checks that the error text keeps names in UTF-8.
    const std::string folder = utf8(dir.path() / L"Firebird \u00d1");
    const SharedLibrary library("sismed-no-existe.dll", {folder});
    EXPECT_FALSE(library.isLoaded());
    // Asking a library that failed to load for a symbol gives null, so callers may ask without
    // checking first.
    EXPECT_EQ(library.symbol("sismed_probe"), nullptr);
    const std::string& error = library.error();
    EXPECT_NE(error.find(folder + "\\sismed-no-existe.dll"), std::string::npos) << error;
    EXPECT_NE(error.find("sismed-no-existe.dll in the system's library search path"),
              std::string::npos)
        << error;
}

TEST(SharedLibrary, NameWithAFolderIsLoadedFromThereOnly)
{
    test::TempDir dir;
    fs::copy_file(probeLibrary(), dir.path() / L"probe.dll");
    const SharedLibrary found(utf8(dir.path() / L"probe.dll"), {"C:\\ignored"});
    ASSERT_TRUE(found.isLoaded()) << found.error();
    EXPECT_EQ(callProbe(found), 42);

    const std::string missing = utf8(dir.path() / L"otro.dll");
    const SharedLibrary notFound(missing, {utf8(dir.path())});
    EXPECT_FALSE(notFound.isLoaded());
    EXPECT_EQ(notFound.error().find("C:\\ignored"), std::string::npos);
    EXPECT_NE(notFound.error().find(missing), std::string::npos) << notFound.error();
}

// The registry key of Firebird's instances, in the 64-bit view, as its
// installer writes it; put back as it was afterwards.
class FirebirdInstance : public ::testing::Test {
protected:
    static constexpr const wchar_t* kKey = L"SOFTWARE\\Firebird Project\\Firebird Server\\Instances";

    void TearDown() override { ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_64KEY, 0); }

    // A failed ASSERT here leaves only this helper, and the calling test goes on. The value's size
    // is in bytes and counts the terminating null: a folder of 28 characters is stored as (28 + 1)
    // * 2 = 58 bytes.
    static void setDefaultInstance(const std::wstring& folder)
    {
        HKEY key = nullptr;
        // Opens the key if it already exists, so a second call in the same test replaces the
        // earlier value.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0,
                                    KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExW(key, L"DefaultInstance", 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(folder.c_str()),
                         static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
};

TEST_F(FirebirdInstance, ProgramFolderFirstThenTheDefaultInstance)
{
    // The key is deleted before the first check because an instance already registered on the
    // machine would add a second folder.
    const std::string own = win32::narrow(win32::executableFolder());
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_64KEY, 0);
    EXPECT_EQ(firebirdClientFolders(), std::vector<std::string>{own});

    // The stored value ends in a backslash and the expected folder does not:
    // firebirdClientFolders() drops it.
    setDefaultInstance(L"C:\\Program Files\\Firebird\\Firebird_3_0\\");
    EXPECT_EQ(firebirdClientFolders(),
              (std::vector<std::string>{own, "C:\\Program Files\\Firebird\\Firebird_3_0"}));

    // No trailing backslash this time, so nothing may be cut. Ñ (U+00D1) must come back as the
    // UTF-8 bytes C3 91.
    setDefaultInstance(L"D:\\Bases de datos\\Firebird \u00d1");
    EXPECT_EQ(firebirdClientFolders(),
              (std::vector<std::string>{own, "D:\\Bases de datos\\Firebird \xc3\x91"}));
}

TEST_F(FirebirdInstance, ClientIsLoadedFromTheDefaultInstance)
{
    test::TempDir dir;
    const fs::path instance = dir.path() / L"Firebird_3_0";
    fs::create_directories(instance);
    fs::copy_file(probeLibrary(), instance / L"sismed-cliente.dll");
    setDefaultInstance(instance.wstring() + L"\\");

    // The program's folder comes first in this list, so the load has to move on to the instance's
    // folder.
    const SharedLibrary library("sismed-cliente.dll", firebirdClientFolders());
    ASSERT_TRUE(library.isLoaded()) << library.error();
    EXPECT_EQ(callProbe(library), 42);
}

TEST(FirebirdClient, TheClientIsFbclientDll)
{
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(kFirebirdClientLibrary, "fbclient.dll");
}

} // namespace
} // namespace sismed::platform
