#pragma once
// What the file system of this system makes of a name: its separators, and
// the names it would silently read as another one or as a device. Plain
// C++, the same interface on every system.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sismed::platform {

// The separator the system writes between folders ("\" on Windows, "/"
// elsewhere); isPathSeparator() also takes "/" on Windows.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif
bool isPathSeparator(char c);

// A path taken apart at its last separator ("\\" or "/" on Windows, "/"
// elsewhere): `folder` keeps that separator ("C:\\Varquel\\", "/srv/", "/"),
// so that a file of the root stays in the root, and is empty for a bare
// name (the current folder); on Windows "C:" before a bare name is the
// folder (the current folder of drive C). `name` is the rest, empty when
// the path ends in a separator. folder + name is the path.
struct PathParts {
    std::string_view folder;
    std::string_view name;
};
PathParts splitPath(std::string_view path);

// True when `path` begins with a drive ("C:"), which on Windows makes it
// a local path; never elsewhere, where "c:" names a host.
bool startsWithDrive(std::string_view path);

// `name` in `folder`: the two joined with kPathSeparator, unless `folder`
// ends in a separator already; `name` alone when `folder` is empty.
std::string joinPath(std::string_view folder, std::string_view name);

// How a name is used in a path.
enum class NameUse {
    Whole, // a folder or file name of its own (a company code's folder)
    Part,  // inside a file name, followed by more of it (a branch name)
};

// Why the system would not take the UTF-8 name `name` as it is written, or
// nothing when it would. On Windows: a name ending in "." or a blank (the
// system drops them, so "01." would reach "01"), and, for a whole name, a
// device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, with or
// without an extension) or one of the characters < > " | ? *. Elsewhere
// every name is taken as written. The reason is Spanish, for the operator.
std::optional<std::string> nameProblem(std::string_view name, NameUse use);

// How long the UTF-8 name `name` is as the file system counts it: bytes on
// POSIX systems, UTF-16 units on Windows.
std::size_t nameLength(std::string_view name);
// The unit of nameLength, in Spanish for the operator: "bytes",
// "caracteres".
std::string_view nameLengthUnit();
// The longest name a file of `folder` (empty: the current folder) may have,
// in nameLength's units: what the folder's file system says
// (pathconf(_PC_NAME_MAX)) on POSIX systems, 255 (NAME_MAX) when it cannot
// be asked (a folder that is not there), nothing when it sets no limit; 255
// on Windows.
std::optional<std::size_t> longestName(const std::string& folder);

} // namespace sismed::platform
