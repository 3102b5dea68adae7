/*
 * Checks one price file against the rules of its layout and words each problem twice, once in the
 * terms of the file's format and once in plain Spanish. positionsOf turns a layout into field
 * indexes, which the rules use to read split records. Detail records go through checkDetailRecord
 * with the period that readPeriod takes from the header. checkHeaderRecord needs the count and the
 * sums of the details, so it comes after them, and the HeaderFacts it returns are what
 * checkFileName compares with the parts of the file's name. The rules sit in tables chosen by the
 * layout's key, so a new rule is a function plus a row.
 */
#include "report/check_rules.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "report/month_rule.h"
#include "report/nit.h"
#include "report/period.h"

namespace sismed {

namespace {

// Indexes count from 0 and messages count from 1: index 0 is shown as "1", the record type.
std::string position(std::size_t i)
{
    return integerText(std::int64_t(i + 1));
}

// "1 carácter", "12 caracteres".
std::string characterCount(std::size_t count)
{
    return integerText(std::int64_t(count)) + (count == 1 ? " carácter" : " caracteres");
}

// How a decimal must be written, in the operator's words.
constexpr std::string_view kPlainDecimal =
    " no es un número escrito con punto decimal, sin separador de miles ni ceros de más";

// The same rule for the first text of a Wording, the one in the format's terms. Both constants
// start with a space because they are appended straight after a quoted value or a closing
// parenthesis.
constexpr std::string_view kDecimalForm =
    " no es un decimal como lo escribe el programa (punto decimal, sin separador de miles, sin "
    "ceros de más)";

// Length of a text field in characters, as the file is read: UTF-8
// characters in a UTF-8 file, bytes in a Windows-1252 one.
std::size_t characters(std::string_view text, TextEncoding encoding)
{
    return encoding == TextEncoding::Utf8 ? utf8Length(text) : text.size();
}

// ---- Detail rules -----------------------------------------------------------

bool fieldCount(const DetailRecord& r, DetailFindings& found)
{
    // The later rules index the fields by position, so a record with one field too many or too few
    // would have its values read under the wrong columns. Returning false makes checkDetailRecord
    // stop at this rule.
    if (r.fields.count == r.at.detailFields)
        return true;
    // The wording is built inside a callable, so its strings cost nothing unless found() runs it.
    // The lambdas in these rules capture locals by reference, so they must not be kept and run
    // after the rule has returned.
    found.found([&] {
        const std::string count = integerText(std::int64_t(r.fields.count));
        const std::string expected = integerText(std::int64_t(r.at.detailFields));
        return Wording{"el registro de detalle tiene " + count + " campos y debe tener " + expected,
                       "la línea tiene " + count + " datos separados por comas y debe tener " +
                           expected};
    });
    return false;
}

bool recordType(const DetailRecord& r, DetailFindings& found)
{
    if (r.fields[0] != r.layout.detailType) {
        found.found([&] {
            const std::string type = quoted(r.fields[0], r.encoding);
            return Wording{"el tipo de registro es " + type +
                               " y en un registro de detalle debe ser \"2\"",
                           "una línea de detalle debe empezar con 2 y esta empieza con " + type};
        });
    }
    // A finding does not end the checks: returning true lets the next rule run, so one record can
    // yield several findings. Only fieldCount returns false.
    return true;
}

bool itemNumber(const DetailRecord& r, DetailFindings& found)
{
    const std::string_view item = r.fields[r.at.item];
    // An empty ITEM passes here; only text that is there and does not parse is a finding.
    if (!item.empty() && !parseInteger(item)) {
        found.found([&] {
            const std::string shown = quoted(item, r.encoding);
            return Wording{"el valor de ITEM " + shown +
                               " no es un número entero escrito sin ceros a la izquierda",
                           "el número de ítem (" + shown +
                               ") no es un número entero escrito sin ceros a la izquierda"};
        });
    }
    return true;
}

bool controlCharacters(const DetailRecord& r, DetailFindings& found)
{
    const std::span<const Column> cols = r.layout.columns;
    // Field 0 is the record type and has no column, so the loop starts at 1 and field i belongs to
    // column i - 1. With r.controls false the body never runs. Each text field is looked at on its
    // own, so two bad fields give two findings.
    for (std::size_t i = 1; r.controls && i < r.fields.count; ++i) {
        const Column& col = cols[i - 1];
        if (col.type != ColumnType::Text)
            continue;
        if (const std::optional<ControlChar> control = findControl(r.fields[i], r.encoding)) {
            found.found([&] {
                const std::string value = quoted(r.fields[i], r.encoding);
                const std::string code = codePointText(control->code);
                return Wording{"el valor de " + std::string(col.name) + " " + value +
                                   " contiene el carácter de control " + code,
                               std::string(col.plain) + " (" + value +
                                   ") contiene un carácter invisible de control (" + code +
                                   ") que no debe ir en el archivo"};
            });
        }
    }
    return true;
}

// MES: empty (no value), or "01".."12" within the header's period.
bool monthInPeriod(const DetailRecord& r, DetailFindings& found)
{
    const std::string_view month = r.fields[r.at.month];
    if (month.empty())
        return true;
    // Exactly two digits are turned into a number: "03" gives 0 * 10 + 3 = 3. Other shapes such as
    // "3" or "1a" give 0, which falls in the same branch below as "00" or "13", so one message
    // covers a bad form and a bad range.
    const int value = month.size() == 2 && isDigit(month[0]) && isDigit(month[1])
                          ? (month[0] - '0') * 10 + (month[1] - '0')
                          : 0;
    if (value < 1 || value > 12) {
        found.found([&] {
            const std::string shown = quoted(month, r.encoding);
            return Wording{"el valor de MES " + shown + " no es un mes de dos dígitos (01 a 12)",
                           "el mes (" + shown + ") debe ser un número de dos dígitos, de 01 a 12"};
        });
    } else if (const auto& period = r.period;
               period && (value < period->first || value > period->second)) {
        // Reached only for a well-formed month when the header's period could be read; without a
        // period just the form is checked. Both ends belong to the period: with 1 to 3, "03"
        // passes and "04" is a finding.
        found.found([&] {
            const std::string first = twoDigitMonth(period->first);
            const std::string last = twoDigitMonth(period->second);
            const std::string months =
                period->first == period->second
                    ? monthName(period->first)
                    : monthName(period->first) + " a " + monthName(period->second);
            return Wording{"el mes " + quoted(month, r.encoding) +
                               " del registro está fuera del período del encabezado (" + first +
                               " a " + last + ")",
                           "el mes " + std::string(month) + " (" + monthName(value) +
                               ") está fuera del período del reporte (" + months + ")"};
        });
    }
    return true;
}

// Lengths are counted in characters of the file's encoding, not in bytes: "ñ" takes two bytes in
// UTF-8 and one in Windows-1252, and counts as one in both.
bool fixedLengths(const DetailRecord& r, DetailFindings& found)
{
    for (const auto& fixed : r.at.fixedLengths) {
        // Not a structured binding: a lambda below takes them, which clang
        // before 16 does not allow.
        const std::size_t i = fixed.first;
        const std::size_t length = fixed.second;
        // An empty field means no value, so there is no length to hold it to.
        if (r.fields[i].empty())
            continue;
        const std::size_t count = characters(r.fields[i], r.encoding);
        if (count != length) {
            found.found([&] {
                // The stored position is a field index, one past the column's index because of the
                // record type in front.
                const Column& col = r.layout.columns[i - 1];
                const std::string value = quoted(r.fields[i], r.encoding);
                return Wording{"el valor de " + std::string(col.name) + " " + value + " tiene " +
                                   characterCount(count) + " y debe tener " +
                                   integerText(std::int64_t(length)),
                               std::string(col.plain) + " debe tener " + characterCount(length) +
                                   " y tiene " + integerText(std::int64_t(count)) + " (" + value +
                                   ")"};
            });
        }
    }
    return true;
}

bool decimalForms(const DetailRecord& r, DetailFindings& found)
{
    for (const std::size_t i : r.at.decimals) {
        // r.decimals is indexed by field, like r.fields, and arrives already parsed with the
        // record. A field with text but no parsed value is therefore one that could not be read as
        // a decimal; an empty field is allowed.
        if (r.fields[i].empty() || r.decimals[i])
            continue;
        found.found([&] {
            const Column& col = r.layout.columns[i - 1];
            const std::string shown = quoted(r.fields[i], r.encoding);
            return Wording{"el valor de " + std::string(col.name) + " " + shown +
                               std::string(kDecimalForm),
                           std::string(col.plain) + " (" + shown + ")" + std::string(kPlainDecimal)};
        });
    }
    return true;
}

// PRMIN is not greater than PRMAX when both are there and well written.
bool pricesInOrder(const DetailRecord& r, DetailFindings& found)
{
    // A layout without one of the two columns has nothing to compare.
    if (!r.at.prmin || !r.at.prmax)
        return true;
    const std::optional<std::int64_t>& prmin = r.decimals[*r.at.prmin];
    const std::optional<std::int64_t>& prmax = r.decimals[*r.at.prmax];
    // The values are integers, so the comparison is exact, and equal prices pass. A price that
    // could not be parsed has no value here; decimalForms reports it, and it does not cause a
    // second finding about the order.
    if (prmin && prmax && *prmin > *prmax) {
        const std::string_view low = r.fields[*r.at.prmin];
        const std::string_view high = r.fields[*r.at.prmax];
        found.found([&] {
            return Wording{"PRMIN (" + std::string(low) + ") es mayor que PRMAX (" +
                               std::string(high) + ")",
                           "el precio mínimo (" + std::string(low) +
                               ") es mayor que el precio máximo (" + std::string(high) + ")"};
        });
    }
    return true;
}

// The suite's detail records, both files.
constexpr DetailRule kSuiteDetailRules[] = {
    {"the number of fields (nothing more is read when it is wrong)", fieldCount},
    {"the record type", recordType},
    {"ITEM is a whole number as the writer writes it", itemNumber},
    {"no text field holds a control character", controlCharacters},
    {"MES is a month of two digits inside the header's period", monthInPeriod},
    {"the fixed-length texts (CANAL, COMERC) have their length", fixedLengths},
    {"the decimals are written as the writer writes them", decimalForms},
    {"PRMIN is not greater than PRMAX", pricesInOrder},
};

// ---- Header rules -----------------------------------------------------------

// One header record as its rules read it, and what they learn of it.
struct HeaderCheck {
    const Layout& layout;
    const FieldPositions& at;
    const Fields& fields;
    std::size_t details;
    TextEncoding encoding;
    const DetailSums& sums;
    // The caller's list: rules append to it and leave alone what is already there.
    std::vector<Wording>& problems;
    // Filled in by the rules as they read the header, then handed to the name rules. A year or
    // month that cannot be read leaves its number unset, and the name rules that need that number
    // skip their comparison.
    HeaderFacts facts;

