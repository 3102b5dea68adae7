#include "cli_test_support.h"

namespace sismed::test {

RunResult runExporter(const std::vector<std::string>& args, const EnvChanges& env, bool terminal)
{
    return ChildProcess(SISMED_EXPORT_BIN, args, env, terminal).finish();
}

} // namespace sismed::test
