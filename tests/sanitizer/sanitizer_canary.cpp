// Proves that a sanitized build really catches faults under CTest: each mode
// commits one fault that the sanitizers must report, and "options" prints
// the sanitizer options the test environment carries.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

void* volatile keep;
volatile int pastTheEnd = 8;
volatile int big = 2147483647;
int shared = 0;

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "options") {
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            const char* value = std::getenv(name);
            std::printf("%s=%s\n", name, value ? value : "");
        }
        return 0;
    }
    if (mode == "leak") {
        keep = std::malloc(77);
        keep = nullptr;
        return 0;
    }
    if (mode == "heap-overflow") {
        char* block = static_cast<char*>(std::malloc(8));
        block[pastTheEnd] = 'x';
        std::free(block);
        return 0;
    }
    if (mode == "signed-overflow") {
        const int sum = big + argc;
        std::printf("%d\n", sum);
        return 0;
    }
    if (mode == "data-race") {
        // Two threads write the same int without a lock.
        std::thread other([] { shared = 1; });
        shared = 2;
        other.join();
        std::printf("%d\n", shared);
        return 0;
    }
    std::fprintf(stderr, "usage: %s options|leak|heap-overflow|signed-overflow|data-race\n",
                 argv[0]);
    return 2;
}
