// Report parameters -> the report file's full path: either refused, or the
// installation directory, "/" and one file name ending in ".txt".
#include <chrono>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "report/error.h"
#include "report/report_file.h"
#include "report/text.h"

namespace {

using sismed::fuzz::escaped;
using sismed::fuzz::FuzzInput;

// Failure messages use this to show the parameters that led to them. Texts pass through escaped
// because they may hold arbitrary bytes. The start month, check digit and file kind are left out;
// the first two play no part in the expected name.
std::string describe(const sismed::ReportParams& p)
{
    return "dir " + escaped(p.outputDir) + " year " + escaped(p.period.yearText) + "/" +
           std::to_string(p.period.year) + " month " + std::to_string(p.period.endMonth) + " nit " +
           escaped(p.nit) + " branch " + escaped(p.branch.id) + " " + escaped(p.branch.name) +
           " charset " + std::to_string(p.branch.charset);
}

// Year text and NIT as the export run passes them (digits), or any bytes.
std::string numberText(FuzzInput& in, std::size_t max)
{
    // Two of the four picks give digits, so about half the inputs look like real values.
    switch (in.pick(4)) {
    case 0:
        return in.text(max);
    case 1:
        return in.nastyText(max);
    default:
        return in.digits(max);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const sismed::FileKind kind = in.flag() ? sismed::FileKind::Sales : sismed::FileKind::Purchases;
    sismed::ReportParams p;
    p.outputDir = in.flag() ? in.nastyText(24) : in.text(24);
    p.period.yearText = numberText(in, 6);
    // The year is drawn apart from yearText, so the two may disagree: the name must show the text,
    // while the number decides only the last day.
    switch (in.pick(3)) {
    case 0:
        p.period.year = in.i32();
        break;
    default:
        p.period.year = static_cast<int>(in.byte()) * 40 + in.pick(40); // 0 .. 10239
        break;
    }
    // Gives -2 to 13, so months just outside 1 to 12 are tried on both sides.
    p.period.startMonth = static_cast<int>(in.pick(16)) - 2;
    p.period.endMonth = in.flag() ? in.i32() : static_cast<int>(in.pick(16)) - 2;
    p.nit = numberText(in, 18);
    p.checkDigit = in.pick(10);
    switch (in.pick(4)) {
    case 0:
        p.branch.id = "0";
        break;
    case 1:
        p.branch.id = in.text(4);
        break;
    default:
        p.branch.id = std::to_string(in.pick(200) + 1);
        break;
    }
    p.branch.name = in.pick(4) == 0 ? in.text(80) : in.nastyText(80);
    // The sets company databases use, a DOS code page and an Asian one.
    constexpr int kCharsets[] = {sismed::charset::None, sismed::charset::Win1252,
                                 sismed::charset::Iso8859_1, sismed::charset::Utf8, 10, 5};
    p.branch.charset = kCharsets[in.pick(std::size(kCharsets))];

    std::string path;
    try {
        path = sismed::composeFileName(kind, p);
    } catch (const sismed::Error& e) {
        // A refusal is a valid outcome, but it must say something.
        FUZZ_CHECK_MSG(*e.what() != '\0', describe(p));
        return 0;
    }

    // outputDir may itself contain slashes, so the name is cut off by the length of this prefix,
    // not at the last slash.
    const std::string head = p.outputDir + "/";
    FUZZ_CHECK_MSG(path.compare(0, head.size(), head) == 0, escaped(path) + " for " + describe(p));
    const std::string name = path.substr(head.size());
    // The explicit length 3 keeps the NUL in the set; without it the string would end before it.
    FUZZ_CHECK_MSG(name.find_first_of(std::string("/\\\0", 3)) == std::string::npos,
                   escaped(name) + " for " + describe(p));
    // The size test comes first because size() - 4 would wrap around on a shorter name.
    FUZZ_CHECK_MSG(name.size() >= 4 && name.compare(name.size() - 4, 4, ".txt") == 0,
                   escaped(name) + " for " + describe(p));

    // The whole name, with the last day from the standard calendar.
    using namespace std::chrono;
    // An accepted period must be in range, and the calendar step below relies on it.
    FUZZ_CHECK_MSG(p.period.endMonth >= 1 && p.period.endMonth <= 12 && p.period.year >= 1 && p.period.year <= 9999,
                   describe(p));
    // Leap years count: month 2 gives 29 for 2024 and 28 for 2023.
    const year_month_day_last last{year{p.period.year}, month_day_last{month(p.period.endMonth)}};
    const unsigned day = static_cast<unsigned>(last.day());
    std::string expected = kind == sismed::FileKind::Sales ? "MED113MVEN" : "MED114MCOM";
    expected += p.period.yearText;
    expected += (p.period.endMonth < 10 ? "0" : "") + std::to_string(p.period.endMonth);
    expected += std::to_string(day);
    expected += "NI";
    // Pads to 12 characters, so "8" becomes "000000000008"; a longer NIT stays whole.
    expected += p.nit.size() < 12 ? std::string(12 - p.nit.size(), '0') + p.nit : p.nit;
    std::string branch;
    // Id "0" adds no branch part, whatever the branch name holds.
    if (p.branch.id != "0") {
        // The name carries the branch as people read it: valid UTF-8.
        branch = sismed::decodeText(p.branch.name, p.branch.charset);
        FUZZ_CHECK_MSG(sismed::validUtf8(branch), describe(p));
        expected += "SU" + branch;
    }
    expected += ".txt";
    // For sales, year "2024", month 2, NIT "8" and branch "0", this is
    // "MED113MVEN20240229NI000000000008.txt".
    FUZZ_CHECK_MSG(name == expected,
                   escaped(name) + ", expected " + escaped(expected) + " for " + describe(p));
    return 0;
}
