#pragma once
// Companies whose report procedures deliver values that the file checker
// (sismed-export --check) doubts: a MES outside the period or padded with a
// blank, a CANAL or COMERC of another length, PRMIN above PRMAX. The files
// carry them as delivered; each case says what the checker finds in the
// files of January to March, in its own words and in the window's.
#include <ostream>
#include <string>
#include <vector>

#include "company_database.h"

namespace sismed::test {

// REP_PRECIOS_SISMED with MES, CANAL and COMERC as VARCHAR, so that values
// of any length reach the file as the procedure sets them.
inline std::string looseSalesProcedureSql(const std::string& body)
{
    return reportProcedureSql(
        ReportProcedure::Sales, body,
        {{"MES", "VARCHAR(4)"}, {"CANAL", "VARCHAR(6)"}, {"COMERC", "VARCHAR(4)"}});
}

// One sales row of a procedure body.
inline std::string saleSql(int item, const std::string& mes, const std::string& canal,
                           const std::string& comerc, const std::string& prmin = "10",
                           const std::string& prmax = "12")
{
    return "  ITEM = " + std::to_string(item) + "; MES = '" + mes + "'; CANAL = '" + canal +
           "'; CUM = '19903475-1'; COMERC = '" + comerc + "'; PRMIN = " + prmin +
           "; PRMAX = " + prmax + "; VENTAS = 100; CANTIDAD = 1; FACMIN = 'FV1'; "
           "FACMAX = 'FV2'; SUSPEND;\n";
}

// One purchase row of a procedure body (MES is CHAR(2) there).
inline std::string purchaseSql(int item, const std::string& mes, const std::string& prmin = "40",
                               const std::string& prmax = "41.5")
{
    return "  ITEM = " + std::to_string(item) + "; MES = '" + mes +
           "'; CUM = '20001763-4'; PRMIN = " + prmin + "; PRMAX = " + prmax +
           "; COMPRAS = 80; CANTIDAD = 2; FACMIN = 'FC1'; FACMAX = 'FC2'; SUSPEND;\n";
}

struct DoubtfulCase {
    const char* name;
    std::string salesBody;    // of REP_PRECIOS_SISMED (looseSalesProcedureSql)
    std::string purchaseBody; // of REP_COMPRAS_SISMED (reportProcedureSql)
    // What the checker says of each file for January to March, one problem
    // each, the file's path left out (":LINE: text").
    std::vector<std::string> salesFindings;
    std::vector<std::string> purchaseFindings;
    // The same findings as the window's warning box says them, one each
    // ("línea N: plain words").
    std::vector<std::string> salesSaid;
    std::vector<std::string> purchaseSaid;
};

inline void PrintTo(const DoubtfulCase& c, std::ostream* os) { *os << c.name; }

// Fixture SQL for buildDatabase: NIT 800123456 and the case's procedures.
inline std::string doubtfulCompanySql(const DoubtfulCase& c)
{
    return nitSql("800123456") + looseSalesProcedureSql(c.salesBody) +
           reportProcedureSql(ReportProcedure::Purchases, c.purchaseBody);
}

inline std::vector<DoubtfulCase> doubtfulCases()
{
    std::vector<DoubtfulCase> cases;
    cases.push_back({"clean", saleSql(1, "01", "COM", "SI") + saleSql(2, "03", "INS", "NO"),
                     purchaseSql(1, "02"), {}, {}, {}, {}});
    cases.push_back({"MES outside the period",
                     saleSql(1, "01", "COM", "SI") + saleSql(2, "05", "COM", "SI"),
                     purchaseSql(1, "12"),
                     {":3: el mes \"05\" del registro está fuera del período del encabezado (01 a 03)"},
                     {":2: el mes \"12\" del registro está fuera del período del encabezado (01 a 03)"},
                     {"línea 3: el mes 05 (mayo) está fuera del período del reporte (enero a marzo)"},
                     {"línea 2: el mes 12 (diciembre) está fuera del período del reporte (enero a "
                      "marzo)"}});
    // The purchase procedure's CHAR(2) pads '1' itself.
    cases.push_back({"padded MES", saleSql(1, "1 ", "COM", "SI") + saleSql(2, " 1", "COM", "SI"),
                     purchaseSql(1, "1"),
                     {":2: el valor de MES \"1 \" no es un mes de dos dígitos (01 a 12)",
                      ":3: el valor de MES \" 1\" no es un mes de dos dígitos (01 a 12)"},
                     {":2: el valor de MES \"1 \" no es un mes de dos dígitos (01 a 12)"},
                     {"línea 2: el mes (\"1 \") debe ser un número de dos dígitos, de 01 a 12",
                      "línea 3: el mes (\" 1\") debe ser un número de dos dígitos, de 01 a 12"},
                     {"línea 2: el mes (\"1 \") debe ser un número de dos dígitos, de 01 a 12"}});
    cases.push_back({"CANAL and COMERC of another length",
                     saleSql(1, "01", "IN", "SI") + saleSql(2, "02", "INST", "S") +
                         saleSql(3, "03", "COM", "SIN"),
                     purchaseSql(1, "01"),
                     {":2: el valor de CANAL \"IN\" tiene 2 caracteres y debe tener 3",
                      ":3: el valor de CANAL \"INST\" tiene 4 caracteres y debe tener 3",
                      ":3: el valor de COMERC \"S\" tiene 1 carácter y debe tener 2",
                      ":4: el valor de COMERC \"SIN\" tiene 3 caracteres y debe tener 2"},
                     {},
                     {"línea 2: el canal debe tener 3 caracteres y tiene 2 (\"IN\")",
                      "línea 3: el canal debe tener 3 caracteres y tiene 4 (\"INST\")",
                      "línea 3: el indicador de comercialización debe tener 2 caracteres y tiene 1 "
                      "(\"S\")",
                      "línea 4: el indicador de comercialización debe tener 2 caracteres y tiene 3 "
                      "(\"SIN\")"},
                     {}});
    cases.push_back({"PRMIN above PRMAX", saleSql(1, "01", "COM", "SI", "95", "90.5"),
                     purchaseSql(1, "02") + purchaseSql(2, "03", "41.5", "40"),
                     {":2: PRMIN (95) es mayor que PRMAX (90.5)"},
                     {":3: PRMIN (41.5) es mayor que PRMAX (40)"},
                     {"línea 2: el precio mínimo (95) es mayor que el precio máximo (90.5)"},
                     {"línea 3: el precio mínimo (41.5) es mayor que el precio máximo (40)"}});
    // More than the export lists: the first ten, and how many more.
    std::string many;
    std::vector<std::string> manyFindings;
    std::vector<std::string> manySaid;
    for (int item = 1; item <= 12; ++item) {
        many += purchaseSql(item, "04");
        manyFindings.push_back(":" + std::to_string(item + 1) +
                               ": el mes \"04\" del registro está fuera del período del "
                               "encabezado (01 a 03)");
        manySaid.push_back("línea " + std::to_string(item + 1) +
                           ": el mes 04 (abril) está fuera del período del reporte (enero a marzo)");
    }
    cases.push_back({"more problems than are listed", saleSql(1, "02", "COM", "SI"), many, {},
                     manyFindings, {}, manySaid});
    return cases;
}

// The lines of a program's output, without their line feeds.
inline std::vector<std::string> outputLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// What an export says of the file `path` on which sismed-export --check
// prints `checkLines`: the same lines, the first ten of them, then how many
// more there are and the total.
inline std::vector<std::string> expectedWarnings(const std::string& path,
                                                 const std::vector<std::string>& checkLines)
{
    constexpr std::size_t kListed = 10;
    std::vector<std::string> warnings;
    for (std::size_t i = 0; i < checkLines.size() && i < kListed; ++i)
        warnings.push_back(checkLines[i]);
    if (checkLines.size() > kListed) {
        const std::size_t more = checkLines.size() - kListed;
        warnings.push_back(path + ": y " + std::to_string(more) +
                           (more == 1 ? " problema más, " : " problemas más, ") +
                           std::to_string(checkLines.size()) + " en total");
    }
    return warnings;
}

// The first paragraph of the window's warning box.
inline const std::string kWarningBoxFirst =
    "Los archivos se generaron, pero la revisión encontró datos que SISMED puede rechazar. "
    "Se escribieron tal como los entregó la base de datos; no se cambió nada. "
    "Revise y corrija estos datos en el ERP, y genere los archivos de nuevo antes de enviarlos.";

// What the window's warning box says of the file `name` holding `what`
// ("precios de venta") whose findings the box words `said`: after a blank
// line, the name, then the first ten indented and how many more there are.
inline std::string expectedBoxGroup(const std::string& name, const std::string& what,
                                    const std::vector<std::string>& said)
{
    constexpr std::size_t kListed = 10;
    std::string text = "\n\n" + name + " (" + what + "):";
    for (std::size_t i = 0; i < said.size() && i < kListed; ++i)
        text += "\n  " + said[i];
    if (said.size() > kListed) {
        const std::size_t more = said.size() - kListed;
        text += "\n  y " + std::to_string(more) + (more == 1 ? " problema más (" : " problemas más (") +
                std::to_string(said.size()) + " en total)";
    }
    return text;
}

} // namespace sismed::test
