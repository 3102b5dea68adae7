/*
 * Helpers for the fuzz targets: printable text for failure messages, a decimal rendering to
 * compare written files with, and one scratch folder per process. The first call of scratchDir
 * makes the folder and registers its removal at exit; later calls return the same path.
 * clearScratch empties it between inputs.
 */
#include "fuzz_support.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace sismed::fuzz {

std::string escaped(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : bytes) {
        // Unsigned, so that a byte from 0x80 up gives a kHex index of 0 to 15: 0xC1 becomes \xc1.
        const auto b = static_cast<unsigned char>(c);
        if (b == '\\' || b == '"') {
            out += '\\';
            out += c;
        } else if (b >= 0x20 && b < 0x7f) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out + "\"";
}

std::string referenceDecimal(std::int64_t hundredths)
{
    // Both parts carry the sign of the value (or none for zero); take it off
    // the texts and put one "-" in front instead.
    std::string whole = std::to_string(hundredths / 100);
    std::string cents = std::to_string(hundredths % 100);
    if (whole.front() == '-')
        whole.erase(0, 1);
    if (cents.front() == '-')
        cents.erase(0, 1);
    if (cents.size() == 1)
        cents = "0" + cents;
    while (!cents.empty() && cents.back() == '0')
        cents.pop_back();
    // The sign comes from the value, as a whole part of zero has none: -5 gives "0" and "05", so
    // "-0.05"; 150 gives "1.5".
    std::string text = hundredths < 0 ? "-" + whole : whole;
    if (!cents.empty())
        text += "." + cents;
    return text;
}

namespace {

std::string makeScratch()
{
    std::filesystem::path base;
    if (const char* chosen = std::getenv("SISMED_FUZZ_TMP"); chosen && *chosen)
        base = chosen;
    else if (std::filesystem::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0)
        base = "/dev/shm";
    else
        base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "sismed-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr)
        fail(__FILE__, __LINE__, "mkdtemp", pattern);
    return pattern;
}

void removeScratch()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratchDir(), ignored);
}

} // namespace

const std::string& scratchDir()
{
    // Never destroyed: removeScratch runs at exit, after static destructors
    // may already have run.
    static const std::string* const dir = [] {
        auto* made = new std::string(makeScratch());
        std::atexit(removeScratch);
        return made;
    }();
    return *dir;
}

void clearScratch()
{
    std::error_code ignored;
    // Only the entries go: the folder must stay, since scratchDir makes it just once.
    for (const auto& entry : std::filesystem::directory_iterator(scratchDir(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

} // namespace sismed::fuzz
