// Settings-file back end of the installation directory and the reader of
// QSettings' INI notation that it needs (no Qt here: the command line uses
// it too).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "install/install_dir.h"
#include "report/error.h"
#include "report/text.h"

namespace sismed::install {
namespace {

constexpr std::string_view kSpace = " \t\r\n";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s)
{
    s.remove_prefix(std::min(s.find_first_not_of(kSpace), s.size()));
    return s.substr(0, s.find_last_not_of(kSpace) + 1);
}

// The length of the logical line that `s` starts with: up to a line end or
// ";" outside quotes (a quoted part may hold line ends); a backslash escapes
// the character after it, a line end too (both halves of a CR LF pair).
// `equals`: where the first "=" outside quotes is, or npos.
std::size_t logicalLine(std::string_view s, std::size_t& equals)
{
    bool inQuotes = false;
    equals = std::string_view::npos;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\') {
            if (i + 2 < s.size() && (s.substr(i + 1, 2) == "\r\n" || s.substr(i + 1, 2) == "\n\r"))
                ++i;
            ++i;
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == '=' && !inQuotes && equals == std::string_view::npos) {
            equals = i;
        } else if ((c == '\n' || c == '\r' || c == ';') && !inQuotes) {
            return i;
        }
    }
    return s.size();
}

// The digit `c` stands for in `base` (8 or 16), or -1.
int digitValue(char c, int base)
{
    const int v = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : base;
    return v < base ? v : -1;
}

// Appends one UTF-16 code unit as UTF-8.
void appendCodeUnit(std::string& out, std::uint32_t u)
{
    u &= 0xFFFF;
    if (u < 0x80)
        return out.push_back(char(u));
    if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
    } else {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
    }
    out += char(0x80 | (u & 0x3F));
}

// A key as QSettings writes it: "%XX" for a special character, "\" for "/".
// (A character above ASCII stays one byte: no key read here has one.)
std::string unescapedKey(std::string_view key)
{
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (key[i] == '%' && i + 2 < key.size() && digitValue(key[i + 1], 16) >= 0
            && digitValue(key[i + 2], 16) >= 0) {
            out += char(digitValue(key[i + 1], 16) * 16 + digitValue(key[i + 2], 16));
            i += 2;
        } else {
            out += key[i] == '\\' ? '/' : key[i];
        }
    }
    return out;
}

[[noreturn]] void throwInvalidType()
{
    throw Error(ErrorKind::Configuration, std::string(kInstallInvalidTypeMessage));
}

// The text of a value, what follows "=" on its logical line: blanks around
// it dropped unless it is quoted, C-style escapes ("\\", "\"", "\t", "\x41",
// "\101", ...; an escaped line end continues the line, any other escaped
// character is dropped). A comma outside quotes makes it a list, which is
// not text.
std::string unescapedValue(std::string_view s)
{
    static constexpr std::string_view kEscape = "abfnrtv\"?'\\", kMeaning = "\a\b\f\n\r\t\v\"?'\\";
    std::string text;
    bool inQuotes = false;
    bool quoted = false;
    std::size_t kept = 0; // blanks up to here are not dropped from the end
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < s.size() && isBlank(s[i]))
            ++i;
    };
    skipBlanks();
    while (i < s.size()) {
        const char c = s[i++];
        if (c == '\\') {
            if (i == s.size())
                break;
            const char e = s[i++];
            if (const std::size_t at = kEscape.find(e); at != std::string_view::npos) {
                text += kMeaning[at];
                continue;
            }
            const int base = e == 'x' ? 16 : digitValue(e, 8) >= 0 ? 8 : 0;
            if (base == 8)
                --i; // the escaped digit is the number's first
            if (base != 0) {
                if (i == s.size() || digitValue(s[i], base) < 0)
                    continue; // "\x" without digits is dropped
                std::uint32_t u = 0;
                while (i < s.size() && digitValue(s[i], base) >= 0)
                    u = u * std::uint32_t(base) + std::uint32_t(digitValue(s[i++], base));
                appendCodeUnit(text, u);
            } else if ((e == '\n' || e == '\r') && i < s.size() && (s[i] == '\n' || s[i] == '\r')
                       && s[i] != e) {
                ++i; // a CR LF pair continues the line as one line end does
            }
            kept = text.size();
        } else if (c == '"') {
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                kept = text.size();
            }
        } else if (c == ',' && !inQuotes) {
            throwInvalidType();
        } else {
            text += c;
        }
    }
    while (!quoted && text.size() > kept && isBlank(text.back()))
        text.pop_back();
    return text;
}

