/*
 * Describes the records and names of the two files in constant tables, and holds the functions
 * that read them. A FileKind or a file name's prefix selects a Layout; the functions then walk its
 * header fields or columns in table order, so moving a table entry moves the field in the record.
 * From the same tables come the header's text and the upper bounds on a record's bytes, while the
 * name form serves both to compose a file name and to take it apart. The tables are static
 * constants, so references and spans to them stay valid for the whole run.
 */
#include "report/layout.h"

#include <algorithm>
#include <iterator>

#include "report/nit.h"

namespace sismed {

namespace {

// ---- The suite's pair -----------------------------------------------------

constexpr Column kSalesColumns[] = {
    {"ITEM", ColumnType::Integer, "el número de ítem"},
    {"MES", ColumnType::Text, "el mes", 2},
    {"CANAL", ColumnType::Text, "el canal", 3, 3},
    {"CUM", ColumnType::Text, "el código CUM", 18},
    {"COMERC", ColumnType::Text, "el indicador de comercialización", 2, 2},
    {"PRMIN", ColumnType::Decimal, "el precio mínimo"},
    {"PRMAX", ColumnType::Decimal, "el precio máximo"},
    {"VENTAS", ColumnType::Decimal, "el valor de las ventas"},
    {"CANTIDAD", ColumnType::Decimal, "la cantidad"},
    {"FACMIN", ColumnType::Text, "la factura del precio mínimo", 12},
    {"FACMAX", ColumnType::Text, "la factura del precio máximo", 12},
};

// Without CANAL and COMERC the indexes differ from the sales table from CUM on: PRMIN is 3 here
// and 5 there. An index found for one layout must not be used with the other.
constexpr Column kPurchaseColumns[] = {
    {"ITEM", ColumnType::Integer, "el número de ítem"},
    {"MES", ColumnType::Text, "el mes", 2},
    {"CUM", ColumnType::Text, "el código CUM", 18},
    {"PRMIN", ColumnType::Decimal, "el precio mínimo"},
    {"PRMAX", ColumnType::Decimal, "el precio máximo"},
    {"COMPRAS", ColumnType::Decimal, "el valor de las compras"},
    {"CANTIDAD", ColumnType::Decimal, "la cantidad"},
    {"FACMIN", ColumnType::Text, "la factura del precio mínimo", 12},
    {"FACMAX", ColumnType::Text, "la factura del precio máximo", 12},
};

// Characters of the header's texts at their longest: the NIT's digits, the
// year, the branch's SUCU_NOMBRE.
constexpr std::size_t kYearCharacters = 4;
constexpr std::size_t kBranchCharacters = 60;

// 1,1,NI,NIT,DV,COUNT,,,,YEAR,M,M,COUNT,TOTAL
constexpr HeaderField kSalesHeader[] = {
    {HeaderValue::RecordType, "1"},
    {HeaderValue::FileType, "1"},
    {HeaderValue::DocumentType, "NI"},
    {HeaderValue::Nit, {}, kNitDigitsMax},
    {HeaderValue::CheckDigit},
    {HeaderValue::DetailCount},
    {HeaderValue::Empty},
    {HeaderValue::Empty},
    {HeaderValue::Empty},
    {HeaderValue::Year, {}, kYearCharacters},
    {HeaderValue::StartMonth},
    {HeaderValue::EndMonth},
    {HeaderValue::DetailCount},
    {HeaderValue::Total},
};

// 1,2,NI,NIT,DV,BRANCH,YEAR,MM,MM,COUNT,TOTAL
constexpr HeaderField kPurchaseHeader[] = {
    {HeaderValue::RecordType, "1"},
    {HeaderValue::FileType, "2"},
    {HeaderValue::DocumentType, "NI"},
    {HeaderValue::Nit, {}, kNitDigitsMax},
    {HeaderValue::CheckDigit},
    {HeaderValue::Branch, {}, kBranchCharacters},
    {HeaderValue::Year, {}, kYearCharacters},
    {HeaderValue::StartMonth},
    {HeaderValue::EndMonth},
    {HeaderValue::DetailCount},
    {HeaderValue::Total},
};

// The amount is an index from 0 into the columns and has to move with its column. The separator,
// the detail type and the name's marks are not given here, so both layouts share the defaults of
// Layout.
constexpr Layout kSales{
    .key = "SUITE",
    .kind = FileKind::Sales,
    .name = {.prefix = "MED113MVEN"},
    .what = "precios de venta",
    .amountPlain = "ventas",
    .header = kSalesHeader,
    .columns = kSalesColumns,
    .amount = 7, // VENTAS
    .monthForm = MonthForm::Plain,
};

// With two-digit months a period from January to March reads "01,03" in this header, where the
// sales header has "1,3".
constexpr Layout kPurchases{
    .key = "SUITE",
    .kind = FileKind::Purchases,
    .name = {.prefix = "MED114MCOM"},
    .what = "precios de compra",
    .amountPlain = "compras",
    .header = kPurchaseHeader,
    .columns = kPurchaseColumns,
    .amount = 5, // COMPRAS
    .monthForm = MonthForm::TwoDigits,
};

static_assert(std::size(kSalesColumns) <= kMaxColumns &&
              std::size(kPurchaseColumns) <= kMaxColumns);
// The extra one is the record type, a field of its own ahead of a detail's columns: 11 sales
// columns make 12 fields.
static_assert(std::size(kSalesHeader) <= kMaxFields && std::size(kPurchaseHeader) <= kMaxFields &&
              kMaxColumns + 1 <= kMaxFields);

// layoutOfName takes the first prefix that fits, so a layout whose prefix extends another's would
// have to stand before it.
constexpr const Layout* kKnown[] = {&kSales, &kPurchases};

// ---- Widths for the record bound -----------------------------------------
constexpr std::size_t kIntegerWidth = 20;         // "-9223372036854775808"
constexpr std::size_t kDecimalWidth = 21;         // "-92233720368547758.08"
// A text of 12 characters counts as 192 bytes, four times the 48 that UTF-8 can need.
constexpr std::size_t kBytesPerCharacter = 4 * 4; // UTF-8, and the margin
constexpr std::size_t kMonthWidth = 2;

} // namespace

// Everything but Sales maps to the purchase layout, so a third kind would need its own case here.
const Layout& layoutOf(FileKind kind)
{
    return kind == FileKind::Sales ? kSales : kPurchases;
}

std::span<const Layout* const> knownLayouts()
{
    return kKnown;
}

// Looks at the prefix alone, with case significant; whether the rest of the name has the right
// shape is for parseName to tell.
const Layout* layoutOfName(std::string_view fileName)
{
    for (const Layout* layout : kKnown) {
        if (fileName.starts_with(layout->name.prefix))
            return layout;
    }
    return nullptr;
}

std::string_view filePrefix(FileKind kind)
{
    return layoutOf(kind).name.prefix;
}

std::string_view fileWhat(FileKind kind)
{
    return layoutOf(kind).what;
}

std::span<const Column> columns(FileKind kind)
{
    return layoutOf(kind).columns;
}

std::size_t amountColumn(FileKind kind)
{
    return layoutOf(kind).amount;
}

// Gives the first match. The sales header has DetailCount at 5 and again at 12, so asking for it
// yields 5.
std::optional<std::size_t> headerPosition(const Layout& layout, HeaderValue value)
{
    for (std::size_t i = 0; i < layout.header.size(); ++i) {
        if (layout.header[i].value == value)
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> columnIndex(const Layout& layout, std::string_view name)
{
    for (std::size_t i = 0; i < layout.columns.size(); ++i) {
        if (layout.columns[i].name == name)
            return i;
    }
    return std::nullopt;
}

std::string headerRecord(const Layout& layout, const HeaderValues& values)
{
    std::string header;
    for (std::size_t i = 0; i < layout.header.size(); ++i) {
        // The separator is written before an empty field too, so the three Empty fields of the
        // sales header leave four separators in a row and the year stays at index 9.
        if (i > 0)
            header += layout.separator;
        const HeaderField& field = layout.header[i];
        switch (field.value) {
        case HeaderValue::RecordType:
        case HeaderValue::FileType:
        case HeaderValue::DocumentType:
            header += field.text;
            break;
        case HeaderValue::Nit:
            header += values.nit;
            break;
        case HeaderValue::CheckDigit:
            header += integerText(values.checkDigit);
            break;
        case HeaderValue::DetailCount:
            header += integerText(values.details);
            break;
        case HeaderValue::Empty:
            break;
        case HeaderValue::Year:
            header += values.year;
            break;
        case HeaderValue::StartMonth:
            header += monthText(values.startMonth, layout.monthForm);
            break;
        case HeaderValue::EndMonth:
            header += monthText(values.endMonth, layout.monthForm);
            break;
        case HeaderValue::Branch:
            header += values.branch;
            break;
        case HeaderValue::Total:
            // Without a total the record ends in its last separator and keeps its field count; a
            // total of zero is written as "0".
            if (values.total)
                header += renderDecimal(*values.total);
            break;
        }
    }
    return header;
}

// For sales the columns count 20 for ITEM, 4 x 21 for the decimals and 49 x 16 for the texts, 888
// in all; 11 separators and the record type come on top.
std::size_t detailBound(const Layout& layout)
{
    // The record type, and a separator before each column.
    std::size_t bytes = layout.detailType.size() + layout.columns.size();
    for (const Column& col : layout.columns) {
        switch (col.type) {
        case ColumnType::Integer:
            bytes += kIntegerWidth;
            break;
        case ColumnType::Decimal:
            bytes += kDecimalWidth;
            break;
        case ColumnType::Text:
            bytes += col.longest * kBytesPerCharacter;
            break;
        }
    }
    return bytes;
}

std::size_t headerBound(const Layout& layout)
{
    // Needs a header with at least one field: the subtraction is unsigned and would wrap on an
    // empty one.
    std::size_t bytes = layout.header.size() - 1; // the separators
    for (const HeaderField& field : layout.header) {
        switch (field.value) {
        case HeaderValue::RecordType:
        case HeaderValue::FileType:
        case HeaderValue::DocumentType:
            bytes += field.text.size();
            break;
        case HeaderValue::Nit:
        case HeaderValue::Year:
        case HeaderValue::Branch:
            bytes += field.longest * kBytesPerCharacter;
            break;
        case HeaderValue::CheckDigit:
            // Counts on a check digit from 0 to 9, as headerRecord writes whatever integer it is
            // given.
            bytes += 1;
            break;
        case HeaderValue::DetailCount:
            bytes += kIntegerWidth;
            break;
        case HeaderValue::Empty:
            break;
        case HeaderValue::StartMonth:
        case HeaderValue::EndMonth:
            // Two bytes cover both month forms, "1" and "01".
            bytes += kMonthWidth;
            break;
        case HeaderValue::Total:
            bytes += kDecimalWidth;
            break;
        }
    }
    return bytes;
}

std::size_t recordBound(const Layout& layout)
{
    // Either record can be the longer one. In purchases the branch alone counts 60 x 16 = 960
    // bytes in the header, against 817 for all columns of a detail with their separators.
    return std::max(detailBound(layout), headerBound(layout));
}

std::size_t recordBound(FileKind kind)
{
    return recordBound(layoutOf(kind));
}

// Year, month and day go in as given. Month and day must already have two digits each, because
// parseName splits the date by counting from its end.
std::string composeName(const Layout& layout, const NameParts& parts)
{
    std::string name(layout.name.prefix);
    name += parts.year;
    name += parts.month;
    name += parts.day;
    name += layout.name.nitMark;
    name += rellenaceros(parts.nit, layout.name.nitWidth);
    if (parts.branch) {
        name += layout.name.branchMark;
        name += *parts.branch;
    }
    name += layout.name.extension;
    return name;
}

// Cuts the known pieces off both ends and reads the rest from left to right: date, NIT, branch. It
// checks the shape and not the values, so a month of 13 passes.
std::optional<NameParts> parseName(const Layout& layout, std::string_view name)
{
    const FileNameForm& form = layout.name;
    if (!name.starts_with(form.prefix))
        return std::nullopt;
    name.remove_prefix(form.prefix.size());
    // Tested after the prefix is gone, so the two cannot share characters in a very short name.
    if (!name.ends_with(form.extension))
        return std::nullopt;
    name.remove_suffix(form.extension.size());
    std::size_t digits = 0;
    while (digits < name.size() && isDigit(name[digits]))
        ++digits;
    // The last four digits are month and day, which leaves at least one for the year: 20180331
    // splits into 2018, 03 and 31. The mark must not begin with a digit, or the loop above would
    // swallow it.
    if (digits < 5 || name.substr(digits, form.nitMark.size()) != form.nitMark)
        return std::nullopt;
    NameParts parts;
    parts.year = name.substr(0, digits - 4);
    parts.month = name.substr(digits - 4, 2);
    parts.day = name.substr(digits - 2, 2);
    name.remove_prefix(digits + form.nitMark.size());
    std::size_t nitDigits = 0;
    while (nitDigits < name.size() && isDigit(name[nitDigits]))
        ++nitDigits;
    if (nitDigits == 0)
        return std::nullopt;
    // Leading zeros stay in the NIT, and its length is not held to nitWidth.
    parts.nit = name.substr(0, nitDigits);
    name.remove_prefix(nitDigits);
    if (!name.empty()) {
        if (!name.starts_with(form.branchMark))
            return std::nullopt;
        // All that follows the mark is the branch, whatever its characters. A name that ends right
        // at the mark gives a branch that is present but empty, unlike a name without one.
        parts.branch = name.substr(form.branchMark.size());
    }
    return parts;
}

} // namespace sismed
