// Tfdm::dv's own contract (the check digit of a NIT of digits, or its
// error), the connection's parameter list and the company database path: no
// database needed.
#include <gtest/gtest.h>

#include "company_fixture.h"
#include "report/nit.h"

namespace sismed::data::testing {
namespace {

// Tfdm::dv is the export's check digit (report/nit.h, whose table is
// tested in tests/report): an empty NIT gives 0.
TEST(DvTest, IsTheExportsCheckDigit)
{
    // The list runs from the empty NIT to 15 digits, the longest that dv takes; 16 digits are an
    // error case below. The zeros in front of 800123456 are passed on as written, so both
    // functions must treat them alike.
    for (const char* nit : {"", "4", "15", "800123456", "000800123456", "900123456789012"}) {
        SCOPED_TRACE(nit);
        EXPECT_EQ(Tfdm::dv(nit), nitCheckDigit(nit));
    }
    // The loop only shows that the two functions agree; this fixes the value itself for the empty
    // NIT.
    EXPECT_EQ(Tfdm::dv(""), 0);
}

// `name` becomes the suffix of the test's name, so it must be unique in the suite and hold only
// letters, digits and underscores.
struct DvErrorCase {
    const char* name;
    const char* nit;
    const char* message;
};

class DvErrorTest : public ::testing::TestWithParam<DvErrorCase> {};

TEST_P(DvErrorTest, RejectsNit)
{
    // errorText gives an empty text when nothing is thrown, so a NIT that dv accepts by mistake
    // fails here too.
    EXPECT_EQ(errorText([] { Tfdm::dv(GetParam().nit); }), GetParam().message);
}

// The message names the first bad character met from the right: in "800123456-5" the 5 converts
// and the dash then stops it. The sixteen-digit case holds digits only, so nothing but its length
// can fail, and its message quotes the NIT whole.
INSTANTIATE_TEST_SUITE_P(
    Nits, DvErrorTest,
    ::testing::Values(
        DvErrorCase{"dash", "800123456-5", "'-' is not a valid integer value"},
        DvErrorCase{"blank", "800 123", "' ' is not a valid integer value"},
        DvErrorCase{"trailing_blank", "800123456 ", "' ' is not a valid integer value"},
        DvErrorCase{"dot", "800.123", "'.' is not a valid integer value"},
        // The rightmost character is converted first.
        DvErrorCase{"letters", "A1B", "'B' is not a valid integer value"},
        DvErrorCase{"sign", "+12", "'+' is not a valid integer value"},
        DvErrorCase{"sixteen_digits", "1234567890123456",
                    "El NIT tiene más de 15 dígitos: 1234567890123456"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParamListTest, StartsWithTheDataModuleParameters)
{
    Connection connection;
    // Compared as a vector, so order and exact spelling count as well as the values. The next test
    // relies on the positions of Database (2) and Password (6).
    const std::vector<ParamList::Entry> expected{
        {"BlobSize", "-1"},
        {"CommitRetain", "False"},
        {"Database", ""},
        {"DriverName", "Interbase"},
        {"ErrorResourceFile", ""},
        {"LocaleCode", "0000"},
        {"Password", ""},
        {"RoleName", "RoleName"},
        {"ServerCharSet", ""},
        {"SQLDialect", "3"},
        {"Interbase TransIsolation", "ReadCommited"},
        {"User_Name", ""},
        {"WaitOnLocks", "True"},
    };
    EXPECT_EQ(connection.params().entries(), expected);
    EXPECT_FALSE(connection.connected());
    EXPECT_EQ(connection.vendorLib(), "libfbclient.so.2");
}

TEST(ParamListTest, SettingANameReplacesItsEntryWhateverTheCase)
{
    Connection connection;
    ParamList& params = connection.params();
    const std::size_t before = params.size();

    params.setValue("password", "clave");
    params.setValue("USER_NAME", "OPERADOR");
    params.setValue("database", "/srv/erp/datos/01/varquel.fdb");

    // The three names were already in the list under another case; adding them instead of
    // replacing would leave 16 entries, not 13.
    EXPECT_EQ(params.size(), before);
    EXPECT_EQ(params.indexOfName("Password"), 6);
    // The entry keeps its position but takes the name as last written, "password" for "Password".
    EXPECT_EQ(params.entries()[6], (ParamList::Entry{"password", "clave"}));
    EXPECT_EQ(params.value("Password"), "clave");
    EXPECT_EQ(params.value("PASSWORD"), "clave");
    EXPECT_EQ(params.value("User_Name"), "OPERADOR");
    EXPECT_EQ(params.value("Database"), "/srv/erp/datos/01/varquel.fdb");
    EXPECT_EQ(params.indexOfName("DATABASE"), 2);

    // The stored name is now "password", so this second change must match it across case again.
    params.setValue("Password", "otra");
    EXPECT_EQ(params.size(), before);
    EXPECT_EQ(params.value("password"), "otra");
}

TEST(ParamListTest, NewNamesGoToTheEndAndUnknownNamesReadEmpty)
{
    ParamList params{{"A", "1"}};
    // An empty value doesn't tell a missing name from one set to ""; only the index of -1 does.
    EXPECT_EQ(params.value("B"), "");
    EXPECT_EQ(params.indexOfName("B"), -1);
    params.setValue("B", "2");
    EXPECT_EQ(params.entries(), (std::vector<ParamList::Entry>{{"A", "1"}, {"B", "2"}}));
}

struct PathCase {
    const char* name;
    const char* server;
    const char* company;
    const char* path;
};

class CompanyPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(CompanyPathTest, JoinsServerEntryAndCompanyAsWritten)
{
    // The path is the server entry, "/datos/", the company and "/varquel.fdb", with nothing
    // trimmed, padded or normalised.
    EXPECT_EQ(companyDatabasePath(GetParam().server, GetParam().company), GetParam().path);
}

// So "/srv/erp/" with "7" keeps its double slash and the single digit, and a "host/port:" prefix
// passes through untouched.
INSTANTIATE_TEST_SUITE_P(
    Entries, CompanyPathTest,
    ::testing::Values(
        PathCase{"windows_style", "c:\\varquel", "01", "c:\\varquel/datos/01/varquel.fdb"},
        PathCase{"empty_server", "", "01", "/datos/01/varquel.fdb"},
        PathCase{"trailing_slash", "/srv/erp/", "7", "/srv/erp//datos/7/varquel.fdb"},
        PathCase{"remote", "localhost/3050:/srv/erp", "02",
                 "localhost/3050:/srv/erp/datos/02/varquel.fdb"},
        PathCase{"blanks_kept", " /srv/erp", "01 ", " /srv/erp/datos/01 /varquel.fdb"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sismed::data::testing
