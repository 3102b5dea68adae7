#include "data/connection.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "data/attach_attempt.h"
#include "data/cursor.h"
#include "platform/file_names.h"
#include "platform/process.h"
#include "platform/stop_signals.h"
#include "report/text.h"

namespace sismed::data {

using Firebird::FbException;

namespace {

// A database name is local (embedded engine) unless it names a host before
// its path: "host:path", "host/port:path", "inet://host/path". On Windows
// "c:\\varquel/datos/01/varquel.fdb" is a local path on drive C.
bool isLocalPath(const std::string& database)
{
    return database.empty() || database.find(':') == std::string::npos
        || database.front() == '/' || platform::startsWithDrive(database);
}

unsigned dialectOf(const ParamList& params)
{
    const std::string text = params.value("SQLDialect");
    unsigned dialect = 3;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), dialect);
    if (ec != std::errc() || end != text.data() + text.size() || dialect < 1 || dialect > 3)
        return 3;
    return dialect;
}

// What a connect that waited its whole limit says. The client's own text
// would then mislead ("connection rejected by remote interface").
std::string timeoutText(const std::string& database, int seconds)
{
    const std::string shown = printable(utf8OrWindows1252(database));
    if (isLocalPath(database))
        return "La base de datos no respondió en " + std::to_string(seconds) +
               " segundos; no se pudo abrir " + shown + ".";
    return "El servidor no respondió en " + std::to_string(seconds) +
           " segundos; no se pudo conectar a " + shown + ".";
}

// Connects under way in this process, on any thread.
std::atomic<int> connectsUnderWay_{0};

} // namespace

bool sameName(std::string_view a, std::string_view b)
{
    return sameIgnoringCase(a, b);
}

// --- ParamList ---------------------------------------------------------

ParamList::ParamList(std::initializer_list<Entry> entries) : entries_(entries) {}

int ParamList::indexOfName(std::string_view name) const
{
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (sameName(entries_[i].first, name))
            return static_cast<int>(i);
    return -1;
}

std::string ParamList::value(std::string_view name) const
{
    const int i = indexOfName(name);
    return i < 0 ? std::string() : entries_[static_cast<std::size_t>(i)].second;
}

void ParamList::setValue(std::string_view name, std::string_view value)
{
    const int i = indexOfName(name);
    if (i < 0)
        entries_.emplace_back(std::string(name), std::string(value));
    else
        entries_[static_cast<std::size_t>(i)] = {std::string(name), std::string(value)};
}

// --- Connection --------------------------------------------------------

// Every transaction of this system only reads.
std::vector<unsigned char> Connection::Impl::transactionParameters() const
{
    std::vector<unsigned char> tpb{isc_tpb_version3, isc_tpb_read};
    const std::string isolation = params.value("Interbase TransIsolation");
    if (sameName(isolation, "RepeatableRead")) {
        tpb.push_back(isc_tpb_concurrency);
    } else {
        tpb.push_back(isc_tpb_read_committed);
        tpb.push_back(sameName(isolation, "DirtyRead") ? isc_tpb_no_rec_version
                                                       : isc_tpb_rec_version);
    }
    tpb.push_back(sameName(params.value("WaitOnLocks"), "False") ? isc_tpb_nowait : isc_tpb_wait);
    return tpb;
}

void Connection::Impl::detachCursor(Cursor* cursor)
{
    cursors.erase(std::remove(cursors.begin(), cursors.end(), cursor), cursors.end());
}

Connection::Connection() : impl_(std::make_unique<Impl>())
{
    impl_->params = ParamList{
        {"BlobSize", "-1"},
        {"CommitRetain", "False"},
        {"Database", ""},
        {"DriverName", "Interbase"},
        {"ErrorResourceFile", ""},
        {"LocaleCode", "0000"},
        {"Password", ""},
        {"RoleName", "RoleName"},
        {"ServerCharSet", ""},
        {"SQLDialect", "3"},
        {"Interbase TransIsolation", "ReadCommited"},
        {"User_Name", ""},
        {"WaitOnLocks", "True"},
    };
}

Connection::~Connection()
{
    disconnect();
}

ParamList& Connection::params()
{
    return impl_->params;
}

const ParamList& Connection::params() const
{
    return impl_->params;
}

const std::string& Connection::vendorLib() const
{
    return impl_->vendorLib;
}

