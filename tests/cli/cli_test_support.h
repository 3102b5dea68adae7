#pragma once
// Shared pieces of the command-line tests: sismed-export run as a program of
// its own with an environment the test chooses. Rows held in memory, file
// helpers and the process runner come from the shared test support.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "memory_rows.h"
#include "process.h"
#include "report/error.h"
#include "report/rows.h"
#include "test_support.h"

namespace sismed::test {

// Runs sismed-export with `args` and waits for it. With `terminal`, its
// stderr is a pseudo-terminal (whose output lands in `err`).
RunResult runExporter(const std::vector<std::string>& args, const EnvChanges& env = {},
                      bool terminal = false);

} // namespace sismed::test
