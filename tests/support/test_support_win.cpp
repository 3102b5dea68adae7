// The Firebird parts of the test support on Windows: the Windows builds are
// tested without a Firebird client and without isql, so there is no
// database to build; tests that need one skip there.
#include "test_support.h"

#include <stdexcept>

namespace sismed::test {

namespace {

[[noreturn]] void unavailable(const char* what)
{
    throw std::runtime_error(std::string(what) +
                             " is not available on Windows builds (no Firebird client, no isql)");
}

} // namespace

void usePrivateFirebirdLock()
{
    // No embedded engine runs in the Windows tests: nothing to set up.
}

void buildDatabase(const std::filesystem::path&, const std::string&, const BuildOptions&)
{
    unavailable("buildDatabase");
}

std::string runIsql(const std::filesystem::path&, const std::string&)
{
    unavailable("runIsql");
}

} // namespace sismed::test
