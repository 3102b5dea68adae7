#include "data/data_module.h"

#include <algorithm>
#include <optional>

#include "data/binding.h"
#include "data/report_cursor.h"
#include "platform/file_names.h"
#include "report/error.h"
#include "report/nit.h"
#include "report/text.h"

namespace sismed::data {

namespace {

const char* const configurationKeys = "CONF_MODULO;CONF_CATEGORIA;CONF_PROPIEDAD";

// The rows of `entries` alone. The database compares as its collations
// do (trailing blanks ignored, perhaps letter case too), so it may deliver
// rows that only look like an entry; the lookups then match whole values.
std::string configurationQuery(const std::vector<ConfigurationEntry>& entries)
{
    std::string sql = "SELECT * FROM CONFIGURACION WHERE ";
    if (entries.empty())
        return sql + "1 = 0";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ConfigurationEntry& entry = entries[i];
        if (i > 0)
            sql += " OR ";
        sql += "(CONF_MODULO = " + sqlLiteral(entry.module) + " AND CONF_CATEGORIA = " +
               sqlLiteral(entry.category) + " AND CONF_PROPIEDAD = " +
               sqlLiteral(entry.property) + ")";
    }
    return sql;
}

} // namespace

const std::vector<ConfigurationEntry>& programConfigurationEntries()
{
    static const std::vector<ConfigurationEntry> entries{
        {"CONTABILIDAD", "GENERAL", "NIT COMPANIA"},
    };
    return entries;
}

Tfdm::Tfdm(MessageSink& messages)
    : QConfiguracion(Varquel, configurationQuery(programConfigurationEntries())),
      CConfiguracion("CConfiguracion", QConfiguracion,
                     {
                         {"CONF_MODULO", FieldType::String, 20, true},
                         {"CONF_CATEGORIA", FieldType::String, 20, true},
                         {"CONF_PROPIEDAD", FieldType::String, 100, true},
                         {"CONF_VALOR", FieldType::String, 100, false},
                     }),
      TSubEmpresa(Varquel, "SELECT * FROM SUCURSALES"),
      QRepcliente(Varquel),
      QRepprove(VarquelCompras),
      messages_(messages)
{
}

Tfdm::~Tfdm()
{
    VarquelCompras.disconnect();
    Varquel.disconnect();
}

void Tfdm::cargue_configuracion()
{
    if (CConfiguracion.active())
        CConfiguracion.close();
    QConfiguracion.setSql(configurationQuery(entradas_configuracion));
    std::string properties;
    for (const ConfigurationEntry& entry : entradas_configuracion)
        properties += (properties.empty() ? "" : ", ") + printable(entry.property);
    CConfiguracion.open(kConfigurationRows,
                        "La tabla CONFIGURACION tiene más de " + std::to_string(kConfigurationRows) +
                            " filas distintas de " + properties +
                            ". Deje una sola de cada una antes de conectar.");
    CConfiguracion.last();
}

std::optional<std::string> Tfdm::buscar_configuracion(const std::string& module,
                                                       const std::string& category,
                                                       const std::string& property)
{
    // The table is loaded exactly while a company is connected: none has
    // been yet, or the last connect step failed, or the company was closed.
    if (!CConfiguracion.active()) {
        const Error closed = datasetError(CConfiguracion.name(), closedDatasetText);
        throw Error(closed.kind(), closed.what(), ErrorCause::NoCompanyConnected);
    }
    if (!CConfiguracion.locate(configurationKeys, {module, category, property}))
        return std::nullopt;
    return CConfiguracion.fieldAsString("CONF_VALOR");
}

std::optional<std::string> Tfdm::consultar_configuracion(const std::string& module,
                                                          const std::string& category,
                                                          const std::string& property)
{
    auto value = buscar_configuracion(module, category, property);
    if (!value)
        messages_.errorDialog("No se encontró la configuración " + property);
    return value;
}

std::string Tfdm::configuracion(const std::string& module, const std::string& category,
                                const std::string& property)
{
    return consultar_configuracion(module, category, property).value_or(std::string());
}

