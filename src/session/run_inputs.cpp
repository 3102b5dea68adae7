/*
 * Pairs the raw lines of the server list with their display texts, and words row counts in
 * Spanish, rowsText building on groupedCount; no state is kept between calls.
 */
#include "session/run_inputs.h"

#include "install/server_list.h"

namespace sismed::session {

std::vector<ServerEntry> initialServerEntries()
{
    return {{"c:\\varquel", "c:\\varquel"}};
}

std::vector<ServerEntry> serverEntries(const std::vector<std::string>& lines)
{
    const std::vector<std::string> texts = install::shownServerEntries(lines);
    std::vector<ServerEntry> entries;
    entries.reserve(lines.size());
    // Pairing is by index, so shownServerEntries must give one text per line, in the same order.
    for (std::size_t i = 0; i < lines.size(); ++i)
        entries.push_back({texts[i], lines[i]});
    return entries;
}

std::string groupedCount(std::int64_t count)
{
    std::string digits = std::to_string(count);
    // Keeps a dot from landing right after the minus sign: -123456 gets one at 4, then stops at 1,
    // giving "-123.456".
    const std::ptrdiff_t first = count < 0 ? 1 : 0;
    for (std::ptrdiff_t at = std::ptrdiff_t(digits.size()) - 3; at > first; at -= 3)
        digits.insert(std::size_t(at), 1, '.');
    return digits;
}

std::string rowsText(std::int64_t rows)
{
    return groupedCount(rows) + (rows == 1 ? " fila" : " filas");
}

} // namespace sismed::session
