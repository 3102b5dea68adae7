// The record reader: each sample cut at every byte boundary, in two pieces
// and in pieces of one byte, gives the records, line breaks, line numbers
// and overlong records that the whole sample gives, and those are the ones
// written down here; the unfinished record it holds never passes the bound.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "report/record_reader.h"

namespace sismed {
namespace {

// What the sink saw of one record.
struct Seen {
    // The defaults apply only until aggregate initialization fills them in; the order of the
    // fields matters, because the sink and the helpers below build this by position.
    std::size_t line = 0;
    std::string bytes;   // the record, or for an overlong one what went by
    // Kept apart from `bytes` so that the length the reader reports is checked against the text
    // that reached the sink.
    std::uint64_t length = 0;
    bool overlong = false;
    LineBreak end = LineBreak::CrLf;

    // Compares each field, so one added later takes part in the vector comparisons of the tests
    // without further code.
    bool operator==(const Seen&) const = default;
};

const char* breakName(LineBreak how)
{
    switch (how) {
    case LineBreak::CrLf:
        return "CR LF";
    case LineBreak::Cr:
        return "CR";
    case LineBreak::Lf:
        return "LF";
    case LineBreak::None:
        return "end";
    }
    return "?";
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `Seen`; without it a failure would not show readable records.
void PrintTo(const Seen& s, std::ostream* os)
{
    *os << "{line " << s.line << ", \"" << s.bytes << "\", " << s.length << " bytes"
        << (s.overlong ? ", overlong" : "") << ", " << breakName(s.end) << "}";
}

class Collect : public RecordSink {
public:
    std::vector<Seen> seen;

    // Both kinds of record end up in `passing_`: one that fits is copied there from
    // `record.bytes`, an overlong one was gathered there by overlongBytes before this call.
    void record(const Record& record) override
    {
        if (record.overlong) {
            EXPECT_TRUE(record.bytes.empty());
        } else {
            EXPECT_TRUE(passing_.empty()) << "bytes went by for a record that is not overlong";
            passing_ = record.bytes;
        }
        // The exchange empties `passing_` for the next record. Otherwise the text of an overlong
        // record would still be there when one that fits arrives, and fail the check above.
        seen.push_back({record.line, std::exchange(passing_, {}), record.length, record.overlong,
                        record.end});
    }
    void overlongBytes(std::string_view bytes) override { passing_ += bytes; }

private:
    std::string passing_;
};

// `bytes` fed in pieces that end at `cuts` (ascending offsets), then the rest.
std::vector<Seen> read(std::size_t bound, std::string_view bytes, const std::vector<std::size_t>& cuts)
{
    Collect sink;
    RecordReader reader(bound, sink);
    std::size_t at = 0;
    const auto feed = [&](std::string_view piece) {
        reader.feed(piece);
        // Checked after each piece, not just at the end, so that a passing excess is caught; with
        // bound 0 it demands that nothing is held at all.
        EXPECT_LE(reader.held(), bound);
    };
    for (const std::size_t cut : cuts) {
        feed(bytes.substr(at, cut - at));
        at = cut;
    }
    // With no cuts this feeds the whole sample. A cut at the very end leaves an empty piece here,
    // as a cut at 0 does in the loop.
    feed(bytes.substr(at));
    // A last record without a line break, such as "2,1" in the second sample, is known to be
    // complete only now.
    reader.finish();
    return sink.seen;
}

struct ReaderCase {
    const char* name;
    std::size_t bound;
    std::string bytes;
    std::vector<Seen> records;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

Seen fits(std::size_t line, std::string bytes, LineBreak end)
{
    // Taken before the move: the braces evaluate from left to right, so a size() there would read
    // a string already moved from.
    const std::uint64_t length = bytes.size();
    return {line, std::move(bytes), length, false, end};
}

Seen overlong(std::size_t line, std::string bytes, LineBreak end)
{
    const std::uint64_t length = bytes.size();
    return {line, std::move(bytes), length, true, end};
}

using enum LineBreak;

// A length equal to the bound still fits: with bound 3, "abc" is read and "abcd" is overlong. In
// "a\r\r\nb" the first CR stands alone and the second pairs with the LF, which gives an empty
// record 2. A break at the end starts no further record.
const ReaderCase kReaderCases[] = {
    {"nothing", 8, "", {}},
    {"CR LF", 8, "1,2,NI\r\n2,1\r\n", {fits(1, "1,2,NI", CrLf), fits(2, "2,1", CrLf)}},
    {"no break after the last record", 8, "1,2\r\n2,1",
     {fits(1, "1,2", CrLf), fits(2, "2,1", None)}},
    {"lone CR, lone LF", 8, "a\rb\nc", {fits(1, "a", Cr), fits(2, "b", Lf), fits(3, "c", None)}},
    {"CR at the very end", 8, "ab\r", {fits(1, "ab", Cr)}},
    {"CR CR LF", 8, "a\r\r\nb", {fits(1, "a", Cr), fits(2, "", CrLf), fits(3, "b", None)}},
    {"LF CR", 8, "a\n\rb", {fits(1, "a", Lf), fits(2, "", Cr), fits(3, "b", None)}},
    {"empty records", 8, "\r\n\r\n\n\r",
     {fits(1, "", CrLf), fits(2, "", CrLf), fits(3, "", Lf), fits(4, "", Cr)}},
    {"a line break alone", 8, "\r\n", {fits(1, "", CrLf)}},
    {"records of the bound and beyond", 3, "abc\r\nabcd\r\nabcdefgh\nxy\rabcdefghij",
     {fits(1, "abc", CrLf), overlong(2, "abcd", CrLf), overlong(3, "abcdefgh", Lf),
      fits(4, "xy", Cr), overlong(5, "abcdefghij", None)}},
    {"overlong before a CR at the very end", 2, "abcd\r", {overlong(1, "abcd", Cr)}},
    {"overlong and then one that fits", 2, "abcde\r\nab",
     {overlong(1, "abcde", CrLf), fits(2, "ab", None)}},
    {"bound zero", 0, "a\r\n\r\nbc",
     {overlong(1, "a", CrLf), fits(2, "", CrLf), overlong(3, "bc", None)}},
};

class RecordReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(RecordReaderTest, AnyCutsGiveTheRecordsOfTheWhole)
{
    const ReaderCase& c = GetParam();
    ASSERT_EQ(read(c.bound, c.bytes, {}), c.records);
    // Includes the cuts at 0 and at the end, which feed an empty piece. In "\r\n" the cut at 1
    // parts CR from LF, and the result must still be one CrLf record, not a Cr and an Lf.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut)
        ASSERT_EQ(read(c.bound, c.bytes, {cut}), c.records) << "cut at " << cut;
    // Stays empty for samples of zero or one byte, where the last check repeats the whole read.
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut)
        everyByte.push_back(cut);
    EXPECT_EQ(read(c.bound, c.bytes, everyByte), c.records) << "byte by byte";
}

INSTANTIATE_TEST_SUITE_P(Records, RecordReaderTest, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs distinct names: "CR CR LF" becomes "CR_CR_LF", so two cases
                             // must not differ by punctuation alone.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// An overlong record is counted, not held: a record far beyond the bound,
// fed in large pieces, leaves nothing held and its full length reported.
TEST(RecordReader, HoldsNothingOfAnOverlongRecord)
{
    class Lengths : public RecordSink {
    public:
        std::vector<std::pair<std::uint64_t, bool>> records;
        std::uint64_t passed = 0;
        void record(const Record& record) override
        {
            records.push_back({record.length, record.overlong});
        }
        void overlongBytes(std::string_view bytes) override { passed += bytes.size(); }
    } sink;
    RecordReader reader(16, sink);
    // 65536 bytes, so the first piece alone already exceeds the bound of 16 and held() must be 0
    // from the first round on.
    const std::string piece(1 << 16, 'x');
    reader.feed("1,2,NI\r\n");
    for (int i = 0; i < 64; ++i) {
        reader.feed(piece);
        EXPECT_EQ(reader.held(), 0u);
    }
    // The CR LF ends the long record; "abc" then shows that the reader goes back to normal records
    // after it.
    reader.feed("\r\nabc");
    reader.finish();
    const std::uint64_t length = 64u * piece.size();
    EXPECT_EQ(sink.records, (std::vector<std::pair<std::uint64_t, bool>>{
                                {6, false}, {length, true}, {3, false}}));
    // All 4194304 bytes (64 times 65536) went by, the first 16 included, and none from the two
    // short records.
    EXPECT_EQ(sink.passed, length);
}

} // namespace
} // namespace sismed
