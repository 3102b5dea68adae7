#include "data/connection.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>

#include "data/cursor.h"
#include "platform/stop_signals.h"
#include "report/text.h"

namespace sismed::data {

using Firebird::FbException;

namespace {

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A database name is local (embedded engine) unless it names a host before
// its path: "host:path", "host/port:path", "inet://host/path".
bool isLocalPath(const std::string& database)
{
    return database.empty() || database.find(':') == std::string::npos
        || database.front() == '/';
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

// Connects under way in this process, on any thread.
std::atomic<int> connectsUnderWay{0};

class ConnectUnderWay {
public:
    ConnectUnderWay() { ++connectsUnderWay; }
    ~ConnectUnderWay() { --connectsUnderWay; }
    ConnectUnderWay(const ConnectUnderWay&) = delete;
    ConnectUnderWay& operator=(const ConnectUnderWay&) = delete;
};

} // namespace

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return lower(x) == lower(y); });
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
    return static_cast<bool>(impl_->attachment);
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

void Connection::connect()
{
    if (connected())
        return;
    Impl& c = *impl_;
    const ConnectUnderWay underWay;
    fb::Client& client = fb::load(c.vendorLib);
    fb::Status status(client);
    const std::string database = c.params.value("Database");
    const auto started = std::chrono::steady_clock::now();
    try {
        fb::Ref<Firebird::IXpbBuilder> dpb(
            client.util->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0));
        const unsigned dialect = dialectOf(c.params);
        dpb->insertInt(&status, isc_dpb_sql_dialect, static_cast<int>(dialect));
        if (const auto user = c.params.value("User_Name"); !user.empty())
            dpb->insertString(&status, isc_dpb_user_name, user.c_str());
        if (const auto password = c.params.value("Password"); !password.empty())
            dpb->insertString(&status, isc_dpb_password, password.c_str());
        if (const auto role = c.params.value("RoleName"); !role.empty())
            dpb->insertString(&status, isc_dpb_sql_role_name, role.c_str());
        if (const auto charset = c.params.value("ServerCharSet"); !charset.empty())
            dpb->insertString(&status, isc_dpb_lc_ctype, charset.c_str());
        if (c.connectTimeout > 0)
            dpb->insertInt(&status, isc_dpb_connect_timeout, c.connectTimeout);

        fb::Ref<Firebird::IAttachment> attachment(client.provider->attachDatabase(
            &status, database.c_str(), dpb->getBufferLength(&status), dpb->getBuffer(&status)));
        // The client has just taken SIGINT and SIGTERM over (its first attach
        // does so): the program's own handling comes back.
        platform::StopSignals::reassert();
        const std::lock_guard lock(c.attachmentLock);
        c.attachment = std::move(attachment);
        c.client = &client;
        c.dialect = dialect;
    } catch (const FbException& e) {
        // A failed attach takes the signals over as well.
        platform::StopSignals::reassert();
        std::string text = fb::message(client, e.getStatus());
        const auto waited = std::chrono::steady_clock::now() - started;
        if (isLocalPath(database) && fb::hasCode(e.getStatus(), isc_network_error)) {
            text += "\nEl motor embebido de Firebird no está instalado (paquete "
                    "firebird3.0-server-core): una ruta local sólo se abre con él.";
        } else if (c.connectTimeout > 0 && waited >= std::chrono::seconds(c.connectTimeout) &&
                   (fb::hasCode(e.getStatus(), isc_network_error) ||
                    fb::hasCode(e.getStatus(), isc_net_read_err) ||
                    fb::hasCode(e.getStatus(), isc_connect_reject))) {
            text = "El servidor no respondió en " + std::to_string(c.connectTimeout) +
                   " segundos; no se pudo conectar a " + printable(utf8OrWindows1252(database)) +
                   ".\n" + text;
        }
        throw Error(text);
    }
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

bool shutdownClient()
{
    if (connectsUnderWay.load() > 0)
        return false;
    fb::shutdown();
    return true;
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
        throw Error(std::string(notConnectedText));
    return std::make_unique<Cursor>(connection_->impl(), sql_);
}

} // namespace sismed::data
