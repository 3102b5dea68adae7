#include "report/export_run.h"

#include <charconv>

#include "report/error.h"
#include "report/text.h"

namespace sismed {

namespace {

bool allDigits(std::string_view text)
{
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The year text as a number: digits only, an int, and a year the calendar
// holds.
int yearNumber(const std::string& text)
{
    int year = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, year);
    if (text.empty() || !allDigits(text) || error != std::errc{} || ptr != end)
        throw Error("'" + printable(text) + "' is not a valid integer value");
    if (year < 1 || year > 9999)
        throw Error("Invalid argument to date encode");
    return year;
}

// "0" or the decimal SUCU_ID of one branch; it goes unquoted into the query.
bool validBranchId(const std::string& id)
{
    int value = 0;
    const char* end = id.data() + id.size();
    const auto [ptr, error] = std::from_chars(id.data(), end, value);
    return !id.empty() && error == std::errc{} && ptr == end;
}

std::string_view fileWhat(FileKind kind)
{
    return kind == FileKind::Sales ? "precios de venta" : "precios de compra";
}

} // namespace

bool validNit(std::string_view nit)
{
    return !nit.empty() && nit.size() <= 15 && allDigits(nit);
}

std::string reportQuery(FileKind kind, const std::string& yearText, int startMonth,
                        int endMonth, const std::string& branchId)
{
    std::string sql = kind == FileKind::Sales ? "SELECT * FROM REP_PRECIOS_SISMED("
                                              : "SELECT * FROM REP_COMPRAS_SISMED(";
    sql += '\'';
    for (const char c : yearText) {
        if (c == '\'')
            sql += '\'';
        sql += c;
    }
    sql += "',";
    sql += std::to_string(startMonth);
    sql += ',';
    sql += std::to_string(endMonth);
    sql += ',';
    sql += branchId;
    sql += ')';
    return sql;
}

ExportOutcome runExport(ExportEnvironment& env, const ExportRequest& request)
{
    const std::optional<std::string> nit = env.companyNit();
    if (!nit)
        return {};

    // Everything is checked before the first file is touched.
    if (!request.startMonth)
        throw Error("El mes inicial está vacío.");
    if (!request.endMonth)
        throw Error("El mes final está vacío.");
    const int year = yearNumber(request.yearText);
    const int startMonth = *request.startMonth;
    const int endMonth = *request.endMonth;
    if (startMonth < 1 || startMonth > 12)
        throw Error("El mes inicial debe estar entre 1 y 12.");
    if (endMonth < 1 || endMonth > 12)
        throw Error("El mes final debe estar entre 1 y 12.");
    if (!validNit(*nit)) {
        throw Error("El NIT de la compañía no es válido: '" + printable(*nit) +
                    "'. Debe tener de 1 a 15 dígitos.");
    }
    if (!validBranchId(request.branchId))
        throw Error("El identificador de la sucursal no es válido: '" + printable(request.branchId) +
                    "'.");
    if (request.branchId != "0") {
        const std::string shown = branchFileText(request.branchName, request.branchCharset);
        if (request.branchName.find(',') != std::string::npos) {
            throw Error("El nombre de la sucursal contiene una coma y dañaría el encabezado "
                        "del archivo de precios de compra: " +
                        printable(shown));
        }
    }
    const int checkDigit = env.checkDigit(*nit);

    ExportOutcome outcome;
    for (const FileKind kind : {FileKind::Sales, FileKind::Purchases}) {
        ReportParams params;
        params.installDir = env.installDir();
        if (params.installDir.empty()) {
            throw Error("No se conoce el directorio de instalación; no se generó el archivo de " +
                        std::string(fileWhat(kind)) + ".");
        }
        params.yearText = request.yearText;
        params.year = year;
        params.startMonth = startMonth;
        params.endMonth = endMonth;
        params.nit = *nit;
        params.checkDigit = checkDigit;
        params.branchId = request.branchId;
        params.branchName = request.branchName;
        params.branchCharset = request.branchCharset;
        // Refuses the name before the query runs.
        env.fileNamed(kind, composeFileName(kind, params));

        std::unique_ptr<RowSource> rows = env.openReport(
            kind, reportQuery(kind, request.yearText, startMonth, endMonth, request.branchId));
        outcome.files.push_back(writeReportFile(
            kind, params, *rows, [&env, kind](std::int64_t n) { env.rowsWritten(kind, n); }));
        rows.reset(); // the cursor goes before the next report runs
        env.fileWritten(outcome.files.back());
    }
    outcome.completed = true;
    return outcome;
}

} // namespace sismed
