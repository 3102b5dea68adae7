#pragma once
// The one error type of the report and data layers. Its text is what the
// operator reads (the window shows it in the error box, the command line on
// stderr), so it is built from the exact message texts of the program. Its
// kind says what went wrong, given where the error is raised: a front end
// maps the kind to what it shows or returns (sismed-export's exit codes)
// without guessing from the text.
#include <memory>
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

// What went wrong, in terms the operator can act on, where the place that
// raises the error knows it (the database client's error codes, the
// system's error, the program's own state). Most errors have none: their
// text says it all. A front end words each cause (session/error_advice.h);
// nothing decides by an error's text.
enum class ErrorCause {
    None,
    LoginRejected,        // the server refused the user name or the password
    ServerUnreachable,    // no database server could be reached at the address, or it refused
    DatabaseNotFound,     // the company's database file is absent or cannot be opened
    CompanyCodeRefused,   // the company code cannot name a company's folder
    ConnectionLost,       // the link to the server went while the database was in use
    ConnectTimeout,       // the connect step ran out of its time limit
    ClientLibraryMissing, // the database client library cannot be loaded; detail: its name
    FolderNotWritable,    // the system refused to create a file in a folder; detail: the folder
    ReadOnlyFileSystem,   // the folder is on a read-only file system or disk; detail: the folder
    NoCompanyConnected,   // the company's configuration is not loaded: no company is connected
    YearNotANumber,       // the year text is not a whole number
    YearOutOfCalendar,    // the year is a number outside 1 to 9999
    YearNotPlain,         // the year is written with a sign or leading zeros
    // The last of them, for a walk through all.
    Last = YearNotPlain,
};

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& text, ErrorCause cause = ErrorCause::None,
          std::string detail = {})
        : std::runtime_error(text), kind_(kind), cause_(cause),
          detail_(detail.empty() ? nullptr
                                 : std::make_shared<const std::string>(std::move(detail)))
    {
    }
    // An error passed on with another kind or more said (`text` in place of
    // `from`'s): the cause and its detail stay those of `from`.
    Error(ErrorKind kind, const std::string& text, const Error& from)
        : std::runtime_error(text), kind_(kind), cause_(from.cause_), detail_(from.detail_)
    {
    }

    ErrorKind kind() const noexcept { return kind_; }
    ErrorCause cause() const noexcept { return cause_; }
    // What the cause names (a folder, a library), or empty text.
    const std::string& detail() const noexcept
    {
        static const std::string none;
        return detail_ ? *detail_ : none;
    }

private:
    ErrorKind kind_;
    ErrorCause cause_;
    // Shared, so that copying an error (as throwing does) never fails.
    std::shared_ptr<const std::string> detail_;
};

// An error's text as the operator reads it: "." appended when its last
// character sorts after "." (byte order: letters, digits, "/" and non-ASCII
// do; ".", "!", ")" and "'" do not). An empty text stays empty.
std::string platformErrorText(std::string_view text);

} // namespace sismed
