#include "platform/scratch_names.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <thread>

namespace sismed::platform::detail {

namespace {

constexpr std::size_t kHexDigits = 16;
constexpr std::string_view kSuffix = ".tmp";

std::uint64_t randomSeed()
{
    // The clock and the thread start the name search apart from other
    // threads and processes; the system's random device, where it has one,
    // makes a clash unlikely.
    std::uint64_t seed = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    seed ^= static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()))
            << 17;
    try {
        std::random_device device;
        seed ^= (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
        // The clock and the thread are enough to start the name search.
    }
    return seed;
}

} // namespace

// "." + tag + "-" + 16 lowercase hexadecimal digits + ".tmp".
std::string scratchName(std::string_view tag)
{
    thread_local std::mt19937_64 random(randomSeed());
    const std::uint64_t value = random();
    std::string name;
    name.reserve(tag.size() + kHexDigits + kSuffix.size() + 2);
    name += '.';
    name += tag;
    name += '-';
    for (std::size_t i = 0; i < kHexDigits; ++i)
        name += "0123456789abcdef"[(value >> (4 * i)) & 0xF];
    name += kSuffix;
    return name;
}

bool isScratchName(std::string_view name, std::string_view tag)
{
    if (name.size() != 1 + tag.size() + 1 + kHexDigits + kSuffix.size() || name[0] != '.' ||
        name.substr(1, tag.size()) != tag || name[1 + tag.size()] != '-' ||
        name.substr(name.size() - kSuffix.size()) != kSuffix)
        return false;
    const std::string_view digits = name.substr(2 + tag.size(), kHexDigits);
    return std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

} // namespace sismed::platform::detail
