#include "report/record_reader.h"

#include <algorithm>
#include <cstring>

namespace sismed {

namespace {

// Where `c` is in `bytes` from `from` on, or the size when it is not.
std::size_t find(std::string_view bytes, char c, std::size_t from)
{
    const void* found = std::memchr(bytes.data() + from, c, bytes.size() - from);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
                 : bytes.size();
}

} // namespace

RecordReader::RecordReader(std::size_t bound, RecordSink& sink) : bound_(bound), sink_(sink)
{
    buffer_.reserve(bound_);
}

void RecordReader::feed(std::string_view bytes)
{
    if (bytes.empty())
        return;
    std::size_t at = 0;
    if (awaitingLf_) {
        awaitingLf_ = false;
        if (bytes.front() == '\n') {
            end(LineBreak::CrLf);
            at = 1;
        } else {
            end(LineBreak::Cr);
        }
    }
    // The next CR and the next LF from `at` on, each searched for again
    // only once `at` has passed it: a piece of many LF-ended records and no
    // CR is scanned for CR once, not once a record.
    std::size_t cr = find(bytes, '\r', at);
    std::size_t lf = find(bytes, '\n', at);
    while (at < bytes.size()) {
        if (cr < at)
            cr = find(bytes, '\r', at);
        if (lf < at)
            lf = find(bytes, '\n', at);
        const std::size_t stop = std::min(cr, lf);
        const std::string_view part = bytes.substr(at, stop - at);
        if (stop == bytes.size()) {
            take(part); // the record goes on in the next piece
            return;
        }
        if (bytes[stop] == '\r' && stop + 1 == bytes.size()) {
            // Whether an LF follows is for the next piece to say.
            take(part);
            awaitingLf_ = true;
            return;
        }
        LineBreak how = LineBreak::Lf;
        std::size_t next = stop + 1;
        if (bytes[stop] == '\r') {
            how = bytes[stop + 1] == '\n' ? LineBreak::CrLf : LineBreak::Cr;
            next = how == LineBreak::CrLf ? stop + 2 : stop + 1;
        }
        if (length_ == 0) {
            whole(part, how);
        } else {
            take(part);
            end(how);
        }
        at = next;
    }
}

void RecordReader::finish()
{
    if (awaitingLf_) {
        awaitingLf_ = false;
        end(LineBreak::Cr);
    } else if (length_ > 0) {
        end(LineBreak::None);
    }
}

void RecordReader::take(std::string_view part)
{
    if (part.empty())
        return;
    const std::uint64_t length = length_ + part.size();
    if (!overlong_ && length <= bound_) {
        buffer_.append(part);
    } else {
        if (!overlong_) {
            overlong_ = true;
            if (!buffer_.empty())
                sink_.overlongBytes(buffer_);
            buffer_.clear();
        }
        sink_.overlongBytes(part);
    }
    length_ = length;
}

void RecordReader::end(LineBreak how)
{
    Record record;
    record.line = ++line_;
    record.length = length_;
    record.overlong = overlong_;
    record.end = how;
    if (!overlong_)
        record.bytes = buffer_;
    sink_.record(record);
    buffer_.clear();
    length_ = 0;
    overlong_ = false;
}

void RecordReader::whole(std::string_view bytes, LineBreak how)
{
    Record record;
    record.line = ++line_;
    record.length = bytes.size();
    record.end = how;
    if (bytes.size() <= bound_) {
        record.bytes = bytes;
    } else {
        record.overlong = true;
        sink_.overlongBytes(bytes);
    }
    sink_.record(record);
}

} // namespace sismed
