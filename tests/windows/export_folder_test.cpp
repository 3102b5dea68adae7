// The export run as an operator starts it on Windows: the installation
// directory from the suite's registry key (a folder on C: with a blank and
// accents, or one on Z:), and a current folder that is the program's own
// and not writable, on another file system, or the target folder itself.
// The same planExport and carryOutExport as the window and sismed-export,
// with report rows held in memory in place of the database. Both files must
// appear in the target folder, and nothing anywhere else.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "install/install_dir.h"
#include "install_setting.h"
#include "memory_rows.h"
#include "platform/win32_support.h"
#include "report/export_run.h"
#include "test_support.h"

namespace sismed {
namespace {

namespace fs = std::filesystem;
using platform::win32::narrow;

const std::wstring kSalesName = L"MED113MVEN20250331NI000800123456.txt";
const std::wstring kPurchaseName = L"MED114MCOM20250331NI000800123456.txt";
// A scratch file that a killed run left, in the name the writer uses.
const std::wstring kLeftover = L".MED113MVEN-0123456789abcdef.tmp";

std::set<std::wstring> entriesOf(const fs::path& folder)
{
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((folder / L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.insert(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

// A folder of the test's own under `parent`, removed with its files.
class OwnFolder {
public:
    OwnFolder(const fs::path& parent, const std::wstring& stem)
    {
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const fs::path candidate = parent / (stem + L"-" + std::to_wstring(::GetCurrentProcessId()) +
                                                 L"-" + std::to_wstring(attempt));
            std::error_code ec;
            fs::create_directories(parent, ec);
            if (fs::create_directory(candidate, ec))
                path_ = candidate;
        }
    }
    ~OwnFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;

    bool made() const { return !path_.empty(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Makes `folder` the current folder for the scope.
class CurrentFolder {
public:
    explicit CurrentFolder(const fs::path& folder)
    {
        wchar_t previous[MAX_PATH + 1] = {};
        if (::GetCurrentDirectoryW(MAX_PATH, previous) != 0)
            previous_ = previous;
        changed_ = ::SetCurrentDirectoryW(folder.c_str()) != 0;
    }
    ~CurrentFolder()
    {
        if (!previous_.empty())
            ::SetCurrentDirectoryW(previous_.c_str());
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    bool changed() const { return changed_; }

private:
    std::wstring previous_;
    bool changed_ = false;
};

// One row of each report, with Windows-1252 text in it, as the database
// would deliver it.
test::Row rowOf(FileKind kind)
{
    test::Row row;
    for (const Column& column : columns(kind)) {
        switch (column.type) {
        case ColumnType::Integer: row.push_back(test::Int(3)); break;
        case ColumnType::Decimal: row.push_back(test::Dec(125050)); break;
        case ColumnType::Text: row.push_back(test::Txt("BOGOT\xC1")); break;
        }
    }
    return row;
}

class CharsetRows : public test::VectorRows {
public:
    using test::VectorRows::VectorRows;
    int charset(std::size_t) const override { return charset::Win1252; }
};

// The program around the run: the installation directory from the
// registry, as the window and sismed-export read it on every run; the
// reports from memory.
class RegistryEnvironment : public ExportEnvironment {
public:
    std::string outputDir() override
    {
        const std::unique_ptr<install::InstallDirSource> source =
            install::makePlatformInstallDirSource();
        return install::resolveInstallDir(*source, [](std::string_view message) {
            ADD_FAILURE() << "the installation directory was not found: " << message;
        });
    }
    std::optional<std::string> companyNit() override { return "800123456"; }
    std::unique_ptr<RowSource> openReport(FileKind kind, const std::string&) override
    {
        return std::make_unique<CharsetRows>(std::vector<test::Row>{rowOf(kind), rowOf(kind)});
    }
};

enum class Target { DriveCWithBlankAndAccent, DriveZ };
enum class Current { TargetFolder, ReadOnly, OtherFileSystem };

struct FolderCase {
    const char* label;
    Target target;
    Current current;
};

class ExportFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ExportFolders, FilesOnlyInTheTargetFolder)
{
    const FolderCase& c = GetParam();
    const OwnFolder target(c.target == Target::DriveZ ? fs::path(L"Z:\\tmp")
                                                      : fs::path(L"C:\\SISMED Pruebas"),
                           c.target == Target::DriveZ ? L"sismed-salida" : L"Bogot\u00e1 A\u00f1o");
    ASSERT_TRUE(target.made()) << "no folder for the files";

    // The current folder: the target itself; /proc, where nothing can be
    // written (as in C:\Program Files for an ordinary user); or a folder on
    // another file system, holding a leftover scratch file of its own that
    // the run must not touch.
    std::optional<OwnFolder> elsewhere;
    fs::path current = target.path();
    if (c.current == Current::ReadOnly) {
        current = L"Z:\\proc";
        if (!fs::is_directory(current))
            GTEST_SKIP() << "no read-only folder Z:\\proc on this system";
    } else if (c.current == Current::OtherFileSystem) {
        if (!fs::is_directory(L"Z:\\dev\\shm"))
            GTEST_SKIP() << "no second file system at Z:\\dev\\shm on this system";
        elsewhere.emplace(fs::path(L"Z:\\dev\\shm"), L"sismed-actual");
        ASSERT_TRUE(elsewhere->made());
        current = elsewhere->path();
        // The same rename that puts a finished file in place, from here.
        const fs::path probe = current / L"probe.txt";
        test::writeBytes(probe, "x");
        const bool sameDevice = ::MoveFileExW(probe.c_str(), (target.path() / L"probe.txt").c_str(),
                                              MOVEFILE_REPLACE_EXISTING) != 0;
        const DWORD error = ::GetLastError();
        ::DeleteFileW(probe.c_str());
        ::DeleteFileW((target.path() / L"probe.txt").c_str());
        if (sameDevice)
            GTEST_SKIP() << "Z:\\dev\\shm is on the same file system as the target";
        ASSERT_EQ(error, static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
        test::writeBytes(current / kLeftover, "left by a killed run");
        const FILETIME old{0x0, 0x01D00000}; // 2015
        const HANDLE file = ::CreateFileW((current / kLeftover).c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ::SetFileTime(file, nullptr, nullptr, &old);
        ::CloseHandle(file);
    }

    test::InstallSetting setting(target.path());
    setting.set(narrow(target.path().wstring()));

    const CurrentFolder inCurrent(current);
    ASSERT_TRUE(inCurrent.changed()) << "cannot change into " << narrow(current.wstring());

    RegistryEnvironment env;
    ExportRequest request;
    request.period.yearText = "2025";
    request.period.startMonth = 1;
    request.period.endMonth = 3;
    ExportOutcome outcome;
    try {
        const std::optional<ExportPlan> plan = planExport(env, request);
        ASSERT_TRUE(plan.has_value());
        outcome = carryOutExport(env, *plan);
    } catch (const std::exception& e) {
        FAIL() << "the export failed: " << e.what();
    }

    ASSERT_TRUE(outcome.completed);
    ASSERT_EQ(outcome.files.size(), 2u);
    EXPECT_EQ(outcome.files[0].path, narrow((target.path() / kSalesName).wstring()));
    EXPECT_EQ(outcome.files[1].path, narrow((target.path() / kPurchaseName).wstring()));
    for (const WrittenFile& file : outcome.files)
        EXPECT_EQ(file.rows, 2) << file.path;
    EXPECT_EQ(entriesOf(target.path()), (std::set<std::wstring>{kSalesName, kPurchaseName}))
        << "the target folder holds both files and nothing else";
    const std::string sales = test::readBytes(target.path() / kSalesName);
    EXPECT_TRUE(sales.starts_with("1,1,NI,800123456,5,"))
        << sales.substr(0, std::min<std::size_t>(sales.size(), 40));
    EXPECT_NE(sales.find("BOGOT\xC1"), std::string::npos) << "database text byte for byte";
    if (elsewhere) {
        EXPECT_EQ(entriesOf(elsewhere->path()), std::set<std::wstring>{kLeftover})
            << "the current folder got nothing, and its leftover was not the run's to sweep";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ExportFolders,
    ::testing::Values(
        FolderCase{"CInTheTarget", Target::DriveCWithBlankAndAccent, Current::TargetFolder},
        FolderCase{"CFromReadOnly", Target::DriveCWithBlankAndAccent, Current::ReadOnly},
        FolderCase{"CFromOtherFileSystem", Target::DriveCWithBlankAndAccent,
                   Current::OtherFileSystem},
        FolderCase{"ZInTheTarget", Target::DriveZ, Current::TargetFolder},
        FolderCase{"ZFromReadOnly", Target::DriveZ, Current::ReadOnly},
        FolderCase{"ZFromOtherFileSystem", Target::DriveZ, Current::OtherFileSystem}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace sismed
