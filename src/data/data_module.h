#pragma once
// The data module: the company's connection (and a second one to the same
// database while an export reads both reports), the configuration table
// held in memory, the source queries of the result sets, the connect step
// and the branch list. Free of any window toolkit:
// the one dialog it shows goes through a MessageSink that the program
// around it provides.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "connection.h"
#include "dataset.h"
#include "report/error.h"
#include "report/rows.h"

namespace sismed::data {

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // A modal error dialog: caption "Error", error icon, one OK button.
    virtual void errorDialog(const std::string& text) = 0;
};

// Which company database a connect step opened.
struct CompanySource {
    std::string server;  // the server entry
    std::string company; // the company code
    bool operator==(const CompanySource&) const = default;
};

// One entry of the configuration table: its three keys.
struct ConfigurationEntry {
    std::string module;
    std::string category;
    std::string property;
};

// The entries of the configuration table this program reads: the
// company's NIT ("CONTABILIDAD" / "GENERAL" / "NIT COMPANIA").
const std::vector<ConfigurationEntry>& programConfigurationEntries();

class Tfdm {
public:
    explicit Tfdm(MessageSink& messages);
    ~Tfdm();

    Connection Varquel;          // the company's connection
    // A second attachment of the same company database, with the same
    // parameters, open only while an export streams the purchase rows
    // beside the sales rows.
    Connection VarquelCompras;
    // "SELECT * FROM CONFIGURACION WHERE" the keys of one of
    // entradas_configuracion, set by each load.
    Query QConfiguracion;
    ClientDataSet CConfiguracion; // over QConfiguracion, four fields
    // The entries a load reads (programConfigurationEntries(); a test may
    // add its own before loading); the table's other rows are never
    // fetched, whatever it holds.
    std::vector<ConfigurationEntry> entradas_configuracion = programConfigurationEntries();
    // Rows unlike each other that a load holds at most; identical rows are
    // held once.
    static constexpr std::size_t kConfigurationRows = 100;
    Query TSubEmpresa;           // "SELECT * FROM SUCURSALES"
    Query QRepcliente;           // sales price rows on Varquel, SQL set per run
    Query QRepprove;             // purchase price rows on VarquelCompras, SQL set per run

    // Loads (again) the rows of entradas_configuracion from the
    // configuration table of the connected database. Throws an Error of
    // kind Query, "CConfiguracion: " first, also when the table holds more
    // than kConfigurationRows different rows of those entries; the table is
    // then not loaded.
    void cargue_configuracion();
    // Value of one configuration entry; shows "No se encontró la
    // configuración " + property and returns "" when it is missing (or is
    // not one of entradas_configuracion, which are all that is loaded). Throws
    // "CConfiguracion: Cannot perform this operation on a closed dataset",
    // of cause NoCompanyConnected, while the table is not loaded (before
    // any load, after cerrar_compania); so do the lookups below.
    std::string configuracion(const std::string& module, const std::string& category,
                              const std::string& property);
    // The same lookup without the dialog: nothing when missing.
    std::optional<std::string> buscar_configuracion(const std::string& module,
                                                    const std::string& category,
                                                    const std::string& property);
    // The lookup of configuracion, dialog included, that also tells the
    // caller whether the entry exists: nothing when it is missing.
    std::optional<std::string> consultar_configuracion(const std::string& module,
                                                       const std::string& category,
                                                       const std::string& property);
    // The company's NIT: the entry "CONTABILIDAD" / "GENERAL" / "NIT
    // COMPANIA" with the lookup of consultar_configuracion (dialog and
    // nothing when it is missing), decoded to UTF-8 with its column's
    // character set (digits stay the same bytes). Throws an Error of kind
    // Configuration naming the values when the table holds the entry more
    // than once with different values: the files would otherwise carry
    // whichever came first.
    std::optional<std::string> nit_compania();
    // The NIT's check digit, 0..9, as the export computes it (nitCheckDigit,
    // report/nit.h; an empty NIT gives 0). Throws an Error of kind
    // Configuration: "El NIT tiene más de 15 dígitos: NIT" when it has more
    // than 15 bytes, otherwise "'%s' is not a valid integer value" for its
    // last character that is not a digit.
    static int dv(const std::string& nit);

    // Runs `sql` on the report query of `kind` (QRepcliente / QRepprove) and
    // returns a cursor that binds the columns of that report by name and type
    // when it opens; errors carry the result set's name ("CRepprecios",
    // "CRepProv") first. The sales report first attaches Varquel again when
    // cerrar_reportes closed it dropped; the purchase report first attaches
    // VarquelCompras with Varquel's parameters when it is not attached and
    // Varquel is (or the sales report is attaching it again).
    // A failed attach throws an Error of kind Query. The two kinds may open
    // and stream at the same time on two threads; each kind on one thread at
    // a time.
    std::unique_ptr<RowSource> abrir_reporte(FileKind kind, const std::string& sql);
    // From any thread: interrupts what the report of `kind` is doing on its
    // connection (Connection::interrupt).
    void interrumpir_reporte(FileKind kind, Connection::Interrupt how) noexcept;
    // After a run: detaches VarquelCompras and makes sure a cancel request
    // left on Varquel does not reach its next query. A Varquel that was
    // dropped is closed; the company stays known (compania_conectada) and
    // its configuration loaded, and the next sales report attaches it again.
    void cerrar_reportes();

