#pragma once
// The one error type of the report and data layers. Its text is what the
// operator reads (the window shows it in the error box, the command line on
// stderr), so it is built from the exact message texts of the program.
#include <stdexcept>
#include <string>

namespace sismed {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace sismed
