// In-memory datasets: binding, walking, lookup; the branch list of the
// connect step.
#include <gtest/gtest.h>

#include <functional>

#include "company_fixture.h"

namespace sismed::data::testing {
namespace {

// A database without a character set holds the suite's Windows-1252 bytes.
constexpr char kAleman1252[] = "DROGUER\xCD" "A D'ALEM\xC1N";

// Six branches whose ids are deliberately out of order (7, 3, 5, 9, 4, 2), so row order can't be
// mistaken for id order. Row 5 carries single Windows-1252 bytes; the raw string is broken off
// around them because escapes don't work inside it, and because "\xCD" followed directly by "A"
// would be read as one longer hex escape. Rows 3 and 9 share a name but not an address, row 4 has
// a NULL name, and row 2 differs from row 7 only in letter case.
const char* const branchRows = R"sql(
INSERT INTO SUCURSALES VALUES (7, 'PRINCIPAL', 'CALLE 45 # 13-20', '601 2345678');
INSERT INTO SUCURSALES VALUES (3, 'SUCURSAL NORTE', 'AV. CRA 15 # 122-35', NULL);
INSERT INTO SUCURSALES VALUES (5, 'DROGUER)sql" "\xCD" R"sql(A D''ALEM)sql" "\xC1" R"sql(N', NULL, NULL);
INSERT INTO SUCURSALES VALUES (9, 'SUCURSAL NORTE', 'CRA 7 # 1-1', NULL);
INSERT INTO SUCURSALES VALUES (4, NULL, NULL, NULL);
INSERT INTO SUCURSALES VALUES (2, 'principal', NULL, NULL);
)sql";

// A connected company with the branches above and the dataset to load them into. SetUp only
// connects; the dataset stays closed until a test calls loadBranches or open.
class BranchTest : public CompanyTest {
protected:
    void SetUp() override
    {
        makeCompany("01", branchRows);
        connectTo("01");
    }
    // Made while the fixture is constructed, before SetUp connects, so creating the dataset must
    // not need a connection. `fdm` belongs to the base class and therefore exists earlier and is
    // destroyed later than this member.
    ClientDataSet CSubemp = makeBranchDataSet(fdm);
};

TEST_F(BranchTest, BranchDataSetHasTheFourPersistentFields)
{
    EXPECT_EQ(CSubemp.name(), "CSubemp");
    // The dataset refers to the module's own query object and not to a copy, which is why the
    // binding tests below can change its SQL through fdm.TSubEmpresa.
    EXPECT_EQ(&CSubemp.source(), &fdm.TSubEmpresa);
    EXPECT_EQ(fdm.TSubEmpresa.sql(), "SELECT * FROM SUCURSALES");
    // ASSERT and not EXPECT, because the loop below would otherwise index past the end of a
    // shorter list.
    ASSERT_EQ(CSubemp.fields().size(), 4u);
    const FieldDef expected[] = {{"SUCU_ID", FieldType::Integer, 0, true},
                                 {"SUCU_NOMBRE", FieldType::String, 60, false},
                                 {"SUCU_DIRECCION", FieldType::String, 60, false},
                                 {"SUCU_TELEFONOS", FieldType::String, 60, false}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(CSubemp.fields()[i].name, expected[i].name);
        EXPECT_EQ(CSubemp.fields()[i].type, expected[i].type);
        EXPECT_EQ(CSubemp.fields()[i].size, expected[i].size);
        EXPECT_EQ(CSubemp.fields()[i].required, expected[i].required);
    }
}

// "Todas" is put in front by loadBranches and is not a row, hence seven entries for six records.
// The NULL name is listed as an empty entry and not skipped, so position i in the list stays row i
// of the dataset. The Windows-1252 name comes out as UTF-8.
TEST_F(BranchTest, ListsTodasThenEveryNameInRowOrder)
{
    EXPECT_EQ(loadBranches(CSubemp),
              (std::vector<std::string>{"Todas", "PRINCIPAL", "SUCURSAL NORTE",
                                        "DROGUERÍA D'ALEMÁN", "SUCURSAL NORTE", "", "principal"}));
    EXPECT_TRUE(CSubemp.active());
    EXPECT_EQ(CSubemp.recordCount(), 6u);
}

TEST_F(BranchTest, ReloadReplacesTheRows)
{
    loadBranches(CSubemp);
    // Moves the cursor so that the reload starts from a dataset in use, not one freshly opened.
    CSubemp.next();
    fdm.Varquel.disconnect();
    sismed::test::runIsql(companyDatabasePath(dir.path().string(), "01"),
                          "DELETE FROM SUCURSALES WHERE SUCU_ID <> 3; COMMIT;");
    // Needed before loading again, since loadBranches fails on a closed connection instead of
    // opening it.
    connectTo("01");
    EXPECT_EQ(loadBranches(CSubemp), (std::vector<std::string>{"Todas", "SUCURSAL NORTE"}));
}

// An open dataset without rows isn't an error: it is at its end at once, and its fields read as
// null, "" and 0. This differs from a closed dataset, where the same calls throw.
TEST_F(CompanyTest, CompanyWithoutBranchesListsTodasAlone)
{
    makeCompany("01");
    connectTo("01");
    ClientDataSet CSubemp = makeBranchDataSet(fdm);
    EXPECT_EQ(loadBranches(CSubemp), std::vector<std::string>{"Todas"});
    EXPECT_EQ(CSubemp.recordCount(), 0u);
    EXPECT_TRUE(CSubemp.eof());
    EXPECT_TRUE(CSubemp.fieldIsNull("SUCU_NOMBRE"));
    EXPECT_EQ(CSubemp.fieldAsString("SUCU_NOMBRE"), "");
    EXPECT_EQ(CSubemp.fieldAsInteger("SUCU_ID"), 0);
}

// One search by branch name, with the row that should be current afterwards whether or not it
// succeeded.
struct LocateCase {
    const char* name;
    const char* text;
    bool found;
    std::int64_t id; // SUCU_ID of the current row afterwards
};

// Each case gets the six branches anew, so no search starts from where another one stopped.
class BranchLocateTest : public BranchTest, public ::testing::WithParamInterface<LocateCase> {};

TEST_P(BranchLocateTest, FindsTheFirstWholeCaseSensitiveMatch)
{
    loadBranches(CSubemp);
    // Starting on the last row makes both outcomes visible. A hit such as PRINCIPAL in row 1 shows
    // that the search covers rows before the cursor, and a miss must leave the cursor here, on id
    // 2.
    CSubemp.last(); // row of SUCU_ID 2
    EXPECT_EQ(CSubemp.locate("SUCU_NOMBRE", {GetParam().text}), GetParam().found);
    EXPECT_EQ(CSubemp.fieldAsInteger("SUCU_ID"), GetParam().id);
    EXPECT_EQ(CSubemp.fieldAsString("SUCU_ID"), std::to_string(GetParam().id));
}

// A miss expects id 2, the row the cursor was left on. For "principal" the id is 2 either way, so
// there `found` carries the proof. SUCURSAL NORTE stops at id 3, before its duplicate 9. The
// accented name is searched with its stored Windows-1252 bytes, and "" doesn't match the NULL name
// of row 4.
INSTANTIATE_TEST_SUITE_P(
    Names, BranchLocateTest,
    ::testing::Values(LocateCase{"exact", "PRINCIPAL", true, 7},
                      LocateCase{"other_case_is_another_row", "principal", true, 2},
                      LocateCase{"first_of_duplicates", "SUCURSAL NORTE", true, 3},
                      LocateCase{"apostrophe", kAleman1252, true, 5},
                      LocateCase{"todas_is_not_a_branch", "Todas", false, 2},
                      LocateCase{"prefix_is_not_a_match", "SUCURSAL", false, 2},
                      LocateCase{"mixed_case_not_found", "Principal", false, 2},
                      LocateCase{"empty_text_does_not_match_null", "", false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BranchTest, LocateOnSeveralFieldsAndOnANumber)
{
    loadBranches(CSubemp);
    // Field names are separated by semicolons and paired with the values by position, and all of
    // them must match in one row: id 3 has the name but another address, so the search goes on to
    // id 9.
    EXPECT_TRUE(CSubemp.locate("SUCU_NOMBRE;SUCU_DIRECCION", {"SUCURSAL NORTE", "CRA 7 # 1-1"}));
    EXPECT_EQ(CSubemp.fieldAsInteger("SUCU_ID"), 9);
    EXPECT_TRUE(CSubemp.locate("SUCU_ID", {"5"}));
    // fieldAsString returns the stored bytes, while fieldAsText returns UTF-8. The column has no
    // character set of its own, so text meant for display has to come from fieldAsText.
    EXPECT_EQ(CSubemp.fieldAsString("SUCU_NOMBRE"), kAleman1252);
    EXPECT_EQ(CSubemp.fieldAsText("SUCU_NOMBRE"), "DROGUERÍA D'ALEMÁN");
    EXPECT_EQ(CSubemp.fieldCharset("SUCU_NOMBRE"), charset::None);
    // Numbers are matched by their text form, so "05" doesn't find 5, and the cursor stays on the
    // row found before.
    EXPECT_FALSE(CSubemp.locate("SUCU_ID", {"05"}));
    EXPECT_EQ(CSubemp.fieldAsInteger("SUCU_ID"), 5);
}

// The usual walk: first(), then read and next() until eof(). The explicit first() keeps the walk
// independent of where loading left the cursor.
TEST_F(BranchTest, WalksFromFirstToLast)
{
    loadBranches(CSubemp);
    CSubemp.first();
    EXPECT_TRUE(CSubemp.bof());
    EXPECT_FALSE(CSubemp.eof());
    std::vector<std::int64_t> ids;
    while (!CSubemp.eof()) {
        ids.push_back(CSubemp.fieldAsInteger("SUCU_ID"));
        CSubemp.next();
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{7, 3, 5, 9, 4, 2}));
    // Past the end the last row stays current.
    EXPECT_EQ(CSubemp.fieldAsInteger("SUCU_ID"), 2);
    // eof() is true here while recNo() is still 6, so code must test eof() and not the record
    // number to know that the walk is over.
    EXPECT_EQ(CSubemp.recNo(), 6u);
    EXPECT_TRUE(CSubemp.fieldIsNull("SUCU_DIRECCION"));
    // Field names are found without regard to letter case, unlike the values in locate().
    EXPECT_FALSE(CSubemp.fieldIsNull("sucu_nombre"));
}

// open() on an open dataset keeps both the rows and the cursor: first() and two next() calls put
// it on row 3, and it is still there afterwards. The rows can be read even though the connection
// is closed.
TEST_F(BranchTest, OpeningAnOpenDataSetDoesNothing)
{
    loadBranches(CSubemp);
    CSubemp.first();
    CSubemp.next();
    CSubemp.next();
    fdm.Varquel.disconnect();
    CSubemp.open(); // neither reconnects nor refetches
    EXPECT_FALSE(fdm.Varquel.connected());
    EXPECT_EQ(CSubemp.recNo(), 3u);
    EXPECT_EQ(CSubemp.recordCount(), 6u);
}

// A result set never connects on its own: it would open whatever database
// the parameters name now, which need not be the company the rest of the
// program has loaded.
TEST_F(BranchTest, OpeningNeverConnectsAClosedConnection)
{
    fdm.Varquel.disconnect();
    // Pairs each dataset name, which must prefix the message, with the call that opens that
    // dataset; Sales goes through CRepprecios and Purchases through CRepProv. CConfiguracion was
    // already loaded by SetUp, so its entry also shows that cargue_configuracion doesn't settle
    // for rows already in memory.
    const std::vector<std::pair<std::string, std::function<void()>>> opens{
        {"CSubemp", [&] { loadBranches(CSubemp); }},
        {"CConfiguracion", [&] { fdm.cargue_configuracion(); }},
        {"CRepprecios", [&] { fdm.abrir_reporte(FileKind::Sales, "SELECT * FROM SUCURSALES"); }},
        {"CRepProv", [&] { fdm.abrir_reporte(FileKind::Purchases, "SELECT * FROM SUCURSALES"); }},
    };
    for (const auto& [name, open] : opens) {
        EXPECT_EQ(errorText(open), name + ": No hay conexión con la base de datos de la compañía");
        // Checked after each call, so a call that connects is named instead of affecting the ones
        // after it.
        EXPECT_FALSE(fdm.Varquel.connected()) << name;
    }
}

// Runs every operation twice: in round 0 on a dataset that has never been opened, in round 1 on
// one that was opened and closed again. Both must fail with the same text, so nothing of the rows
// may remain reachable after close().
TEST_F(BranchTest, ClosedDataSetRefusesEveryOperation)
{
    const std::string closed = "CSubemp: Cannot perform this operation on a closed dataset";
    const std::vector<std::pair<const char*, std::function<void()>>> operations{
        {"recordCount", [&] { CSubemp.recordCount(); }},
        {"first", [&] { CSubemp.first(); }},
        {"next", [&] { CSubemp.next(); }},
        {"last", [&] { CSubemp.last(); }},
        {"eof", [&] { CSubemp.eof(); }},
        {"bof", [&] { CSubemp.bof(); }},
        {"recNo", [&] { CSubemp.recNo(); }},
        {"fieldAsString", [&] { CSubemp.fieldAsString("SUCU_NOMBRE"); }},
        {"fieldIsNull", [&] { CSubemp.fieldIsNull("SUCU_NOMBRE"); }},
        {"fieldAsInteger", [&] { CSubemp.fieldAsInteger("SUCU_ID"); }},
        {"locate", [&] { CSubemp.locate("SUCU_NOMBRE", {"PRINCIPAL"}); }},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& [name, operation] : operations)
            EXPECT_EQ(errorText(operation), closed) << name << " (round " << round << ")";
        EXPECT_FALSE(CSubemp.active());
        CSubemp.close(); // closing a closed dataset does nothing
        // Second round: after an open and a close.
        CSubemp.open();
        EXPECT_TRUE(CSubemp.active());
        CSubemp.close();
    }
}

TEST_F(BranchTest, UnknownFieldIsNamed)
{
    loadBranches(CSubemp);
    EXPECT_EQ(errorText([&] { CSubemp.fieldAsString("SUCU_CIUDAD"); }),
              "CSubemp: Field 'SUCU_CIUDAD' not found");
    // All named fields are resolved, even though no branch is called "A": the first name exists,
    // and the error names the second.
    EXPECT_EQ(errorText([&] { CSubemp.locate("SUCU_NOMBRE;SUCU_CIUDAD", {"A", "B"}); }),
              "CSubemp: Field 'SUCU_CIUDAD' not found");
}

TEST_F(BranchTest, TextThatIsNotANumberFailsAsInteger)
{
    loadBranches(CSubemp);
    CSubemp.first();
    // This message carries the offending value and, unlike the other dataset errors here, no
    // dataset name in front.
    EXPECT_EQ(errorText([&] { CSubemp.fieldAsInteger("SUCU_NOMBRE"); }),
              "'PRINCIPAL' is not a valid integer value");
}

// A replacement for the branch query and the error that opening it should give.
struct BranchBindingCase {
    const char* name;
    const char* sql;   // the branch query
    const char* error; // nullptr: opens
};

// Derives from CompanyTest and not from BranchTest, since each case needs one known branch and a
// query of its own.
class BranchBindingTest : public CompanyTest,
                          public ::testing::WithParamInterface<BranchBindingCase> {};

// Opens the dataset on the altered query and checks either the exact binding error with the
// dataset left closed, or that id and name of the one row can be read.
TEST_P(BranchBindingTest, BindsByNameAndType)
{
    makeCompany("01", "INSERT INTO SUCURSALES VALUES (1, 'PRINCIPAL', 'CALLE 1', '123');");
    connectTo("01");
    // Has to come before open(), which runs the query and binds the fields to its columns.
    fdm.TSubEmpresa.setSql(GetParam().sql);
    ClientDataSet CSubemp = makeBranchDataSet(fdm);
    const std::string error = errorText([&] { CSubemp.open(); });
    if (GetParam().error) {
        EXPECT_EQ(error, GetParam().error);
        EXPECT_FALSE(CSubemp.active());
    } else {
        EXPECT_EQ(error, "");
        EXPECT_EQ(CSubemp.fieldAsInteger("SUCU_ID"), 1);
        // Only the first nine characters are compared, because the CHAR(60) case pads the name
        // with blanks.
        EXPECT_EQ(CSubemp.fieldAsString("SUCU_NOMBRE").substr(0, 9), "PRINCIPAL");
    }
}

// The id field accepts smaller and larger integer columns (SMALLINT, BIGINT) but no text, decimal
// or floating-point ones, even when they hold a whole number. The name field accepts fixed-length
// text. Columns are found by name in any letter case, so the quoted lower-case alias binds, and
// columns without a declared field are ignored.
INSTANTIATE_TEST_SUITE_P(
    Queries, BranchBindingTest,
    ::testing::Values(
        BranchBindingCase{"missing_column", "SELECT SUCU_ID, SUCU_NOMBRE FROM SUCURSALES",
                          "CSubemp: Field 'SUCU_DIRECCION' not found"},
        BranchBindingCase{"id_as_text",
                          "SELECT CAST(SUCU_ID AS VARCHAR(10)) AS SUCU_ID, SUCU_NOMBRE, "
                          "SUCU_DIRECCION, SUCU_TELEFONOS FROM SUCURSALES",
                          "CSubemp: Type mismatch for field 'SUCU_ID', expecting: Integer "
                          "actual: String"},
        BranchBindingCase{"id_as_fixed_text",
                          "SELECT CAST(SUCU_ID AS CHAR(4)) AS SUCU_ID, SUCU_NOMBRE, "
                          "SUCU_DIRECCION, SUCU_TELEFONOS FROM SUCURSALES",
                          "CSubemp: Type mismatch for field 'SUCU_ID', expecting: Integer "
                          "actual: FixedChar"},
        BranchBindingCase{"id_as_decimal",
                          "SELECT CAST(SUCU_ID AS NUMERIC(15,2)) AS SUCU_ID, SUCU_NOMBRE, "
                          "SUCU_DIRECCION, SUCU_TELEFONOS FROM SUCURSALES",
                          "CSubemp: Type mismatch for field 'SUCU_ID', expecting: Integer "
                          "actual: BCD"},
        BranchBindingCase{"id_as_double",
                          "SELECT CAST(SUCU_ID AS DOUBLE PRECISION) AS SUCU_ID, SUCU_NOMBRE, "
                          "SUCU_DIRECCION, SUCU_TELEFONOS FROM SUCURSALES",
                          "CSubemp: Type mismatch for field 'SUCU_ID', expecting: Integer "
                          "actual: Float"},
        BranchBindingCase{"name_as_integer",
                          "SELECT SUCU_ID, SUCU_ID AS SUCU_NOMBRE, SUCU_DIRECCION, "
                          "SUCU_TELEFONOS FROM SUCURSALES",
                          "CSubemp: Type mismatch for field 'SUCU_NOMBRE', expecting: String "
                          "actual: Integer"},
        BranchBindingCase{"name_as_timestamp",
                          "SELECT SUCU_ID, CURRENT_TIMESTAMP AS SUCU_NOMBRE, SUCU_DIRECCION, "
                          "SUCU_TELEFONOS FROM SUCURSALES",
                          "CSubemp: Type mismatch for field 'SUCU_NOMBRE', expecting: String "
                          "actual: TimeStamp"},
        BranchBindingCase{"name_as_boolean",
                          "SELECT SUCU_ID, TRUE AS SUCU_NOMBRE, SUCU_DIRECCION, "
                          "SUCU_TELEFONOS FROM SUCURSALES",
                          "CSubemp: Type mismatch for field 'SUCU_NOMBRE', expecting: String "
                          "actual: Boolean"},
        BranchBindingCase{"id_small", "SELECT CAST(SUCU_ID AS SMALLINT) AS SUCU_ID, SUCU_NOMBRE, "
                                      "SUCU_DIRECCION, SUCU_TELEFONOS FROM SUCURSALES",
                          nullptr},
        BranchBindingCase{"id_big", "SELECT CAST(SUCU_ID AS BIGINT) AS SUCU_ID, SUCU_NOMBRE, "
                                    "SUCU_DIRECCION, SUCU_TELEFONOS FROM SUCURSALES",
                          nullptr},
        BranchBindingCase{"name_fixed_length",
                          "SELECT SUCU_ID, CAST(SUCU_NOMBRE AS CHAR(60)) AS SUCU_NOMBRE, "
                          "SUCU_DIRECCION, SUCU_TELEFONOS FROM SUCURSALES",
                          nullptr},
        BranchBindingCase{"lower_case_alias_and_more_columns",
                          "SELECT 'x' AS OTRA, SUCU_TELEFONOS, SUCU_DIRECCION, "
                          "SUCU_NOMBRE AS \"sucu_nombre\", SUCU_ID, 1.5 AS MAS FROM SUCURSALES",
                          nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompanyTest, QueryErrorsCarryTheClientText)
{
    makeCompany("01");
    connectTo("01");
    // Names a table that doesn't exist. "SELECT * FROM " is 14 characters long, so the engine
    // reports the name at column 15.
    fdm.TSubEmpresa.setSql("SELECT * FROM SUCURSALS");
    ClientDataSet CSubemp = makeBranchDataSet(fdm);
    EXPECT_EQ(errorText([&] { loadBranches(CSubemp); }),
              "CSubemp: Dynamic SQL Error\nSQL error code = -204\nTable unknown\nSUCURSALS\n"
              "At line 1, column 15");
    // The failed open must not leave a half-open dataset behind.
    EXPECT_FALSE(CSubemp.active());
}

// Shows how values other than plain text and integers are rendered, using one query that builds
// them itself. RDB$DATABASE holds a single row, so the result has exactly one, and open() leaves
// it current.
TEST_F(CompanyTest, ValuesOfOtherFieldTypes)
{
    makeCompany("01");
    connectTo("01");
    Query query(fdm.Varquel, "SELECT CAST(100.10 AS NUMERIC(15,2)) AS IMPORTE,"
                             " CAST(-0.05 AS NUMERIC(9,2)) AS PEQUENO,"
                             " CAST(2.5 AS DOUBLE PRECISION) AS REAL_,"
                             " CAST('12' AS CHAR(4)) AS CODIGO,"
                             " CAST(NULL AS INTEGER) AS NADA FROM RDB$DATABASE");
    ClientDataSet values("CValores", query,
                         {{"IMPORTE", FieldType::BCD, 2, false},
                          {"PEQUENO", FieldType::BCD, 2, false},
                          {"REAL_", FieldType::Float, 0, false},
                          {"CODIGO", FieldType::FixedChar, 4, false},
                          {"NADA", FieldType::Integer, 0, false}});
    values.open();
    // The text form drops trailing zeros, so 100.10 reads as "100.1", and the integer form drops
    // the fraction, giving 100.
    EXPECT_EQ(values.fieldAsString("IMPORTE"), "100.1");
    EXPECT_EQ(values.fieldAsInteger("IMPORTE"), 100);
    // A value between -1 and 0 keeps its sign and its leading zero.
    EXPECT_EQ(values.fieldAsString("PEQUENO"), "-0.05");
    EXPECT_EQ(values.fieldAsString("REAL_"), "2.5");
    // CHAR(4) keeps its padding blanks, and they aren't trimmed for the conversion either, so "12
    // " is refused as an integer.
    EXPECT_EQ(values.fieldAsString("CODIGO"), "12  ");
    EXPECT_EQ(errorText([&] { values.fieldAsInteger("CODIGO"); }),
              "'12  ' is not a valid integer value");
    // A null reads as "" and as 0, so only fieldIsNull tells it from a real empty text or zero.
    EXPECT_TRUE(values.fieldIsNull("NADA"));
    EXPECT_EQ(values.fieldAsString("NADA"), "");
    EXPECT_EQ(values.fieldAsInteger("NADA"), 0);
}

} // namespace
} // namespace sismed::data::testing