void Connection::setVendorLib(std::string library)
{
    impl_->vendorLib = std::move(library);
}

bool Connection::connected() const
{
    // Another thread may attach or detach it meanwhile (a report stream).
    const std::lock_guard lock(impl_->attachmentLock);
    return static_cast<bool>(impl_->attachment);
}

std::optional<std::chrono::steady_clock::time_point> Connection::connectDeadline() const
{
    return impl_->connectDeadline;
}

std::string Connection::connectTimeoutText() const
{
    return timeoutText(impl_->params.value("Database"), impl_->connectTimeout);
}

bool Connection::dropped() const
{
    return impl_->dropped;
}

int Connection::connectTimeout() const
{
    return impl_->connectTimeout;
}

void Connection::setConnectTimeout(int seconds)
{
    impl_->connectTimeout = seconds < 0 ? 0 : seconds;
}

namespace {

// --- The three steps of connect() ------------------------------------------

// 1. The database parameter block of an attach as `params` say, with the
// SQL dialect `dialect` and the client's own limit `connectTimeout` (none
// when 0). Throws the client's text when the client cannot build it.
std::vector<unsigned char> databaseParameters(fb::Client& client, const ParamList& params,
                                              unsigned dialect, int connectTimeout)
{
    std::vector<unsigned char> dpb;
    fb::Status status(client);
    try {
        fb::Ref<Firebird::IXpbBuilder> builder(
            client.util->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0));
        builder->insertInt(&status, isc_dpb_sql_dialect, static_cast<int>(dialect));
        if (const auto user = params.value("User_Name"); !user.empty())
            builder->insertString(&status, isc_dpb_user_name, user.c_str());
        if (const auto password = params.value("Password"); !password.empty())
            builder->insertString(&status, isc_dpb_password, password.c_str());
        if (const auto role = params.value("RoleName"); !role.empty())
            builder->insertString(&status, isc_dpb_sql_role_name, role.c_str());
        if (const auto charset = params.value("ServerCharSet"); !charset.empty())
            builder->insertString(&status, isc_dpb_lc_ctype, charset.c_str());
        if (connectTimeout > 0)
            builder->insertInt(&status, isc_dpb_connect_timeout, connectTimeout);
        // The client compresses what goes to the server and asks the
        // server to do the same (zlib on both sides; without it there,
        // the attachment goes on uncompressed). The embedded engine has
        // no wire.
        if (sameName(params.value(Connection::kWireCompression), "True"))
            builder->insertString(&status, isc_dpb_config, "WireCompression=true");
        const unsigned char* bytes = builder->getBuffer(&status);
        dpb.assign(bytes, bytes + builder->getBufferLength(&status));
    } catch (const FbException& e) {
        throw Error(ErrorKind::Connection, fb::message(client, e.getStatus()));
    }
    return dpb;
}

// What one attach gave: the attachment, or the client's text and the kind
// of its failure (failureOf).
struct AttachOutcome {
    fb::Ref<Firebird::IAttachment> attachment;
    std::string error;          // the client's text when it failed, never empty then
    bool networkError = false;  // isc_network_error, isc_net_read_err or isc_connect_reject
    bool engineMissing = false; // isc_network_error
    ErrorCause cause = ErrorCause::None; // fb::causeOf the attach's status
};

// Where a failed attach's status says the failure lies, while the status
// is at hand (on the attaching thread).
AttachOutcome failureOf(fb::Client& client, const FbException& e)
{
    AttachOutcome failed;
    failed.error = fb::message(client, e.getStatus());
    failed.cause = fb::causeOf(e.getStatus(), true);
    failed.engineMissing = fb::hasCode(e.getStatus(), isc_network_error);
    failed.networkError = failed.engineMissing || fb::hasCode(e.getStatus(), isc_net_read_err) ||
                          fb::hasCode(e.getStatus(), isc_connect_reject);
    return failed;
}

