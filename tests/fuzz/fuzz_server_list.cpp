// SERVIDORES.cfg bytes -> server entries.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "install/server_list.h"
#include "fuzz_support.h"

namespace {

using sismed::fuzz::escaped;

// The same rules, stated line by line: a line ends at CR or LF; after a CR
// the next byte is skipped whatever it is; a NUL ends the entry's text; an
// entry keeps at most 255 bytes; text after the last line end is no entry.
std::vector<std::string> expectedEntries(std::string_view bytes)
{
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            break;
        std::string_view line = bytes.substr(start, end - start);
        line = line.substr(0, line.find('\0'));
        entries.emplace_back(line.substr(0, 255));
        start = end + (bytes[end] == '\r' ? 2 : 1);
        if (start > bytes.size())
            break;
    }
    return entries;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> entries = sismed::install::parseServerList(bytes);

    std::size_t lineEnds = 0;
    for (const char c : bytes)
        lineEnds += (c == '\r' || c == '\n') ? 1 : 0;
    FUZZ_CHECK(entries.size() <= lineEnds);
    for (const std::string& entry : entries) {
        FUZZ_CHECK_MSG(entry.size() <= sismed::install::kMaxServerEntry, escaped(entry));
        FUZZ_CHECK_MSG(entry.find_first_of(std::string("\r\n\0", 3)) == std::string::npos,
                       escaped(entry));
    }

    const std::vector<std::string> expected = expectedEntries(bytes);
    FUZZ_CHECK_MSG(entries.size() == expected.size(),
                   std::to_string(entries.size()) + " entries, expected " +
                       std::to_string(expected.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        FUZZ_CHECK_MSG(entries[i] == expected[i], "entry " + std::to_string(i) + ": " +
                                                      escaped(entries[i]) + ", expected " +
                                                      escaped(expected[i]));
    }
    return 0;
}
