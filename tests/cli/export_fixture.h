#pragma once
// An installation of the test's own for sismed-export: an installation
// directory found through XDG_CONFIG_DIRS, its SERVIDORES.cfg naming a
// server folder, and company databases built in that folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "data/data_module.h"
#include "report/export_run.h"
#include "report/report_file.h"

namespace sismed::test {

// Sales and purchases of 2024 in four branches (two of them named NORTE,
// one named "7"); NIT 800123456, check digit 5.
inline const char* const companySql = R"sql(
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '800123456');
INSERT INTO SUCURSALES VALUES (1, 'PRINCIPAL', NULL, NULL);
INSERT INTO SUCURSALES VALUES (2, 'NORTE', NULL, NULL);
INSERT INTO SUCURSALES VALUES (3, '7', NULL, NULL);
INSERT INTO SUCURSALES VALUES (4, 'NORTE', NULL, NULL);
INSERT INTO CANALES VALUES ('COM', 'COMERCIAL');
INSERT INTO CANALES VALUES ('INS', 'INSTITUCIONAL');
INSERT INTO PRODUCTOS VALUES (1, 'MED001', 'ACETAMINOFEN', '19903475-1', 'SI', 'TABLETA', 85.00, 'S');
INSERT INTO PRODUCTOS VALUES (2, 'MED002', 'IBUPROFENO', '19938921-3', 'NO', 'TABLETA', 120.00, 'S');
INSERT INTO CLIENTES VALUES (1, '900', 'CLIENTE', 'COM');
INSERT INTO CLIENTES VALUES (2, '901', 'HOSPITAL', 'INS');
INSERT INTO PROVEEDORES VALUES (1, '800', 'PROVEEDOR');
INSERT INTO FACTURAS_VENTA VALUES (1, 'FV1', '2024-01-10', 1, 1, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (1, 1, 1, 10, 85.50);
INSERT INTO FACTURAS_VENTA_DET VALUES (2, 1, 2, 2, 120);
INSERT INTO FACTURAS_VENTA VALUES (2, 'FV2', '2024-02-03', 2, 2, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (3, 2, 1, 1, 90.10);
INSERT INTO FACTURAS_VENTA VALUES (3, 'FV3', '2024-04-20', 2, 1, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (4, 3, 1, 3, 80);
INSERT INTO FACTURAS_VENTA VALUES (4, 'FV4', '2024-11-05', 3, 1, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (5, 4, 2, 1, 130.25);
INSERT INTO FACTURAS_VENTA VALUES (5, 'FV5', '2024-12-15', 4, 1, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (6, 5, 2, 4, 125);
INSERT INTO FACTURAS_COMPRA VALUES (1, 'FC1', '2024-01-05', 1, 1, 'N');
INSERT INTO FACTURAS_COMPRA_DET VALUES (1, 1, 1, 100, 40.00);
INSERT INTO FACTURAS_COMPRA VALUES (2, 'FC2', '2024-03-07', 2, 1, 'N');
INSERT INTO FACTURAS_COMPRA_DET VALUES (2, 2, 2, 50, 60.5);
INSERT INTO FACTURAS_COMPRA VALUES (3, 'FC3', '2024-05-07', 2, 1, 'N');
INSERT INTO FACTURAS_COMPRA_DET VALUES (3, 3, 1, 20, 41);
INSERT INTO FACTURAS_COMPRA VALUES (4, 'FC4', '2024-12-01', 4, 1, 'N');
INSERT INTO FACTURAS_COMPRA_DET VALUES (4, 4, 2, 5, 61);
)sql";

// A second company: other NIT, one branch, one sale and one purchase.
inline const char* const otherCompanySql = R"sql(
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '900555111');
INSERT INTO SUCURSALES VALUES (10, 'BODEGA SUR', NULL, NULL);
INSERT INTO CANALES VALUES ('COM', 'COMERCIAL');
INSERT INTO PRODUCTOS VALUES (1, 'MED001', 'ACETAMINOFEN', '19903475-1', 'SI', 'TABLETA', 85.00, 'S');
INSERT INTO CLIENTES VALUES (1, '900', 'CLIENTE', 'COM');
INSERT INTO PROVEEDORES VALUES (1, '800', 'PROVEEDOR');
INSERT INTO FACTURAS_VENTA VALUES (1, 'FV1', '2024-02-10', 10, 1, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (1, 1, 1, 3, 99.99);
INSERT INTO FACTURAS_COMPRA VALUES (1, 'FC1', '2024-03-05', 10, 1, 'N');
INSERT INTO FACTURAS_COMPRA_DET VALUES (1, 1, 1, 7, 33.3);
)sql";

// SQL that replaces REP_COMPRAS_SISMED with one whose COMPRAS column has
// `comprasType` and whose body is `body`.
inline std::string purchaseProcedure(const std::string& comprasType, const std::string& body)
{
    // The COMMIT closes the work of the SQL before it, and SET TERM makes ^ the terminator so that
    // semicolons inside the body do not end the ALTER. The body is pasted between BEGIN and END as
    // is, so it must bring its own semicolons and contain no ^. ALTER needs the procedure to exist
    // already.
    return "COMMIT;\nSET TERM ^ ;\n"
           "ALTER PROCEDURE REP_COMPRAS_SISMED (ANO VARCHAR(10), MESINI INTEGER, MESFIN INTEGER,\n"
           "  SUCURSAL INTEGER)\n"
           "RETURNS (ITEM INTEGER, MES CHAR(2), CUM VARCHAR(18), PRMIN NUMERIC(15,2),\n"
           "  PRMAX NUMERIC(15,2), COMPRAS " + comprasType + ", CANTIDAD NUMERIC(15,2),\n"
           "  FACMIN VARCHAR(12), FACMAX VARCHAR(12))\n"
           "AS\nBEGIN\n" + body + "\nEND^\nSET TERM ; ^\n";
}

// Both files of companySql for January to March 2024, all branches.
inline const std::string salesQ1 = "1,1,NI,800123456,5,3,,,,2024,1,3,3,1185.1\r\n"
                                   "2,1,01,COM,19903475-1,SI,85.5,85.5,855,10,FV1,FV1\r\n"
                                   "2,2,01,COM,19938921-3,NO,120,120,240,2,FV1,FV1\r\n"
                                   "2,3,02,INS,19903475-1,SI,90.1,90.1,90.1,1,FV2,FV2";
// FC1 gives 100 x 40 = 4000 and FC2 gives 50 x 60.5 = 3025, hence 2 rows and 7025 in the first
// line; FC3 and FC4 fall after March. In the same way salesQ1 adds 855 + 240 + 90.1 = 1185.1.
// Months are padded here (01,03) but not in salesQ1 (1,3), and neither text ends with a line
// break, which matters when bytes are compared.
inline const std::string purchasesQ1 = "1,2,NI,800123456,5,,2024,01,03,2,7025\r\n"
                                       "2,1,01,19903475-1,40,40,4000,100,FC1,FC1\r\n"
                                       "2,2,03,19938921-3,60.5,60.5,3025,50,FC2,FC2";

// The dialog seam of the data module, for the test's own reading.
class QuietMessages : public data::MessageSink {
public:
    // Keeps the text instead of showing it, so a failing call cannot stop a test to wait for a
    // user.
    void errorDialog(const std::string& text) override { dialogs.push_back(text); }
    std::vector<std::string> dialogs;
};

// One output file as a test should find it, together with the line reported for it.
struct ExpectedFile {
    std::string name;
    std::string bytes;
    std::string stdoutLine; // as sismed-export prints it for `outDir`
};

// The warning sismed-export gives for a file written without rows.
inline std::string noRowsWarning(const std::string& company, const std::string& path)
{
    return "compañía " + company + ": advertencia: " + path +
           ": sin movimientos en el período (0 filas)\n";
}

class ExportTest : public ::testing::Test {
protected:
    // Folders come first because the two files are written into them. The chain is: the conf file
    // under xdg names the installation folder, and SERVIDORES.cfg in that folder names the server
    // folder.
    ExportTest()
    {
        std::filesystem::create_directories(install());
        std::filesystem::create_directories(servers());
        std::filesystem::create_directories(dir / "xdg" / "QMX");
        // This line ends in CRLF, while the conf file below uses plain LF.
        writeBytes(install() / "SERVIDORES.cfg", servers().string() + "\r\n");
        writeBytes(dir / "xdg" / "QMX" / "Varquel2018.conf",
                   "[General]\nDirectorio=" + install().string() + "\n");
    }

    std::filesystem::path install() const { return dir / "inst"; }
    std::filesystem::path servers() const { return dir / "srv"; }

    // The line sismed-export adds after the client's text for a company
    // database that is not there: the server entry named as `source` gives
    // it ("--server"), by default the installation's SERVIDORES.cfg.
    std::string databaseNotFoundAdvice(const std::string& company, std::string source = {}) const
    {
        if (source.empty())
            source = "la primera entrada de " + (install() / "SERVIDORES.cfg").string();
        return "compañía " + company +
               ": No se encontró la base de datos de la compañía, o no se pudo abrir. Revise el "
               "código de --company y la entrada de servidor (" + source +
               "); si son correctos, avise al administrador del sistema.\n";
    }

    // The path comes from the data module's own function, so the fixture holds no second copy of
    // the naming rule.
    void makeCompany(const std::string& code, const std::string& sql)
    {
        buildDatabase(data::companyDatabasePath(servers().string(), code), sql);
    }

    // The environment of a scheduled run on this installation.
    EnvChanges env(EnvChanges more = {}) const
    {
        // Points at the parent of QMX, not at the conf file itself.
        EnvChanges changes{{"XDG_CONFIG_DIRS", (dir / "xdg").string()},
                           {"SISMED_PASSWORD", "clave-de-prueba"}};
        // Applied after the defaults, so an entry of the same name replaces the default, for
        // example another SISMED_PASSWORD.
        for (auto& [name, value] : more)
            changes[name] = value;
        return changes;
    }

    RunResult run(const std::vector<std::string>& args, EnvChanges more = {}, bool terminal = false)
    {
        return runExporter(args, env(std::move(more)), terminal);
    }

    // Both files as the writer writes them from the rows the company's
    // procedures return for this period and branch, named for `outDir`.
    std::vector<ExpectedFile> expectedFiles(const std::string& code, const std::string& year,
                                            int start, int end, const std::string& branchId,
                                            const std::string& branchName,
                                            const std::filesystem::path& outDir)
    {
        TempDir scratch;
        QuietMessages messages;
        data::Tfdm fdm(messages);
        data::connectCompany(fdm, {servers().string(), code, "SYSDBA", "x"});
        ReportParams params;
        params.outputDir = scratch.path().string();
        params.period.yearText = year;
        params.period.year = std::stoi(year);
        params.period.startMonth = start;
        params.period.endMonth = end;
        params.nit = fdm.configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA");
        params.checkDigit = data::Tfdm::dv(params.nit);
        params.branch.id = branchId;
        params.branch.name = branchName;
        std::vector<ExpectedFile> files;
        for (const FileKind kind : {FileKind::Sales, FileKind::Purchases}) {
            auto rows = fdm.abrir_reporte(kind, reportQuery(kind, params.period, params.branch));
            const WrittenFile written = writeReportFile(kind, params, *rows);
            const std::string name = std::filesystem::path(written.path).filename().string();
            files.push_back({name, readBytes(written.path),
                             (outDir / name).string() + "\t" + std::to_string(written.rows) + "\t" +
                                 (written.total ? renderDecimal(*written.total) : "") + "\n"});
        }
        return files;
    }

    // The text of the error that the connect step raises for `code`.
    std::string connectError(const std::string& server, const std::string& code,
                             const std::string& user = "SYSDBA", const std::string& password = "x")
    {
        QuietMessages messages;
        data::Tfdm fdm(messages);
        // Only Error is caught; an exception of another type leaves the helper and fails the test.
        try {
            data::connectCompany(fdm, {server, code, user, password});
        } catch (const Error& e) {
            return e.what();
        }
        // Reached only when the connection succeeds. ADD_FAILURE records the failure without
        // returning, so the caller goes on with an empty string.
        ADD_FAILURE() << "company " << code << " connects";
        return {};
    }

    // The text of the error that opening the report of `kind` raises.
    std::string reportError(const std::string& code, FileKind kind, const std::string& sql)
    {
        QuietMessages messages;
        data::Tfdm fdm(messages);
        // Kept outside the try, so a failed connection is not mistaken for the report error being
        // tested.
        data::connectCompany(fdm, {servers().string(), code, "SYSDBA", "x"});
        try {
            auto rows = fdm.abrir_reporte(kind, sql);
            // One field per column of this kind, reused for each row.
            std::vector<Field> row(columns(kind).size());
            // Reads to the end because a selectable procedure can fail while its rows are fetched,
            // after the query has opened.
            while (rows->next(row)) {
            }
        } catch (const Error& e) {
            return e.what();
        }
        ADD_FAILURE() << "the report of company " << code << " opens";
        return {};
    }

    // Constructed before the constructor body runs, which already builds paths from it.
    TempDir dir;
};

} // namespace sismed::test
