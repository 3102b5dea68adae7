#pragma once
// Whole files as bytes and folder listings, for tests that look at what a
// program left on disk.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sismed::test {

// The bytes of `path`; throws std::runtime_error when it cannot be read.
std::string readBytes(const std::filesystem::path& path);
// Replaces `path` with `bytes`; throws std::runtime_error when that fails.
void writeBytes(const std::filesystem::path& path, std::string_view bytes);

// The bytes of `path`, or "<missing>" when it cannot be read: for
// assertions on files that may rightly be absent.
std::string readFile(const std::filesystem::path& path);
// Replaces `path` with `bytes`, without checking that it worked.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// Every entry of `dir` (files, hidden files, folders), sorted by name.
std::vector<std::string> listFolder(const std::filesystem::path& dir);
// The same names as a set.
std::set<std::string> entries(const std::filesystem::path& dir);
// The names of the regular files in `dir`, sorted.
std::vector<std::string> fileNames(const std::filesystem::path& dir);
// Every file below `dir` with its bytes, keyed by the path relative to
// `dir`; every folder below it as "<path>/" with no bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

} // namespace sismed::test
