#pragma once
// Shared pieces of the report tests: a temporary directory per test, rows
// held in memory, and small file helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <cstdlib>
#include <sys/stat.h>

#include "report/error.h"
#include "report/report_file.h"
#include "report/rows.h"

namespace sismed::test {

inline Field Null() { return Field{}; }
inline Field Int(std::int64_t value)
{
    Field f;
    f.null = false;
    f.integer = value;
    return f;
}
// A decimal in hundredths.
inline Field Dec(std::int64_t hundredths) { return Int(hundredths); }
// `text` must outlive the rows (literals, or strings kept by the test).
inline Field Txt(std::string_view text)
{
    Field f;
    f.null = false;
    f.text = text;
    return f;
}

using Row = std::vector<Field>;

// Hands over prepared rows one by one; optionally throws instead of
// delivering row number `throwAt` (1-based).
class VectorRows : public RowSource {
public:
    explicit VectorRows(std::vector<Row> rows, std::size_t throwAt = 0)
        : rows_(std::move(rows)), throwAt_(throwAt)
    {
    }
    bool next(std::span<Field> row) override
    {
        if (throwAt_ != 0 && next_ + 1 == throwAt_)
            throw Error("CRepprecios: Error reading data from the connection.");
        if (next_ == rows_.size())
            return false;
        const Row& source = rows_[next_++];
        EXPECT_EQ(source.size(), row.size()) << "row " << next_ << " has the wrong width";
        for (std::size_t i = 0; i < row.size() && i < source.size(); ++i)
            row[i] = source[i];
        return true;
    }

private:
    std::vector<Row> rows_;
    std::size_t throwAt_;
    std::size_t next_ = 0;
};

// A fresh directory per test, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "sismed-report-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
            if (entry.is_directory(ignored))
                ::chmod(entry.path().c_str(), 0755);
        }
        ::chmod(path_.c_str(), 0755);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Names of the entries in the directory (hidden ones included).
    std::set<std::string> entries() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.insert(entry.path().filename().string());
        return names;
    }

private:
    std::string path_;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The period January to March 2018, NIT 800123456 with check digit 5, all
// branches, written into `dir`.
inline ReportParams standardParams(const std::string& dir)
{
    ReportParams p;
    p.installDir = dir;
    p.yearText = "2018";
    p.year = 2018;
    p.startMonth = 1;
    p.endMonth = 3;
    p.nit = "800123456";
    p.checkDigit = 5;
    p.branchId = "0";
    return p;
}

inline std::string salesName() { return "MED113MVEN20180331NI000800123456.txt"; }
inline std::string purchaseName() { return "MED114MCOM20180331NI000800123456.txt"; }

// The message of the sismed::Error that `action` throws ("<no error>" if none).
inline std::string errorText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no error>";
}

} // namespace sismed::test
