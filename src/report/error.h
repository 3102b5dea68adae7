#pragma once
// The one error type of the report and data layers. Its text is what the
// operator reads (the window shows it in the error box, the command line on
// stderr), so it is built from the exact message texts of the program. Its
// kind says what went wrong, given where the error is raised: a front end
// maps the kind to what it shows or returns (sismed-export's exit codes)
// without guessing from the text.
#include <stdexcept>
#include <string>
#include <string_view>

namespace sismed {

enum class ErrorKind {
    Input,         // what the operator typed or chose (period, branch, company code)
    Configuration, // the installation or the company's configuration (NIT, folders)
    Connection,    // reaching the company database (client library, server, login)
    Query,         // a statement on the company database, or the rows it returned
    File,          // a report file: its name, its contents, the disk
    Cancelled,     // the operator, a signal or a time limit stopped the run
    Internal,      // the program's own fault
};

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

private:
    ErrorKind kind_;
};

// An error's text as the operator reads it: "." appended when its last
// character sorts after "." (byte order: letters, digits, "/" and non-ASCII
// do; ".", "!", ")" and "'" do not). An empty text stays empty.
std::string platformErrorText(std::string_view text);

} // namespace sismed