    // The sismed:: is needed: inside this struct the member hides the free function of the same
    // name, and an unqualified call would find only the member, which takes one argument.
    std::string quoted(std::string_view text) const { return sismed::quoted(text, encoding); }
    void add(Wording wording) { problems.push_back(std::move(wording)); }
};

void headerTypes(HeaderCheck& h)
{
    const Fields& f = h.fields;
    if (f[0] != "1")
        h.add({"el tipo de registro es " + h.quoted(f[0]) + " y en el encabezado debe ser \"1\"",
               "el encabezado debe empezar con 1 y empieza con " + h.quoted(f[0])});
    // The expected value comes from the layout, through positionsOf, so the same rule serves files
    // of different types.
    const std::string_view fileType = f[h.at.fileTypeAt];
    if (fileType != h.at.fileType)
        h.add({"el campo 2 del encabezado es " + h.quoted(fileType) +
                   " y en este archivo debe ser " + h.quoted(h.at.fileType),
               "el encabezado no dice que el archivo es de " + std::string(h.layout.what) +
                   ": su segundo dato es " + h.quoted(fileType) + " y debe ser " +
                   h.quoted(h.at.fileType)});
    const std::string_view document = f[h.at.documentTypeAt];
    if (document != "NI")
        h.add({"el campo 3 del encabezado es " + h.quoted(document) + " y debe ser \"NI\"",
               "el tipo de documento del encabezado es " + h.quoted(document) +
                   " y debe ser \"NI\" (NIT)"});
}

void headerNit(HeaderCheck& h)
{
    const std::string_view nit = h.fields[h.at.nit];
    const bool nitValid = validNit(nit);
    // The text is kept even when it is not valid; nitValid travels with it and tells nameNit
    // whether a comparison makes sense.
    h.facts.nit = std::string(nit);
    h.facts.nitValid = nitValid;
    if (!nitValid)
        h.add({"el NIT " + h.quoted(nit) + " no tiene de 1 a 15 dígitos",
               "el NIT del encabezado (" + h.quoted(nit) +
                   ") debe tener de 1 a 15 dígitos, sin puntos, guiones ni espacios"});
    const std::string_view digit = h.fields[h.at.checkDigit];
    // The form of the check digit is tested whether or not the NIT is valid. Whether it matches
    // can only be judged against a valid NIT.
    if (digit.size() != 1 || !isDigit(digit[0])) {
        h.add({"el dígito de verificación " + h.quoted(digit) + " no es un dígito",
               "el dígito de verificación del encabezado (" + h.quoted(digit) +
                   ") debe ser un solo dígito"});
    } else if (nitValid) {
        // The result is dereferenced without a test, which relies on validNit having accepted the
        // text. This line must stay behind nitValid.
        const int expected = *nitCheckDigit(nit);
        if (digit[0] - '0' != expected)
            h.add({"el dígito de verificación " + std::string(digit) + " no corresponde al NIT " +
                       std::string(nit) + " (debe ser " + integerText(expected) + ")",
                   "el dígito de verificación del NIT " + std::string(nit) + " es " +
                       integerText(expected) + " y el encabezado dice " + std::string(digit)});
    }
}

void headerEmpties(HeaderCheck& h)
{
    // Each field that must be empty is reported separately, so the operator sees all of them in
    // one pass.
    for (const std::size_t i : h.at.empties) {
        if (!h.fields[i].empty())
            h.add({"el campo " + position(i) + " del encabezado es " + h.quoted(h.fields[i]) +
                       " y debe estar vacío",
                   "el dato " + position(i) + " del encabezado debe estar vacío y tiene " +
                       h.quoted(h.fields[i])});
    }
}

void headerCounts(HeaderCheck& h)
{
    // A layout may hold the detail count in more than one header field; each is compared on its
    // own with the records really read. With 118 details, a field saying 120 is reported even if
    // another one says 118.
    for (const std::size_t i : h.at.counts) {
        const std::string at = position(i);
        const std::optional<std::int64_t> count = parseInteger(h.fields[i]);
        // A negative number parses but cannot be a count, so it gets the same message as text that
        // is no number.
        if (!count || *count < 0) {
            h.add({"la cantidad de registros del encabezado (campo " + at + ") " +
                       h.quoted(h.fields[i]) + " no es un número entero",
                   "el número de líneas de detalle del encabezado (dato " + at +
                       ") no es un número entero: " + h.quoted(h.fields[i])});
        } else if (*count != std::int64_t(h.details)) {
            const std::string has = integerText(std::int64_t(h.details));
            const std::string says = integerText(*count);
            h.add({"la cantidad de registros del encabezado (campo " + at + ") es " + says +
                       " y el archivo tiene " + has + " registros de detalle",
                   "el encabezado dice que hay " + says + " líneas de detalle (dato " + at +
                       ") y el archivo tiene " + has});
        }
    }
}

void headerYear(HeaderCheck& h)
{
    const std::string_view yearText = h.fields[h.at.year];
    // The raw text is kept as well as the number, because nameYear compares text with text.
    h.facts.year = std::string(yearText);
    // The guards keep std::stoi from throwing: it gets one to four characters, all digits, so the
    // text always converts and always fits. Empty, longer or non-digit text gives 0, as does
    // "0000", and 0 fails the test that follows.
    const int year = !yearText.empty() && yearText.size() <= 4 && allDigits(yearText)
                         ? std::stoi(std::string(yearText))
                         : 0;
    if (year >= 1)
        h.facts.yearNumber = year;
    else
        h.add({"el año del encabezado " + h.quoted(yearText) + " no es un año de 1 a 9999",
               "el año del encabezado (" + h.quoted(yearText) +
                   ") no es un año válido (de 1 a 9999)"});
}

// Returns the month's number, or nothing when the text is no month. A month that is readable but
// not written in the layout's form is reported and still returned, so the file's name can be
// checked against it.
std::optional<int> headerMonth(HeaderCheck& h, std::string_view text, std::string_view which)
{
    const std::optional<int> read = monthNumber(text);
    if (!read) {
        h.add({"el mes " + std::string(which) + " del encabezado " + h.quoted(text) +
                   " no es un mes de 1 a 12",
               "el mes " + std::string(which) + " del período en el encabezado (" +
                   h.quoted(text) + ") no es un mes de 1 a 12"});
        return std::nullopt;
    }
    const int value = *read;
    const std::string expected = monthText(value, h.layout.monthForm);
    if (text != expected) {
        h.add({"el mes " + std::string(which) + " del encabezado está escrito " + h.quoted(text) +
                   " y debe escribirse " + h.quoted(expected),
               "el mes " + std::string(which) + " del período (" + monthName(value) +
                   ") está escrito " + h.quoted(text) + " en el encabezado y debe escribirse " +
                   h.quoted(expected)});
    }
    return value;
}

void headerMonths(HeaderCheck& h)
{
    // The first month is checked for its own sake and its number is dropped: the file's name
    // carries only the last month of the period.
    headerMonth(h, h.fields[h.at.startMonth], "inicial");
    h.facts.endMonth = headerMonth(h, h.fields[h.at.endMonth], "final");
}

void headerTotal(HeaderCheck& h)
{
    const std::string_view text = h.fields[h.at.total];
    // Layout::amount is an index into the columns, counted from 0, not a field position;
    // FieldPositions::amount is one higher.
    const std::string amount(h.layout.columns[h.layout.amount].name);
    const std::string amountPlain(h.layout.amountPlain);
    const DetailSums& sums = h.sums;
    // Stays without a value when the header's total is empty, which is correct for a file in which
    // no record has an amount.
    std::optional<std::int64_t> total;
    if (!text.empty()) {
        // A total that cannot be read is reported once for its form, and the rule ends there;
        // going on would treat it as an empty total and add a misleading second problem.
        total = parseDecimal(text);
        if (!total) {
            h.add({"el total del encabezado " + h.quoted(text) + std::string(kDecimalForm),
                   "el total del encabezado (" + h.quoted(text) + ")" + std::string(kPlainDecimal)});
            return;
        }
    }
    if (!sums.usable)
        return; // a detail record could not be read: its amount is unknown
    // Tested before any use of sums.sum, which does not hold the true sum after an overflow.
    if (sums.overflow) {
        h.add({"la suma de " + amount + " no cabe en un número de 64 bits",
               "la suma de las " + amountPlain +
                   " de las líneas es demasiado grande para comprobar el total del encabezado"});
        return;
    }
    // The three cases are a total with no amounts, amounts with no total, and both present but
    // different. No total and no amounts passes. The last case can dereference total because the
    // one before it has taken the empty total. The comparison is between integers, with no
    // tolerance, so a difference of one unit in the last place is a problem.
    if (!sums.summed && total) {
        h.add({"el total del encabezado es " + std::string(text) + " y ningún registro tiene " +
                   amount,
               "el encabezado trae un total de " + std::string(text) +
                   " y ninguna línea tiene valor de " + amountPlain});
    } else if (sums.summed && !total) {
        h.add({"el total del encabezado está vacío y la suma de " + amount + " es " +
                   renderDecimal(sums.sum),
               "el total del encabezado está vacío y las " + amountPlain +
                   " de las líneas suman " + renderDecimal(sums.sum)});
    } else if (sums.summed && *total != sums.sum) {
        h.add({"el total del encabezado es " + std::string(text) + " y la suma de " + amount +
                   " es " + renderDecimal(sums.sum),
               "el total del encabezado (" + std::string(text) + ") no es la suma de las " +
                   amountPlain + " de las líneas (" + renderDecimal(sums.sum) + ")"});
    }
}

void headerBranch(HeaderCheck& h)
{
    // A layout with no branch field leaves facts.branch unset and nameBranch then checks nothing.
    // A field that exists but is empty is still set, to empty text, and is compared.
    if (h.at.branch)
        h.facts.branch = std::string(h.fields[*h.at.branch]);
}

// Header rules return nothing, so all of them run whatever the others found. None reads a fact set
// by another: their order in the table decides only the order of the problems.
struct HeaderRule {
    std::string_view checks;
    void (*check)(HeaderCheck& header);
};

// The suite's headers, both files, once they have their number of fields.
constexpr HeaderRule kSuiteHeaderRules[] = {
    {"the record type, the file type and the document type", headerTypes},
    {"the NIT and its check digit", headerNit},
    {"the fields that are always empty", headerEmpties},
    {"the detail counts", headerCounts},
    {"the year", headerYear},
    {"the period's months, in the layout's form", headerMonths},
    {"the total is the exact sum of the amounts", headerTotal},
    {"the branch, for the file's name", headerBranch},
};

// ---- Name rules -------------------------------------------------------------

void nameNit(const NameParts& name, const HeaderFacts& header, std::vector<Wording>& problems)
{
    // The name holds the NIT padded to 12 characters and the header holds it as it is: 123456 in
    // the header matches 000000123456 in the name. An invalid NIT has already been reported by
    // headerNit and is not compared.
    if (header.nitValid && name.nit != rellenaceros(header.nit, 12))
        problems.push_back({"el NIT del nombre del archivo (" + std::string(name.nit) +
                                ") no corresponde al del encabezado (" + header.nit + ")",
                            "el NIT del nombre del archivo (" + std::string(name.nit) +
                                ") no es el del encabezado (" + header.nit + ")"});
}

void nameYear(const NameParts& name, const HeaderFacts& header, std::vector<Wording>& problems)
{
    // Compared as text, even when the header's year is not a valid one. That text may then hold
    // anything, hence printable() in the message.
    if (name.year != header.year)
        problems.push_back({"el año del nombre del archivo (" + std::string(name.year) +
                                ") no corresponde al del encabezado (" + printable(header.year) +
                                ")",
                            "el año del nombre del archivo (" + std::string(name.year) +
                                ") no es el del encabezado (" + printable(header.year) + ")"});
}

void nameDate(const NameParts& name, const HeaderFacts& header, std::vector<Wording>& problems)
{
    if (!header.endMonth)
        return;
    const std::string month = twoDigitMonth(*header.endMonth);
    if (name.month != month)
        problems.push_back({"el mes del nombre del archivo (" + std::string(name.month) +
                                ") no corresponde al mes final del encabezado (" + month + ")",
                            "el mes del nombre del archivo (" + std::string(name.month) +
                                ") no es el último mes del período (" + month + ", " +
                                monthName(*header.endMonth) + ")"});
    // The last day can depend on the year, so without a valid year only the month is compared.
    if (!header.yearNumber)
        return;
    // twoDigitMonth serves here to write a day in two digits. For month 2, the year 2024 gives
    // "29" and 2023 gives "28". The day is that of the header's month, so a name with the wrong
    // month can be reported for its day too.
    const std::string day = twoDigitMonth(lastDayOfMonth(*header.yearNumber, *header.endMonth));
    if (name.day != day)
        problems.push_back({"el día del nombre del archivo (" + std::string(name.day) +
                                ") no es el último día del mes " + month + " de " + header.year +
                                " (" + day + ")",
                            "el día del nombre del archivo (" + std::string(name.day) +
                                ") no es el último día de " + monthName(*header.endMonth) +
                                " de " + header.year + " (" + day + ")"});
}

void nameBranch(const NameParts& name, const HeaderFacts& header, std::vector<Wording>& problems)
{
    // Only a header without a branch field skips the comparison. A name with no branch part is
    // compared as empty text.
    if (!header.branch)
        return;
    // Compared as text: the name may be UTF-8 while the header holds the
    // branch in the database's Windows-1252 bytes, or the other way round.
    const std::string inName = utf8OrWindows1252(name.branch.value_or(std::string_view()));
    const std::string inHeader = utf8OrWindows1252(*header.branch);
    if (inName != inHeader)
        problems.push_back({"la sucursal del nombre del archivo (" + printable(inName) +
                                ") no corresponde a la del encabezado (" + printable(inHeader) +
                                ")",
                            "la sucursal del nombre del archivo (" + printable(inName) +
                                ") no es la del encabezado (" + printable(inHeader) + ")"});
}

struct NameRule {
    std::string_view checks;
    void (*check)(const NameParts&, const HeaderFacts&, std::vector<Wording>&);
};

constexpr NameRule kNameRules[] = {
    {"the padded NIT", nameNit},
    {"the year", nameYear},
    {"the period's last month and its last day", nameDate},
    {"the branch, compared as text", nameBranch},
};

// ---- The rules of each layout ----------------------------------------------

struct LayoutRules {
    std::string_view key; // Layout::key
    // The spans point at the constexpr tables above, which last as long as the program, so they
    // can be handed out freely.
    std::span<const DetailRule> detail;
    std::span<const HeaderRule> header; // once the header has its number of fields
    std::span<const NameRule> name;
};

constexpr LayoutRules kRules[] = {
    {"SUITE", kSuiteDetailRules, kSuiteHeaderRules, kNameRules},
};

// A layout with no row in kRules throws here instead of passing with no checks, so adding a layout
// means adding its row too.
const LayoutRules& rulesOf(const Layout& layout)
{
    for (const LayoutRules& rules : kRules) {
        if (rules.key == layout.key)
            return rules;
    }
    // Every layout of layout.cpp has its row above.
    throw std::logic_error("no rules for the layout " + std::string(layout.key));
}

} // namespace

std::string quoted(std::string_view text, TextEncoding encoding)
{
    // Windows-1252 bytes are decoded before printable() sees them, while UTF-8 text is passed as
    // it is, so a message shows the same characters whichever encoding the file uses.
    const std::string shown =
        encoding == TextEncoding::Utf8 ? std::string(text) : decodeText(text, charset::Win1252);
    return "\"" + printable(shown) + "\"";
}

FieldPositions positionsOf(const Layout& layout)
{
    FieldPositions at;
    at.headerFields = layout.header.size();
    // One more than the columns, for the record type that opens each detail record.
    at.detailFields = layout.columns.size() + 1;
    // The rules index Fields directly, so every position must be among the fields it keeps. As an
    // assert, this is checked only in builds without NDEBUG.
    assert(at.headerFields <= Fields::kKept && at.detailFields <= Fields::kKept);
    for (std::size_t i = 0; i < layout.header.size(); ++i) {
        const HeaderField& field = layout.header[i];
        // There is no default, so a compiler can warn when a new HeaderValue has no case here.
        switch (field.value) {
        // No position is stored: the rules read the record type directly as field 0.
        case HeaderValue::RecordType:
            break;
        case HeaderValue::FileType:
            at.fileType = field.text;
            at.fileTypeAt = i;
            break;
        case HeaderValue::DocumentType:
            at.documentTypeAt = i;
            break;
        case HeaderValue::Nit:
            at.nit = i;
            break;
        case HeaderValue::CheckDigit:
            at.checkDigit = i;
            break;
        case HeaderValue::DetailCount:
            // Counts and empty fields can occur several times in a header, so their positions go
            // into lists; the other kinds have a single position.
            at.counts.push_back(i);
            break;
        case HeaderValue::Empty:
            at.empties.push_back(i);
            break;
        case HeaderValue::Year:
            at.year = i;
            break;
        case HeaderValue::StartMonth:
            at.startMonth = i;
            break;
        case HeaderValue::EndMonth:
            at.endMonth = i;
            break;
        case HeaderValue::Branch:
            at.branch = i;
            break;
        case HeaderValue::Total:
            at.total = i;
            break;
        }
    }
    const std::span<const Column> cols = layout.columns;
    at.amount = layout.amount + 1;
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const std::size_t field = i + 1; // after the record type
        if (cols[i].type == ColumnType::Decimal)
            at.decimals.push_back(field);
        // These columns are found by their exact names, so renaming one in the layout disconnects
        // its rule. PRMIN and PRMAX may be missing, but itemNumber and monthInPeriod use their
        // positions without a test: a layout with those rules needs both columns.
        if (cols[i].name == "ITEM")
            at.item = field;
        if (cols[i].name == "MES")
            at.month = field;
        if (cols[i].name == "PRMIN")
            at.prmin = field;
        if (cols[i].name == "PRMAX")
            at.prmax = field;
        // An exactLength of 0 means the column has no fixed length.
        if (cols[i].exactLength != 0)
            at.fixedLengths.push_back({field, cols[i].exactLength});
    }
    return at;
}

