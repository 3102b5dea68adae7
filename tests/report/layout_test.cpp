// The suite's layout tables (report/layout): the header records and file
// names they make, the names they read back, and the record bounds they
// add up to.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "report/layout.h"

namespace sismed {
namespace {

TEST(Layout, HeaderRecordsFieldByField)
{
    HeaderValues values;
    values.nit = "800123456";
    values.checkDigit = 5;
    values.year = "2018";
    values.startMonth = 1;
    values.endMonth = 3;
    values.details = 2;
    values.total = 99740;
    EXPECT_EQ(headerRecord(layoutOf(FileKind::Sales), values),
              "1,1,NI,800123456,5,2,,,,2018,1,3,2,997.4");
    values.branch = "CENTRO";
    values.total = 15025;
    EXPECT_EQ(headerRecord(layoutOf(FileKind::Purchases), values),
              "1,2,NI,800123456,5,CENTRO,2018,01,03,2,150.25");
    // The sales header has no branch; no amount leaves the total empty.
    values.startMonth = 10;
    values.endMonth = 12;
    values.details = 0;
    values.total.reset();
    EXPECT_EQ(headerRecord(layoutOf(FileKind::Sales), values),
              "1,1,NI,800123456,5,0,,,,2018,10,12,0,");
    values.branch = {};
    EXPECT_EQ(headerRecord(layoutOf(FileKind::Purchases), values),
              "1,2,NI,800123456,5,,2018,10,12,0,");
}

// The bounds the checker reads records whole up to (layout.h says how they
// are made up).
TEST(Layout, RecordBounds)
{
    const struct {
        FileKind kind;
        std::size_t detail;
        std::size_t header;
    } cases[] = {{FileKind::Sales, 900, 387}, {FileKind::Purchases, 818, 1324}};
    for (const auto& c : cases) {
        const Layout& layout = layoutOf(c.kind);
        EXPECT_EQ(detailBound(layout), c.detail) << layout.name.prefix;
        EXPECT_EQ(headerBound(layout), c.header) << layout.name.prefix;
        EXPECT_EQ(recordBound(c.kind), std::max(c.detail, c.header)) << layout.name.prefix;
    }
}

TEST(Layout, NamesAreComposedAndReadBack)
{
    const Layout& purchases = layoutOf(FileKind::Purchases);
    const NameParts parts{"2024", "02", "29", "800123456", std::string_view("NORTE")};
    const std::string name = composeName(purchases, parts);
    EXPECT_EQ(name, "MED114MCOM20240229NI000800123456SUNORTE.txt");
    const std::optional<NameParts> read = parseName(purchases, name);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->year, "2024");
    EXPECT_EQ(read->month, "02");
    EXPECT_EQ(read->day, "29");
    EXPECT_EQ(read->nit, "000800123456");
    EXPECT_EQ(read->branch, std::optional<std::string_view>("NORTE"));

    const Layout& sales = layoutOf(FileKind::Sales);
    EXPECT_EQ(composeName(sales, {"2018", "03", "31", "1", std::nullopt}),
              "MED113MVEN20180331NI000000000001.txt");
    EXPECT_EQ(parseName(sales, "MED113MVEN20180331NI000000000001.txt").value().branch, std::nullopt);
    EXPECT_EQ(layoutOfName("MED114MCOM2018.txt"), &purchases);
    EXPECT_EQ(layoutOfName("MED113MVEN"), &sales);
    EXPECT_EQ(layoutOfName("MED115X.txt"), nullptr);
}

TEST(Layout, NamesOfAnotherFormAreNotRead)
{
    const Layout& sales = layoutOf(FileKind::Sales);
    for (const char* name : {
             "MED113MVEN20180331NI000800123456.TXT", // another extension
             "MED113MVEN20180331NI000800123456",     // none
             "MED113MVEN0331NI000800123456.txt",     // no year
             "MED113MVEN20180331XX000800123456.txt", // not NI
             "MED113MVEN20180331NI.txt",             // no NIT
             "MED113MVEN20180331NI000800123456XNORTE.txt", // not SU
             "MED114MCOM20180331NI000800123456.txt", // the other file's prefix
         })
        EXPECT_EQ(parseName(sales, name), std::nullopt) << name;
}

} // namespace
} // namespace sismed