// The attach itself, as `dpb` says (data/attach_attempt.h runs it on a
// thread of its own).
AttachOutcome attach(fb::Client& client, const std::string& database,
                     std::vector<unsigned char> dpb) noexcept
{
    AttachOutcome outcome;
    try {
        fb::Status status(client);
        outcome.attachment = fb::Ref<Firebird::IAttachment>(client.provider->attachDatabase(
            &status, database.c_str(), static_cast<unsigned>(dpb.size()), dpb.data()));
    } catch (const FbException& e) {
        outcome = failureOf(client, e);
    } catch (const std::exception& e) {
        outcome.error = e.what();
    } catch (...) {
    }
    if (!outcome.attachment && outcome.error.empty())
        outcome.error = "No se pudo conectar a la base de datos.";
    // The password is in there.
    platform::wipe(dpb.data(), dpb.size());
    // The client has just taken SIGINT and SIGTERM over (its first attach
    // does so, failed or not): the program's own handling comes back.
    platform::StopSignals::reassert();
    return outcome;
}

// What becomes of an attach that came after connect() stopped waiting for
// it: detached, and released whether the detach succeeds or not.
void dispose(fb::Client& client, AttachOutcome&& late) noexcept
{
    fb::Ref<Firebird::IAttachment> attachment = std::move(late.attachment);
    if (!attachment)
        return;
    fb::Status detaching(client);
    try {
        attachment->detach(&detaching);
        attachment.forget();
    } catch (const FbException&) {
    }
}

// 2. The attach, waited for at most `connectTimeout` seconds (0: for as
// long as it takes). Nothing when the wait hit its limit: the attach then
// ends on its own and detaches whatever it still opens.
std::optional<AttachOutcome> attachWithin(fb::Client& client, const std::string& database,
                                          std::vector<unsigned char> dpb, int connectTimeout)
{
    std::optional<std::chrono::milliseconds> limit;
    if (connectTimeout > 0)
        limit = std::chrono::seconds(connectTimeout);
    return AttachAttempt<AttachOutcome>::run(
        [&client, database, dpb = std::move(dpb)]() mutable noexcept {
            return attach(client, database, std::move(dpb));
        },
        [&client](AttachOutcome&& late) noexcept { dispose(client, std::move(late)); },
        limit, connectsUnderWay_);
}

// 3. The error of a connect that got no attachment, `waited` after its
// attach began: the time limit's text (timeoutText) when the wait hit its
// limit (no outcome), or when a server's database failed on the network at
// the limit (the client's own limit ran out with it, and its text would
// mislead); otherwise the client's text, and for a local database that
// found no embedded engine, what is missing.
Error connectError(const std::string& database, int connectTimeout,
                   const std::optional<AttachOutcome>& outcome,
                   std::chrono::steady_clock::duration waited)
{
    if (!outcome)
        return Error(ErrorKind::Connection, timeoutText(database, connectTimeout),
                     ErrorCause::ConnectTimeout);
    if (connectTimeout > 0 && !isLocalPath(database) && outcome->networkError &&
        waited >= std::chrono::seconds(connectTimeout) - std::chrono::milliseconds(100))
        return Error(ErrorKind::Connection, timeoutText(database, connectTimeout),
                     ErrorCause::ConnectTimeout);
    std::string text = outcome->error;
    if (isLocalPath(database) && outcome->engineMissing)
        text += std::string("\n") + platform::kEmbeddedEngineMissing;
    return Error(ErrorKind::Connection, text, outcome->cause);
}

} // namespace

void Connection::connect()
{
    if (connected())
        return;
    Impl& c = *impl_;
    fb::Client& client = fb::load(c.vendorLib);
    const std::string database = c.params.value("Database");
    const unsigned dialect = dialectOf(c.params);
    std::vector<unsigned char> dpb = databaseParameters(client, c.params, dialect, c.connectTimeout);

    const auto started = std::chrono::steady_clock::now();
    c.connectDeadline.reset();
    if (c.connectTimeout > 0)
        c.connectDeadline = started + std::chrono::seconds(c.connectTimeout);
    std::optional<AttachOutcome> outcome =
        attachWithin(client, database, std::move(dpb), c.connectTimeout);
    if (!outcome || !outcome->attachment)
        throw connectError(database, c.connectTimeout, outcome,
                           std::chrono::steady_clock::now() - started);

    const std::lock_guard lock(c.attachmentLock);
    c.attachment = std::move(outcome->attachment);
    c.client = &client;
    c.dialect = dialect;
}

