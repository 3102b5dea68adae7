/*
 * Streams a report's rows from an open database cursor through the RowSource interface.
 * openReportCursor() opens the query under the report's data set name and gives the cursor to a
 * ReportCursor, which binds every expected column once, when it is built. Each next() then fetches
 * one row and copies it into the caller's fields in the order of columns(kind), whatever the order
 * in the query.
 */
#include "data/report_cursor.h"

#include <algorithm>

#include "data/binding.h"

namespace sismed::data {

namespace {

FieldDef fieldFor(const Column& column)
{
    switch (column.type) {
    case ColumnType::Integer: return {std::string(column.name), FieldType::Integer, 0, false};
    case ColumnType::Text: return {std::string(column.name), FieldType::String, 0, false};
    case ColumnType::Decimal: break;
    }
    // Decimals are bound as BCD with 2 decimals, so integer() delivers hundredths: 12.50 arrives
    // as 1250.
    return {std::string(column.name), FieldType::BCD, 2, false};
}

class ReportCursor final : public RowSource {
public:
    ReportCursor(std::string name, FileKind kind, std::unique_ptr<Cursor> cursor)
        : name_(std::move(name)), columns_(columns(kind)), cursor_(std::move(cursor))
    {
        // bound_[i] is the cursor's index of the report column i. If a binding throws, the cursor
        // is released with the other members.
        bound_.reserve(columns_.size());
        for (const Column& c : columns_)
            bound_.push_back(bindColumn(*cursor_, name_, fieldFor(c)));
    }

    bool next(std::span<Field> row) override
    {
        // Tested before isOpen(), so a cursor closed after its last row still gives false instead
        // of the closed data set error.
        if (done_)
            return false;
        if (!cursor_->isOpen())
            throw datasetError(name_, closedDatasetText);
        if (!fetchForDataset(*cursor_, name_)) {
            done_ = true;
            return false;
        }
        // A shorter row receives just the first columns; fields beyond the report's columns are
        // left untouched.
        const std::size_t n = std::min(row.size(), columns_.size());
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t column = bound_[i];
            Field& f = row[i];
            f.null = cursor_->isNull(column);
            f.integer = 0;
            f.text = {};
            if (f.null)
                continue;
            if (columns_[i].type == ColumnType::Text)
                f.text = cursor_->text(column);
            else
                f.integer = cursor_->integer(column);
        }
        return true;
    }

    int charset(std::size_t column) const override
    {
        // Takes the report's column number, not the cursor's; at() throws std::out_of_range for
        // one that was not bound.
        return cursor_->columns()[bound_.at(column)].charset;
    }

private:
    std::string name_;
    std::span<const Column> columns_;
    std::unique_ptr<Cursor> cursor_;
    std::vector<std::size_t> bound_;
    bool done_ = false;
};

} // namespace

std::string_view reportDataSetName(FileKind kind)
{
    return kind == FileKind::Sales ? "CRepprecios" : "CRepProv";
}

std::unique_ptr<RowSource> openReportCursor(Query& query, FileKind kind)
{
    const std::string name(reportDataSetName(kind));
    return std::make_unique<ReportCursor>(name, kind, openForDataset(query, name));
}

} // namespace sismed::data
