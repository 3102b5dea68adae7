// Windows file names: "\" and "/" separate; the system drops a name's
// trailing dots and blanks and reads the old device names as devices.
#include "platform/file_names.h"

#include <array>
#include <cstring>

namespace sismed::platform {

bool isPathSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool startsWithDrive(std::string_view path)
{
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

PathParts splitPath(std::string_view path)
{
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string_view::npos)
        return {path.substr(0, separator + 1), path.substr(separator + 1)};
    // "C:name" is name in the current folder of drive C.
    if (startsWithDrive(path))
        return {path.substr(0, 2), path.substr(2)};
    return {{}, path};
}

namespace {

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isDeviceName(std::string_view name)
{
    // The stem before the first dot, without the blanks the system drops.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    std::string upperStem;
    for (const char c : stem)
        upperStem += upper(c);
    static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
    for (const std::string_view device : kPlain)
        if (upperStem == device)
            return true;
    if (upperStem.size() == 4 && (upperStem.starts_with("COM") || upperStem.starts_with("LPT")))
        return upperStem[3] >= '1' && upperStem[3] <= '9';
    return false;
}

} // namespace

std::optional<std::string> nameProblem(std::string_view name, NameUse use)
{
    if (!name.empty() && (name.back() == '.' || name.back() == ' '))
        return std::string("termina en \"") + name.back() +
               "\", que Windows quita de los nombres de archivo";
    if (use == NameUse::Whole) {
        if (isDeviceName(name))
            return std::string("es el nombre de un dispositivo de Windows");
        for (const char c : name)
            if (std::strchr("<>\"|?*", c) != nullptr)
                return std::string("contiene \"") + c + "\", que Windows no admite en un nombre";
    }
    return std::nullopt;
}

std::size_t nameLength(std::string_view name)
{
    // UTF-16 units: one for each character, two for one beyond U+FFFF
    // (a four-byte sequence); continuation bytes add nothing.
    std::size_t units = 0;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::string_view nameLengthUnit()
{
    return "caracteres";
}

std::optional<std::size_t> longestName(const std::string& /*folder*/)
{
    return 255; // every file system Windows writes reports to (NTFS, FAT32, exFAT, SMB)
}

} // namespace sismed::platform
