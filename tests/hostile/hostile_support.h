#pragma once
// Helpers of the hostile-input tests: rows held in memory, file and folder
// helpers, and the text an error shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/error.h"
#include "report/report_file.h"
#include "report/rows.h"

namespace sismed::hostile {

inline Field nullValue() { return Field{}; }
inline Field number(std::int64_t value)
{
    Field f;
    f.null = false;
    f.integer = value;
    return f;
}
// `text` must outlive the rows.
inline Field text(std::string_view value)
{
    Field f;
    f.null = false;
    f.text = value;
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
        EXPECT_EQ(source.size(), row.size());
        for (std::size_t i = 0; i < row.size() && i < source.size(); ++i)
            row[i] = source[i];
        return true;
    }

private:
    std::vector<Row> rows_;
    std::size_t next_ = 0;
};

// A plain sales row (ITEM 1, MES 01, ...) and a plain purchase row.
inline Row salesRow()
{
    return {number(1),     text("01"),    text("COM"),   text("19901234-01"),
            text("SI"),    number(1000),  number(1250),  number(250000),
            number(20000), text("FV-100"), text("FV-120")};
}
inline Row purchaseRow()
{
    return {number(1),     text("01"),    text("19901234-01"), number(900),
            number(1100),  number(99000), number(10000),       text("FC-7"),
            text("FC-9")};
}

// The period January to March 2018, NIT 800123456 (check digit 5), all
// branches, written into `dir`.
inline ReportParams params(const std::filesystem::path& dir)
{
    ReportParams p;
    p.installDir = dir.string();
    p.yearText = "2018";
    p.year = 2018;
    p.startMonth = 1;
    p.endMonth = 3;
    p.nit = "800123456";
    p.checkDigit = 5;
    return p;
}

// What the operator reads of an error text: the message is shown as a C
// string, so it ends at a NUL byte.
inline std::string shown(const std::string& message)
{
    return std::string(message.c_str());
}

// The text of the sismed::Error that `action` throws, "<no error>" if none.
inline std::string errorText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no error>";
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Names in `dir`, hidden ones included.
inline std::set<std::string> entries(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace sismed::hostile
