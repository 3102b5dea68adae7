#include "session/branches.h"

#include "data/data_module.h"

namespace sismed::session {

namespace {

constexpr std::string_view kAll = "Todas";

// The current row as the branch of a run.
Branch currentBranch(const data::ClientDataSet& CSubemp)
{
    return {std::to_string(CSubemp.fieldAsInteger("SUCU_ID")), CSubemp.fieldAsString("SUCU_NOMBRE"),
            CSubemp.fieldCharset("SUCU_NOMBRE")};
}

// Makes current the first row, in row order, that `matches`.
template <class Matches>
std::optional<Branch> firstBranch(data::ClientDataSet& CSubemp, Matches&& matches)
{
    for (CSubemp.first(); !CSubemp.eof(); CSubemp.next()) {
        if (matches(CSubemp))
            return currentBranch(CSubemp);
    }
    return std::nullopt;
}

// A whole number as --branch may give a SUCU_ID: an optional "-", then 1 to
// 18 digits.
std::optional<std::int64_t> branchNumber(std::string_view text)
{
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits.size() > 18 || !allDigits(digits))
        return std::nullopt;
    return std::stoll(std::string(text));
}

} // namespace

std::vector<BranchEntry> allBranchesOnly()
{
    return {{std::string(kAll), std::string(kAll)}};
}

std::vector<BranchEntry> loadBranchList(
    data::ClientDataSet& CSubemp, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    // "Todas" and each name as people read it, in row order; the rows
    // give the bytes beside them.
    const std::vector<std::string> names = data::loadBranches(CSubemp, deadline);
    std::vector<BranchEntry> entries = allBranchesOnly();
    entries.reserve(names.size());
    std::size_t next = 1;
    for (CSubemp.first(); !CSubemp.eof(); CSubemp.next())
        entries.push_back({names[next++], CSubemp.fieldAsString("SUCU_NOMBRE")});
    return entries;
}

Branch branchOfEntry(data::ClientDataSet& CSubemp, const std::vector<BranchEntry>& entries,
                     std::size_t index)
{
    if (index == 0 || index >= entries.size() || !CSubemp.active())
        return {};
    // Locate: the current row moves only when a row is found.
    if (!CSubemp.locate("SUCU_NOMBRE", {entries[index].bytes}))
        return {};
    return currentBranch(CSubemp);
}

std::optional<Branch> findBranch(data::ClientDataSet& CSubemp, std::string_view wanted)
{
    if (const std::optional<std::int64_t> id = branchNumber(wanted)) {
        if (auto branch = firstBranch(CSubemp, [id](const data::ClientDataSet& rows) {
                return !rows.fieldIsNull("SUCU_ID") && rows.fieldAsInteger("SUCU_ID") == *id;
            }))
            return branch;
    }
    if (auto branch = firstBranch(CSubemp, [wanted](const data::ClientDataSet& rows) {
            return rows.fieldAsText("SUCU_NOMBRE") == wanted;
        }))
        return branch;
    if (wanted == kAll)
        return Branch{};
    return std::nullopt;
}

} // namespace sismed::session