    // The company that the last successful connect step opened; nothing
    // before the first one, after one failed and after cerrar_compania.
    const std::optional<CompanySource>& compania_conectada() const { return company_; }
    // Records the company a connect step has just opened.
    void compania_abierta(CompanySource company) { company_ = std::move(company); }
    // No company any more: forgets it, disconnects both connections and
    // drops the configuration rows.
    void cerrar_compania();

private:
    MessageSink& messages_;
    std::optional<CompanySource> company_;
    // cerrar_reportes closed a dropped Varquel: the next sales report
    // attaches it again. Nothing else ever connects on its own.
    // Set and cleared while no report runs, and by the sales report while
    // the purchase report reads it.
    std::atomic<bool> reattach_{false};
};

// The connect step's database part, shared by the window and the command
// line: "Database" = server + "/datos/" + company + "/varquel.fdb".
std::string companyDatabasePath(const std::string& server, const std::string& company);

// Why a company code cannot name a company's folder under the server's
// "datos", in words for the operator ("no puede contener ..."), or nothing
// when it can. Refused: a path of its own (one holding "/", "\\", ":" or
// NUL, ".", or one starting with ".."), which would lead the database path
// out of the "datos" tree, and a name the system would not take as written
// (platform::nameProblem).
std::optional<std::string> companyCodeProblem(std::string_view company);

// A connect step that failed. Its kind says where: Input, the company code
// refused (companyCodeProblem); Connection, the attachment, or the connect
// timeout running out while the configuration table loads; Query, the
// configuration table of the database just opened.
class ConnectError : public Error {
public:
    using Error::Error;
};

struct CompanyLogin {
    std::string server;
    std::string company;
    std::string user;
    std::string password;
};

// Closes the previous company (cerrar_compania), sets "Database",
// "User_Name" and "password", connects and reloads the configuration: the
// three steps below, one after the other, with their errors (ConnectError
// of kind Input, Connection or Query). A company code that
// companyCodeProblem refuses fails before the parameters change. Whatever
// fails leaves no company connected: nothing of the previous company stays
// loaded for a later step to mix with another company's rows.
void connectCompany(Tfdm& fdm, const CompanyLogin& login);

// The connect step in three steps, for a caller that waits for the slow
// one on another thread and may give up on it:
// 1. companyConnection, on fdm's thread: the connection the step would
//    attach, not yet attached: fdm's connection parameters (and client
//    library and connect timeout) with the login's database, user and
//    password. Throws ConnectError (Input) "El código de compañía no es
//    válido: 'CODE'. Reason." for a code that companyCodeProblem refuses.
//    Changes nothing in fdm.
std::unique_ptr<Connection> companyConnection(const Tfdm& fdm, const CompanyLogin& login);
// 2. attachCompany, on any thread: connects it. Throws ConnectError
//    (Connection) with the text and the cause of Connection::connect's
//    error (the client library's or the client's, or the connect
//    timeout's).
void attachCompany(Connection& connection);
//    When it fails, companyNotAttached, on fdm's thread: no company is
//    connected, and fdm's connection parameters name the company that
//    failed (as when fdm's own connection fails to open).
void companyNotAttached(Tfdm& fdm, const Connection& attempted);
// 3. adoptCompany, on fdm's thread: fdm's previous company is closed,
//    its connection takes over `attached`, the configuration is loaded
//    (cut at the connect's deadline, Connection::connectDeadline) and the
//    company is recorded (compania_conectada). Throws ConnectError, leaving
//    no company connected: Query with the load's error (and its cause), or
//    Connection with Connection::connectTimeoutText() (ConnectTimeout) when
//    the deadline cut the load.
void adoptCompany(Tfdm& fdm, Connection& attached, const CompanyLogin& login);

// The branch rows the window owns (`CSubemp`): a dataset over
// fdm.TSubEmpresa with SUCU_ID (Integer, required), SUCU_NOMBRE,
// SUCU_DIRECCION and SUCU_TELEFONOS (String 60).
ClientDataSet makeBranchDataSet(Tfdm& fdm);

// (Re)opens the branch rows and returns "Todas" followed by every
// SUCU_NOMBRE in row order as people read it (fieldAsText; empty text for
// a null). `deadline`: the list is part of a connect step that must end by
// then (Connection::connectDeadline()); a server that stalls past it fails
// the list with an Error of kind Query and Connection::connectTimeoutText()
// (ConnectTimeout).
std::vector<std::string> loadBranches(
    ClientDataSet& CSubemp,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

} // namespace sismed::data
