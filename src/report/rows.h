#pragma once
// What the writer of the SISMED files reads: the rows of one report
// procedure, one at a time, in the order the procedure returns them.
#include <cstdint>
#include <span>
#include <string_view>

#include "text.h"

namespace sismed {

enum class FileKind {
    Sales,     // "MED113MVEN", rows of REP_PRECIOS_SISMED
    Purchases, // "MED114MCOM", rows of REP_COMPRAS_SISMED
};

enum class ColumnType {
    Integer, // ITEM
    Text,    // MES, CANAL, CUM, COMERC, FACMIN, FACMAX: bytes as delivered
    Decimal, // PRMIN, PRMAX, VENTAS/COMPRAS, CANTIDAD: hundredths
};

struct Column {
    std::string_view name;
    ColumnType type;
};

// Columns of a detail record, in record order (after the leading "2").
// Sales:     ITEM, MES, CANAL, CUM, COMERC, PRMIN, PRMAX, VENTAS, CANTIDAD, FACMIN, FACMAX
// Purchases: ITEM, MES, CUM, PRMIN, PRMAX, COMPRAS, CANTIDAD, FACMIN, FACMAX
std::span<const Column> columns(FileKind kind);
// Index, within columns(kind), of the amount that the header totals
// (VENTAS or COMPRAS).
std::size_t amountColumn(FileKind kind);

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