std::optional<std::string> Tfdm::nit_compania()
{
    std::optional<std::string> nit =
        consultar_configuracion("CONTABILIDAD", "GENERAL", "NIT COMPANIA");
    if (!nit)
        return nit;
    // Every row of the entry, not only the first one found; shown as
    // people read them.
    const int charset = CConfiguracion.fieldCharset("CONF_VALOR");
    std::vector<std::string> values{*nit};
    for (CConfiguracion.first(); !CConfiguracion.eof(); CConfiguracion.next()) {
        if (CConfiguracion.fieldAsString("CONF_MODULO") != "CONTABILIDAD"
            || CConfiguracion.fieldAsString("CONF_CATEGORIA") != "GENERAL"
            || CConfiguracion.fieldAsString("CONF_PROPIEDAD") != "NIT COMPANIA")
            continue;
        const std::string value = CConfiguracion.fieldAsString("CONF_VALOR");
        if (std::find(values.begin(), values.end(), value) == values.end())
            values.push_back(value);
    }
    if (values.size() > 1) {
        std::vector<std::string> shown;
        for (const std::string& value : values)
            shown.push_back("'" + printable(decodeText(value, charset)) + "'");
        throw Error(ErrorKind::Configuration,
            "La configuración NIT COMPANIA está más de una vez con valores distintos: " +
                spanishList(shown) + ". Deje una sola antes de exportar.");
    }
    // A NIT is decimal digits, the same bytes in every character set; any
    // other value is refused by the export, in the operator's characters.
    return decodeText(*nit, charset);
}

void Tfdm::cerrar_compania()
{
    company_.reset();
    reattach_ = false;
    VarquelCompras.disconnect();
    Varquel.disconnect();
    CConfiguracion.close();
}

int Tfdm::dv(const std::string& nit)
{
    if (nit.size() > kNitDigitsMax)
        throw Error(ErrorKind::Configuration, "El NIT tiene más de 15 dígitos: " + printable(nit));
    // The first character that is not a digit, from the right, is the one
    // the error names.
    for (auto c = nit.rbegin(); c != nit.rend(); ++c) {
        if (*c < '0' || *c > '9')
            throw Error(ErrorKind::Configuration,
                "'" + printable(std::string(1, *c)) + "' is not a valid integer value");
    }
    return *nitCheckDigit(nit);
}

std::unique_ptr<RowSource> Tfdm::abrir_reporte(FileKind kind, const std::string& sql)
{
    Query& query = kind == FileKind::Sales ? QRepcliente : QRepprove;
    query.setSql(sql);
    if (kind == FileKind::Sales && !Varquel.connected() && company_ && reattach_) {
        // A cancelled run cut the link to a server that did not answer:
        // the company's database is attached again as the connect step
        // left its parameters. The mark goes once it is attached, and not
        // before: the purchase report, opening at the same time, goes by it.
        try {
            Varquel.connect();
        } catch (const Error& e) {
            throw Error(ErrorKind::Query, std::string(reportDataSetName(kind)) + ": " + e.what(), e);
        }
        reattach_ = false;
    }
    // The company's database is open, or about to be again (the sales
    // report of this run attaches it at the same time). Read in this order:
    // the mark goes only once Varquel is attached.
    const bool open = (company_ && reattach_) || Varquel.connected();
    if (kind == FileKind::Purchases && open && !VarquelCompras.connected()) {
        // The same database as the company's connection, whatever its
        // parameters say by now.
        VarquelCompras.params() = Varquel.params();
        VarquelCompras.setVendorLib(Varquel.vendorLib());
        VarquelCompras.setConnectTimeout(Varquel.connectTimeout());
        try {
            VarquelCompras.connect();
        } catch (const Error& e) {
            throw Error(ErrorKind::Query, std::string(reportDataSetName(kind)) + ": " + e.what(), e);
        }
    }
    return openReportCursor(query, kind);
}

void Tfdm::interrumpir_reporte(FileKind kind, Connection::Interrupt how) noexcept
{
    (kind == FileKind::Sales ? Varquel : VarquelCompras).interrupt(how);
}

void Tfdm::cerrar_reportes()
{
    VarquelCompras.disconnect();
    if (Varquel.dropped()) {
        Varquel.disconnect();
        reattach_ = true;
    } else
        Varquel.clearInterrupt();
}

std::string companyDatabasePath(const std::string& server, const std::string& company)
{
    return server + "/datos/" + company + "/varquel.fdb";
}

std::optional<std::string> companyCodeProblem(std::string_view company)
{
    // The engine reads a path part that starts with two dots as ".." and
    // the rest: "..x" would open <server>/x.
    if (company == "." || company.starts_with("..")
        || company.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos)
        return "no puede contener \"/\", \"\\\", \":\" ni ser \".\" ni empezar por \"..\"";
    // The company's folder must be the one the code names: a name the
    // system would read as another (Windows drops a trailing "." or blank)
    // or as a device would open a different database or none.
    return platform::nameProblem(company, platform::NameUse::Whole);
}

