/*
 * Fills an in-memory table from a query's cursor and answers reads from it until it is closed.
 * Both open() forms go through load(), which binds the declared fields to cursor columns, copies
 * the rows into cells and only then publishes them. The current position, with its begin and end
 * flags, is shared by the walking methods, the value readers and locate(). Value readers turn a
 * name into an index with fieldIndex() and fetch through cell(), so a null and an empty dataset
 * look alike to them. The scale and charset vectors run parallel to fields_ and are filled only
 * while the dataset is open.
 */
#include "data/dataset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "data/binding.h"
#include "data/cursor.h"
#include "report/text.h"

namespace sismed::data {

std::string_view fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::Integer: return "Integer";
    case FieldType::String: return "String";
    case FieldType::FixedChar: return "FixedChar";
    case FieldType::BCD: return "BCD";
    case FieldType::SmallInt: return "SmallInt";
    case FieldType::LargeInt: return "LargeInt";
    case FieldType::Float: return "Float";
    case FieldType::Date: return "Date";
    case FieldType::Time: return "Time";
    case FieldType::TimeStamp: return "TimeStamp";
    case FieldType::Blob: return "Blob";
    case FieldType::Memo: return "Memo";
    case FieldType::Boolean: return "Boolean";
    case FieldType::Unknown: break;
    }
    return "Unknown";
}

namespace {

// These are the types that a Cell has a member for; a type added here also needs its case in
// load(), cellText() and fieldAsInteger(), whose defaults treat it as an integer.
bool heldInMemory(FieldType t)
{
    switch (t) {
    case FieldType::Integer:
    case FieldType::SmallInt:
    case FieldType::LargeInt:
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::BCD:
    case FieldType::Float: return true;
    default: return false;
    }
}

bool isText(FieldType t)
{
    return t == FieldType::String || t == FieldType::FixedChar;
}

// Empty parts are skipped, so "A;;B;" gives A and B.
std::vector<std::string> splitNames(std::string_view names)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= names.size()) {
        const auto end = names.find(';', start);
        const auto part = names.substr(start, end == std::string_view::npos ? end : end - start);
        if (!part.empty())
            parts.emplace_back(part);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return parts;
}

} // namespace

ClientDataSet::ClientDataSet(std::string name, Query& source, std::vector<FieldDef> fields)
    : name_(std::move(name)), source_(&source), fields_(std::move(fields))
{
    for (const FieldDef& f : fields_)
        if (!heldInMemory(f.type))
            throw std::invalid_argument(name_ + ": field type " +
                                        std::string(fieldTypeName(f.type)) + " of field '" +
                                        f.name + "' is not held in memory");
}

void ClientDataSet::open()
{
    load(std::nullopt, {});
}

void ClientDataSet::open(std::size_t rowLimit, std::string_view tooMany)
{
    load(rowLimit, tooMany);
}

void ClientDataSet::load(std::optional<std::size_t> rowLimit, std::string_view tooMany)
{
    if (active_)
        return;
    std::unique_ptr<Cursor> cursor = openForDataset(*source_, name_);

    // Indexed like fields_, not like the cursor's columns, which may come in another order.
    std::vector<std::size_t> columns;
    std::vector<int> scales;
    std::vector<int> charsets;
    columns.reserve(fields_.size());
    for (const FieldDef& f : fields_) {
        const std::size_t column = bindColumn(*cursor, name_, f);
        columns.push_back(column);
        // The cursor gives decimals as a negative scale: -2 becomes 2 here.
        scales.push_back(-cursor->columns()[column].scale);
        charsets.push_back(cursor->columns()[column].charset);
    }

    // Rows collect in a local, so an exception while fetching leaves the members untouched and the
    // dataset closed.
    std::vector<std::vector<Cell>> rows;
    while (fetchForDataset(*cursor, name_)) {
        std::vector<Cell> row(fields_.size());
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const std::size_t column = columns[i];
            // A null cell keeps its default members, which makes two nulls equal in the duplicate
            // search below.
            if (cursor->isNull(column))
                continue;
            Cell& c = row[i];
            c.null = false;
            switch (fields_[i].type) {
            case FieldType::String:
            case FieldType::FixedChar: c.text = cursor->text(column); break;
            case FieldType::Float: c.real = cursor->real(column); break;
            default: c.number = cursor->integer(column); break;
            }
        }
        if (rowLimit) {
            // Duplicates are dropped before the limit is checked. With a limit of 2, rows A, B, A
            // are accepted and a following C throws. The search is linear over the rows held, so
            // the limit also bounds its cost.
            if (std::find(rows.begin(), rows.end(), row) != rows.end())
                continue;
            if (rows.size() == *rowLimit)
                throw datasetError(name_, tooMany);
        }
        rows.push_back(std::move(row));
    }

    rows_ = std::move(rows);
    scales_ = std::move(scales);
    charsets_ = std::move(charsets);
    // Must precede first(), which refuses a closed dataset.
    active_ = true;
    first();
}

void ClientDataSet::close()
{
    if (!active_)
        return;
    active_ = false;
    rows_.clear();
    scales_.clear();
    charsets_.clear();
    current_ = 0;
    eof_ = bof_ = true;
}

void ClientDataSet::checkActive() const
{
    if (!active_)
        throw datasetError(name_, closedDatasetText);
}

std::size_t ClientDataSet::recordCount() const
{
    checkActive();
    return rows_.size();
}

void ClientDataSet::first()
{
    checkActive();
    current_ = 0;
    bof_ = true;
    eof_ = rows_.empty();
}

