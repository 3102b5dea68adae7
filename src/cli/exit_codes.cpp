#include "cli/exit_codes.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace sismed::cli {

namespace {

// Each exit code with its entry in --help (continuation lines indented to
// its text) and its words in the summary of a run of several companies
// (none: "error interno").
struct CodeRow {
    ExitCode code;
    std::string_view help;
    std::string_view failed;
};
constexpr CodeRow kCodes[] = {
    {kExitOk, "todo se hizo (con --check: todos los archivos son consistentes)", {}},
    {kExitInternal, "error interno inesperado", {}},
    {kExitUsage, "argumentos incorrectos", "argumento no válido"},
    {kExitConnect, "falló la conexión a la base de datos", "no se pudo conectar"},
    {kExitConfig,
     "falta la configuración o no sirve (NIT COMPANIA, directorio de\n"
     "     instalación, SERVIDORES.cfg, dos compañías con el mismo NIT)",
     "configuración no válida"},
    {kExitQuery, "falló una consulta a la base de datos", "falló una consulta"},
    {kExitFile,
     "no se pudo escribir un archivo (también un valor que el archivo no admite)\n"
     "     o la salida estándar",
     "no se pudo escribir un archivo"},
    {kExitInconsistent, "con --check: un archivo no es consistente o no se pudo leer", {}},
    {kExitCancelled,
     "se canceló la ejecución (SIGINT, SIGTERM, SIGHUP, sus equivalentes en\n"
     "     Windows o --timeout)",
     "cancelada"},
};

// The error kinds: an error that ended a company's run gives the code of
// its kind, not one read from its text, nor one of the errors of the other
// report thread that the end of the run brought about (a purchase report
// interrupted because the sales report failed).
struct KindRow {
    ErrorKind kind;
    ExitCode code;
};
constexpr KindRow kKinds[] = {
    {ErrorKind::Input, kExitUsage},        {ErrorKind::Configuration, kExitConfig},
    {ErrorKind::Connection, kExitConnect}, {ErrorKind::Query, kExitQuery},
    {ErrorKind::File, kExitFile},          {ErrorKind::Cancelled, kExitCancelled},
    {ErrorKind::Internal, kExitInternal},
};

struct EndingRow {
    Ending ending;
    ExitCode code;
};
constexpr EndingRow kEndings[] = {
    {Ending::Done, kExitOk},
    {Ending::ArgumentsRefused, kExitUsage},
    {Ending::PasswordRefused, kExitUsage},
    {Ending::OutputNotAFolder, kExitUsage},
    {Ending::BranchNotFound, kExitUsage},
    {Ending::InstallationUnknown, kExitConfig},
    {Ending::NoServerEntry, kExitConfig},
    {Ending::NitMissing, kExitConfig},
    {Ending::StdoutUnwritable, kExitFile},
    {Ending::FileInconsistent, kExitInconsistent},
    {Ending::Stopped, kExitCancelled},
    {Ending::Unexpected, kExitInternal},
};
// Every ending has its row, in the order of the enum.
constexpr bool everyEndingInOrder()
{
    for (std::size_t i = 0; i < std::size(kEndings); ++i) {
        if (kEndings[i].ending != Ending(i))
            return false;
    }
    return std::size(kEndings) == std::size_t(Ending::Unexpected) + 1;
}
static_assert(everyEndingInOrder());

// How the code of a run of several companies follows from theirs, as
// --help says it (combinedCode and exportAll do it).
constexpr std::string_view kSeveralCompanies =
    "Con varias compañías, cada una se procesa por separado; el código de salida\n"
    "es el mayor de los de las compañías, sea cual sea su orden (una ejecución\n"
    "cancelada termina siempre con 8), y una última línea en la salida de errores\n"
    "nombra las compañías que fallaron y por qué.\n";

} // namespace

ExitCode exitCode(ErrorKind kind)
{
    const auto row = std::ranges::find(kKinds, kind, &KindRow::kind);
    return row == std::end(kKinds) ? kExitInternal : row->code;
}

ExitCode exitCode(Ending ending)
{
    const auto row = std::ranges::find(kEndings, ending, &EndingRow::ending);
    return row == std::end(kEndings) ? kExitInternal : row->code;
}

ExitCode combinedCode(ExitCode soFar, ExitCode company)
{
    return std::max(soFar, company);
}

std::string exitCodesHelp()
{
    std::string text = "Códigos de salida:\n";
    for (const CodeRow& row : kCodes)
        text += "  " + std::to_string(int(row.code)) + "  " + std::string(row.help) + '\n';
    return text + std::string(kSeveralCompanies);
}

std::string_view exitCodeWords(int code)
{
    const auto row = std::ranges::find(kCodes, code, [](const CodeRow& r) { return int(r.code); });
    if (row == std::end(kCodes) || row->failed.empty())
        return "error interno";
    return row->failed;
}

} // namespace sismed::cli
