/*
 * Ties the fields a dataset declares to the columns its open cursor delivers, and puts the
 * dataset's name in front of what fails on the way. A cursor comes from openForDataset, bindColumn
 * then checks one field against its columns and gives the position, and fetchForDataset moves
 * through the rows. The check goes by type families rather than exact types, using the type
 * derived from the column's storage and scale. Turning scaled integers into text stands apart from
 * this, and no state is kept between calls.
 */
#include "data/binding.h"

#include <string>

namespace sismed::data {

namespace {

bool isWholeNumber(FieldType t)
{
    return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::LargeInt;
}

bool isText(FieldType t)
{
    return t == FieldType::String || t == FieldType::FixedChar;
}

// Integer widths stand in for one another, as do the two text types; everything else must match
// exactly, so a Memo field refuses a Blob column.
bool compatible(FieldType expected, FieldType actual)
{
    if (isWholeNumber(expected))
        return isWholeNumber(actual);
    if (isText(expected))
        return isText(actual);
    return expected == actual;
}

} // namespace

FieldType actualType(const CursorColumn& column)
{
    switch (column.storage) {
    case Storage::Char: return FieldType::FixedChar;
    case Storage::VarChar: return FieldType::String;
    // A negative scale counts decimals: an Int16 with scale -2 is a BCD, which an integer field
    // then refuses.
    case Storage::Int16: return column.scale < 0 ? FieldType::BCD : FieldType::SmallInt;
    case Storage::Int32: return column.scale < 0 ? FieldType::BCD : FieldType::Integer;
    case Storage::Int64: return column.scale < 0 ? FieldType::BCD : FieldType::LargeInt;
    case Storage::Float:
    case Storage::Double: return FieldType::Float;
    case Storage::Date: return FieldType::Date;
    case Storage::Time: return FieldType::Time;
    case Storage::Timestamp: return FieldType::TimeStamp;
    case Storage::Blob: return column.subType == 1 ? FieldType::Memo : FieldType::Blob;
    case Storage::Boolean: return FieldType::Boolean;
    case Storage::Other: break;
    }
    return FieldType::Unknown;
}

Error datasetError(std::string_view dataset, std::string_view text)
{
    std::string message(dataset);
    message += ": ";
    message += text;
    return Error(ErrorKind::Query, message);
}

Error datasetError(std::string_view dataset, const Error& error)
{
    return Error(ErrorKind::Query, datasetError(dataset, error.what()).what(), error);
}

std::unique_ptr<Cursor> openForDataset(Query& query, std::string_view dataset)
{
    try {
        // The rethrown error has kind Query whatever kind it had before; exceptions other than
        // Error pass unchanged.
        return query.open();
    } catch (const Error& e) {
        throw datasetError(dataset, e);
    }
}

bool fetchForDataset(Cursor& cursor, std::string_view dataset)
{
    try {
        return cursor.fetch();
    } catch (const Error& e) {
        throw datasetError(dataset, e);
    }
}

std::size_t bindColumn(const Cursor& cursor, std::string_view dataset, const FieldDef& field)
{
    const int index = cursor.indexOf(field.name);
    if (index < 0)
        throw datasetError(dataset, "Field '" + field.name + "' not found");
    const CursorColumn& column = cursor.columns()[static_cast<std::size_t>(index)];
    const FieldType actual = actualType(column);
    if (!compatible(field.type, actual))
        throw datasetError(dataset, "Type mismatch for field '" + field.name + "', expecting: " +
                                        std::string(fieldTypeName(field.type)) +
                                        " actual: " + std::string(fieldTypeName(actual)));
    // The type check has already refused unscaled columns, so the scale is negative here: -2
    // compares as 2 decimals.
    if (field.type == FieldType::BCD && -column.scale != field.size)
        throw datasetError(dataset, "Size mismatch for field '" + field.name +
                                        "', expecting: " + std::to_string(field.size) +
                                        " actual: " + std::to_string(-column.scale));
    return static_cast<std::size_t>(index);
}

std::string decimalText(std::int64_t unscaled, int decimals)
{
    const bool negative = unscaled < 0;
    // Negated as unsigned, because the lowest int64 has no positive counterpart in the signed
    // type.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(unscaled)
                                       : static_cast<std::uint64_t>(unscaled);
    // Holds powers of ten up to 10^19, so `decimals` must not exceed 19.
    std::uint64_t divisor = 1;
    for (int i = 0; i < decimals; ++i)
        divisor *= 10;
    const std::uint64_t whole = magnitude / divisor;
    std::uint64_t fraction = magnitude % divisor;

    std::string text;
    if (negative && magnitude != 0)
        text += '-';
    text += std::to_string(whole);
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        // Restores the leading zeros that to_string loses: -3050 with 3 decimals leaves fraction
        // 50, padded to "050", trimmed to "05", giving "-3.05". The trimming stops because a
        // nonzero fraction has a nonzero digit.
        digits.insert(0, static_cast<std::size_t>(decimals) - digits.size(), '0');
        while (digits.back() == '0')
            digits.pop_back();
        text += '.';
        text += digits;
    }
    return text;
}

} // namespace sismed::data
