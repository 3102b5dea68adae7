#pragma once
// The list of database server folders, SERVIDORES.cfg in the installation
// directory: one entry per line, bytes as written (no trimming, no comments).
#include <string>
#include <string_view>
#include <vector>

namespace sismed::install {

// Longest entry kept; the rest of a longer line is dropped.
inline constexpr std::size_t kMaxServerEntry = 255;

// Splits the file's bytes into entries:
// - CR ends the entry and the byte after it is skipped, whatever it is
//   (normally the LF of a CR LF pair);
// - LF ends the entry;
// - a NUL byte ends the entry's text, the rest of that line is dropped;
// - text after the last line end is not an entry;
// - empty lines are empty entries, file order and duplicates are kept.
std::vector<std::string> parseServerList(std::string_view bytes);

// The entries as people read them, in UTF-8: entries that are all valid
// UTF-8 are kept as they are; otherwise every entry is read as
// Windows-1252, the code page of the suite's machines. The entries
// themselves still go to the database client byte for byte.
std::vector<std::string> shownServerEntries(const std::vector<std::string>& entries);

// Reads and splits the file at `path`. A file that cannot be opened
// (absent, locked, no access) gives no entries and no message.
std::vector<std::string> readServerListFile(const std::string& path);

// The server list file inside the installation directory `dir`, joined by
// plain concatenation with the platform's separator ("\" on Windows, "/"
// elsewhere); a directory that already ends in one gets a second one.
std::string serverListPath(const std::string& dir);

// Whether `entry` names a folder of this machine, opened without any host:
// a path (/var/lib/firebird/varquel, c:\varquel, d:/varquel, or empty for
// the root), or xnet:// (Windows' local protocol). An entry with a host
// (srv:/datos, srv/3050:c:\varquel, localhost:/var/..., inet://srv/...,
// \\srv\datos) is not, whatever the host is: it goes
// through the network to a server, even on this machine.
bool isLocalEntry(std::string_view entry);

} // namespace sismed::install
