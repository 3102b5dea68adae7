/*
 * Converts between UTF-8 text and filesystem paths, reads and writes whole files in binary mode,
 * and lists folders by name. One reader and writer pair throws with the path in its message, while
 * the other reports failure by a marker text or not at all. The listings pass each name through
 * the same conversion to UTF-8, so their results compare directly with the text a test used to
 * create the files.
 */
#include "files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace sismed::test {

fs::path pathFromUtf8(std::string_view utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8(const fs::path& path)
{
    // In C++20 u8string() yields char8_t elements, which do not convert to std::string by
    // themselves, so the bytes are copied across.
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

namespace {

std::string genericUtf8(const fs::path& path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

} // namespace

std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + utf8(path));
    std::ostringstream bytes;
    // An empty file inserts nothing and sets the fail bit of `bytes`; str() still returns the
    // empty string, so emptiness is not taken for an error.
    bytes << in.rdbuf();
    return bytes.str();
}

void writeBytes(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The flush pushes buffered bytes out before the state is tested. A failed open shows here
    // too, since the stream is already in its failed state.
    if (!out.flush())
        throw std::runtime_error("cannot write " + utf8(path));
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> listFolder(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(utf8(entry.path().filename()));
    // Directory iteration has no set order, so sorting makes the result comparable with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

std::set<std::string> entries(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(utf8(entry.path().filename()));
    return names;
}

std::vector<std::string> fileNames(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file())
            names.push_back(utf8(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // The key of a folder ends in "/", which keeps an empty folder "a" ("a/") apart from an
        // empty file "a".
        if (entry.is_regular_file())
            files[genericUtf8(fs::relative(entry.path(), dir))] = readBytes(entry.path());
        else if (entry.is_directory())
            files[genericUtf8(fs::relative(entry.path(), dir)) + "/"] = "";
    }
    return files;
}

} // namespace sismed::test
