// Runs a fuzz target without libFuzzer: every file of the given corpus
// folders (or single files), then deterministic mutations of those files and
// deterministic pseudo-random inputs. Used by the normal build so that the
// test suite runs a bounded smoke pass of each target with any compiler.
//
//   fuzz_TARGET [--mutations N] [--random N] [--max-length N] [--seed S] PATH...
//
// A failed check aborts the process after printing the input that caused it.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// splitmix64: small, fast and the same on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t state_;
};

using Bytes = std::vector<std::uint8_t>;

// The input being run, printed when a check fails.
const Bytes* current = nullptr;
std::string currentOrigin;

void printCurrent()
{
    if (current == nullptr)
        return;
    std::string_view view(reinterpret_cast<const char*>(current->data()), current->size());
    std::fprintf(stderr, "input (%s, %zu bytes): %s\n", currentOrigin.c_str(), current->size(),
                 sismed::fuzz::escaped(view.substr(0, 4096)).c_str());
}

void onAbort(int)
{
    printCurrent();
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void run(const Bytes& input, const std::string& origin)
{
    current = &input;
    currentOrigin = origin;
    // A copy of exactly the input's size, so that reads past its end are
    // caught by the sanitizers as they would be under libFuzzer.
    auto copy = std::make_unique<std::uint8_t[]>(input.size() + (input.empty() ? 1 : 0));
    std::copy(input.begin(), input.end(), copy.get());
    LLVMFuzzerTestOneInput(copy.get(), input.size());
    current = nullptr;
}

// Bytes that the targets' formats give meaning to.
constexpr std::uint8_t kInteresting[] = {0,   '\r', '\n', ',',  '/', '\\', '.',  '-',
                                         '0', '9',  ' ',  '\'', '"', 0x7f, 0x80, 0xff};

Bytes mutate(const Bytes& seed, const std::vector<Bytes>& seeds, Random& random)
{
    Bytes out = seed;
    const std::size_t steps = 1 + random.below(4);
    for (std::size_t s = 0; s < steps; ++s) {
        switch (random.below(8)) {
        case 0: // flip a bit
            if (!out.empty())
                out[random.below(out.size())] ^= static_cast<std::uint8_t>(1u << random.below(8));
            break;
        case 1: // set a byte
            if (!out.empty())
                out[random.below(out.size())] = static_cast<std::uint8_t>(random.next());
            break;
        case 2: // insert an interesting byte
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(random.below(out.size() + 1)),
                       kInteresting[random.below(std::size(kInteresting))]);
            break;
        case 3: // overwrite with an interesting byte
            if (!out.empty())
                out[random.below(out.size())] = kInteresting[random.below(std::size(kInteresting))];
            break;
        case 4: { // erase a range
            if (out.empty())
                break;
            const std::size_t at = random.below(out.size());
            const std::size_t n = 1 + random.below(std::min<std::size_t>(16, out.size() - at));
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                      out.begin() + static_cast<std::ptrdiff_t>(at + n));
            break;
        }
        case 5: { // repeat a range
            if (out.empty())
                break;
            const std::size_t at = random.below(out.size());
            const std::size_t n = 1 + random.below(std::min<std::size_t>(32, out.size() - at));
            const Bytes piece(out.begin() + static_cast<std::ptrdiff_t>(at),
                              out.begin() + static_cast<std::ptrdiff_t>(at + n));
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(random.below(out.size() + 1)),
                       piece.begin(), piece.end());
            break;
        }
        case 6: // cut the end off
            out.resize(random.below(out.size() + 1));
            break;
        default: { // splice in the tail of another seed
            const Bytes& other = seeds[random.below(seeds.size())];
            const std::size_t from = random.below(other.size() + 1);
            out.resize(random.below(out.size() + 1));
            out.insert(out.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            break;
        }
        }
    }
    return out;
}

Bytes readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t number(const char* text, const char* option)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') {
        std::fprintf(stderr, "%s needs a number, not '%s'\n", option, text);
        std::exit(2);
    }
    return static_cast<std::size_t>(value);
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t mutations = 20;   // per corpus file
    std::size_t randomInputs = 1000;
    std::size_t maxLength = 512;
    std::uint64_t seed = 1;
    std::vector<std::filesystem::path> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--mutations" && hasValue)
            mutations = number(argv[++i], "--mutations");
        else if (arg == "--random" && hasValue)
            randomInputs = number(argv[++i], "--random");
        else if (arg == "--max-length" && hasValue)
            maxLength = number(argv[++i], "--max-length");
        else if (arg == "--seed" && hasValue)
            seed = number(argv[++i], "--seed");
        else if (!arg.empty() && arg.front() == '-') {
            std::fprintf(stderr,
                         "usage: %s [--mutations N] [--random N] [--max-length N] [--seed S] "
                         "PATH...\n",
                         argv[0]);
            return 2;
        } else
            paths.emplace_back(arg);
    }
    std::signal(SIGABRT, onAbort);

    // Corpus files in name order, so that runs are repeatable.
    std::vector<std::filesystem::path> files;
    for (const auto& path : paths) {
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            }
        } else if (std::filesystem::is_regular_file(path)) {
            files.push_back(path);
        } else {
            std::fprintf(stderr, "no such corpus: %s\n", path.string().c_str());
            return 2;
        }
    }
    std::sort(files.begin(), files.end());

    std::vector<Bytes> seeds;
    for (const auto& file : files) {
        seeds.push_back(readAll(file));
        run(seeds.back(), file.string());
    }
    if (seeds.empty())
        seeds.emplace_back();

    Random random(seed);
    std::size_t mutated = 0;
    for (std::size_t s = 0; s < seeds.size(); ++s) {
        for (std::size_t m = 0; m < mutations; ++m, ++mutated)
            run(mutate(seeds[s], seeds, random), "mutation " + std::to_string(m) + " of seed " +
                                                     std::to_string(s));
    }
    for (std::size_t r = 0; r < randomInputs; ++r) {
        Bytes input(random.below(maxLength + 1));
        for (auto& b : input)
            b = static_cast<std::uint8_t>(random.next());
        run(input, "random input " + std::to_string(r));
    }
    std::printf("%s: %zu corpus files, %zu mutations, %zu random inputs: no failure\n", argv[0],
                files.size(), mutated, randomInputs);
    return 0;
}
