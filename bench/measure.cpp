// Runs a command and reports its wall time and peak resident memory.
//
//   sismed_measure OUTFILE COMMAND [ARG...]
//
// Appends one line to OUTFILE: "<seconds> <peak KiB> <exit status> <CPU
// seconds>": wall time; the largest resident set of the command (or of any
// of its children it waited for), as the kernel counts it; and the user plus
// system time it used. Exits with the command's status (128 + signal when a
// signal ended it).
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: sismed_measure OUTFILE COMMAND [ARG...]\n", stderr);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int error = ::posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ);
    if (error != 0) {
        std::fprintf(stderr, "sismed_measure: %s: %s\n", argv[2], std::strerror(error));
        return 127;
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("sismed_measure: wait4");
            return 127;
        }
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    std::FILE* out = std::fopen(argv[1], "a");
    if (out == nullptr) {
        std::fprintf(stderr, "sismed_measure: %s: %s\n", argv[1], std::strerror(errno));
        return 127;
    }
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::fprintf(out, "%.3f %ld %d %.3f\n", wall.count(), usage.ru_maxrss, code, cpu);
    std::fclose(out);
    return code;
}