// QSettings' typed notation: "@Type(...)" is not text, but "@@" stands for
// "@", "@String(...)" is text and "@Invalid()" is no value.
std::optional<std::string> asDirectory(const std::string& s)
{
    if (!s.starts_with('@'))
        return s;
    if (s.starts_with("@@"))
        return s.substr(1);
    if (s == "@Invalid()")
        return std::nullopt;
    if (s.starts_with("@String(") && s.ends_with(')'))
        return s.substr(8, s.size() - 9);
    throwInvalidType();
}

bool isGeneral(std::string_view section)
{
    return sameIgnoringCase(section, "general");
}

} // namespace

std::optional<std::string> iniDirectorio(std::string_view ini)
{
    if (ini.starts_with("\xEF\xBB\xBF"))
        ini.remove_prefix(3);
    std::optional<std::string_view> raw; // the last Directorio of [General]
    bool inGeneral = true; // keys before any section belong to [General]
    for (std::size_t pos = ini.find_first_not_of(kSpace); pos < ini.size();
         pos = ini.find_first_not_of(kSpace, pos)) {
        if (ini[pos] == ';') { // a comment, to the end of its line
            pos = ini.find_first_of("\r\n", pos);
            continue;
        }
        std::size_t equals = 0;
        const std::string_view line = ini.substr(pos, logicalLine(ini.substr(pos), equals));
        pos += line.size();
        if (line.front() == '[')
            inGeneral = isGeneral(trimmed(line.substr(1, line.find(']') - 1)));
        else if (inGeneral && equals != std::string_view::npos
                 && unescapedKey(trimmed(line.substr(0, equals))) == "Directorio")
            raw = line.substr(equals + 1);
    }
    if (!raw)
        return std::nullopt;
    return asDirectory(unescapedValue(*raw));
}

std::vector<std::string> XdgInstallDirSource::candidateFiles()
{
    const char* env = std::getenv("XDG_CONFIG_DIRS");
    // An empty variable counts as unset. The environment is read on each call, so a change shows
    // at the next lookup().
    const std::string dirs = env && *env ? env : "/etc/xdg";
    std::vector<std::string> files;
    std::size_t from = 0;
    while (from <= dirs.size()) {
        std::size_t to = dirs.find(':', from);
        if (to == std::string::npos)
            to = dirs.size();
        // Empty parts are skipped: "/a::/b" gives two files, and ":" gives none, a case that
        // missingKeyMessage() words separately.
        if (to > from)
            files.push_back(dirs.substr(from, to - from) + "/QMX/Varquel2018.conf");
        from = to + 1;
    }
    return files;
}

std::string XdgInstallDirSource::settingsFile()
{
    for (const std::string& path : candidateFiles()) {
        std::error_code ec;
        // The first file that exists wins, even when it has no Directorio; later ones are not
        // consulted. With the error code, a path that cannot be examined counts as absent instead
        // of throwing.
        if (std::filesystem::exists(path, ec))
            return path;
    }
    return {};
}

std::string XdgInstallDirSource::missingKeyMessage() const
{
    std::string text(kInstallKeyMissingMessage);
    text += "\nEn este sistema ese valor es la clave Directorio de la secci\xc3\xb3n [General] ";
    const std::vector<std::string> files = candidateFiles();
    // The state is looked up again, not remembered from lookup(). As this message follows a lookup
    // that found no key, a file that exists now is taken to be one that could not be opened or
    // read.
    if (const std::string found = settingsFile(); !found.empty()) {
        text += "del archivo " + found + ", que no se pudo leer.";
    } else if (files.empty()) {
        text += "de QMX/Varquel2018.conf en una carpeta de XDG_CONFIG_DIRS, que no nombra "
                "ninguna.";
    } else if (files.size() == 1) {
        text += "del archivo " + files.front() + ", que no existe.";
    } else {
        text += "del primero que exista de estos archivos: ";
        for (std::size_t i = 0; i < files.size(); ++i)
            text += (i == 0 ? "" : ", ") + files[i];
        text += "; no existe ninguno.";
    }
    return text;
}

InstallDirLookup XdgInstallDirSource::lookup()
{
    const std::string path = settingsFile();
    if (path.empty())
        return {false, {}};
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    // Binary mode leaves line ends to nextLine(). The deleter closes the file on every way out,
    // also when iniDirectorio() throws.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return {false, {}};
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        text.append(buffer, n);
    // fread() gives 0 both at the end and on failure. After a failure the partial text is
    // discarded, as a Directorio further on might have been missed.
    if (std::ferror(file.get()))
        return {false, {}};
    // A file that was read counts as a found key even without Directorio: the directory is then
    // empty and resolveInstallDir() returns it without calling notify.
    return {true, iniDirectorio(text).value_or(std::string())};
}

} // namespace sismed::install
