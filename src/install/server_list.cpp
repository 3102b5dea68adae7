#include "install/server_list.h"

#include <algorithm>

#include "platform/file_names.h"
#include "platform/process.h"
#include "report/text.h"

namespace sismed::install {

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

std::vector<std::string> readServerListFile(const std::string& path)
{
    // No other process may open the file while it is read (where the
    // system has such a lock), and only a regular file is read: a FIFO or a
    // device of that name would block the program or never end.
    platform::InputFile file(path, platform::InputFile::Sharing::Exclusive);
    if (!file.isOpen())
        return {};
    std::string bytes;
    char buffer[4096];
    long n = 0;
    while ((n = file.read(buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    if (n < 0)
        return {};
    return parseServerList(bytes);
}

std::string serverListPath(const std::string& dir)
{
    return dir + platform::kPathSeparator + "SERVIDORES.cfg";
}

bool isLocalEntry(std::string_view entry)
{
    const auto startsWith = [&](std::string_view prefix) {
        return entry.size() >= prefix.size() &&
               sameIgnoringCase(entry.substr(0, prefix.size()), prefix);
    };
    if (startsWith("xnet://"))
        return true;
    // A protocol of the network, or a Windows network name.
    if (entry.find("://") != std::string_view::npos || startsWith("\\\\") || startsWith("//"))
        return false;
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos)
        return true;
    // A drive: one letter, then ":" and a separator or nothing ("c:" is
    // the drive's current folder).
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (colon == 1 && isLetter(entry[0]) &&
        (entry.size() == 2 || entry[2] == '\\' || entry[2] == '/'))
        return true;
    // A path that holds a colon further on ("/srv/a:b", "\\datos\\a:b").
    return colon > 0 && (entry[0] == '/' || entry[0] == '\\');
}

} // namespace sismed::install
