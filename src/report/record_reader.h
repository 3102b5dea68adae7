#pragma once
// Splits the bytes of a file into records as the bytes come, in pieces cut
// anywhere: a record is what lies between two line breaks, and each one is
// handed out with how it ends (CR LF, a CR alone, an LF alone, or the end
// of the file). A record of at most `bound` bytes is handed out whole; a
// longer one only by its length, its bytes passed on as they go by but
// never held, so that memory stays within the bound however long a record
// is. Every byte is looked at once (memchr), whatever the pieces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sismed {

// How a record ends.
enum class LineBreak {
    CrLf,
    Cr,   // a CR not followed by LF
    Lf,   // an LF without a CR before it
    None, // the end of the file: the last record, without a line break
};

struct Record {
    std::size_t line = 0;     // from 1
    // The record without its line break, valid during the call that hands
    // it out; empty when the record is overlong.
    std::string_view bytes;
    std::uint64_t length = 0; // in bytes, without the line break
    bool overlong = false;    // longer than the bound: only its length is known
    LineBreak end = LineBreak::CrLf;
};

// What the reader hands its records to.
class RecordSink {
public:
    // The next record, once its end is known.
    virtual void record(const Record& record) = 0;
    // The bytes of an overlong record as they go by, in order and cut
    // anywhere (the part held before it grew too long first), before
    // record() reports it: for a look at all of its bytes, whether they are
    // UTF-8 say, that holds none of them.
    virtual void overlongBytes(std::string_view /*bytes*/) {}

protected:
    ~RecordSink() = default;
};

class RecordReader {
public:
    // Holds a buffer of `bound` bytes for a record cut between pieces.
    RecordReader(std::size_t bound, RecordSink& sink);

    // The next bytes of the file: every record that ends in them goes to
    // the sink, the unfinished one waits for the next piece.
    void feed(std::string_view bytes);
    // The end of the file: the last record, when bytes came after the last
    // line break (a CR at the very end is a CR alone). Nothing more may be
    // fed.
    void finish();

    // Bytes of the unfinished record held now, never more than the bound.
    std::size_t held() const { return buffer_.size(); }

private:
    // Part of the unfinished record.
    void take(std::string_view part);
    // The unfinished record ends with `how`.
    void end(LineBreak how);
    // A record that lies whole in the piece: handed out from there.
    void whole(std::string_view bytes, LineBreak how);

    std::size_t bound_;
    RecordSink& sink_;
    std::string buffer_;         // the unfinished record, while it fits the bound
    std::uint64_t length_ = 0;   // its length so far
    bool overlong_ = false;      // it no longer fits: only counted
    bool awaitingLf_ = false;    // the last piece ended in the CR of this record
    std::size_t line_ = 0;       // records handed out
};

} // namespace sismed
