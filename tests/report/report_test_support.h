#pragma once
// Shared pieces of the report tests: a temporary directory per test and the
// standard file names. Rows held in memory, the standard period, file
// helpers and the text of an error come from the shared test support.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <cstdlib>
#include <sys/stat.h>

#include "error_capture.h"
#include "files.h"
#include "memory_rows.h"
#include "report/error.h"
#include "report/report_file.h"
#include "report/rows.h"

namespace sismed::test {

// A fresh directory per test, removed with everything in it.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "sismed-report-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
            if (entry.is_directory(ignored))
                ::chmod(entry.path().c_str(), 0755);
        }
        ::chmod(path_.c_str(), 0755);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Names of the entries in the directory (hidden ones included).
    std::set<std::string> entries() const { return test::entries(path_); }

private:
    std::string path_;
};

inline std::string salesName() { return "MED113MVEN20180331NI000800123456.txt"; }
inline std::string purchaseName() { return "MED114MCOM20180331NI000800123456.txt"; }

} // namespace sismed::test
