#include "data/connection.h"

#include <algorithm>
#include <charconv>

#include "data/cursor.h"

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

void Connection::connect()
{
    if (connected())
        return;
    Impl& c = *impl_;
    fb::Client& client = fb::load(c.vendorLib);
    fb::Status status(client);
    const std::string database = c.params.value("Database");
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

        c.attachment.reset(client.provider->attachDatabase(
            &status, database.c_str(), dpb->getBufferLength(&status), dpb->getBuffer(&status)));
        c.client = &client;
        c.dialect = dialect;
    } catch (const FbException& e) {
        std::string text = fb::message(client, e.getStatus());
        if (isLocalPath(database) && fb::hasCode(e.getStatus(), isc_network_error))
            text += "\nEl motor embebido de Firebird no está instalado (paquete "
                    "firebird3.0-server-core): una ruta local sólo se abre con él.";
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

    fb::Status status(*c.client);
    try {
        c.attachment->detach(&status);
        c.attachment.forget();
    } catch (const FbException&) {
        // The attachment is of no further use either way (lost connection);
        // releasing it frees what the client still holds.
        c.attachment.reset();
    }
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
