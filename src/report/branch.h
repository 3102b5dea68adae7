#pragma once
// The branch of a run: the one the window's list or sismed-export --branch
// chose (session/branches.h), as the export, its query, the files' names and
// the purchase header get it.
#include <string>

#include "report/text.h"

namespace sismed {

// One branch of the company, or all of them.
struct Branch {
    std::string id = "0";        // idsucursal: "0" all branches, or SUCU_ID in decimal
    std::string name;            // SUCU_NOMBRE as the database delivers it
    int charset = charset::None; // the character set of those bytes
    // "0": the run covers every branch, and the name is not used.
    bool all() const { return id == "0"; }
    bool operator==(const Branch&) const = default;
};

} // namespace sismed
