#pragma once
// The layouts of the report files as data: what a file's name is made of,
// how its records are separated, the columns of its source rows, its header
// (control) record field by field, its detail record and the longest record
// it can hold. The writer (report_file) and the checker (report_check,
// check_rules) both read these tables and nothing else about a layout; a
// new kind of file is one more table here plus the rules of its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "forms.h"

namespace sismed {

// The files of the suite's pair (layout key "SUITE").
enum class FileKind {
    Sales,     // "MED113MVEN", rows of REP_PRECIOS_SISMED
    Purchases, // "MED114MCOM", rows of REP_COMPRAS_SISMED
};

enum class ColumnType {
    Integer, // ITEM
    Text,    // MES, CANAL, CUM, COMERC, FACMIN, FACMAX: bytes as delivered
    Decimal, // PRMIN, PRMAX, VENTAS/COMPRAS, CANTIDAD: hundredths
};

// The most columns the rows of a layout have, and the most fields of any
// of its records.
inline constexpr std::size_t kMaxColumns = 11;
inline constexpr std::size_t kMaxFields = 14;

// A column of a report procedure's rows, and the field it fills in each
// detail record.
struct Column {
    std::string_view name;
    ColumnType type;
    // The column as the operator knows it ("el precio mínimo").
    std::string_view plain;
    // Text only: its longest value in characters (for the record bound),
    // and the one length a value that is not empty must have (0: any).
    std::size_t longest = 0;
    std::size_t exactLength = 0;
};

// What a field of the header record holds.
enum class HeaderValue {
    RecordType,   // the constant `text` ("1")
    FileType,     // the constant `text`: which file of the pair ("1", "2")
    DocumentType, // the constant `text` ("NI": a NIT follows)
    Nit,          // as configured, 1 to kNitDigitsMax digits
    CheckDigit,   // the NIT's (nitCheckDigit)
    DetailCount,  // the number of detail records
    Empty,
    Year,         // the period's, as typed (four digits)
    StartMonth,   // the period's first month, in the layout's MonthForm
    EndMonth,     // its last month
    Branch,       // the one branch's name as the database delivers it; empty for all
    Total,        // the exact sum of the amount column; empty when no detail has one
};

struct HeaderField {
    HeaderValue value;
    std::string_view text = {}; // the constant, for the constant values
    std::size_t longest = 0;    // Nit, Year, Branch: longest value in characters
};

// A file's name: prefix + year + MM (the period's last month) + DD (its last
// day) + nitMark + NIT padded with zeros to nitWidth [+ branchMark + the
// branch's name] + extension.
struct FileNameForm {
    std::string_view prefix;
    std::string_view nitMark = "NI";
    int nitWidth = 12;
    std::string_view branchMark = "SU";
    std::string_view extension = ".txt";
};

struct Layout {
    std::string_view key; // the set of files one run writes together: "SUITE"
    FileKind kind;
    FileNameForm name;
    // What the file holds, as messages name it ("precios de venta"), and its
    // amounts in the operator's words ("ventas").
    std::string_view what;
    std::string_view amountPlain;
    char separator = ',';
    // Between records; none after the last detail record, one after the
    // header of a file without details.
    std::string_view lineBreak = "\r\n";
    std::span<const HeaderField> header;
    // A detail record: this constant, then one field per column.
    std::string_view detailType = "2";
    std::span<const Column> columns;
    std::size_t amount = 0; // the column that the header totals
    MonthForm monthForm = MonthForm::Plain;
};

// The layout of one file of the suite's pair.
const Layout& layoutOf(FileKind kind);
// Every layout the checker knows a file by (by its name's prefix), in the
// order their prefixes are named to the operator.
std::span<const Layout* const> knownLayouts();
// The known layout whose prefix begins `fileName` (without its folder).
const Layout* layoutOfName(std::string_view fileName);

std::string_view filePrefix(FileKind kind); // "MED113MVEN" / "MED114MCOM"
// What the file holds, as messages name it: "precios de venta" / "precios de compra".
std::string_view fileWhat(FileKind kind);

// Columns of a detail record, in record order (after the leading "2").
// Sales:     ITEM, MES, CANAL, CUM, COMERC, PRMIN, PRMAX, VENTAS, CANTIDAD, FACMIN, FACMAX
// Purchases: ITEM, MES, CUM, PRMIN, PRMAX, COMPRAS, CANTIDAD, FACMIN, FACMAX
std::span<const Column> columns(FileKind kind);
// Index, within columns(kind), of the amount that the header totals
// (VENTAS or COMPRAS).
std::size_t amountColumn(FileKind kind);

// Position (from 0) of the first header field holding `value`; nothing
// when the layout's header has none.
std::optional<std::size_t> headerPosition(const Layout& layout, HeaderValue value);
// Index within layout.columns of the column `name`; nothing when it has none.
std::optional<std::size_t> columnIndex(const Layout& layout, std::string_view name);

// What a header record is made of, for headerRecord.
struct HeaderValues {
    std::string_view nit;
    int checkDigit = 0;
    std::string_view year;
    int startMonth = 1;
    int endMonth = 1;
    std::string_view branch; // empty for all branches
    std::int64_t details = 0;
    std::optional<std::int64_t> total;
};

// The header record, field by field from the layout, without its line break.
std::string headerRecord(const Layout& layout, const HeaderValues& values);

// The longest record a file of the layout can hold when the writer writes
// it, in bytes: the widest detail record or header the writer writes from
// what the company database delivers, field by field, and the separators
// between them:
// - whole numbers (ITEM, the row counts): a sign and 19 digits, 64 bits;
// - decimals (PRMIN, PRMAX, VENTAS or COMPRAS, CANTIDAD, the total): the
//   writer holds hundredths in 64 bits and writes at most a sign, 17
//   digits, the point and 2 digits (a NUMERIC(15,2) needs 17 of those 21);
// - texts, at their longest in characters (Column::longest,
//   HeaderField::longest), at 4 bytes a character of UTF-8, and times 4
//   again: a database may deliver longer texts than its columns promise,
//   and such a file is still worth checking record by record;
// - the constant fields, the check digit and the months as they are
//   written (their text, 1 and at most 2 characters).
// That makes a sales detail 900 bytes and its header 387; a purchase
// detail 818 and its header 1,324. A layout's bound is the larger of its two.
std::size_t detailBound(const Layout& layout);
std::size_t headerBound(const Layout& layout);
std::size_t recordBound(const Layout& layout);
// A longer record is one problem of its own, "el registro tiene N bytes;
// ningún registro válido pasa de M bytes", and is otherwise not read.
std::size_t recordBound(FileKind kind);

// The parts of a file's name, each as it is written there.
struct NameParts {
    std::string_view year;
    std::string_view month; // two digits
    std::string_view day;   // two digits
    std::string_view nit;   // padded (composing pads it to nitWidth)
    std::optional<std::string_view> branch;
};

// The name of a file of `layout`, without its folder.
std::string composeName(const Layout& layout, const NameParts& parts);
// The parts of `name` (without its folder), when it has the layout's form:
// prefix + digits (year, then MM and DD) + nitMark + digits [+ branchMark +
// anything] + extension.
std::optional<NameParts> parseName(const Layout& layout, std::string_view name);

} // namespace sismed
