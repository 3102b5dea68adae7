// The configuration table held by the data module: loading the entries it
// reads (and only those, whatever else the table holds), keyed lookup and
// the not-found dialog.
#include <gtest/gtest.h>

#include "company_fixture.h"

namespace sismed::data::testing {
namespace {

// Tests here build a throwaway company database from SQL, connect the shared data module to it,
// and then ask for values through configuracion, buscar_configuracion or nit_compania. The entries
// wanted must be in entradas_configuracion before the connect, because the load fetches those
// alone and lookups afterwards answer from the rows in memory. The three calls treat trouble
// differently: configuracion shows a dialog and gives an empty text for a missing entry,
// buscar_configuracion gives nullopt silently, and nit_compania throws when the stored values
// conflict. The recording sink shows whether a dialog appeared.
const char* const configurationRows = R"sql(
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '800123456');
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'DUPLICADA', 'primera');
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'DUPLICADA', 'segunda');
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'SIN VALOR', NULL);
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'VACIA', '');
INSERT INTO CONFIGURACION VALUES ('FACTURACION', 'VENTAS', 'PREFIJO', 'FV ');
INSERT INTO CONFIGURACION VALUES ('GENERAL', 'EMPRESA', 'RAZON SOCIAL', 'DROGUERÍA D''ALEMÁN');
)sql";

// The entries these tests look up, besides the program's own: those of
// configurationRows, and keys that are not there, or only look like one.
void readTheTestsEntries(Tfdm& fdm)
{
    // Near misses are requested on purpose. An entry that was never requested is not loaded, so
    // failing to find it would prove nothing about how keys are compared.
    for (const char* property : {"DUPLICADA", "SIN VALOR", "VACIA", "nit compania", "NIT", "NIT%",
                                 "NO EXISTE"})
        fdm.entradas_configuracion.push_back({"CONTABILIDAD", "GENERAL", property});
    // Differs from the stored key in the letter case of the module alone.
    fdm.entradas_configuracion.push_back({"Contabilidad", "GENERAL", "NIT COMPANIA"});
    fdm.entradas_configuracion.push_back({"FACTURACION", "VENTAS", "PREFIJO"});
    fdm.entradas_configuracion.push_back({"GENERAL", "EMPRESA", "RAZON SOCIAL"});
    // The stored NIT key with module and category swapped, so a match that ignored which column a
    // word stands in would find it.
    fdm.entradas_configuracion.push_back({"GENERAL", "CONTABILIDAD", "NIT COMPANIA"});
    fdm.entradas_configuracion.push_back({"VENTAS", "PARAMETROS", "NIT COMPANIA"});
    // Has no row at first. ReloadReadsTheTableAgain inserts one later and can find it only because
    // the entry was requested here.
    fdm.entradas_configuracion.push_back({"X", "Y", "NUEVA"});
}

// Starts each test with company 01 connected and the rows of configurationRows loaded.
class ConfigurationTest : public CompanyTest {
protected:
    void SetUp() override
    {
        // Must come before connectTo, which loads only the entries listed by then.
        readTheTestsEntries(fdm);
        makeCompany("01", configurationRows);
        connectTo("01");
    }
};

// One lookup with its expected outcome. A null value, an empty value and a missing entry all give
// an empty text, so the dialog is what tells a missing entry from the other two.
struct LookupCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    const char* module;
    const char* category;
    const char* property;
    const char* value;
    const char* dialog; // nullptr: no dialog
};

// WithParamInterface adds the parameter alone, since the fixture already derives from
// ::testing::Test through CompanyTest.
class ConfigurationLookupTest : public ConfigurationTest,
                                public ::testing::WithParamInterface<LookupCase> {};

TEST_P(ConfigurationLookupTest, ReturnsValueOrShowsNotFound)
{
    const LookupCase& c = GetParam();
    EXPECT_EQ(fdm.configuracion(c.module, c.category, c.property), c.value);
    // Comparing with a one-element list also fails when the same dialog is shown twice.
    if (c.dialog)
        EXPECT_EQ(sink.dialogs, std::vector<std::string>{c.dialog});
    else
        EXPECT_TRUE(sink.dialogs.empty());
}

