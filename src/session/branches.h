#pragma once
// A company's branches as the operator picks one: the window's list, whose
// first entry "Todas" stands for all branches, and sismed-export --branch.
// One rule for both: the first branch in row order that matches is the one
// chosen, and its SUCU_ID, name and the name's character set become the
// run's Branch (report/branch.h).
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset.h"
#include "report/branch.h"
#include "report/text.h"

namespace sismed::session {

// An entry of the branch list: its text as people read it (UTF-8) and the
// bytes it stands for.
struct BranchEntry {
    std::string text;
    std::string bytes;
    bool operator==(const BranchEntry&) const = default;
};

// "Todas" alone: the list of a company not connected.
std::vector<BranchEntry> allBranchesOnly();

// (Re)opens the branch rows (CSubemp) and returns "Todas" followed by every
// SUCU_NOMBRE in row order (a null as empty text). `deadline`: see
// data::loadBranches.
std::vector<BranchEntry> loadBranchList(
    data::ClientDataSet& CSubemp,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

// The window's choice of the entry at `index` of `entries`: the first
// entry, "Todas", is all branches, also when a branch itself bears that
// name (its own entry further down selects it); any other entry is the
// first row whose SUCU_NOMBRE holds exactly the entry's bytes, which
// becomes the current row of CSubemp. All branches when there is no such
// row (the rows are closed, or the index is out of the list).
Branch branchOfEntry(data::ClientDataSet& CSubemp, const std::vector<BranchEntry>& entries,
                     std::size_t index);

// sismed-export --branch: by SUCU_ID when `wanted` is a number one of the
// rows has (negative ids too), otherwise by name, the first row whose
// SUCU_NOMBRE, read in its character set, has exactly the characters of
// `wanted` (UTF-8). "Todas" that names no branch stands for all branches,
// as in the window's list. Nothing when there is no such branch. Reads the
// open rows of CSubemp.
std::optional<Branch> findBranch(data::ClientDataSet& CSubemp, std::string_view wanted);

} // namespace sismed::session