std::optional<std::pair<int, int>> readPeriod(const Layout& layout, const FieldPositions& at,
                                              std::string_view header)
{
    const Fields fields = splitFields(header, layout.separator);
    // No problem is reported from here: a header with the wrong number of fields or an unreadable
    // month just gives no period, and checkHeaderRecord words the problem later.
    if (fields.count != at.headerFields)
        return std::nullopt;
    const std::optional<int> start = monthNumber(fields[at.startMonth]);
    const std::optional<int> end = monthNumber(fields[at.endMonth]);
    if (!start || !end)
        return std::nullopt;
    // The months are put in order so that a reversed period still works as a range. With start 6
    // and end 4 taken as they are, every month would be below 6 or above 4 and each dated detail
    // would be a finding; ordered, the range is 4 to 6.
    return std::pair{std::min(*start, *end), std::max(*start, *end)};
}

std::span<const DetailRule> detailRules(const Layout& layout)
{
    return rulesOf(layout).detail;
}

void checkDetailRecord(std::span<const DetailRule> rules, const DetailRecord& record,
                       DetailFindings& findings)
{
    for (const DetailRule& rule : rules) {
        // The first rule that returns false ends the record. This is why fieldCount must stay
        // first in its table: the rules after it trust the positions.
        if (!rule.check(record, findings))
            return;
    }
}

