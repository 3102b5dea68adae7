#pragma once
// An open result set on a connection: one read-only transaction, one
// prepared statement, one cursor and one message buffer that every fetched
// row overwrites. Used by the datasets and the report cursor of this layer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/connection.h"
#include "data/fb_client.h"

namespace sismed::data {

// How a column's value is stored in the message buffer.
enum class Storage {
    Char,      // CHAR: fixed length, padded
    VarChar,   // VARCHAR: 2-byte length, then the bytes
    Int16,     // SMALLINT, or NUMERIC/DECIMAL stored in 16 bits
    Int32,     // INTEGER, or NUMERIC/DECIMAL stored in 32 bits
    Int64,     // BIGINT, or NUMERIC/DECIMAL stored in 64 bits
    Float,     // FLOAT
    Double,    // DOUBLE PRECISION
    Date,
    Time,
    Timestamp,
    Blob,
    Boolean,
    Other,
};

struct CursorColumn {
    std::string name; // the column's alias in the result
    Storage storage = Storage::Other;
    int scale = 0;        // 0, or the negative scale of an exact decimal
    int subType = 0;      // blob sub-type (1 = text)
    int charset = 0;      // character set id of a text column (0 = NONE)
    unsigned length = 0;  // bytes in the buffer (the declared length of text)
    // CHAR of UTF8 or UNICODE_FSS: its declared length in characters. The
    // engine pads such a value with blanks to `length` bytes (four or three
    // a character); only the first `characters` characters are the value.
    unsigned characters = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

struct Connection::Impl {
    ParamList params;
    std::string vendorLib = Connection::defaultVendorLib;
    fb::Client* client = nullptr;
    // Set and cleared by the owning thread under `attachmentLock`, which
    // interrupt() takes to reach it from another thread.
    fb::Ref<Firebird::IAttachment> attachment;
    std::mutex attachmentLock;
    unsigned dialect = 3;
    int connectTimeout = Connection::kDefaultConnectTimeout;
    // Set by connect() when a timeout applies; copied by adopt().
    std::optional<std::chrono::steady_clock::time_point> connectDeadline;
    std::atomic<bool> dropped{false}; // interrupt(Drop) cut the link
    std::vector<Cursor*> cursors; // open on this attachment

    void detachCursor(Cursor* cursor);
    // Read only, with the isolation and lock wait of the parameter list.
    std::vector<unsigned char> transactionParameters() const;
};

class Cursor {
public:
    // Starts the transaction, prepares and opens `sql`. The connection must
    // be connected.
    Cursor(Connection::Impl& connection, const std::string& sql);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    const std::vector<CursorColumn>& columns() const { return columns_; }
    // Position of the column `name` (letter case ignored), or -1.
    int indexOf(std::string_view name) const;

    // Fetches the next row into the buffer; false at the end, when the cursor
    // closes itself. Throws "Cannot perform this operation on a closed
    // dataset" when the cursor was closed (for instance by a disconnect).
    bool fetch();
    bool isOpen() const { return open_; }

    // Values of the row last fetched. Text is the bytes as delivered (CHAR
    // padding kept, except the blanks that fill the spare bytes of a
    // multi-byte CHAR beyond its declared characters); integer() is the
    // stored number, unscaled.
    bool isNull(std::size_t column) const;
    std::string_view text(std::size_t column) const;
    std::int64_t integer(std::size_t column) const;
    double real(std::size_t column) const;

    // Closes the cursor and ends its transaction. Does nothing when closed.
    void close();
    // Closes without reporting failures (disconnect, destruction, errors).
    void abandon() noexcept;

private:
    Connection::Impl* connection_;
    fb::Client& client_;
    fb::Status status_;
    fb::Ref<Firebird::ITransaction> transaction_;
    fb::Ref<Firebird::IStatement> statement_;
    fb::Ref<Firebird::IMessageMetadata> metadata_;
    fb::Ref<Firebird::IResultSet> resultSet_;
    std::vector<CursorColumn> columns_;
    std::vector<unsigned char> buffer_;
    bool open_ = false;
};

// Text that every closed-dataset failure carries after the dataset's name.
inline constexpr std::string_view closedDatasetText =
    "Cannot perform this operation on a closed dataset";

} // namespace sismed::data
