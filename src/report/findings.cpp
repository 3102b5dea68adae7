/*
 * Renders a finding as one line of text from its layout wording, never from the plain one.
 */
#include "report/findings.h"

namespace sismed {

std::string formatProblem(std::string_view file, const CheckProblem& problem)
{
    std::string text(file);
    if (problem.line != 0) {
        text += ':';
        text += std::to_string(problem.line);
    }
    text += ": ";
    text += problem.text;
    return text;
}

} // namespace sismed
