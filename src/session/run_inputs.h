#pragma once
// What a run is made of before it reaches the export, as every front end
// (the window, sismed-export) takes it: the server entries as the list
// shows them, and the row counts as the operator reads them. The period a
// front end starts with is report/period.h's startPeriod, the rule that
// keeps its end month from falling behind report/month_rule.h's.
#include <cstdint>
#include <string>
#include <vector>

namespace sismed::session {

// An entry of the server list: its text as people read it (UTF-8) and the
// bytes it stands for (a line of SERVIDORES.cfg, handed to the database
// client as they are).
struct ServerEntry {
    std::string text;
    std::string bytes;
    bool operator==(const ServerEntry&) const = default;
};

// The one entry the list holds before the server list file is read, and
// keeps when reading it fails: c:\varquel.
std::vector<ServerEntry> initialServerEntries();
// The entries of a server list file, in file order.
std::vector<ServerEntry> serverEntries(const std::vector<std::string>& lines);

// A row count as the window and sismed-export show it: 1234567 as
// "1.234.567".
std::string groupedCount(std::int64_t count);
// "1 fila", "0 filas", "49.152 filas".
std::string rowsText(std::int64_t rows);

} // namespace sismed::session
