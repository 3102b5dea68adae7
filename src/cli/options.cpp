/*
 * Turns the argument strings into Options, or into the text of the first problem found. A table
 * gives each option its name, whether it takes a value and the function that stores it; the parser
 * walks the arguments, looks each option up there and applies it. Rules that involve several
 * options wait until all are read, because options may come in any order. The period is resolved
 * in a separate step, which needs the current year from its caller. The usage, help and version
 * texts are built here too.
 */
#include "cli/options.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "cli/console.h"
#include "cli/exit_codes.h"
#include "data/data_module.h"
#include "report/month_rule.h"
#include "report/period.h"
#include "report/text.h"

#ifndef SISMED_VERSION
// Used when the build defines no version. It has to be a string literal, because versionText()
// joins it to its neighbours at compile time.
#define SISMED_VERSION "0.0.0"
#endif

namespace sismed::cli {

namespace {

// A number of seconds from 1 to `max`, written as a whole number (digits
// only), or nothing.
std::optional<int> secondsValue(std::string_view text, int max)
{
    // Leading zeros aside, more digits than any allowed value has.
    const std::size_t significant = std::min(text.find_first_not_of('0'), text.size());
    if (text.empty() || !allDigits(text) || text.size() - significant > 9)
        return std::nullopt;
    // At most nine significant digits get here, and 999999999 fits a 32-bit int, so stoi cannot
    // throw for an overflow.
    const int value = std::stoi(std::string(text));
    if (value < 1 || value > max)
        return std::nullopt;
    return value;
}

// An operator's value as a message shows it: in quotes, its control
// characters escaped.
std::string quoted(std::string_view text)
{
    return "\"" + printable(text) + "\"";
}

// Splits "a,b,c" into its codes; why the first code that is refused is
// refused, or nothing when every code is good.
std::optional<std::string> splitCompanies(std::string_view list, std::vector<std::string>& codes)
{
    // Codes accepted before a refused one stay in `codes`, which is harmless to the caller only
    // because a refusal ends the parse.
    std::size_t start = 0;
    for (;;) {
        // With no further comma this is npos, and substr() cuts the oversized length to the rest
        // of the list. A trailing comma, as in "01,", leaves an empty last code and is refused
        // like "01,,02".
        const std::size_t comma = list.find(',', start);
        const std::string_view code = list.substr(start, comma - start);
        if (code.empty())
            return "un código de compañía está vacío en " + quoted(list);
        if (const std::optional<std::string> problem = data::companyCodeProblem(code))
            return "el código de compañía " + quoted(code) + " " + *problem;
        codes.emplace_back(code);
        if (comma == std::string_view::npos)
            return std::nullopt;
        start = comma + 1;
    }
}

// What an option does with its value: nothing, or why it is refused.
using Refusal = std::optional<std::string>;

// `emptyRefusal`: what an empty value is told; none, an empty value is taken.
Refusal setText(std::optional<std::string>& field, const std::string& value,
                std::string_view emptyRefusal)
{
    // With an empty `emptyRefusal` an empty value is stored, so the field is set but blank, which
    // differs from an option that was not given.
    if (value.empty() && !emptyRefusal.empty())
        return std::string(emptyRefusal);
    field = value;
    return std::nullopt;
}

Refusal setMonth(std::optional<int>& field, std::string_view name, const std::string& value)
{
    // A refused value leaves the field empty, even if it held a month before.
    field = monthNumber(value);
    if (!field)
        return std::string(name) + ": " + quoted(value) + " no es un mes de 1 a 12";
    return std::nullopt;
}

Refusal setSeconds(std::optional<int>& field, std::string_view name, const std::string& value,
                   int max)
{
    // The same `max` bounds the value and appears in the message, so the two cannot disagree.
    field = secondsValue(value, max);
    if (!field)
        return std::string(name) + ": " + quoted(value) +
               " no es una cantidad de segundos de 1 a " + std::to_string(max);
    return std::nullopt;
}

// One row of the option table. The parser reads the two flags to handle the value, repeats and the
// mix with --check before it calls `apply`.
struct OptionSpec {
    std::string_view name;
    bool takesValue;
    // An option of the export: given at most once (--company may repeat),
    // and not with --check.
    bool exportOption;
    // A plain function pointer keeps the table constexpr; it accepts the lambdas below because
    // they capture nothing. Options that take no value receive an empty string.
    Refusal (*apply)(Options& o, const std::string& value);
};

// A new option needs a row here and its lines in helpText(), which is not built from this table.
// The parser keeps views of these names, which is sound because the table lives as long as the
// program.
constexpr OptionSpec kOptions[] = {
    {"--server", true, true,
     [](Options& o, const std::string& v) { return setText(o.server, v, {}); }},
    {"--user", true, true,
     [](Options& o, const std::string& v) {
         return setText(o.user, v, "--user: el usuario está vacío");
     }},
    {"--password-file", true, true,
     [](Options& o, const std::string& v) {
         return setText(o.passwordFile, v, "--password-file: el nombre del archivo está vacío");
     }},
    {"--company", true, true,
     [](Options& o, const std::string& v) -> Refusal {
         // Codes are appended, so "--company 01,02 --company 03" gives three companies in that
         // order. Repeated codes are not removed here.
         if (Refusal refused = splitCompanies(v, o.companies))
             return "--company: " + *refused;
         return std::nullopt;
     }},
    {"--year", true, true,
     [](Options& o, const std::string& v) -> Refusal {
         // Checked as the window checks it, so that the run never meets a
         // year its queries or its file names cannot take.
         if (const ErrorCause problem = yearProblem(v); problem != ErrorCause::None)
             return "--year: " + quoted(v) + ": " + yearRule(problem);
         // The year is kept as text, the form in which resolvePeriod() hands it to the period.
         o.year = v;
         return std::nullopt;
     }},
    {"--from", true, true,
     [](Options& o, const std::string& v) { return setMonth(o.from, "--from", v); }},
    {"--to", true, true,
     [](Options& o, const std::string& v) { return setMonth(o.to, "--to", v); }},
    {"--branch", true, true,
     [](Options& o, const std::string& v) {
         return setText(o.branch, v, "--branch: la sucursal está vacía");
     }},
    {"--out", true, true,
     [](Options& o, const std::string& v) {
         return setText(o.out, v, "--out: el directorio está vacío");
     }},
    {"--timeout", true, true,
     [](Options& o, const std::string& v) {
         return setSeconds(o.timeout, "--timeout", v, kTimeoutMax);
     }},
    {"--connect-timeout", true, true,
     [](Options& o, const std::string& v) {
         return setSeconds(o.connectTimeout, "--connect-timeout", v, kConnectTimeoutMax);
     }},
    {"--compress", false, true,
     [](Options& o, const std::string&) -> Refusal {
         o.compress = true;
         return std::nullopt;
     }},
    {"--check", false, false,
     [](Options& o, const std::string&) -> Refusal {
         // Only the mode changes here. Whether export options were also given is checked at the
         // end, so --check may come before or after them.
         o.mode = Options::Mode::Check;
         return std::nullopt;
     }},
    // Taken before any other option (parseArguments).
    {"--help", false, false,
     [](Options&, const std::string&) -> Refusal { return std::nullopt; }},
    {"--version", false, false,
     [](Options&, const std::string&) -> Refusal { return std::nullopt; }},
};

// Names must match in full: abbreviations are not recognised. The pointer refers to the static
// table and is null for an unknown name.
const OptionSpec* findOption(std::string_view name)
{
    for (const OptionSpec& option : kOptions) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

// --help or --version before "--": that mode, whatever else is given.
std::optional<Options::Mode> informationMode(std::span<const std::string> args)
{
    // The outer loop runs over the modes, so --help wins over --version even in "--version
    // --help".
    for (const auto& [name, mode] : {std::pair{"--help", Options::Mode::Help},
                                     std::pair{"--version", Options::Mode::Version}}) {
        for (const std::string& arg : args) {
            // What follows "--" is a file name or other plain argument, so a file called "--help"
            // can still be checked.
            if (arg == "--")
                break;
            if (arg == name)
                return mode;
        }
    }
    return std::nullopt;
}

// What the options leave to check once all are read.
Refusal checkTogether(Options& o, std::vector<std::string> positional,
                      const std::vector<std::string_view>& given)
{
    // Check mode returns before the export rules, so it asks for neither a company nor a user. The
    // message names the first export option in the order given.
    if (o.mode == Options::Mode::Check) {
        if (!given.empty())
            return "la opción " + std::string(given.front()) + " no se usa con --check";
        if (positional.empty())
            return std::string("--check necesita al menos un archivo");
        o.checkFiles = std::move(positional);
        return std::nullopt;
    }
    if (!positional.empty())
        return "argumento inesperado: " + printable(positional.front());
    if (o.companies.empty())
        return std::string("falta --company CÓDIGO");
    if (!o.user)
        return std::string("falta --user USUARIO");
    // resolvePeriod() looks at the final month only when there is an initial one, so without this
    // refusal a lone --to would be ignored silently.
    if (o.to && !o.from)
        return std::string("--to necesita también --from");
    // Equal months pass, giving a period of one month: --from 3 --to 3 is accepted, --from 5 --to
    // 3 is not.
    if (o.from && o.to && *o.to < *o.from) {
        return "el mes final (--to " + std::to_string(*o.to) + ") es anterior al inicial (--from " +
               std::to_string(*o.from) + ")";
    }
    return std::nullopt;
}

} // namespace

// Stops at the first problem. Options stored before it remain in the result, so a caller must look
// at `error` before using them.
ParsedArguments parseArguments(std::span<const std::string> args)
{
    ParsedArguments result;
    Options& o = result.options;
    if (const std::optional<Options::Mode> mode = informationMode(args)) {
        o.mode = *mode;
        return result;
    }
    // Returns a copy of the result with the error set, which lets each refusal below be a single
    // return statement.
    auto fail = [&result](std::string text) {
        result.error = std::move(text);
        return result;
    };

    std::vector<std::string> positional;
    std::vector<std::string_view> given; // export options seen, in order
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" count as plain arguments, as does everything after
        // "--". What they mean is settled by checkTogether(): files to check, or an unexpected
        // argument.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only the first "=" separates: "--out=a=b" gives the name "--out" and the value "a=b".
        // Without one, npos makes the name the whole argument.
        const std::size_t equals = arg.find('=');
        const std::string_view name = std::string_view(arg).substr(0, equals);
        // Tested on the name alone, so "--password=x" is caught as well, and the message does not
        // repeat the value typed.
        if (name == "--password") {
            return fail("no hay opción --password: la clave se lee del archivo de --password-file o "
                        "de la variable de entorno " +
                        std::string(kPasswordVariable));
        }
        const OptionSpec* option = findOption(name);
        if (!option)
            return fail("opción desconocida: " + printable(name));
        std::string value;
        if (!option->takesValue) {
            if (equals != std::string::npos)
                return fail("la opción " + std::string(name) + " no lleva valor");
        } else if (equals != std::string::npos) {
            // This form can carry values the separate form cannot: an empty one, as in
            // "--server=", or one that starts with "--".
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
            // Advancing `i` keeps the value from being read again as an argument. Only a leading
            // "--" stops the next argument from being taken, so "--out -x" stores "-x".
            value = args[++i];
        } else {
            return fail("a la opción " + std::string(name) + " le falta su valor");
        }
        if (option->exportOption) {
            // Repeats are found among the names already seen, whatever their values. --check is
            // not an export option, so giving it twice is accepted.
            if (option->name != "--company" &&
                std::find(given.begin(), given.end(), option->name) != given.end())
                return fail("la opción " + std::string(name) + " se indicó más de una vez");
            // Takes the table's name rather than `name`, which is a view into the argument.
            given.push_back(option->name);
        }
        if (Refusal refused = option->apply(o, value))
            return fail(std::move(*refused));
    }
    // Runs after the loop, since a rule such as --to needing --from cannot be judged until the
    // last argument is read.
    if (Refusal refused = checkTogether(o, std::move(positional), given))
        return fail(std::move(*refused));
    return result;
}

// Starts from the default period and replaces only what was given: --year alone keeps the default
// months, and --from alone leaves the final month to monthRule(). Expects options that
// parseArguments() accepted.
Period resolvePeriod(const Options& options, int currentYear)
{
    Period period = startPeriod(currentYear);
    if (options.year)
        period.yearText = *options.year;
    if (options.from) {
        period.startMonth = options.from;
        period.endMonth = options.to ? options.to : monthRule(options.from, std::nullopt);
    }
    return period;
}

// Only the first line goes through printMessage(), because `text` may hold what the operator
// typed; the hint is made of constants.
void usageError(std::ostream& err, std::string_view text)
{
    printMessage(err, kMessagePrefix, text);
    err << "Pruebe '" << kProgramName << " --help' para más información.\n";
}

// The limits in this text are written by hand, while the parser uses kTimeoutMax and
// kConnectTimeoutMax, so a change to either has to be made here too. The exit codes are appended
// from their own tables and follow them. The raw string keeps its line breaks and indentation
// exactly as typed.
std::string helpText()
{
    return R"(Uso: sismed-export --company CÓDIGO[,CÓDIGO...] --user USUARIO [OPCIÓN...]
     sismed-export --check ARCHIVO...

Genera los archivos SISMED de precios de venta (MED113MVEN...) y de precios
de compra (MED114MCOM...) de una o varias compañías, los mismos que genera la
ventana de Reportes SISMED, o revisa archivos ya generados.

Exportar:
  --server ENTRADA       entrada de servidor, como una línea de SERVIDORES.cfg;
                         por omisión, la primera de SERVIDORES.cfg en el
                         directorio de instalación
  --user NOMBRE          usuario de la base de datos
  --password-file ARCHIVO
                         archivo regular cuya primera línea (hasta 4096 bytes)
                         es la clave; sin esta opción, la clave se toma de la
                         variable de entorno SISMED_PASSWORD (no hay opción que
                         reciba la clave)
  --company CÓDIGO[,CÓDIGO...]
                         una o varias compañías (la opción puede repetirse)
  --year AÑO             año del período (por omisión, el año actual)
  --from N               mes inicial, 1 a 12 (por omisión, 1)
  --to N                 mes final, 1 a 12, no antes del inicial; solo junto
                         con --from; por omisión, el mes inicial más 2, sin
                         pasar de 12
  --branch ID|NOMBRE     una sucursal, por su SUCU_ID o por su nombre exacto;
                         por omisión, todas
  --out DIRECTORIO       dónde escribir los archivos; por omisión, el
                         directorio de instalación
  --timeout SEGUNDOS     cancela la ejecución (todas las compañías) si dura
                         más de SEGUNDOS (1 a 86400); sin límite por omisión
  --connect-timeout SEGUNDOS
                         cuánto espera la conexión a un servidor que no
                         responde (1 a 3600; por omisión, 30)
  --compress             comprime el tráfico con el servidor (compresión de
                         protocolo de Firebird): conviene en enlaces lentos
                         (VPN de una sucursal); en la red local o en la misma
                         máquina cuesta tiempo; sin efecto con una base de
                         datos local

Por cada archivo escrito se imprime una línea en la salida estándar:
ruta, cantidad de registros y total, separados por tabuladores. Lo que
--check encuentra en el archivo escrito se advierte en la salida de errores
(líneas "advertencia:"), sin cambiar el código de salida.

SIGINT (Ctrl+C), SIGTERM o SIGHUP cancelan la exportación (en Windows: Ctrl+C,
Ctrl+Break o cerrar la consola): la compañía en curso se detiene sin dejar
archivos a medias y no se exporta ninguna otra. Una segunda señal termina el
programa de inmediato.

Revisar:
  --check ARCHIVO...     revisa que cada archivo sea consistente: campos por
                         registro, cantidad de registros, total, dígito de
                         verificación, nombre frente al encabezado, forma de
                         los números, PRMIN <= PRMAX y saltos de línea CR LF

  --help                 muestra esta ayuda y termina
  --version              muestra la versión y termina

)" + exitCodesHelp();
}

// The version and the literals beside it merge into one string at compile time, so only one piece
// is added at run time.
std::string versionText()
{
    return std::string(kProgramName) + " (Reportes SISMED) " SISMED_VERSION "\n";
}

} // namespace sismed::cli
