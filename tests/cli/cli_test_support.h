#pragma once
// Shared pieces of the command-line tests: sismed-export run as a program of
// its own with an environment the test chooses. Rows held in memory, file
// helpers and the process runner come from the shared test support.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "memory_rows.h"
#include "process.h"
#include "report/error.h"
#include "report/rows.h"
#include "test_support.h"

namespace sismed::test {

// The sismed-export under test.
std::string exporterPath();

// Runs sismed-export with `args` and waits for it. With `terminal`, its
// stderr is a pseudo-terminal (whose output lands in `err`); not on Windows
// (std::logic_error there).
RunResult runExporter(const std::vector<std::string>& args, const EnvChanges& env = {},
                      bool terminal = false);

// Waits for `child` to end, at most `limit`: a program that would block or
// read forever fails the test instead of hanging it (it is killed when
// `child` goes). Nothing when it was still running.
std::optional<RunResult> finishWithin(ChildProcess& child, std::chrono::seconds limit);

// A password file as the documentation asks for it: readable by its owner
// only (or with the `permissions` given). On Windows just the bytes.
void writePasswordFile(const std::filesystem::path& path, std::string_view bytes,
                       std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_write);

// `text` as sismed-export prints a message on stderr: every line after
// `prefix`, each ended by a line feed.
std::string messageLines(std::string_view prefix, std::string_view text);

} // namespace sismed::test