void Connection::disconnect()
{
    Impl& c = *impl_;
    if (!c.attachment)
        return;
    // Copy: abandoning a cursor removes it from the list.
    const auto open = c.cursors;
    for (Cursor* cursor : open)
        cursor->abandon();
    c.cursors.clear();

    fb::Ref<Firebird::IAttachment> attachment;
    {
        const std::lock_guard lock(c.attachmentLock);
        attachment = std::move(c.attachment);
        c.dropped = false;
    }
    fb::Status status(*c.client);
    try {
        attachment->detach(&status);
        attachment.forget();
    } catch (const FbException&) {
        // The attachment is of no further use either way (lost connection);
        // releasing it frees what the client still holds.
        attachment.reset();
    }
}

namespace {

// Sends one cancel request of `kind` to the attachment of `c`, if any,
// without holding the lock during the call.
void cancelOperation(Connection::Impl& c, int kind) noexcept
{
    Firebird::IAttachment* attachment = nullptr;
    {
        const std::lock_guard lock(c.attachmentLock);
        if (!c.attachment || !c.client)
            return;
        if (kind == fb_cancel_abort)
            c.dropped = true;
        attachment = c.attachment.get();
        attachment->addRef();
    }
    try {
        fb::Status status(*c.client);
        try {
            attachment->cancelOperation(&status, kind);
        } catch (const FbException&) {
            // Nothing running, or the link is gone already: either way there
            // is nothing more to stop.
        }
    } catch (...) {
    }
    attachment->release();
}

} // namespace

void Connection::interrupt(Interrupt how) noexcept
{
    cancelOperation(*impl_, how == Interrupt::Drop ? fb_cancel_abort : fb_cancel_raise);
}

void Connection::clearInterrupt() noexcept
{
    // Disabling cancels drops a pending request; enabling them again
    // restores the normal state.
    cancelOperation(*impl_, fb_cancel_disable);
    cancelOperation(*impl_, fb_cancel_enable);
}

void Connection::adopt(Connection& other)
{
    if (&other == this)
        return;
    disconnect();
    Impl& c = *impl_;
    Impl& o = *other.impl_;
    c.params = o.params;
    c.vendorLib = o.vendorLib;
    c.connectTimeout = o.connectTimeout;
    c.connectDeadline = o.connectDeadline;
    fb::Ref<Firebird::IAttachment> attachment;
    {
        const std::lock_guard lock(o.attachmentLock);
        attachment = std::move(o.attachment);
    }
    const std::lock_guard lock(c.attachmentLock);
    c.attachment = std::move(attachment);
    c.client = o.client;
    c.dialect = o.dialect;
}

int connectsUnderWay()
{
    return connectsUnderWay_.load();
}

bool shutdownClient()
{
    if (connectsUnderWay_.load() > 0)
        return false;
    fb::shutdown();
    return true;
}

// --- CallDeadline ------------------------------------------------------

struct CallDeadline::State {
    std::mutex lock;
    std::condition_variable changed;
    bool over = false;    // the guard went
    bool expired = false;
    std::thread thread;
};

CallDeadline::CallDeadline(Connection& connection,
                           std::optional<std::chrono::steady_clock::time_point> deadline)
{
    if (!deadline)
        return;
    auto state = std::make_unique<State>();
    state->thread = std::thread([&connection, deadline = *deadline, state = state.get()] {
        std::unique_lock guard(state->lock);
        if (state->changed.wait_until(guard, deadline, [state] { return state->over; }))
            return;
        state->expired = true;
        while (!state->over) {
            guard.unlock();
            connection.interrupt(Connection::Interrupt::Drop);
            guard.lock();
            state->changed.wait_for(guard, std::chrono::milliseconds(200),
                                    [state] { return state->over; });
        }
    });
    state_ = std::move(state);
}

CallDeadline::~CallDeadline()
{
    if (!state_)
        return;
    {
        const std::lock_guard guard(state_->lock);
        state_->over = true;
    }
    state_->changed.notify_all();
    state_->thread.join();
}

bool CallDeadline::expired() const
{
    if (!state_)
        return false;
    const std::lock_guard guard(state_->lock);
    return state_->expired;
}

// --- Query -------------------------------------------------------------

Query::Query(Connection& connection, std::string sql)
    : connection_(&connection), sql_(std::move(sql))
{
}

std::unique_ptr<Cursor> Query::open()
{
    // Never connects on its own: a query runs only on the connection that
    // the connect step opened, never on whatever its parameters say now.
    if (!connection_->connected())
        throw Error(ErrorKind::Query, std::string(notConnectedText));
    return std::make_unique<Cursor>(connection_->impl(), sql_);
}

} // namespace sismed::data
