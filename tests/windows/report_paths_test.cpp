// Report files as Windows names them: an installation directory with
// accents, a branch name read from a Windows-1252 column, and a folder so
// deep that the whole path passes the classic limit of 260 characters.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "memory_rows.h"
#include "platform/win32_support.h"
#include "report/report_file.h"
#include "report/text.h"
#include "test_support.h"

namespace sismed {
namespace {

using test::writeReportFile;

namespace fs = std::filesystem;
using platform::win32::narrow;

// `path` for the test's own file calls, which would stop at 260
// characters without the "\\?\" prefix (the program adds it itself).
fs::path longPath(const fs::path& path)
{
    return fs::path(L"\\\\?\\" + path.wstring());
}

// True when the folder holds a file of exactly this (wide) name.
bool holdsFile(const fs::path& folder, const std::wstring& name)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(longPath(folder / name).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(search);
    return name == found.cFileName && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The names in `folder`, through the system's own listing (the C++
// library's folder listing does not take the "\\?\" prefix).
std::vector<std::wstring> entriesOf(const fs::path& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(longPath(folder / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

// Removes `folder` and everything in it, however long its paths.
void removeTree(const fs::path& folder)
{
    for (const std::wstring& name : entriesOf(folder)) {
        const fs::path entry = folder / name;
        const DWORD attributes = ::GetFileAttributesW(longPath(entry).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            removeTree(entry);
        else
            ::DeleteFileW(longPath(entry).c_str());
    }
    ::RemoveDirectoryW(longPath(folder).c_str());
}

struct PathCase {
    const char* label;
    int depth; // folders of 40 characters under the accented one
};

class WindowsReportPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(WindowsReportPath, FileGetsItsUnicodeName)
{
    test::TempDir dir;
    fs::path folder = dir.path() / L"A\u00f1o";
    for (int i = 0; i < GetParam().depth; ++i)
        folder /= std::wstring(39, L'c') + static_cast<wchar_t>(L'0' + i);
    fs::create_directories(longPath(folder));
    ASSERT_TRUE(fs::is_directory(longPath(folder)));

    ReportParams params = test::standardParams(narrow(folder.wstring()));
    params.branch.id = "7";
    params.branch.name = "BOGOT\xC1"; // Windows-1252
    params.branch.charset = charset::Win1252;
    test::VectorRows rows({});
    const WrittenFile written = writeReportFile(FileKind::Sales, params, rows);

    const std::wstring name = L"MED113MVEN20180331NI000800123456SUBOGOT\u00c1.txt";
    EXPECT_EQ(written.path, narrow((folder / name).wstring()));
    EXPECT_TRUE(holdsFile(folder, name));
    if (GetParam().depth > 0) {
        EXPECT_GT(written.path.size(), static_cast<std::size_t>(MAX_PATH));
    }
    EXPECT_EQ(test::readBytes(longPath(folder / name)), "1,1,NI,800123456,5,0,,,,2018,1,3,0,\r\n");
    // Nothing else: no scratch file left beside it.
    EXPECT_EQ(entriesOf(folder), std::vector<std::wstring>{name}) << "no scratch file left";
    // The temporary folder's own clean-up stops at 260 characters.
    removeTree(dir.path() / L"A\u00f1o");
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowsReportPath,
                         ::testing::Values(PathCase{"Short", 0}, PathCase{"PastTheLimit", 7}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace sismed
