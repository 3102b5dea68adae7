#pragma once
// Binding of named fields to the columns of an open cursor, shared by the
// in-memory datasets and the report cursor.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/cursor.h"
#include "data/dataset.h"

namespace sismed::data {

// The field type a column of the cursor delivers.
FieldType actualType(const CursorColumn& column);

// Position of the column bound to `field`. Throws, with the dataset's name
// first: "Field '<f>' not found", "Type mismatch for field '<f>', expecting:
// <T> actual: <T>", and for a BCD field whose column has another number of
// decimals "Size mismatch for field '<f>', expecting: <n> actual: <n>".
std::size_t bindColumn(const Cursor& cursor, std::string_view dataset, const FieldDef& field);

// "<dataset>: <text>", the form of every error raised for a named dataset.
Error datasetError(std::string_view dataset, std::string_view text);
// The same for an error passed on: "<dataset>: <its text>", its cause kept.
Error datasetError(std::string_view dataset, const Error& error);

// Runs `query` for the dataset `dataset`: a client error gets the dataset's
// name first.
std::unique_ptr<Cursor> openForDataset(Query& query, std::string_view dataset);
// The next row of a dataset's cursor, likewise.
bool fetchForDataset(Cursor& cursor, std::string_view dataset);

// Plain decimal text of `unscaled` / 10^decimals: "-" when negative, the
// integer part, and "." with the fraction only when it is not zero, trailing
// zeros removed ("1234.5", "100", "0.05", "-3.1", "0").
std::string decimalText(std::int64_t unscaled, int decimals);

} // namespace sismed::data