std::optional<HeaderFacts> checkHeaderRecord(const Layout& layout, const FieldPositions& at,
                                             std::string_view record, std::size_t details,
                                             TextEncoding encoding, const DetailSums& sums,
                                             std::vector<Wording>& problems)
{
    const Fields fields = splitFields(record, layout.separator);
    // As with the details, positions mean nothing when the number of fields is wrong. This is the
    // only problem then reported for the header, and the empty result tells the caller there are
    // no facts to check the name against.
    if (fields.count != at.headerFields) {
        const std::string count = integerText(std::int64_t(fields.count));
        const std::string expected = integerText(std::int64_t(at.headerFields));
        problems.push_back({"el encabezado tiene " + count + " campos y debe tener " + expected,
                            "el encabezado tiene " + count +
                                " datos separados por comas y debe tener " + expected});
        return std::nullopt;
    }
    // The values follow the order in which HeaderCheck declares its members; the last, {}, starts
    // the facts empty.
    HeaderCheck check{layout, at, fields, details, encoding, sums, problems, {}};
    for (const HeaderRule& rule : rulesOf(layout).header)
        rule.check(check);
    // The move is written out because a member of a local object is not moved automatically on
    // return; without it the facts' strings would be copied.
    return std::move(check.facts);
}

// Needs the facts of a header that had its number of fields. Like the header rules, all the name
// rules run, and each skips what the header could not supply.
void checkFileName(const Layout& layout, const NameParts& name, const HeaderFacts& header,
                   std::vector<Wording>& problems)
{
    for (const NameRule& rule : rulesOf(layout).name)
        rule.check(name, header, problems);
}

Wording unknownNameProblem()
{
    std::vector<std::string> prefixes;
    // The prefixes come from the known layouts, so a new layout appears in the message by itself.
    for (const Layout* layout : knownLayouts())
        prefixes.emplace_back(layout->name.prefix);
    return {"el nombre del archivo no empieza con " + spanishList(prefixes, "ni") +
                "; no se sabe qué archivo es",
            "el nombre del archivo no es el de un archivo de precios para SISMED, cuyos nombres "
            "empiezan con " +
                spanishList(prefixes, "o") + "; su contenido no se revisó"};
}

Wording nameFormProblem(const Layout& layout)
{
    const std::string prefix(layout.name.prefix);
    return {"el nombre del archivo no tiene la forma " + prefix +
                " + año + mes + día + NI + NIT [+ SU + sucursal] + .txt",
            "el nombre del archivo no tiene la forma que pide SISMED: " + prefix +
                ", el año, el mes y el último día del período, NI y el NIT de 12 dígitos, SU y la "
                "sucursal cuando es de una sola, y .txt"};
}

} // namespace sismed
