#pragma once
// Report rows held in memory: field makers, a row source that hands over
// prepared rows and the standard period, for tests that write report files
// without a database.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
            throw Error(ErrorKind::Query, "CRepprecios: Error reading data from the connection.");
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

// The period January to March 2018, NIT 800123456 with check digit 5, all
// branches, written into `dir`.
inline ReportParams standardParams(const std::string& dir)
{
    ReportParams p;
    p.outputDir = dir;
    p.period.yearText = "2018";
    p.period.year = 2018;
    p.period.startMonth = 1;
    p.period.endMonth = 3;
    p.nit = "800123456";
    p.checkDigit = 5;
    p.branch.id = "0";
    return p;
}

// One whole file written as the export writes it: its two halves one after
// the other (streamReportFile, then commitReportFile).
inline WrittenFile writeReportFile(FileKind kind, const ReportParams& params, RowSource& rows,
                                   const RowProgress& progress = {})
{
    return commitReportFile(streamReportFile(kind, params, rows, progress));
}

} // namespace sismed::test
