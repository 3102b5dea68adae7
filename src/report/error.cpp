/*
 * Compares the last byte unsigned, so text ending in UTF-8 "ó" gains a full stop.
 */
#include "report/error.h"

namespace sismed {

std::string platformErrorText(std::string_view text)
{
    std::string out(text);
    if (!out.empty() && static_cast<unsigned char>(out.back()) > static_cast<unsigned char>('.'))
        out.push_back('.');
    return out;
}

} // namespace sismed