void ClientDataSet::next()
{
    checkActive();
    // Adding to current_ rather than subtracting from size() avoids unsigned wraparound when there
    // are no rows.
    if (current_ + 1 < rows_.size()) {
        ++current_;
        bof_ = false;
    } else {
        // The position stays on the last row, so its values remain readable after eof() turns
        // true.
        eof_ = true;
    }
}

void ClientDataSet::last()
{
    checkActive();
    current_ = rows_.empty() ? 0 : rows_.size() - 1;
    eof_ = true;
    bof_ = rows_.empty();
}

bool ClientDataSet::eof() const
{
    checkActive();
    return eof_;
}

bool ClientDataSet::bof() const
{
    checkActive();
    return bof_;
}

std::size_t ClientDataSet::recNo() const
{
    checkActive();
    return rows_.empty() ? 0 : current_ + 1;
}

std::size_t ClientDataSet::fieldIndex(std::string_view field) const
{
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (sameName(fields_[i].name, field))
            return i;
    throw datasetError(name_, "Field '" + std::string(field) + "' not found");
}

// Returns null both for a null value and when there are no rows. The pointer refers into rows_, so
// it must not be kept past close().
const ClientDataSet::Cell* ClientDataSet::cell(std::size_t field) const
{
    checkActive();
    if (rows_.empty())
        return nullptr;
    const Cell& c = rows_[current_][field];
    return c.null ? nullptr : &c;
}

std::string ClientDataSet::cellText(std::size_t field, const Cell& c) const
{
    switch (fields_[field].type) {
    case FieldType::String:
    case FieldType::FixedChar: return c.text;
    case FieldType::BCD: return decimalText(c.number, scales_[field]);
    case FieldType::Float: {
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, which fits in 32 characters.
        char text[32];
        auto [end, ec] = std::to_chars(text, text + sizeof text, c.real);
        return ec == std::errc() ? std::string(text, end) : std::string();
    }
    default: return std::to_string(c.number);
    }
}

std::string ClientDataSet::fieldAsString(std::string_view field) const
{
    const std::size_t i = fieldIndex(field);
    const Cell* c = cell(i);
    return c ? cellText(i, *c) : std::string();
}

std::string ClientDataSet::fieldAsText(std::string_view field) const
{
    const std::size_t i = fieldIndex(field);
    const Cell* c = cell(i);
    if (!c)
        return {};
    if (isText(fields_[i].type))
        return decodeText(c->text, charsets_[i]);
    return cellText(i, *c);
}

int ClientDataSet::fieldCharset(std::string_view field) const
{
    const std::size_t i = fieldIndex(field);
    // This reader does not pass through cell(), so it checks for itself: charsets_ is empty while
    // closed. It needs no current row.
    checkActive();
    return charsets_[i];
}

bool ClientDataSet::fieldIsNull(std::string_view field) const
{
    return cell(fieldIndex(field)) == nullptr;
}

std::int64_t ClientDataSet::fieldAsInteger(std::string_view field) const
{
    const std::size_t i = fieldIndex(field);
    const Cell* c = cell(i);
    if (!c)
        return 0;
    switch (fields_[i].type) {
    case FieldType::String:
    case FieldType::FixedChar: {
        std::int64_t value = 0;
        const char* begin = c->text.data();
        const char* end = begin + c->text.size();
        auto [stop, ec] = std::from_chars(begin, end, value);
        // The whole text must be a number: "12" passes, while "12a", "+12", an empty text or one
        // out of range throws.
        if (ec != std::errc() || stop != end || begin == end)
            throw Error(ErrorKind::Query, "'" + c->text + "' is not a valid integer value");
        return value;
    }
    // Rounds halves away from zero (2.5 gives 3), unlike the BCD case, which truncates.
    case FieldType::Float: return std::llround(c->real);
    case FieldType::BCD: {
        std::int64_t divisor = 1;
        for (int k = 0; k < scales_[i]; ++k)
            divisor *= 10;
        // Integer division drops the decimals toward zero: 12399 with scale 2 is divided by 100
        // and gives 123, and -150 gives -1.
        return c->number / divisor;
    }
    default: return c->number;
    }
}

bool ClientDataSet::locate(std::string_view fieldNames, const std::vector<std::string>& values)
{
    checkActive();
    const std::vector<std::string> names = splitNames(fieldNames);
    std::vector<std::size_t> fields;
    fields.reserve(names.size());
    for (const std::string& n : names)
        fields.push_back(fieldIndex(n));
    // Names and values are paired by position below, so unequal counts would read past the end of
    // one list.
    if (fields.size() != values.size())
        throw datasetError(name_, "Locate needs one value for each field");

    for (std::size_t r = 0; r < rows_.size(); ++r) {
        bool match = true;
        for (std::size_t k = 0; k < fields.size() && match; ++k) {
            // Text is compared as the stored bytes, not decoded, so a value must be in the
            // column's own character set. Other types are compared by their cellText() form, so a
            // number written differently does not match.
            const Cell& c = rows_[r][fields[k]];
            if (c.null)
                match = false;
            else if (isText(fields_[fields[k]].type))
                match = c.text == values[k];
            else
                match = cellText(fields[k], c) == values[k];
        }
        if (match) {
            // The position changes only on a match. eof_ is cleared because the search starts from
            // the first row wherever the position was, even after next() had run past the end.
            current_ = r;
            bof_ = r == 0;
            eof_ = false;
            return true;
        }
    }
    return false;
}

} // namespace sismed::data
