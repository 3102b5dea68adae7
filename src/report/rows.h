#pragma once
// What the writer of the SISMED files reads: the rows of one report
// procedure, one at a time, in the order the procedure returns them.
#include <cstdint>
#include <span>
#include <string_view>

#include "layout.h"
#include "text.h"

namespace sismed {

// One value of a row. For Integer, `integer` is the value; for Decimal,
// `integer` is the value in hundredths (NUMERIC(15,2) as a scaled integer);
// for Text, `text` holds the bytes, valid until the next call to next().
struct Field {
    bool null = true;
    std::int64_t integer = 0;
    std::string_view text;
};

class RowSource {
public:
    virtual ~RowSource() = default;
    // Fills row[0..columns(kind).size()) with the next row and returns true,
    // or returns false when there are no more rows. Throws sismed::Error on
    // a read failure.
    virtual bool next(std::span<Field> row) = 0;
    // The Firebird character set of the text column `column` (an index of
    // columns(kind)): how its bytes are read (encodingOfCharset) and shown
    // (decodeText).
    virtual int charset(std::size_t /*column*/) const { return charset::None; }
};

} // namespace sismed
