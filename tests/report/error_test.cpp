// The text of a system's or a library's error as the operator reads it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "report/error.h"

namespace {

// Only the last character decides. A period is added when its code lies above 0x2E, the period's
// own: '/' (0x2F), digits, ':' and letters gain one, while a quote, '!', ')', '-' and a newline
// stay bare, as does an empty text.
TEST(PlatformErrorText, AppendsAPeriodAfterCharactersThatSortAfterIt)
{
    // The accented literal is split before its last "a" because a hex escape would take that
    // letter as one more hex digit.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"Invalid data type for 'Directorio'", "Invalid data type for 'Directorio'"},
        {"Unable to complete network request", "Unable to complete network request."},
        {"ya termina.", "ya termina."},
        {"admiracion!", "admiracion!"},
        {"parentesis)", "parentesis)"},
        {"guion-", "guion-"},
        {"barra/", "barra/."},
        {"numero 9", "numero 9."},
        {"dos puntos:", "dos puntos:."},
        {"compa\xc3\xb1\xc3\xad" "a", "compa\xc3\xb1\xc3\xad" "a."},
        {"linea\n", "linea\n"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(sismed::platformErrorText(text), shown) << text;
}

} // namespace
