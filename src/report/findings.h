#pragma once
// What the checker finds in a report file: its problems, each in two
// wordings, as the writer hands them on with each file it writes and as
// sismed-export --check prints them.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sismed {

struct CheckProblem {
    // Line of the file the problem is on, from 1 (the header is line 1);
    // 0 when it concerns the file as a whole (its name, an empty file).
    std::size_t line = 0;
    // Spanish, in the terms of the layout (field names, field positions),
    // as sismed-export --check and its warnings print it.
    std::string text;
    // The same problem in plain Spanish for an operator who does not know
    // the layout ("el precio mínimo (95) es mayor que el precio máximo
    // (90.5)"), as the window says it; without the file or the line. Every
    // problem has both, made together and only for the problems kept.
    std::string plain;
};

// What a check found, when only the first problems are wanted.
struct CheckFindings {
    std::vector<CheckProblem> problems; // the first ones, as checkReportFile orders them
    std::size_t total = 0;              // how many checkReportFile gives in all
    // How the file's text was read: as UTF-8 (all of it is UTF-8), or as
    // Windows-1252.
    bool utf8 = false;
};

// "FILE:LINE: text", or "FILE: text" for line 0.
std::string formatProblem(std::string_view file, const CheckProblem& problem);

} // namespace sismed
