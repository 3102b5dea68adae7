#pragma once
// The connection to a company database and the queries that run on it.
// The Firebird client library is loaded when the first connection opens;
// a path without a host opens the database with the embedded engine,
// "host:path" or "host/port:path" goes to a server.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/shared_library.h"

namespace sismed::data {

// A name-value list whose names are compared without regard to letter case.
class ParamList {
public:
    using Entry = std::pair<std::string, std::string>;

    ParamList() = default;
    ParamList(std::initializer_list<Entry> entries);

    // Value of the entry `name`, or empty text when there is none.
    std::string value(std::string_view name) const;
    // Replaces the entry of that name, whatever its case (the entry keeps
    // its place and takes the spelling given here), or appends a new one.
    void setValue(std::string_view name, std::string_view value);
    // Position of the entry `name`, or -1.
    int indexOfName(std::string_view name) const;

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<Entry> entries_;
};

// Equality of two names ignoring the letter case of A-Z.
bool sameName(std::string_view a, std::string_view b);

class Cursor;

class Connection {
public:
    // The client library every connection loads unless told otherwise.
    static constexpr const char* defaultVendorLib = platform::kFirebirdClientLibrary;
    // Seconds a connect waits for a server that does not answer.
    static constexpr int kDefaultConnectTimeout = 30;

    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // In this order: "BlobSize" "-1", "CommitRetain" "False", "Database",
    // "DriverName" "Interbase", "ErrorResourceFile", "LocaleCode" "0000",
    // "Password", "RoleName" "RoleName", "ServerCharSet", "SQLDialect" "3",
    // "Interbase TransIsolation" "ReadCommited", "User_Name",
    // "WaitOnLocks" "True".
    ParamList& params();
    const ParamList& params() const;
    // Not one of the defaults above: "True" compresses the attachment's
    // traffic with a server (Firebird's wire compression), for slow links.
    static constexpr std::string_view kWireCompression = "WireCompression";

    // File name of the client library (loaded with dlopen on connect).
    const std::string& vendorLib() const;
    void setVendorLib(std::string library);

    // Seconds a connect waits for a server to answer before it gives up
    // (kDefaultConnectTimeout unless set; 0, or less, leaves it to the
    // client's own limits).
    int connectTimeout() const;
    void setConnectTimeout(int seconds);

    // Attaches to "Database" as "User_Name" / "Password", with "RoleName",
    // "ServerCharSet", "SQLDialect" (1 to 3, anything else counts as 3) and
    // kWireCompression, loading the client library first. Does nothing when
    // connected already. Throws sismed::Error of kind Connection, and the
    // connection then stays closed: "Unable to Load ..." when the client
    // library cannot be loaded; otherwise the client's text ("No se pudo
    // conectar a la base de datos." when it gives none), followed on a line
    // of its own by platform::kEmbeddedEngineMissing when a local database
    // found no embedded engine. The connect timeout bounds the whole attach,
    // whatever the server does once the network connection is made (no
    // answer, a first answer and then silence): at the deadline the attach
    // is given up with "El servidor no respondió en N segundos; no se pudo
    // conectar a DATABASE." (a local database: "La base de datos no
    // respondió ..."), and a server's database whose network connection
    // fails as the timeout runs out (the client's own limit) says the same.
    // A given-up attach ends on a thread of its own and detaches whatever it
    // still opens; until then shutdownClient() refuses.
    // The error's cause: ClientLibraryMissing (with the library's name),
    // ConnectTimeout, or what the client's error codes say (fb::causeOf:
    // LoginRejected, DatabaseNotFound, ServerUnreachable).
    void connect();
    // Closes every cursor still open on the connection and detaches. Does
    // nothing when not connected.
    void disconnect();
    bool connected() const;

    // When the connect step that attached this connection must have ended:
    // the connect timeout counted from the start of the last connect()'s
    // attach, failed or not (adopt() takes the other connection's); nothing
    // without a timeout or before a connect. The queries of that step (the
    // configuration, the branch list) run under a CallDeadline until then.
    std::optional<std::chrono::steady_clock::time_point> connectDeadline() const;
    // What a connect step that ran out of its connect timeout says:
    // "El servidor no respondió en N segundos; no se pudo conectar a
    // DATABASE." (a local database: "La base de datos no respondió ...").
    std::string connectTimeoutText() const;

    // How interrupt() stops what runs on the attachment.
    enum class Interrupt {
        Cancel, // the engine ends the running call with "operation was cancelled"
        Drop,   // the link to a server that does not answer is cut at once
    };
    // From any thread, while another thread may be inside a call on this
    // connection (opening a query, fetching): that call ends with an error.
    // After Drop the connection is of no further use; disconnect() then
    // only frees it. Does nothing when not connected. Never fails.
    void interrupt(Interrupt how) noexcept;
    // After an interruption: a Cancel that found no call running must not
    // end the next one. Call when nothing runs on the connection.
    void clearInterrupt() noexcept;
    // True from interrupt(Drop) on a connected connection to the next
    // disconnect.
    bool dropped() const;

    // Takes over the attachment of `other` (connected, no cursor open on
    // it), with its parameters and client library; this connection is
    // disconnected first, `other` is left closed.
    void adopt(Connection& other);

    struct Impl; // the data layer's own view of the connection
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// While it lives, once `deadline` has passed, cuts the link of
// `connection` (interrupt(Drop), again every 200 ms while it lives): a call
// on a server that stopped answering then fails at once instead of waiting
// for good. Does nothing without a deadline.
class CallDeadline {
public:
    CallDeadline(Connection& connection,
                 std::optional<std::chrono::steady_clock::time_point> deadline);
    ~CallDeadline();
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    // The deadline passed while the guard lived (the link was cut).
    bool expired() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// SQL text on a connection.
class Query {
public:
    explicit Query(Connection& connection, std::string sql = {});

    Connection& connection() const { return *connection_; }
    const std::string& sql() const { return sql_; }
    void setSql(std::string sql) { sql_ = std::move(sql); }

    // Runs the text in a read-only transaction of its own and returns the
    // open cursor (see data/cursor.h). Throws sismed::Error with the
    // client's text (cause ConnectionLost when the link to the server went),
    // or notConnectedText when the connection is closed.
    std::unique_ptr<Cursor> open();

private:
    Connection* connection_;
    std::string sql_;
};

// What a query on a closed connection fails with.
inline constexpr std::string_view notConnectedText =
    "No hay conexión con la base de datos de la compañía";

// Attaches under way in this process, on any thread, given-up ones
// included (they end on their own once the server answers or goes, and
// count until what they attached is let go). A connect() that has
// returned, or thrown without giving up on its attach, is no longer
// counted.
int connectsUnderWay();

// Ends the use of the database client by this process, in order: every
// connection must be closed by then. Afterwards no connection may open.
// Does nothing when no client was loaded. Returns false, doing nothing,
// while a connect is still under way on some thread (it cannot be
// stopped): the process must then leave without the client's exit
// handlers (platform::leaveNow).
bool shutdownClient();

} // namespace sismed::data
