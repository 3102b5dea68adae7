// Settings-file back end of the installation directory and the reader of
// QSettings' INI notation that it needs (no Qt here: the command line uses
// it too).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "install/install_dir.h"
#include "report/error.h"

namespace sismed::install {
namespace {

// Line ends count as blanks here, unlike in unescapedValue(), where only spaces and tabs are
// skipped.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Folds ASCII letters only, independent of the locale. It serves section names; the key Directorio
// is compared exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Gives -1 for anything that is not a hexadecimal digit, which callers use to find where the
// digits end.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int octValue(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

// Appends one UTF-16 code unit as UTF-8.
void appendCodeUnit(std::string& out, std::uint32_t u)
{
    // Higher bits are dropped, so what follows needs three bytes at most. 0xE9 becomes C3 A9, and
    // 0x20AC becomes E2 82 AC.
    u &= 0xFFFF;
    if (u < 0x80) {
        out.push_back(char(u));
    } else if (u < 0x800) {
        out.push_back(char(0xC0 | (u >> 6)));
        out.push_back(char(0x80 | (u & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (u >> 12)));
        out.push_back(char(0x80 | ((u >> 6) & 0x3F)));
        out.push_back(char(0x80 | (u & 0x3F)));
    }
}

// One logical line of the file starting at `pos`: leading blanks and comment
// lines (";" first) skipped; a quoted part may span line ends, a backslash
// escapes the byte after it (a line end too), and ";" outside quotes ends
// the line. `equals` is the position of the first "=" outside quotes within
// `line`, or npos.
bool nextLine(std::string_view data, std::size_t& pos, std::string_view& line,
              std::size_t& equals)
{
    std::size_t start = pos;
    while (start < data.size() && isSpace(data[start]))
        ++start;
    equals = std::string_view::npos;
    bool inQuotes = false;
    std::size_t i = start;
    while (i < data.size()) {
        const char c = data[i++];
        if (c == '=') {
            if (!inQuotes && equals == std::string_view::npos)
                equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!inQuotes) {
                // The line end is put back, so it stays out of this line; the next call skips it
                // as a leading blank.
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < data.size()) {
                const char escaped = data[i++];
                if (i < data.size()) {
                    const char after = data[i];
                    // CR LF, in either order, counts as one line end, so a single backslash
                    // continues the line across both bytes.
                    if ((escaped == '\n' && after == '\r') || (escaped == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            // The ";" is the first byte of the line, so everything up to the line end is skipped,
            // quotes and "=" included, and the logical line starts afresh at the next text.
            if (i == start + 1) { // a comment line
                while (i < data.size() && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < data.size() && isSpace(data[i]))
                    ++i;
                start = i;
                equals = std::string_view::npos;
            } else if (!inQuotes) {
                // The ";" is put back too, so the next call meets it as a first byte and skips the
                // rest as a comment. "Directorio=/a ; note" gives "Directorio=/a " and then
                // nothing from the note.
                --i;
                break;
            }
        }
    }
    pos = i;
    line = data.substr(start, i - start);
    // Made relative to the returned line: in "\nA=b" the "=" is at 2 in the data, the line starts
    // at 1, and equals becomes 1.
    if (equals != std::string_view::npos)
        equals -= start;
    // Blank and comment lines have been skipped above, so an empty line means that the data is
    // used up.
    return !line.empty();
}

// A key as QSettings writes it: "%XX" for special bytes, "\" for "/".
std::string unescapedKey(std::string_view key)
{
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c == '\\') {
            // "%44irectorio" becomes "Directorio", as 0x44 is "D". A "%" without two hexadecimal
            // digits after it is kept as it stands.
            out.push_back('/');
        } else if (c == '%' && i + 2 < key.size() && hexValue(key[i + 1]) >= 0
                   && hexValue(key[i + 2]) >= 0) {
            appendCodeUnit(out, std::uint32_t(hexValue(key[i + 1]) * 16 + hexValue(key[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

struct IniValue {
    // When set, text holds only what came before the comma and must not be used as a value.
    bool isList = false;
    std::string text;
};

// A value: blanks around it dropped unless quoted, C-style escapes, and a
// comma outside quotes makes it a list.
IniValue unescapedValue(std::string_view s)
{
    IniValue v;
    bool inQuotes = false;
    bool quoted = false;
    // Characters of text before this position are kept when trailing blanks are chopped.
    std::size_t chopLimit = 0;
    const auto chopTrailingBlanks = [&] {
        while (v.text.size() > chopLimit && (v.text.back() == ' ' || v.text.back() == '\t'))
            v.text.pop_back();
    };
    const auto skipBlanks = [&](std::size_t& i) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    };
    std::size_t i = 0;
    skipBlanks(i);
    chopLimit = v.text.size();
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\\') {
            ++i;
            if (i >= s.size())
                break;
            const char e = s[i++];
            switch (e) {
            case 'a': v.text.push_back('\a'); continue;
            case 'b': v.text.push_back('\b'); continue;
            case 'f': v.text.push_back('\f'); continue;
            case 'n': v.text.push_back('\n'); continue;
            case 'r': v.text.push_back('\r'); continue;
            case 't': v.text.push_back('\t'); continue;
            case 'v': v.text.push_back('\v'); continue;
            case '"': case '?': case '\'': case '\\': v.text.push_back(e); continue;
            default: break;
            }
            if (e == 'x') {
                if (i >= s.size() || hexValue(s[i]) < 0)
                    continue; // "\x" without digits: dropped
                std::uint32_t u = 0;
                // Takes as many digits as follow, not just two: "\x41b" is the single unit 0x41B,
                // not "A" and "b".
                while (i < s.size() && hexValue(s[i]) >= 0)
                    u = (u << 4) + std::uint32_t(hexValue(s[i++]));
                appendCodeUnit(v.text, u);
            } else if (octValue(e) >= 0) {
                // "\101" is built up as 1, 8, 65 and gives "A". As with "\x", there is no limit on
                // the number of digits.
                std::uint32_t u = std::uint32_t(octValue(e));
                while (i < s.size() && octValue(s[i]) >= 0)
                    u = (u << 3) + std::uint32_t(octValue(s[i++]));
                appendCodeUnit(v.text, u);
            } else if (e == '\n' || e == '\r') {
                if (i < s.size() && (s[i] == '\n' || s[i] == '\r') && s[i] != e)
                    ++i; // a continued line
            } // any other escaped byte is dropped
            // Protects a blank written as a number: with "a\x20" the text is "a " and the limit 2,
            // so the space survives the final chop.
            chopLimit = v.text.size();
        } else if (c == '"') {
            ++i;
            // Stays set after the closing quote, so blanks written inside the quotes are kept at
            // the end of the value.
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks(i);
                chopLimit = v.text.size();
            }
        } else if (c == ',' && !inQuotes) {
            v.isList = true;
            return v; // the rest does not matter: a list is never a directory
        } else {
            v.text.push_back(c);
            ++i;
        }
    }
    // Without quotes the blanks at both ends go: "  /opt/suite  " becomes "/opt/suite".
    if (!quoted)
        chopTrailingBlanks();
    return v;
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

[[noreturn]] void throwInvalidType()
{
    throw Error(ErrorKind::Configuration, std::string(kInstallInvalidTypeMessage));
}

// The typed notation of QSettings: "@Type(...)" is not text.
std::optional<std::string> asDirectory(const IniValue& value)
{
    // Checked before the text, which is incomplete for a list.
    if (value.isList)
        throwInvalidType();
    const std::string& s = value.text;
    if (!startsWith(s, "@"))
        return s;
    // Has to come before the typed forms, or an escaped "@" would be refused as an unknown type.
    // "@@home" gives "@home".
    if (startsWith(s, "@@"))
        return s.substr(1);
    if (s == "@Invalid()")
        return std::nullopt;
    // Drops the 8 characters of the prefix and the closing bracket: "@String(/opt)" has 13
    // characters, so 4 are taken from position 8, "/opt". Any other text with a single "@" in
    // front is refused below.
    if (startsWith(s, "@String(") && s.back() == ')')
        return s.substr(8, s.size() - 9);
    throwInvalidType();
}

} // namespace

std::optional<std::string> iniDirectorio(std::string_view ini)
{
    // A UTF-8 byte order mark would otherwise be part of the first line, and a "[General]" there
    // would not be seen as a section.
    if (startsWith(ini, "\xEF\xBB\xBF"))
        ini.remove_prefix(3);
    std::optional<std::string_view> raw; // the last Directorio of [General]
    bool inGeneral = true; // keys before any section belong to [General]
    std::size_t pos = 0;
    std::string_view line;
    std::size_t equals = 0;
    while (nextLine(ini, pos, line, equals)) {
        // front() is valid because nextLine() returns true only for a line that is not empty.
        if (line.front() == '[') {
            std::string_view name = line.substr(1);
            // Without a "]" the whole rest of the line is the name. Blanks and case are ignored,
            // so "[ GENERAL ]" matches.
            name = name.substr(0, name.find(']'));
            inGeneral = equalsIgnoringCase(trimmed(name), "general");
            continue;
        }
        if (!inGeneral || equals == std::string_view::npos)
            continue;
        // A later Directorio replaces an earlier one, even from a second [General] section. Only
        // the last is decoded, so a list or typed value before it does not throw.
        if (unescapedKey(trimmed(line.substr(0, equals))) == "Directorio")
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
