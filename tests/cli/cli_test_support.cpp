#include "cli_test_support.h"

namespace sismed::test {

std::string exporterPath()
{
    return SISMED_EXPORT_BIN;
}

RunResult runExporter(const std::vector<std::string>& args, const EnvChanges& env, bool terminal)
{
    return ChildProcess(pathFromUtf8(SISMED_EXPORT_BIN), args, env, terminal).finish();
}

std::optional<RunResult> finishWithin(ChildProcess& child, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (child.running()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        // Collects what the program writes meanwhile (no program writes
        // this text, so the wait lasts until the program closes its outputs
        // or the time is up).
        child.waitForError("\x01\x02\x03", std::chrono::milliseconds(100));
    }
    return child.finish();
}

void writePasswordFile(const std::filesystem::path& path, std::string_view bytes,
                       std::filesystem::perms permissions)
{
    writeBytes(path, bytes);
#ifdef _WIN32
    // Windows has no owner-only mode bits: the file's folder decides who
    // reads it.
    (void)permissions;
#else
    std::filesystem::permissions(path, permissions);
#endif
}

std::string messageLines(std::string_view prefix, std::string_view text)
{
    std::string lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines += std::string(prefix) + std::string(text.substr(start, end - start)) + "\n";
        if (end == std::string_view::npos)
            return lines;
        start = end + 1;
    }
}

} // namespace sismed::test
