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

// UTF-8 text as a path, and a path as UTF-8 text. Tests keep names as UTF-8
// std::string; a std::string given to or taken from std::filesystem directly
// would go through the ANSI code page on Windows, which loses every
// character outside it. On Linux both are plain byte copies.
std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string utf8(const std::filesystem::path& path);

// The bytes of `path`; throws std::runtime_error when it cannot be read.
std::string readBytes(const std::filesystem::path& path);
// Replaces `path` with `bytes`; throws std::runtime_error when that fails.
void writeBytes(const std::filesystem::path& path, std::string_view bytes);

// The bytes of `path`, or "<missing>" when it cannot be read: for
// assertions on files that may rightly be absent.
std::string readFile(const std::filesystem::path& path);
// Replaces `path` with `bytes`, without checking that it worked.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// Names below are UTF-8.
// Every entry of `dir` (files, hidden files, folders), sorted by name.
std::vector<std::string> listFolder(const std::filesystem::path& dir);
// The same names as a set.
std::set<std::string> entries(const std::filesystem::path& dir);
// The names of the regular files in `dir`, sorted.
std::vector<std::string> fileNames(const std::filesystem::path& dir);
// Every file below `dir` with its bytes, keyed by the path relative to
// `dir` ("/" between its parts on every system); every folder below it as
// "<path>/" with no bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

} // namespace sismed::test
