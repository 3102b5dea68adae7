#pragma once
// Shared pieces of the report tests: a temporary directory per test and the
// standard file names. Rows held in memory, the standard period, file
// helpers and the text of an error come from the shared test support.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <cstdlib>

#include "error_capture.h"
#include "files.h"
#include "memory_rows.h"
#include "test_support.h"
#include "platform/file_names.h"
#include "report/error.h"
#include "report/report_file.h"
#include "report/rows.h"

namespace sismed::test {

// A fresh directory per test, removed with everything in it (also the
// folders a test made read-only). Its path is UTF-8 text, as the program
// takes paths; files in it are joined with the system's separator, as the
// program joins the installation directory and a report's name.
class ScratchDir {
public:
    ScratchDir() : path_(utf8Path(dir_.path())) {}
    ~ScratchDir()
    {
        namespace fs = std::filesystem;
        constexpr fs::perms kOpen = fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec;
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path(), ignored)) {
            if (entry.is_directory(ignored))
                fs::permissions(entry.path(), kOpen, ignored);
        }
        fs::permissions(dir_.path(), kOpen, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const
    {
        return path_ + platform::kPathSeparator + name;
    }

    // Names of the entries in the directory (hidden ones included).
    std::set<std::string> entries() const { return test::entries(dir_.path()); }

private:
    static std::string utf8Path(const std::filesystem::path& path)
    {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    }

    TempDir dir_;
    std::string path_;
};

inline std::string salesName() { return "MED113MVEN20180331NI000800123456.txt"; }
inline std::string purchaseName() { return "MED114MCOM20180331NI000800123456.txt"; }

// The file at `file.path` as sismed-export --check reads it in place
// (listFileProblems), its findings kept as the writer keeps them: the first
// kListedFindings and how many there are in all. Nothing, and `unreadable`
// set, when it cannot be read.
inline std::optional<WrittenFile> checkedInPlace(const WrittenFile& file, std::string& unreadable)
{
    WrittenFile checked = file;
    checked.findings.clear();
    const std::optional<std::size_t> count = listFileProblems(
        file.path,
        [&checked](const CheckProblem& problem) {
            if (checked.findings.size() < kListedFindings)
                checked.findings.push_back(problem);
        },
        unreadable);
    if (!count)
        return std::nullopt;
    checked.findingCount = *count;
    return checked;
}

} // namespace sismed::test
