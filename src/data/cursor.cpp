/*
 * Runs one SQL text in its own transaction and serves the rows one at a time from a single message
 * buffer. The constructor does all the opening work and records where each column sits in that
 * buffer; each fetch overwrites the buffer, and the value accessors decode it in place by those
 * offsets. Reaching the end of the rows closes the cursor and commits, while errors and
 * destruction take the quiet path that rolls back. Both paths first unregister the cursor from its
 * connection, and a closed cursor cannot be opened again.
 */
#include "data/cursor.h"

#include "report/text.h"

#include <cstring>

namespace sismed::data {

using Firebird::FbException;
using Firebird::IStatus;

namespace {

// Maps a Firebird type code to the way the value lies in the buffer. Codes not listed become
// Other, which the numeric accessors read as 0.
Storage storageOf(unsigned sqlType)
{
    // The lowest bit of the type code only marks the column as nullable, so it is masked off: 452
    // and 453 both select SQL_TEXT.
    switch (sqlType & ~1u) {
    case SQL_TEXT: return Storage::Char;
    case SQL_VARYING: return Storage::VarChar;
    case SQL_SHORT: return Storage::Int16;
    case SQL_LONG: return Storage::Int32;
    case SQL_INT64: return Storage::Int64;
    case SQL_FLOAT: return Storage::Float;
    case SQL_DOUBLE: return Storage::Double;
    case SQL_TYPE_DATE: return Storage::Date;
    case SQL_TYPE_TIME: return Storage::Time;
    case SQL_TIMESTAMP: return Storage::Timestamp;
    case SQL_BLOB: return Storage::Blob;
    case SQL_BOOLEAN: return Storage::Boolean;
    default: return Storage::Other;
    }
}

// Copies the bytes out instead of casting the pointer, because a value in the byte buffer must not
// be read through a pointer of another type or rely on its alignment.
template <class T>
T load(const unsigned char* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

} // namespace

// Needs a connection whose client is loaded, since that pointer is dereferenced here. If any step
// throws, the destructor will not run for the half-built object, so the catch block has to release
// what was already acquired.
Cursor::Cursor(Connection::Impl& connection, const std::string& sql)
    : connection_(&connection), client_(*connection.client), status_(client_)
{
    const auto tpb = connection.transactionParameters();

    try {
        Firebird::IAttachment* attachment = connection.attachment.get();
        transaction_.reset(attachment->startTransaction(&status_, static_cast<unsigned>(tpb.size()),
                                                        tpb.data()));
        statement_.reset(attachment->prepare(&status_, transaction_.get(), 0, sql.c_str(),
                                             connection.dialect,
                                             Firebird::IStatement::PREPARE_PREFETCH_METADATA));
        metadata_.reset(statement_->getOutputMetadata(&status_));

        const unsigned count = metadata_->getCount(&status_);
        columns_.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            CursorColumn column;
            column.name = metadata_->getAlias(&status_, i);
            column.storage = storageOf(metadata_->getType(&status_, i));
            column.scale = metadata_->getScale(&status_, i);
            column.subType = metadata_->getSubType(&status_, i);
            column.charset = static_cast<int>(metadata_->getCharSet(&status_, i));
            column.length = metadata_->getLength(&status_, i);
            // The length is in bytes at the widest encoding, so a UTF8 CHAR(10) reports 40 and
            // gives 10 characters. For other character sets the count stays 0 and text() returns
            // the full length.
            if (column.storage == Storage::Char) {
                if (column.charset == charset::Utf8)
                    column.characters = column.length / 4;
                else if (column.charset == charset::UnicodeFss)
                    column.characters = column.length / 3;
            }
            column.offset = metadata_->getOffset(&status_, i);
            column.nullOffset = metadata_->getNullOffset(&status_, i);
            columns_.push_back(std::move(column));
        }
        buffer_.assign(metadata_->getMessageLength(&status_), 0);

        resultSet_.reset(statement_->openCursor(&status_, transaction_.get(), nullptr, nullptr,
                                                metadata_.get(), 0));
    } catch (const FbException& e) {
        // The error is built before the cleanup, whose calls reuse status_.
        Error error = fb::toError(client_, e);
        status_.init();
        abandon();
        throw error;
    }
    open_ = true;
    // Registered only after everything succeeded, so the connection's list never holds a cursor
    // that failed to open.
    connection.cursors.push_back(this);
}

Cursor::~Cursor()
{
    abandon();
}

int Cursor::indexOf(std::string_view name) const
{
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (sameName(columns_[i].name, name))
            return static_cast<int>(i);
    return -1;
}

// Because the end of the rows goes through close(), the call that returns false can also throw,
// for instance when the commit fails. A further call after that throws the closed-dataset error.
bool Cursor::fetch()
{
    if (!open_)
        throw Error(ErrorKind::Query, std::string(closedDatasetText));
    int result;
    try {
        result = resultSet_->fetchNext(&status_, buffer_.data());
    } catch (const FbException& e) {
        Error error = fb::toError(client_, e);
        status_.init();
        abandon();
        throw error;
    }
    if (result == IStatus::RESULT_OK)
        return true;
    close();
    return false;
}

bool Cursor::isNull(std::size_t column) const
{
    // The null indicator is a separate short at its own offset; any nonzero value means null. The
    // accessors below do not check it.
    return load<short>(buffer_.data() + columns_[column].nullOffset) != 0;
}

// The view points into the row buffer, so it must be copied to outlive the next fetch or the
// cursor.
std::string_view Cursor::text(std::size_t column) const
{
    const CursorColumn& c = columns_[column];
    const auto* at = reinterpret_cast<const char*>(buffer_.data() + c.offset);
    if (c.storage == Storage::VarChar)
        return {at + sizeof(short), static_cast<std::size_t>(load<unsigned short>(buffer_.data() + c.offset))};
    const std::string_view value(at, c.length);
    // For a UTF8 CHAR(3) holding "añb" the buffer has 12 bytes: 4 of text and 8 blanks. Cutting at
    // 3 characters keeps the 4 bytes.
    if (c.characters != 0)
        return value.substr(0, utf8PrefixBytes(value, c.characters));
    return value;
}

// The scale is left to the caller: 12.34 in a column of scale -2 comes back as 1234.
std::int64_t Cursor::integer(std::size_t column) const
{
    const CursorColumn& c = columns_[column];
    const unsigned char* at = buffer_.data() + c.offset;
    switch (c.storage) {
    case Storage::Int16: return load<std::int16_t>(at);
    case Storage::Int32: return load<std::int32_t>(at);
    case Storage::Int64: return load<std::int64_t>(at);
    case Storage::Boolean: return *at != 0;
    default: return 0;
    }
}

double Cursor::real(std::size_t column) const
{
    const CursorColumn& c = columns_[column];
    const unsigned char* at = buffer_.data() + c.offset;
    switch (c.storage) {
    case Storage::Float: return load<float>(at);
    case Storage::Double: return load<double>(at);
    // Exact decimals arrive here unscaled too, and types that are not numeric give 0.
    default: return static_cast<double>(integer(column));
    }
}

void Cursor::close()
{
    if (!open_ && !resultSet_ && !transaction_)
        return;
    open_ = false;
    if (connection_) {
        // Unregistering comes before the client calls, so the connection no longer lists this
        // cursor even if one of them fails.
        connection_->detachCursor(this);
        connection_ = nullptr;
    }
    try {
        if (resultSet_) {
            resultSet_->close(&status_);
            // A successful close() already releases the interface, so the handle is forgotten
            // rather than released twice. The statement and the transaction below follow the same
            // pattern.
            resultSet_.forget();
        }
        metadata_.reset();
        if (statement_) {
            statement_->free(&status_);
            statement_.forget();
        }
        if (transaction_) {
            transaction_->commit(&status_);
            transaction_.forget();
        }
    } catch (const FbException& e) {
        Error error = fb::toError(client_, e);
        status_.init();
        // Whatever step failed still holds its handle, so abandon() picks up from there; after a
        // failed commit it tries a rollback.
        abandon();
        throw error;
    }
}

// Safe to repeat, as each step is skipped once its handle is empty.
void Cursor::abandon() noexcept
{
    open_ = false;
    if (connection_) {
        connection_->detachCursor(this);
        connection_ = nullptr;
    }
    // Each step runs in its own guard, so a failure to close the result set does not keep the
    // statement from being freed or the transaction from being rolled back.
    auto quietly = [this](auto&& step) {
        try {
            step();
        } catch (const FbException&) {
            status_.init();
        }
    };
    if (resultSet_)
        quietly([&] {
            resultSet_->close(&status_);
            resultSet_.forget();
        });
    // Releases the handle when the close above threw before reaching forget(); otherwise it is
    // already empty.
    resultSet_.reset();
    metadata_.reset();
    if (statement_)
        quietly([&] {
            statement_->free(&status_);
            statement_.forget();
        });
    statement_.reset();
    if (transaction_)
        quietly([&] {
            transaction_->rollback(&status_);
            transaction_.forget();
        });
    transaction_.reset();
}

} // namespace sismed::data