// Each case gets a fresh fixture and database, so dialogs do not carry over from one to the next.
// DUPLICADA is stored as 'primera' and then 'segunda': the plain lookup returns 'primera' without
// complaint, unlike nit_compania, which refuses differing values.
INSTANTIATE_TEST_SUITE_P(
    Entries, ConfigurationLookupTest,
    ::testing::Values(
        LookupCase{"found", "CONTABILIDAD", "GENERAL", "NIT COMPANIA", "800123456", nullptr},
        LookupCase{"other_letter_case", "Contabilidad", "GENERAL", "NIT COMPANIA", "",
                   "No se encontró la configuración NIT COMPANIA"},
        LookupCase{"property_in_lower_case", "CONTABILIDAD", "GENERAL", "nit compania", "",
                   "No se encontró la configuración nit compania"},
        LookupCase{"first_of_duplicates", "CONTABILIDAD", "GENERAL", "DUPLICADA", "primera",
                   nullptr},
        LookupCase{"null_value", "CONTABILIDAD", "GENERAL", "SIN VALOR", "", nullptr},
        LookupCase{"empty_value", "CONTABILIDAD", "GENERAL", "VACIA", "", nullptr},
        LookupCase{"trailing_blank_kept", "FACTURACION", "VENTAS", "PREFIJO", "FV ",
                   nullptr},
        LookupCase{"apostrophe", "GENERAL", "EMPRESA", "RAZON SOCIAL", "DROGUERÍA D'ALEMÁN",
                   nullptr},
        // Whole values only: no prefix or wildcard matching.
        LookupCase{"prefix_is_not_a_match", "CONTABILIDAD", "GENERAL", "NIT", "",
                   "No se encontró la configuración NIT"},
        LookupCase{"wildcard_is_not_a_match", "CONTABILIDAD", "GENERAL", "NIT%", "",
                   "No se encontró la configuración NIT%"},
        LookupCase{"keys_in_other_columns", "GENERAL", "CONTABILIDAD", "NIT COMPANIA", "",
                   "No se encontró la configuración NIT COMPANIA"},
        // The text names the property alone.
        LookupCase{"names_property_only", "VENTAS", "PARAMETROS", "NIT COMPANIA", "",
                   "No se encontró la configuración NIT COMPANIA"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigurationTest, LookupWithoutDialogGivesNothingWhenMissing)
{
    EXPECT_EQ(fdm.buscar_configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA"), "800123456");
    // The row exists with a null value, so the result is an empty text and not nullopt, which is
    // kept for entries without a row.
    EXPECT_EQ(fdm.buscar_configuracion("CONTABILIDAD", "GENERAL", "SIN VALOR"), "");
    EXPECT_EQ(fdm.buscar_configuracion("CONTABILIDAD", "GENERAL", "NO EXISTE"), std::nullopt);
    EXPECT_TRUE(sink.dialogs.empty());
}

TEST_F(ConfigurationTest, LoadHoldsEveryRowAndEndsOnTheLast)
{
    ASSERT_TRUE(fdm.CConfiguracion.active());
    // Both DUPLICADA rows count because their values differ, and so do the null and the empty one.
    // Requested entries without a row add nothing.
    EXPECT_EQ(fdm.CConfiguracion.recordCount(), 7u);
    // The load leaves the cursor past the end while the record number stays on the last row, so
    // field reads still give that row, RAZON SOCIAL.
    EXPECT_TRUE(fdm.CConfiguracion.eof());
    EXPECT_EQ(fdm.CConfiguracion.recNo(), 7u);
    EXPECT_EQ(fdm.CConfiguracion.fieldAsString("CONF_PROPIEDAD"), "RAZON SOCIAL");
}

TEST_F(ConfigurationTest, ReloadReadsTheTableAgain)
{
    fdm.Varquel.disconnect();
    // Rows stay in memory while disconnected.
    EXPECT_EQ(fdm.configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA"), "800123456");

    // Changes the database outside the data module, which is disconnected and cannot notice.
    sismed::test::runIsql(companyDatabasePath(dir.path().string(), "01"),
                          "UPDATE CONFIGURACION SET CONF_VALOR = '900555111'"
                          " WHERE CONF_PROPIEDAD = 'NIT COMPANIA';"
                          "INSERT INTO CONFIGURACION VALUES ('X', 'Y', 'NUEVA', 'z');"
                          "COMMIT;");
    // Still the old value: a lookup never goes back to the database, so a change shows only after
    // another connect step.
    EXPECT_EQ(fdm.configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA"), "800123456");

    connectTo("01");
    // The seven rows of before plus NUEVA. The update changed a row in place and added none.
    EXPECT_EQ(fdm.CConfiguracion.recordCount(), 8u);
    EXPECT_EQ(fdm.configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA"), "900555111");
    EXPECT_EQ(fdm.configuracion("X", "Y", "NUEVA"), "z");
    EXPECT_TRUE(sink.dialogs.empty());
}

// The company's NIT decides whose files these are: an entry present twice
// with different values is refused, naming them, instead of taking the
// first one found.
TEST_F(CompanyTest, NitEntryMoreThanOnce)
{
    // Exactly one of nit and error is set in each case: either nit_compania returns the value or
    // it throws the text.
    struct Case {
        const char* name;
        const char* rows; // values of the NIT COMPANIA rows, SQL literals
        std::optional<std::string> nit;
        const char* error;
    };
    // The refusal lists each different value once, in the order found, with 'y' before the last:
    // the four rows of "three values" hold 800123456 twice but name it once. A null counts as a
    // value of its own, shown as ''. Equal values are no conflict.
    const Case cases[] = {
        {"once", "'800123456'", "800123456", nullptr},
        {"twice the same", "'800123456','800123456'", "800123456", nullptr},
        {"two values", "'800123456','900111222'", std::nullopt,
         "La configuración NIT COMPANIA está más de una vez con valores distintos: "
         "'800123456' y '900111222'. Deje una sola antes de exportar."},
        {"three values", "'800123456','900111222','800123456','7'", std::nullopt,
         "La configuración NIT COMPANIA está más de una vez con valores distintos: "
         "'800123456', '900111222' y '7'. Deje una sola antes de exportar."},
        {"a value and a null", "'800123456',NULL", std::nullopt,
         "La configuración NIT COMPANIA está más de una vez con valores distintos: "
         "'800123456' y ''. Deje una sola antes de exportar."},
    };
    // Numbers the cases so that each has its own database, "01" to "05", under the one test
    // folder.
    int company = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A neighbour in the same module and category, which must not be taken for a NIT value.
        std::string sql = "INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'OTRA', 'x');\n";
        std::string values = c.rows;
        // Splits the literals at commas, so a literal must not contain one. For '800123456',NULL
        // the first pass takes positions 0 to 10 and moves start to 12. The second finds no comma,
        // min turns npos into the size, 16, and NULL is taken. Start becomes 17, which ends the
        // loop.
        for (std::size_t start = 0; start < values.size();) {
            const std::size_t end = std::min(values.find(',', start), values.size());
            sql += "INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', " +
                   values.substr(start, end - start) + ");\n";
            start = end + 1;
        }
        const std::string code = "0" + std::to_string(++company);
        makeCompany(code, sql);
        // Reuses the same data module, so every step must replace the rows of the case before it.
        connectTo(code);
        if (c.error)
            EXPECT_EQ(errorText([&] { fdm.nit_compania(); }), c.error);
        else
            EXPECT_EQ(fdm.nit_compania(), c.nit);
    }
    EXPECT_TRUE(sink.dialogs.empty());
}

TEST_F(CompanyTest, LookupBeforeAnyLoadFailsOnTheClosedDataset)
{
    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different types and the braced list could not be deduced.
    for (auto lookup : {+[](Tfdm& f) { f.configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA"); },
                        +[](Tfdm& f) { f.buscar_configuracion("A", "B", "C"); }}) {
        EXPECT_EQ(errorText([&] { lookup(fdm); }),
                  "CConfiguracion: Cannot perform this operation on a closed dataset");
    }
    // Asking before a load is an error for the caller, thrown and not shown as a missing entry.
    EXPECT_TRUE(sink.dialogs.empty());
}

TEST_F(CompanyTest, LoadWithoutTheTableFailsAndLeavesTheDatasetClosed)
{
    makeCompany("01", "INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', "
                      "'NIT COMPANIA', '800123456');");
    makeCompany("02", "DROP TABLE CONFIGURACION;");
    // Loads a good company first, so that the failure that follows has rows and a connection to
    // clear away.
    connectTo("01");
    ASSERT_TRUE(fdm.CConfiguracion.active());

    // The database of 02 opens, and the step fails only when the configuration is read. The error
    // text starts with the name of the dataset.
    EXPECT_EQ(errorText([&] { connectTo("02"); }),
              "CConfiguracion: Dynamic SQL Error\nSQL error code = -204\nTable unknown\n"
              "CONFIGURACION\n"
              "At line 1, column 15");
    EXPECT_FALSE(fdm.CConfiguracion.active());
    // A connect step that failed leaves no company connected.
    EXPECT_FALSE(fdm.Varquel.connected());
    EXPECT_FALSE(fdm.compania_conectada());
    // The NIT of company 01 must no longer be answered once the step to 02 has failed.
    EXPECT_EQ(errorText([&] { fdm.configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA"); }),
              "CConfiguracion: Cannot perform this operation on a closed dataset");
}

// One shape of the configuration table and whether the dataset accepts it.
struct BindingCase {
    const char* name;
    const char* table; // CREATE TABLE CONFIGURACION (...) in place of the usual one
    const char* error; // nullptr: loads
};

class ConfigurationBindingTest : public CompanyTest,
                                 public ::testing::WithParamInterface<BindingCase> {};

TEST_P(ConfigurationBindingTest, BindsTheFourFieldsByNameAndType)
{
    // Matches the row inserted below, whose module comes from the column default 'M'.
    fdm.entradas_configuracion.push_back({"M", "C", "P"});
    // Names only the two columns that every table variant has as text. The module is filled from
    // its default, and the value, where there is one, stays null.
    makeCompany("01", std::string("DROP TABLE CONFIGURACION;\n") + GetParam().table +
                          "\nINSERT INTO CONFIGURACION (CONF_CATEGORIA, CONF_PROPIEDAD)"
                          " VALUES ('C', 'P');");
    // Empty when the connect succeeds, which is what the cases without an error expect.
    const std::string error = errorText([&] { connectTo("01"); });
    if (GetParam().error) {
        EXPECT_EQ(error, GetParam().error);
        EXPECT_FALSE(fdm.CConfiguracion.active());
    } else {
        EXPECT_EQ(error, "");
        // Also covers fixed-length columns: CHAR(20) pads 'C' with blanks, yet the row still
        // matches the requested entry "C".
        EXPECT_EQ(fdm.CConfiguracion.recordCount(), 1u);
    }
}

// Fields are bound by name, so column order and further columns do not matter. CHAR is accepted
// like VARCHAR, but a text blob is refused because it arrives as Memo, not String.
INSTANTIATE_TEST_SUITE_P(
    Tables, ConfigurationBindingTest,
    ::testing::Values(
        BindingCase{"value_missing",
                    "CREATE TABLE CONFIGURACION (CONF_MODULO VARCHAR(20) DEFAULT 'M' NOT NULL,"
                    " CONF_CATEGORIA VARCHAR(20) NOT NULL, CONF_PROPIEDAD VARCHAR(100) NOT NULL);",
                    "CConfiguracion: Field 'CONF_VALOR' not found"},
        BindingCase{"value_integer",
                    "CREATE TABLE CONFIGURACION (CONF_MODULO VARCHAR(20) DEFAULT 'M' NOT NULL,"
                    " CONF_CATEGORIA VARCHAR(20) NOT NULL, CONF_PROPIEDAD VARCHAR(100) NOT NULL,"
                    " CONF_VALOR INTEGER);",
                    "CConfiguracion: Type mismatch for field 'CONF_VALOR', expecting: String "
                    "actual: Integer"},
        BindingCase{"module_date",
                    "CREATE TABLE CONFIGURACION (CONF_MODULO DATE DEFAULT CURRENT_DATE,"
                    " CONF_CATEGORIA VARCHAR(20) NOT NULL, CONF_PROPIEDAD VARCHAR(100) NOT NULL,"
                    " CONF_VALOR VARCHAR(100));",
                    "CConfiguracion: Type mismatch for field 'CONF_MODULO', expecting: String "
                    "actual: Date"},
        BindingCase{"value_text_blob",
                    "CREATE TABLE CONFIGURACION (CONF_MODULO VARCHAR(20) DEFAULT 'M' NOT NULL,"
                    " CONF_CATEGORIA VARCHAR(20) NOT NULL, CONF_PROPIEDAD VARCHAR(100) NOT NULL,"
                    " CONF_VALOR BLOB SUB_TYPE TEXT);",
                    "CConfiguracion: Type mismatch for field 'CONF_VALOR', expecting: String "
                    "actual: Memo"},
        BindingCase{"fixed_length_text",
                    "CREATE TABLE CONFIGURACION (CONF_MODULO CHAR(20) DEFAULT 'M' NOT NULL,"
                    " CONF_CATEGORIA CHAR(20) NOT NULL, CONF_PROPIEDAD CHAR(100) NOT NULL,"
                    " CONF_VALOR CHAR(100));",
                    nullptr},
        BindingCase{"further_columns_and_other_order",
                    "CREATE TABLE CONFIGURACION (CONF_ID INTEGER, CONF_VALOR VARCHAR(100),"
                    " CONF_PROPIEDAD VARCHAR(100) NOT NULL, CONF_CATEGORIA VARCHAR(20) NOT NULL,"
                    " CONF_MODULO VARCHAR(20) DEFAULT 'M' NOT NULL, CONF_FECHA TIMESTAMP);",
                    nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sismed::data::testing

namespace sismed::data::testing {
namespace {

// A table that holds far more than the entries read: 20,000 rows of 2,000
// characters each beside the NIT (40 MB in all, which a load of the whole
// table held in memory) are never fetched; the NIT is found all the same.
TEST_F(CompanyTest, OnlyTheEntriesReadAreFetched)
{
    // The column is widened and committed before the block that fills it. SET TERM changes the
    // statement terminator to ^ so that the semicolons inside the block do not end it early.
    makeCompany("01",
                "ALTER TABLE CONFIGURACION ALTER CONF_VALOR TYPE VARCHAR(2000);\n"
                "COMMIT;\n"
                "SET TERM ^;\n"
                "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN\n"
                "  WHILE (i < 20000) DO BEGIN\n"
                "    INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'RELLENO ' || :i,\n"
                "      LPAD('', 2000, 'x'));\n"
                "    i = i + 1;\n"
                "  END\n"
                "END^\n"
                "SET TERM ;^\n"
                "INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', "
                "'800123456');\n");
    connectTo("01");
    EXPECT_EQ(fdm.CConfiguracion.recordCount(), 1u);
    EXPECT_EQ(fdm.nit_compania(), "800123456");
    // The row is in the table, but its entry was never requested, so the lookup reports it
    // missing. Code that needs a new entry must add it to entradas_configuracion before
    // connecting.
    EXPECT_EQ(fdm.buscar_configuracion("CONTABILIDAD", "GENERAL", "RELLENO 7"), std::nullopt);
    EXPECT_TRUE(sink.dialogs.empty());
}

// Rows of the entries read: identical ones held once, however many (the
// NIT is the one value they hold); more than kConfigurationRows different
// ones refuse the connect with a Spanish text, without holding them.
TEST_F(CompanyTest, RowsOfTheEntriesReadAreBounded)
{
    // Gives a script inserting count NIT rows, either all alike or counting up from 800123456:
    // three different ones would be 800123456, 800123457 and 800123458.
    const auto nitRows = [](int count, bool different) {
        return "SET TERM ^;\n"
               "EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN\n"
               "  WHILE (i < " + std::to_string(count) + ") DO BEGIN\n"
               "    INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA',\n" +
               (different ? "      800123456 + :i);\n" : "      '800123456');\n") +
               "    i = i + 1;\n"
               "  END\n"
               "END^\n"
               "SET TERM ;^\n";
    };
    // Far more rows than are held afterwards: identical ones collapse into a single record, so
    // nit_compania sees no conflict.
    makeCompany("01", nitRows(5000, false));
    connectTo("01");
    EXPECT_EQ(fdm.CConfiguracion.recordCount(), 1u);
    EXPECT_EQ(fdm.nit_compania(), "800123456");

    const std::size_t limit = Tfdm::kConfigurationRows;
    // Exactly at the limit the connect still succeeds and holds every row. The conflict surfaces
    // only when nit_compania is asked.
    makeCompany("02", nitRows(int(limit), true));
    connectTo("02");
    EXPECT_EQ(fdm.CConfiguracion.recordCount(), limit);
    EXPECT_NE(errorText([&] { fdm.nit_compania(); }).find("más de una vez con valores distintos"),
              std::string::npos);

    // One different row more is enough to move the refusal from nit_compania to the connect
    // itself.
    makeCompany("03", nitRows(int(limit) + 1, true));
    const std::optional<sismed::Error> refused = errorOf([&] { connectTo("03"); });
    // Must stop the test when nothing was thrown, since the lines below dereference the optional.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), ErrorKind::Query);
    EXPECT_EQ(std::string(refused->what()),
              "CConfiguracion: La tabla CONFIGURACION tiene más de " + std::to_string(limit) +
                  " filas distintas de NIT COMPANIA. Deje una sola de cada una antes de conectar.");
    // The refused load keeps no partial rows, and the company does not count as connected.
    EXPECT_FALSE(fdm.CConfiguracion.active());
    EXPECT_FALSE(fdm.compania_conectada());
    EXPECT_TRUE(sink.dialogs.empty());
}

} // namespace
} // namespace sismed::data::testing
