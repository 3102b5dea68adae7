/*
 * Loads Firebird client libraries at run time and turns what their calls report into the texts and
 * causes of Error. load() keeps one entry per library name in a process-wide map and hands out
 * references into it; shutdown() takes the same mutex and marks the entries instead of removing
 * them, so load() refuses those names afterwards. Callers build a Status on such a Client and pass
 * it to interface calls; on Firebird::FbException, toError() draws the text from message() and the
 * cause from causeOf().
 */
#include "data/fb_client.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/shared_library.h"
#include "report/text.h"

namespace sismed::data::fb {

namespace {

using GetMaster = Firebird::IMaster* (*)();

struct Loaded {
    Client client;
    bool shutDown = false;
};

// Must be used with librariesLock() held. Entries are never erased and a std::map does not move
// its elements, so a Client& from load() stays valid while other libraries are added.
std::map<std::string, Loaded>& libraries()
{
    static std::map<std::string, Loaded> loaded;
    return loaded;
}

} // namespace

std::mutex& librariesLock()
{
    static std::mutex lock;
    return lock;
}

Client& load(const std::string& library)
{
    const std::lock_guard lock(librariesLock());
    auto& loaded = libraries();
    // The key is the name exactly as given: a bare name and a full path to the same library make
    // two entries.
    if (auto it = loaded.find(library); it != loaded.end()) {
        if (it->second.shutDown)
            throw Error(
                ErrorKind::Connection, "Unable to Load " + library + ": the client was shut down");
        return it->second.client;
    }

    platform::SharedLibrary handle(library, platform::firebirdClientFolders());
    if (!handle.isLoaded())
        throw Error(ErrorKind::Connection, "Unable to Load " + library + " (" + handle.error() + ")",
                    ErrorCause::ClientLibraryMissing, library);
    auto getMaster = reinterpret_cast<GetMaster>(handle.symbol("fb_get_master_interface"));
    // A library without the entry point and one that returns no master end in the same error,
    // before anything is stored.
    Firebird::IMaster* master = getMaster ? getMaster() : nullptr;
    if (!master)
        throw Error(ErrorKind::Connection,
            "Unable to Load " + library + " (" + handle.loadedFrom() +
                " has no Firebird client interface)",
            ErrorCause::ClientLibraryMissing, library);
    Loaded entry;
    entry.client.master = master;
    entry.client.util = master->getUtilInterface();
    entry.client.provider = master->getDispatcher();
    entry.client.interpret = reinterpret_cast<decltype(Client::interpret)>(
        handle.symbol("fb_interpret"));
    // Reached only with a usable master. A failed attempt leaves no entry, so the next load() of
    // that name tries again.
    handle.keep();
    return loaded.emplace(library, entry).first->second.client;
}

void shutdown()
{
    const std::lock_guard lock(librariesLock());
    for (auto& [name, entry] : libraries()) {
        if (entry.shutDown)
            continue;
        // Marked before the call, so a client whose shutdown fails is not tried a second time and
        // load() still refuses it.
        entry.shutDown = true;
        Status status(entry.client);
        try {
            entry.client.provider->shutdown(&status, 5000, fb_shutrsn_app_stopped);
        } catch (const Firebird::FbException&) {
            // Whatever did not stop in time goes down with the process.
        }
    }
}

// wrapper_ works on raw_, so raw_ must stay declared before it: members are initialised in the
// order of declaration.
Status::Status(Client& client) : raw_(client.master->getStatus()), wrapper_(raw_) {}

Status::~Status()
{
    raw_->dispose();
}

std::string message(Client& client, const Firebird::IStatus* status)
{
    std::string text;
    if (client.interpret) {
        const ISC_STATUS* vector = status->getErrors();
        char line[1024];
        // Each call moves vector on to the next message and returns 0 when none is left, which
        // ends the loop.
        while (client.interpret(line, sizeof line, &vector) > 0) {
            if (!text.empty())
                text += '\n';
            // The engine's texts come in no declared character set; the
            // database's own text inside them is Windows-1252 more often
            // than not.
            text += printable(utf8OrWindows1252(line));
        }
    } else {
        // A client without fb_interpret: its own formatting, separators and all.
        char buffer[4096];
        const unsigned length = client.util->formatStatus(
            buffer, sizeof buffer, const_cast<Firebird::IStatus*>(status));
        // The view is held inside the buffer, less its terminating zero: a reported length of 5000
        // gives 4095 characters.
        std::string_view raw(buffer, length < sizeof buffer ? length : sizeof buffer - 1);
        while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r'))
            raw.remove_suffix(1);
        // Lines are cleaned one by one and joined again. For "a\nb", start goes 0, 2, 4 and the
        // loop ends, as 4 is past the size of 3.
        for (std::size_t start = 0; start <= raw.size();) {
            const std::size_t end = std::min(raw.find('\n', start), raw.size());
            if (start > 0)
                text += '\n';
            text += printable(utf8OrWindows1252(raw.substr(start, end - start)));
            start = end + 1;
        }
    }
    return text;
}

bool hasCode(const Firebird::IStatus* status, ISC_STATUS code)
{
    const intptr_t* errors = status->getErrors();
    return errors[0] == isc_arg_gds && errors[1] == code;
}

bool holdsCode(const Firebird::IStatus* status, ISC_STATUS code)
{
    // Clusters of an argument type and its value; a counted string takes
    // two values, the end has none.
    const intptr_t* at = status->getErrors();
    while (*at != isc_arg_end) {
        if (at[0] == isc_arg_gds && at[1] == code)
            return true;
        // The step must match the cluster, or a value would be read as a type. For {gds, X,
        // cstring, length, pointer, gds, Y, end} the types are read at 0, 2, 5 and 7.
        at += at[0] == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

namespace {

bool holdsAny(const Firebird::IStatus* status, std::initializer_list<ISC_STATUS> codes)
{
    return std::any_of(codes.begin(), codes.end(),
                       [status](ISC_STATUS code) { return holdsCode(status, code); });
}

} // namespace

ErrorCause causeOf(const Firebird::IStatus* status, bool attaching)
{
    // The order decides when a status holds several codes: a rejected login wins over a file
    // error, and that over a network error. The file case needs both I/O codes, since isc_io_error
    // alone does not say that opening failed.
    if (attaching) {
        if (holdsAny(status, {isc_login, isc_login_error}))
            return ErrorCause::LoginRejected;
        // "I/O error during "open" operation for file ...": the server (or
        // the embedded engine) found no database file it could open there.
        if (holdsCode(status, isc_io_error) && holdsCode(status, isc_io_open_err))
            return ErrorCause::DatabaseNotFound;
        if (holdsAny(status, {isc_network_error, isc_net_connect_err, isc_net_lookup_err,
                              isc_host_unknown, isc_connect_reject, isc_net_connect_listen_err,
                              isc_net_read_err, isc_net_write_err, isc_conn_lost}))
            return ErrorCause::ServerUnreachable;
        return ErrorCause::None;
    }
    if (holdsAny(status, {isc_network_error, isc_net_read_err, isc_net_write_err, isc_conn_lost,
                          isc_lost_db_connection, isc_shutdown, isc_att_shutdown}))
        return ErrorCause::ConnectionLost;
    return ErrorCause::None;
}

Error toError(Client& client, const Firebird::FbException& e)
{
    // Passing false means the cause is ConnectionLost or None, so a failed attach needs its own
    // call of causeOf() with true.
    return Error(ErrorKind::Query, message(client, e.getStatus()), causeOf(e.getStatus(), false));
}

} // namespace sismed::data::fb
