#pragma once
// A report file's header as a writer has it before its details: the row
// counts 0 and the total empty (when the header has its kind's fields to
// hold them), for checks made with the header last
// (ReportFileCheck::detailsFirst).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sismed::test {

inline std::string withoutCountsAndTotal(bool sales, std::string_view header)
{
    std::vector<std::string> fields(1);
    for (const char c : header) {
        if (c == ',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    if (sales && fields.size() == 14) {
        fields[5] = fields[12] = "0";
        fields[13].clear();
    } else if (!sales && fields.size() == 11) {
        fields[9] = "0";
        fields[10].clear();
    }
    std::string joined = fields.front();
    for (std::size_t i = 1; i < fields.size(); ++i)
        joined += "," + fields[i];
    return joined;
}

} // namespace sismed::test