namespace {

void checkCompanyCode(const std::string& company)
{
    std::optional<std::string> problem = companyCodeProblem(company);
    if (!problem)
        return;
    // The reason as a sentence of its own.
    if (!problem->empty() && (*problem)[0] >= 'a' && (*problem)[0] <= 'z')
        (*problem)[0] = char((*problem)[0] - 'a' + 'A');
    throw ConnectError(ErrorKind::Input,
        "El código de compañía no es válido: '" + printable(company) + "'. " + *problem + ".",
        ErrorCause::CompanyCodeRefused);
}

} // namespace

void connectCompany(Tfdm& fdm, const CompanyLogin& login)
{
    fdm.cerrar_compania();
    const std::unique_ptr<Connection> attached = companyConnection(fdm, login);
    try {
        attachCompany(*attached);
    } catch (const ConnectError&) {
        companyNotAttached(fdm, *attached);
        throw;
    }
    adoptCompany(fdm, *attached, login);
}

std::unique_ptr<Connection> companyConnection(const Tfdm& fdm, const CompanyLogin& login)
{
    checkCompanyCode(login.company);
    auto connection = std::make_unique<Connection>();
    connection->params() = fdm.Varquel.params();
    connection->setVendorLib(fdm.Varquel.vendorLib());
    connection->setConnectTimeout(fdm.Varquel.connectTimeout());
    ParamList& params = connection->params();
    params.setValue("Database", companyDatabasePath(login.server, login.company));
    params.setValue("User_Name", login.user);
    params.setValue("password", login.password);
    return connection;
}

void attachCompany(Connection& connection)
{
    try {
        connection.connect();
    } catch (const Error& e) {
        throw ConnectError(ErrorKind::Connection, e.what(), e);
    } catch (const std::exception& e) {
        throw ConnectError(ErrorKind::Connection, e.what());
    }
}

void companyNotAttached(Tfdm& fdm, const Connection& attempted)
{
    fdm.cerrar_compania();
    fdm.Varquel.params() = attempted.params();
}

void adoptCompany(Tfdm& fdm, Connection& attached, const CompanyLogin& login)
{
    fdm.cerrar_compania();
    fdm.Varquel.adopt(attached);
    // Still the connect step: a server that answered the attach and then
    // stalls fails it at the connect timeout as well.
    bool timedOut = false;
    try {
        const CallDeadline deadline(fdm.Varquel, fdm.Varquel.connectDeadline());
        try {
            fdm.cargue_configuracion();
        } catch (...) {
            timedOut = deadline.expired();
            throw;
        }
    } catch (const std::exception& e) {
        const std::string text = timedOut ? fdm.Varquel.connectTimeoutText() : e.what();
        fdm.cerrar_compania();
        if (timedOut)
            throw ConnectError(ErrorKind::Connection, text, ErrorCause::ConnectTimeout);
        if (const auto* error = dynamic_cast<const Error*>(&e))
            throw ConnectError(ErrorKind::Query, text, *error);
        throw ConnectError(ErrorKind::Query, text);
    }
    fdm.compania_abierta({login.server, login.company});
}

ClientDataSet makeBranchDataSet(Tfdm& fdm)
{
    return ClientDataSet("CSubemp", fdm.TSubEmpresa,
                         {
                             {"SUCU_ID", FieldType::Integer, 0, true},
                             {"SUCU_NOMBRE", FieldType::String, 60, false},
                             {"SUCU_DIRECCION", FieldType::String, 60, false},
                             {"SUCU_TELEFONOS", FieldType::String, 60, false},
                         });
}

std::vector<std::string> loadBranches(ClientDataSet& CSubemp,
                                      std::optional<std::chrono::steady_clock::time_point> deadline)
{
    if (CSubemp.active())
        CSubemp.close();
    Connection& connection = CSubemp.source().connection();
    {
        const CallDeadline guard(connection, deadline);
        try {
            CSubemp.open();
        } catch (...) {
            if (guard.expired())
                throw Error(ErrorKind::Query, connection.connectTimeoutText(),
                            ErrorCause::ConnectTimeout);
            throw;
        }
    }
    std::vector<std::string> names{"Todas"};
    CSubemp.first();
    while (!CSubemp.eof()) {
        names.push_back(CSubemp.fieldAsText("SUCU_NOMBRE"));
        CSubemp.next();
    }
    return names;
}

} // namespace sismed::data
