// The NIT's check digit, as the purchase and sales headers carry it. The
// data module's glossary name for it, Tfdm::dv, is tested with its own
// errors in tests/data.
#include <gtest/gtest.h>

#include <string>

#include "report/nit.h"

namespace sismed {
namespace {

struct CheckDigitCase {
    const char* name;
    const char* nit;
    int digit;
};

class NitCheckDigit : public ::testing::TestWithParam<CheckDigitCase> {};

TEST_P(NitCheckDigit, WeighsTheDigitsFromTheRight)
{
    EXPECT_EQ(nitCheckDigit(GetParam().nit), GetParam().digit);
}

INSTANTIATE_TEST_SUITE_P(
    Nits, NitCheckDigit,
    ::testing::Values(CheckDigitCase{"twelve", "12", 9},          // 13 % 11 = 2
                      CheckDigitCase{"four", "4", 1},             // 12 % 11 = 1
                      CheckDigitCase{"fifteen", "15", 0},         // 22 % 11 = 0
                      CheckDigitCase{"eleven", "11", 1},          // 10 % 11 = 10
                      CheckDigitCase{"nine_hundred", "900", 4},   // 117 % 11 = 7
                      CheckDigitCase{"empty", "", 0},
                      CheckDigitCase{"fifteen_ones", "111111111111111", 1}, // 529 % 11 = 1
                      CheckDigitCase{"company", "800123456", 5},
                      CheckDigitCase{"leading_zeros", "000800123456", 5},
                      CheckDigitCase{"fifteen_digits", "900123456789012", 8}),
    [](const auto& info) { return std::string(info.param.name); });

// What is no NIT of digits has no check digit.
TEST(NitCheckDigit, NothingForWhatIsNoNitOfDigits)
{
    for (const char* nit : {"800123456-5", "800 123", "800123456 ", "800.123", "A1B", "+12",
                            "1234567890123456"}) {
        SCOPED_TRACE(nit);
        EXPECT_EQ(nitCheckDigit(nit), std::nullopt);
    }
}

} // namespace
} // namespace sismed
