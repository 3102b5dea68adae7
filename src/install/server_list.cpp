#include "app/server_list.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "report/text.h"

#ifdef _WIN32
#include <share.h>
#endif

namespace sismed::app {

std::vector<std::string> shownServerEntries(const std::vector<std::string>& entries)
{
    const bool utf8 = std::all_of(entries.begin(), entries.end(),
                                  [](const std::string& entry) { return validUtf8(entry); });
    if (utf8)
        return entries;
    std::vector<std::string> shown;
    shown.reserve(entries.size());
    for (const std::string& entry : entries)
        shown.push_back(decodeText(entry, charset::Win1252));
    return shown;
}

std::vector<std::string> parseServerList(std::string_view bytes)
{
    std::vector<std::string> entries;
    std::string entry;
    bool cut = false; // a NUL byte has ended this line's text
    const auto endEntry = [&] {
        entries.push_back(std::move(entry));
        entry.clear();
        cut = false;
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            endEntry();
            ++i; // the byte after a CR is skipped unseen
        } else if (c == '\n') {
            endEntry();
        } else if (c == '\0') {
            cut = true;
        } else if (!cut && entry.size() < kMaxServerEntry) {
            entry.push_back(c);
        }
    }
    return entries; // an unterminated last line is dropped
}

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr openExclusive(const std::string& path)
{
#ifdef _WIN32
    // No other process may open the file while it is being read.
    return FilePtr(_fsopen(path.c_str(), "rb", _SH_DENYRW));
#else
    return FilePtr(std::fopen(path.c_str(), "rb"));
#endif
}

} // namespace

std::vector<std::string> readServerListFile(const std::string& path)
{
    FilePtr file = openExclusive(path);
    if (!file)
        return {};
    std::string bytes;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        bytes.append(buffer, n);
    return parseServerList(bytes);
}

std::string serverListPath(const std::string& dir)
{
#ifdef _WIN32
    return dir + "\\SERVIDORES.cfg";
#else
    return dir + "/SERVIDORES.cfg";
#endif
}

} // namespace sismed::app
