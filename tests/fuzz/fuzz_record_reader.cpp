// The record reader of the file checker on any bytes and any bound: fed
// whole, cut at the points the input chooses, and a byte at a time, it
// hands out the records a plain split of the whole input gives (with their
// line breaks, line numbers and lengths), the overlong ones only by length
// and with their bytes passed by; the unfinished record it holds never
// passes the bound.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "report/record_reader.h"

namespace {

using sismed::LineBreak;
using sismed::fuzz::escaped;
using sismed::fuzz::FuzzInput;

struct Seen {
    std::size_t line = 0;
    std::string bytes; // the record, or for an overlong one what went by
    std::uint64_t length = 0;
    bool overlong = false;
    LineBreak end = LineBreak::None;

    bool operator==(const Seen&) const = default;
};

// The records of `bytes` split in one pass, byte by byte.
std::vector<Seen> plainSplit(std::string_view bytes, std::size_t bound)
{
    std::vector<Seen> records;
    std::string record;
    const auto push = [&](LineBreak end) {
        const std::uint64_t length = record.size();
        records.push_back({records.size() + 1, record, length, record.size() > bound, end});
        record.clear();
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            push(LineBreak::CrLf);
            ++i;
        } else if (bytes[i] == '\r') {
            push(LineBreak::Cr);
        } else if (bytes[i] == '\n') {
            push(LineBreak::Lf);
        } else {
            record += bytes[i];
        }
    }
    if (!record.empty())
        push(LineBreak::None);
    return records;
}

class Collect : public sismed::RecordSink {
public:
    explicit Collect(std::size_t bound) : bound_(bound) {}

    std::vector<Seen> seen;

    void record(const sismed::Record& record) override
    {
        if (record.overlong) {
            FUZZ_CHECK(record.bytes.empty());
            FUZZ_CHECK(record.length > bound_);
        } else {
            FUZZ_CHECK(passing_.empty());
            FUZZ_CHECK(record.bytes.size() <= bound_);
            FUZZ_CHECK(record.length == record.bytes.size());
            passing_ = record.bytes;
        }
        seen.push_back({record.line, passing_, record.length, record.overlong, record.end});
        passing_.clear();
    }
    void overlongBytes(std::string_view bytes) override { passing_ += bytes; }

private:
    std::size_t bound_;
    std::string passing_;
};

std::string describe(const std::vector<Seen>& records)
{
    std::string text;
    for (const Seen& s : records) {
        text += "\n    " + std::to_string(s.line) + ": " + escaped(s.bytes) + " (" +
                std::to_string(s.length) + (s.overlong ? ", overlong" : "") + ", break " +
                std::to_string(static_cast<int>(s.end)) + ")";
    }
    return text;
}

// `bytes` fed in pieces that end at `cuts` (ascending), then the rest.
std::vector<Seen> read(std::string_view bytes, std::size_t bound, const std::vector<std::size_t>& cuts)
{
    Collect sink(bound);
    sismed::RecordReader reader(bound, sink);
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        reader.feed(bytes.substr(at, cut - at));
        FUZZ_CHECK(reader.held() <= bound);
        at = cut;
    }
    reader.feed(bytes.substr(at));
    FUZZ_CHECK(reader.held() <= bound);
    reader.finish();
    return sink.seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const std::size_t bound = in.pick(40);
    std::vector<unsigned> choices(in.pick(8));
    for (unsigned& choice : choices)
        choice = in.byte();
    const std::string_view bytes = in.rest();

    const std::vector<Seen> expected = plainSplit(bytes, bound);
    const std::vector<Seen> whole = read(bytes, bound, {});
    FUZZ_CHECK_MSG(whole == expected, escaped(bytes) + "\n  whole:" + describe(whole) +
                                          "\n  expected:" + describe(expected));

    std::vector<std::size_t> cuts;
    for (const unsigned choice : choices)
        cuts.push_back(bytes.size() * choice / 255);
    std::sort(cuts.begin(), cuts.end());
    const std::vector<Seen> cut = read(bytes, bound, cuts);
    FUZZ_CHECK_MSG(cut == expected, escaped(bytes) + "\n  cut:" + describe(cut) +
                                        "\n  expected:" + describe(expected));

    std::vector<std::size_t> everyByte;
    for (std::size_t at = 1; at < bytes.size(); ++at)
        everyByte.push_back(at);
    FUZZ_CHECK(read(bytes, bound, everyByte) == expected);
    return 0;
}
