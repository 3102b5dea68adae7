/*
 * Builds SQL script text for the tests' company databases; nothing here connects to a server. The
 * column tables in procedureOf drive reportProcedureSql, which first checks the requested type
 * changes against them and then writes the whole ALTER PROCEDURE statement around the caller's
 * body.
 */
#include "company_database.h"

#include <algorithm>
#include <stdexcept>

namespace sismed::test {

namespace {

struct Column {
    const char* name;
    const char* type;
};

struct Procedure {
    const char* name;
    std::vector<Column> columns;
};

// The declarations of db/schema.sql.
const Procedure& procedureOf(ReportProcedure procedure)
{
    // Order matters: the columns are declared in the order listed here, and
    // company_database_test.cpp compares them with the schema's. Being static, the table outlives
    // the returned reference.
    static const Procedure sales{
        "REP_PRECIOS_SISMED",
        {{"ITEM", "INTEGER"},
         {"MES", "CHAR(2)"},
         {"CANAL", "CHAR(3)"},
         {"CUM", "VARCHAR(18)"},
         {"COMERC", "CHAR(2)"},
         {"PRMIN", "NUMERIC(15,2)"},
         {"PRMAX", "NUMERIC(15,2)"},
         {"VENTAS", "NUMERIC(15,2)"},
         {"CANTIDAD", "NUMERIC(15,2)"},
         {"FACMIN", "VARCHAR(12)"},
         {"FACMAX", "VARCHAR(12)"}}};
    static const Procedure purchases{
        "REP_COMPRAS_SISMED",
        {{"ITEM", "INTEGER"},
         {"MES", "CHAR(2)"},
         {"CUM", "VARCHAR(18)"},
         {"PRMIN", "NUMERIC(15,2)"},
         {"PRMAX", "NUMERIC(15,2)"},
         {"COMPRAS", "NUMERIC(15,2)"},
         {"CANTIDAD", "NUMERIC(15,2)"},
         {"FACMIN", "VARCHAR(12)"},
         {"FACMAX", "VARCHAR(12)"}}};
    return procedure == ReportProcedure::Sales ? sales : purchases;
}

} // namespace

std::string nitSql(const std::string& nit)
{
    // With no column list, the four values must match CONFIGURACION's columns in number and order.
    return "INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '" + nit +
           "');\nCOMMIT;\n";
}

std::string reportProcedureSql(ReportProcedure procedure, const std::string& body,
                               const std::vector<Retyped>& retyped)
{
    const Procedure& declared = procedureOf(procedure);
    // Checked up front because the loop below looks up declared columns only, so an unknown name
    // would otherwise be dropped silently.
    for (const Retyped& column : retyped) {
        if (std::none_of(declared.columns.begin(), declared.columns.end(),
                         [&](const Column& c) { return column.column == c.name; }))
            throw std::invalid_argument(std::string(declared.name) + " returns no column " +
                                        column.column);
    }
    // The body's statements end in ";", so "^" ends the procedure instead; the body itself must
    // not contain "^".
    std::string sql = std::string("SET TERM ^ ;\nALTER PROCEDURE ") + declared.name +
                      " (\n  ANO VARCHAR(10), MESINI INTEGER, MESFIN INTEGER, SUCURSAL INTEGER)\n"
                      "RETURNS (\n";
    for (std::size_t i = 0; i < declared.columns.size(); ++i) {
        const Column& column = declared.columns[i];
        // If a column is retyped twice, the first entry wins.
        const auto own = std::find_if(retyped.begin(), retyped.end(),
                                      [&](const Retyped& r) { return r.column == column.name; });
        // With COMPRAS retyped to VARCHAR(20), i = 5 adds ",\n  COMPRAS VARCHAR(20)"; its
        // neighbours keep their types.
        sql += std::string(i == 0 ? "  " : ",\n  ") + column.name + " " +
               (own != retyped.end() ? own->type : std::string(column.type));
    }
    // Restores ";" so that SQL appended after this text still parses.
    sql += ")\nAS\nBEGIN\n" + body + "\nEND^\nSET TERM ; ^\n";
    return sql;
}

} // namespace sismed::test
