#pragma once
// A result set held in memory: every row of its source query is fetched on
// open, the persistent fields are bound to the columns of the same name, and
// the rows are walked and searched without going back to the database.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/connection.h"

namespace sismed::data {

enum class FieldType {
    Integer,
    String,
    FixedChar,
    BCD,
    SmallInt,
    LargeInt,
    Float,
    Date,
    Time,
    TimeStamp,
    Blob,
    Memo,
    Boolean,
    Unknown,
};

// "Integer", "String", "FixedChar", "BCD", ...
std::string_view fieldTypeName(FieldType type);

// A persistent field. For String/FixedChar `size` is the length in
// characters; for BCD it is the number of decimals the column must have.
struct FieldDef {
    std::string name;
    FieldType type = FieldType::String;
    int size = 0;
    bool required = false;
};

class ClientDataSet {
public:
    // Field types held in memory: Integer, SmallInt, LargeInt, String,
    // FixedChar, BCD, Float (std::invalid_argument for others).
    ClientDataSet(std::string name, Query& source, std::vector<FieldDef> fields);

    const std::string& name() const { return name_; }
    const std::vector<FieldDef>& fields() const { return fields_; }
    Query& source() const { return *source_; }

    // Runs the source query, fetches every row and binds the fields; the
    // first row becomes current. Does nothing when open already. Binding
    // failures: "<name>: Field '<field>' not found" and "<name>: Type
    // mismatch for field '<field>', expecting: <type> actual: <type>"; the
    // dataset then stays closed.
    void open();
    // open() for a source that may deliver more rows than are worth
    // holding: a row equal in every field to one already held is not held
    // again, and a source delivering more than `rowLimit` rows unlike each
    // other fails with "<name>: " + `tooMany` (the dataset then stays
    // closed) without holding more than `rowLimit` of them.
    void open(std::size_t rowLimit, std::string_view tooMany);
    // Drops the rows. Does nothing when closed.
    void close();
    bool active() const { return active_; }

    // Everything below throws "<name>: Cannot perform this operation on a
    // closed dataset" when the dataset is closed.
    std::size_t recordCount() const;
    void first();
    void next();
    void last();
    // True after next() passed the last row, after last(), and when there
    // are no rows.
    bool eof() const;
    bool bof() const;
    // Number of the current row, from 1; 0 without rows.
    std::size_t recNo() const;

    // Values of the current row. A null gives "" / 0; without rows every
    // field is null. Unknown field: "<name>: Field '<field>' not found".
    std::string fieldAsString(std::string_view field) const;
    // The value of a text field as people read it: fieldAsString decoded
    // to UTF-8 with the character set of its column (decodeText).
    std::string fieldAsText(std::string_view field) const;
    // The Firebird character set of the column a text field is bound to.
    int fieldCharset(std::string_view field) const;
    bool fieldIsNull(std::string_view field) const;
    std::int64_t fieldAsInteger(std::string_view field) const;

    // Makes current the first row, in row order, whose fields (names joined
    // by ';') hold exactly `values` (whole value, letter case included; a
    // null equals no value). False, and the current row stays, when there is
    // no such row.
    bool locate(std::string_view fieldNames, const std::vector<std::string>& values);

private:
    struct Cell {
        bool null = true;
        std::int64_t number = 0; // integers; BCD unscaled
        double real = 0;
        std::string text;
        bool operator==(const Cell&) const = default;
    };

    void load(std::optional<std::size_t> rowLimit, std::string_view tooMany);

    void checkActive() const;
    std::size_t fieldIndex(std::string_view field) const;
    const Cell* cell(std::size_t field) const;
    std::string cellText(std::size_t field, const Cell& c) const;

    std::string name_;
    Query* source_;
    std::vector<FieldDef> fields_;
    std::vector<int> scales_; // decimals of each bound BCD column
    std::vector<int> charsets_; // character set of each bound column
    std::vector<std::vector<Cell>> rows_;
    std::size_t current_ = 0;
    bool active_ = false;
    bool eof_ = true;
    bool bof_ = true;
};

} // namespace sismed::data
