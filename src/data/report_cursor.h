#pragma once
// The rows of a report procedure, streamed from the database one at a time:
// every row is fetched into the same buffer, so the memory used does not
// grow with the number of rows.
#include <memory>
#include <string_view>

#include "data/connection.h"
#include "report/rows.h"

namespace sismed::data {

// Name of the result set of each report, the first part of its errors:
// "CRepprecios" (sales), "CRepProv" (purchases).
std::string_view reportDataSetName(FileKind kind);

// Opens `query` and binds the columns of `kind` by name and type: ITEM a
// whole number (SMALLINT, INTEGER, BIGINT), text columns CHAR or VARCHAR
// (bytes as delivered), amounts NUMERIC/DECIMAL with two decimals (in
// hundredths). Columns not listed are ignored. A disconnect closes the
// cursor; next() then fails with "<name>: Cannot perform this operation on a
// closed dataset".
std::unique_ptr<RowSource> openReportCursor(Query& query, FileKind kind);

} // namespace sismed::data
