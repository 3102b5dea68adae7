#pragma once
// Shared pieces of the command-line tests: report rows held in memory,
// whole files as bytes, and sismed-export run as a program of its own with
// an environment the test chooses.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/error.h"
#include "report/rows.h"
#include "test_support.h"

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
// `text` must outlive the rows.
inline Field Txt(std::string_view text)
{
    Field f;
    f.null = false;
    f.text = text;
    return f;
}

using Row = std::vector<Field>;

class VectorRows : public RowSource {
public:
    explicit VectorRows(std::vector<Row> rows) : rows_(std::move(rows)) {}
    bool next(std::span<Field> row) override
    {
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
    std::size_t next_ = 0;
};

std::string readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, std::string_view bytes);

// The names of the regular files in `dir`, sorted.
std::vector<std::string> fileNames(const std::filesystem::path& dir);

struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

// Environment changes for one run: a value sets the variable, nothing
// removes it. SISMED_PASSWORD, XDG_CONFIG_DIRS and the test server's
// variables are removed unless given here.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Runs sismed-export with `args` and waits for it. With `terminal`, its
// stderr is a pseudo-terminal (whose output lands in `err`).
RunResult runExporter(const std::vector<std::string>& args, const EnvChanges& env = {},
                      bool terminal = false);

} // namespace sismed::test
