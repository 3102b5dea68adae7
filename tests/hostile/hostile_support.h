#pragma once
// Helpers of the hostile-input tests: plain report rows and the text an
// error shows. Rows held in memory, file and folder helpers
// and the text of an error come from the shared test support.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "error_capture.h"
#include "files.h"
#include "memory_rows.h"
#include "report/error.h"
#include "report/report_file.h"
#include "report/rows.h"

namespace sismed::hostile {

using test::entries;
using test::errorText;
using test::Int;
using test::Null;
using test::readFile;
using test::Row;
using test::standardParams;
using test::Txt;
using test::VectorRows;
using test::writeFile;

// A plain sales row (ITEM 1, MES 01, ...) and a plain purchase row.
inline Row salesRow()
{
    return {Int(1),     Txt("01"),     Txt("COM"),    Txt("19901234-01"),
            Txt("SI"),  Int(1000),     Int(1250),     Int(250000),
            Int(20000), Txt("FV-100"), Txt("FV-120")};
}
inline Row purchaseRow()
{
    return {Int(1),    Txt("01"),   Txt("19901234-01"), Int(900), Int(1100),
            Int(99000), Int(10000), Txt("FC-7"),        Txt("FC-9")};
}

} // namespace sismed::hostile
