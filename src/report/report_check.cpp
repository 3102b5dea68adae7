#include "report/report_check.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/file_names.h"
#include "report/check_rules.h"
#include "report/layout.h"
#include "report/record_reader.h"
#include "report/text.h"

namespace sismed {

namespace {

// What the bytes of a record hold: a byte above 0x7F (not ASCII), a C0
// control or DEL.
struct ByteKinds {
    bool high = false;
    bool control = false;
};

ByteKinds byteKinds(std::string_view text)
{
    // Eight bytes at a time. A word holds a byte below 0x20 exactly when
    // (word - 0x20 in each byte) & ~word has a top bit set, and a byte of
    // 0x7F exactly when the same test for 0x01 does on word ^ 0x7F.. (the
    // borrows between bytes only ever add bits above a byte that is one).
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kTops = 0x8080808080808080u;
    std::uint64_t all = 0;
    std::uint64_t control = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, 8);
        all |= word;
        const std::uint64_t del = word ^ (kOnes * 0x7F);
        control |= ((word - kOnes * 0x20) & ~word) | ((del - kOnes) & ~del);
    }
    ByteKinds kinds{(all & kTops) != 0, (control & kTops) != 0};
    for (; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        kinds.high = kinds.high || byte >= 0x80;
        kinds.control = kinds.control || byte < 0x20 || byte == 0x7F;
    }
    return kinds;
}

// Whether bytes that come in pieces, cut anywhere, are valid UTF-8 as a
// whole (validUtf8), holding no more than the at most three bytes of a
// character cut between two pieces.
class Utf8Stream {
public:
    // The next bytes; false once the bytes so far cannot be valid UTF-8.
    bool add(std::string_view bytes)
    {
        // First the character cut at the end of the last piece.
        while (held_ > 0 && !bytes.empty()) {
            cut_[held_++] = bytes.front();
            bytes.remove_prefix(1);
            if (held_ == expected_) {
                if (!validUtf8(std::string_view(cut_, held_)))
                    return false;
                held_ = 0;
            }
        }
        if (bytes.empty())
            return true;
        // A character that begins in the last three bytes may go on in the
        // next piece.
        std::size_t cut = 0;
        for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
            const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
            if (byte < 0x80)
                break;
            if (byte >= 0xC0) {
                const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
                if (length > back) {
                    cut = back;
                    expected_ = length;
                }
                break;
            }
        }
        const std::string_view whole = bytes.substr(0, bytes.size() - cut);
        if (byteKinds(whole).high && !validUtf8(whole))
            return false;
        std::memcpy(cut_, bytes.data() + whole.size(), cut);
        held_ = cut;
        return true;
    }

    // True when no character was left cut at the end.
    bool complete() const { return held_ == 0; }
    void clear() { held_ = 0; }

private:
    char cut_[4] = {};         // the bytes of a character cut between pieces
    std::size_t held_ = 0;
    std::size_t expected_ = 0; // its length
};

// How the text of a file is read: as UTF-8 when the whole file is UTF-8,
// as Windows-1252 otherwise. While a file is read, before its end, both
// may still hold; a problem found under one reading or both is marked so.
enum Reading : unsigned {
    AsUtf8 = 1,
    AsWindows1252 = 2,
    AsEither = AsUtf8 | AsWindows1252,
};

} // namespace

// Reads the file record by record as its bytes come (RecordReader). The
// header's period is known from the first record on, so each detail record
// is checked as it ends and then forgotten; what the header must say about
// the details (the count and the total) is summed as they pass, and the
// header itself is checked at the end.
class ReportFileCheck::Checker final : private RecordSink {
public:
    Checker(std::string_view fileName, std::size_t listed) : listed_(listed)
    {
        // The name without its folders ("\" separates them too on Windows),
        // kept: the parts of it are read at the end, when the caller's text
        // may be gone.
        name_ = platform::splitPath(fileName).name;
        const std::string_view name = name_;
        layout_ = layoutOfName(name);
        if (!layout_) {
            known_ = false;
            add(0, unknownNameProblem());
            return;
        }
        at_ = positionsOf(*layout_);
        detailRules_ = detailRules(*layout_);
        bound_ = recordBound(*layout_);
        reader_.emplace(bound_, static_cast<RecordSink&>(*this));
        nameParts_ = parseName(*layout_, name);
        if (!nameParts_)
            add(0, nameFormProblem(*layout_));
    }

    // The header comes at the end (finish(finalHeader)); the bytes fed are
    // those after its CR LF, their records from line 2 on. What the
    // details need of the header, its period, is read from `header` now:
    // its months are the final header's. How the file's text reads is left
    // to the final header together with the details.
    void startWithoutHeader(std::string_view header)
    {
        detailsFirst_ = true;
        if (!known_)
            return;
        lineOffset_ = 1;
        records_ = 1;
        endsWithBreak_ = true;
        header_.break_ = LineBreak::CrLf;
        if (header.size() <= bound_)
            period_ = readPeriod(*layout_, at_, header);
    }

    bool detailsFirst() const { return detailsFirst_; }

    // ReportFileCheck::headOnly: every problem of lines 0 and 1 kept, the
    // details' only counted.
    void keepHeadOnly()
    {
        listed_ = 0;
        headWhole_ = true;
    }

    // ReportFileCheck::streaming: the details read one way only, as the
    // first reading found the text to read, and each of their problems
    // handed on instead of kept.
    void streamDetails(bool utf8, ProblemSink sink)
    {
        listed_ = kAll;
        headWhole_ = true;
        fixed_ = utf8 ? AsUtf8 : AsWindows1252;
        sink_ = std::move(sink);
    }

    void feed(std::string_view bytes)
    {
        if (known_) // a file of no known kind is not read
            reader_->feed(bytes);
    }

    // `finalHeader` for a check that started without its header.
    CheckFindings finish(const std::string_view* finalHeader)
    {
        if (known_) {
            reader_->finish();
            if (finalHeader) {
                // As the record would have come: held when it fits the bound.
                header_.length = finalHeader->size();
                header_.overlong = finalHeader->size() > bound_;
                if (!header_.overlong)
                    header_.bytes.assign(*finalHeader);
                if (byteKinds(*finalHeader).high && !validUtf8(*finalHeader))
                    utf8Possible_ = false;
            }
            if (records_ == 0) {
                head_.push_back({0, "el archivo está vacío",
                                 "el archivo está vacío: no tiene ni siquiera el encabezado"});
            } else {
                if (const Wording* problem = breakProblem(header_.break_))
                    add(1, *problem);
                if (header_.overlong)
                    add(1, overlongProblem(header_.length));
                if (records_ == 1 && !endsWithBreak_)
                    add(1, {"falta el salto de línea CR LF después del encabezado",
                            "falta el salto de línea (CR LF) al final del encabezado"});
                if (records_ > 1 && endsWithBreak_) {
                    // After the last record's own line break problem, if any.
                    pending_.insert(pending_.begin() + (pendingBreakProblem_ ? 1 : 0),
                                    {{records_, "hay un salto de línea después del último registro",
                                      "sobra un salto de línea al final del archivo"},
                                     AsEither});
                    ++pendingUnder_[index(AsUtf8)];
                    ++pendingUnder_[index(AsWindows1252)];
                }
                flushPending();
                // The whole file is read: now it is known how its text reads.
                encoding_ = utf8Possible_ ? TextEncoding::Utf8 : TextEncoding::Windows1252;
                if (!header_.overlong)
                    checkHeader(header_.bytes, records_ - 1);
            }
        }
        flushPending();

        // The file's own problems first, then the header's, then those of
        // the details in their order.
        std::stable_sort(head_.begin(), head_.end(),
                         [](const CheckProblem& a, const CheckProblem& b) { return a.line < b.line; });
        const Reading reading = utf8Possible_ ? AsUtf8 : AsWindows1252;
        CheckFindings findings;
        findings.utf8 = utf8Possible_;
        // A streaming check counted the details under the reading it was
        // given; when the bytes now read the other way, the two counts
        // differ, or the readings do.
        findings.total = head_.size() + total_[index(fixed_ ? *fixed_ : reading)];
        findings.problems = std::move(head_);
        if (!headWhole_ && findings.problems.size() > listed_)
            findings.problems.resize(listed_);
        for (Marked& marked : details_) {
            if (findings.problems.size() == listed_)
                break;
            if (marked.readings & reading)
                findings.problems.push_back(std::move(marked.problem));
        }
        details_.clear();
        return findings;
    }

private:
    // A problem of a detail record and the readings under which it holds.
    // Its text is only made when it may be one of those kept (see
    // addDetail); `worded` says whether it was.
    struct Marked {
        CheckProblem problem;
        unsigned readings = AsEither;
        bool worded = true;
    };

    static std::size_t index(Reading reading) { return reading == AsUtf8 ? 0 : 1; }
    static constexpr std::size_t kAll = ReportFileCheck::kAll;

    static const Wording* breakProblem(LineBreak how)
    {
        static const Wording kCr{"el salto de línea es un CR sin LF; debe ser CR LF",
                                 "la línea termina con un salto de línea incompleto (solo CR); "
                                 "debe terminar con CR LF"};
        static const Wording kLf{"el salto de línea es un LF sin CR; debe ser CR LF",
                                 "la línea termina con un salto de línea incompleto (solo LF); "
                                 "debe terminar con CR LF"};
        switch (how) {
        case LineBreak::Cr:
            return &kCr;
        case LineBreak::Lf:
            return &kLf;
        case LineBreak::CrLf:
        case LineBreak::None:
            break;
        }
        return nullptr;
    }

    Wording overlongProblem(std::uint64_t length) const
    {
        return {"el registro tiene " + std::to_string(length) +
                    " bytes; ningún registro válido pasa de " + std::to_string(bound_) + " bytes",
                "la línea es demasiado larga (" + std::to_string(length) +
                    " bytes; ninguna línea válida pasa de " + std::to_string(bound_) +
                    ") y no se revisó su contenido"};
    }

    // The bytes of an overlong record go by here, only to learn whether the
    // file is UTF-8; none of them is kept.
    void overlongBytes(std::string_view bytes) override
    {
        if (utf8Possible_ && !overlongUtf8_.add(bytes))
            utf8Possible_ = false;
    }

    void record(const Record& record) override
    {
        flushPending();
        const std::size_t line = record.line + lineOffset_;
        records_ = line;
        endsWithBreak_ = record.end != LineBreak::None;
        ByteKinds kinds;
        if (record.overlong) {
            if (!overlongUtf8_.complete())
                utf8Possible_ = false; // it ends inside a character
            overlongUtf8_.clear();
        } else {
            kinds = byteKinds(record.bytes);
            if (kinds.high && !validUtf8(record.bytes))
                utf8Possible_ = false; // the file is not UTF-8 as a whole
        }
        if (line == 1) {
            // Checked at the end; the period first: each detail's month
            // must lie in it.
            header_.break_ = record.end;
            header_.length = record.length;
            header_.overlong = record.overlong;
            if (!record.overlong) {
                header_.bytes.assign(record.bytes);
                period_ = readPeriod(*layout_, at_, header_.bytes);
            }
            return;
        }
        const Wording* problem = breakProblem(record.end);
        pendingBreakProblem_ = problem != nullptr;
        if (problem)
            addDetail(line, AsEither, [problem] { return *problem; });
        if (record.overlong) {
            // Still a detail record, whose amount is unknown.
            sums_.usable = false;
            addDetail(line, AsEither, [&] { return overlongProblem(record.length); });
            return;
        }
        checkDetail(line, record.bytes, kinds);
    }

    // Whether a problem under `readings` may still be one of the first
    // listed_ of a reading: of those before it, kept_ are kept and the
    // pending ones may be. Only then is it put into words. At the flush a
    // problem is kept under a reading when fewer than listed_ are kept
    // before it; since nothing is kept between its finding and the flush
    // and only the one line break problem at the end of the file can come
    // in before it, a problem kept then is one that was worded here.
    bool mayKeep(unsigned readings) const
    {
        for (const Reading reading : {AsUtf8, AsWindows1252}) {
            const std::size_t i = index(reading);
            if ((readings & reading) && kept_[i] + pendingUnder_[i] < listed_)
                return true;
        }
        return false;
    }

    // A problem of the detail record on `line` under `readings`, worded by
    // `words()` (a Wording) when it may be kept, only counted otherwise.
    template <typename Words>
    void addDetail(std::size_t line, unsigned readings, const Words& words)
    {
        Marked marked{{line, {}, {}}, readings, false};
        if (mayKeep(readings)) {
            Wording wording = words();
            marked.problem.text = std::move(wording.text);
            marked.problem.plain = std::move(wording.plain);
            marked.worded = true;
        }
        for (const Reading reading : {AsUtf8, AsWindows1252}) {
            if (readings & reading)
                ++pendingUnder_[index(reading)];
        }
        pending_.push_back(std::move(marked));
    }

    // The problems of the last record go on once it is known whether the
    // file ends after it: only the last record can be followed by a line
    // break too many. Of the problems under each reading, the first
    // listed_ are kept; all are counted.
    void flushPending()
    {
        for (Marked& marked : pending_) {
            unsigned keep = 0;
            for (const Reading reading : {AsUtf8, AsWindows1252}) {
                if (!(marked.readings & reading))
                    continue;
                ++total_[index(reading)];
                if (kept_[index(reading)] < listed_) {
                    ++kept_[index(reading)];
                    keep |= reading;
                }
            }
            if (keep) {
                assert(marked.worded);
                if (sink_)
                    sink_(std::move(marked.problem));
                else
                    details_.push_back({std::move(marked.problem), keep});
            }
        }
        pending_.clear();
        pendingUnder_[0] = pendingUnder_[1] = 0;
        pendingBreakProblem_ = false;
    }

    void add(std::size_t line, Wording wording)
    {
        head_.push_back({line, std::move(wording.text), std::move(wording.plain)});
    }


    // A detail record: its count and amount go into what the header must
    // say; its problems are found under each reading of the file that may
    // still hold. A record of ASCII alone reads the same under both.
    //
    // The counts per reading are those of every problem found under it,
    // worded or not: each one goes into pending_ with its readings and is
    // counted at the flush. The same problems found under both readings are
    // merged into one marked with both, which changes neither reading's
    // count nor which of them are kept (the first of them under each
    // reading either way); so they are merged only when all of them were
    // worded and read the same, and otherwise stay apart, the unworded ones
    // being past the kept ones.
    void checkDetail(std::size_t line, std::string_view record, ByteKinds kinds)
    {
        const Fields fields = splitFields(record, layout_->separator);
        if (fields.count == at_.detailFields)
            readDecimals(at_, fields, decimals_);
        sumDetail(fields);
        // Only a record with a control byte, or with bytes beyond ASCII that
        // an encoding may read as controls, needs its text fields searched.
        const bool controls = kinds.control || kinds.high;
        if (fixed_) {
            detailProblems(line, fields,
                           *fixed_ == AsUtf8 ? TextEncoding::Utf8 : TextEncoding::Windows1252,
                           *fixed_, controls);
        } else if (!utf8Possible_) {
            detailProblems(line, fields, TextEncoding::Windows1252, AsWindows1252, controls);
        } else if (!kinds.high) {
            detailProblems(line, fields, TextEncoding::Utf8, AsEither, controls);
        } else {
            const std::size_t first = pending_.size();
            detailProblems(line, fields, TextEncoding::Utf8, AsUtf8, controls);
            const std::size_t second = pending_.size();
            detailProblems(line, fields, TextEncoding::Windows1252, AsWindows1252, controls);
            // The same problems both ways are kept once.
            const bool same = std::equal(
                pending_.begin() + std::ptrdiff_t(first), pending_.begin() + std::ptrdiff_t(second),
                pending_.begin() + std::ptrdiff_t(second), pending_.end(),
                [](const Marked& a, const Marked& b) {
                    return a.worded && b.worded && a.problem.text == b.problem.text &&
                           a.problem.plain == b.problem.plain;
                });
            if (same) {
                pending_.resize(second);
                for (std::size_t i = first; i < second; ++i)
                    pending_[i].readings = AsEither;
            }
        }
    }

    // The record's count and its amount, for the header's count and total.
    void sumDetail(const Fields& fields)
    {
        if (fields.count != at_.detailFields) {
            sums_.usable = false;
            return;
        }
        if (fields[at_.amount].empty())
            return;
        const std::optional<std::int64_t>& value = decimals_[at_.amount];
        if (!value) {
            sums_.usable = false;
            return;
        }
        if (__builtin_add_overflow(sums_.sum, *value, &sums_.sum))
            sums_.overflow = true;
        sums_.summed = true;
    }

    // The detail rules of the layout on one record, read as `encoding`;
    // their problems go into pending_ under `reading`.
    void detailProblems(std::size_t line, const Fields& fields, TextEncoding encoding,
                        Reading reading, bool controls)
    {
        struct Findings final : DetailFindings {
            Checker& checker;
            std::size_t line;
            Reading reading;
            Findings(Checker& c, std::size_t l, Reading r) : checker(c), line(l), reading(r) {}
            void found(WordsRef words) override { checker.addDetail(line, reading, words); }
        } findings(*this, line, reading);
        checkDetailRecord(detailRules_,
                          {*layout_, at_, fields, decimals_, encoding, controls, period_},
                          findings);
    }

    // The header, and the file's name against it, once the whole file is
    // read and its details counted and summed.
    void checkHeader(std::string_view record, std::size_t details)
    {
        std::vector<Wording> problems;
        const std::optional<HeaderFacts> facts =
            checkHeaderRecord(*layout_, at_, record, details, encoding_, sums_, problems);
        if (facts && nameParts_)
            checkFileName(*layout_, *nameParts_, *facts, problems);
        for (Wording& problem : problems)
            add(1, std::move(problem));
    }

    // The header record as it came: held when it fits the bound.
    struct HeaderRecord {
        std::string bytes;
        std::uint64_t length = 0;
        bool overlong = false;
        LineBreak break_ = LineBreak::CrLf;
    };

    std::size_t listed_;
    bool headWhole_ = false; // every problem of lines 0 and 1 kept, whatever listed_
    // A streaming check: the one reading the details are read under, and
    // where their problems go.
    std::optional<Reading> fixed_;
    ProblemSink sink_;
    bool known_ = true; // the name says which kind of file it is
    bool detailsFirst_ = false; // the header comes at the end
    const Layout* layout_ = nullptr; // the layout the name says
    FieldPositions at_;
    std::span<const DetailRule> detailRules_;
    Decimals decimals_{}; // those of the detail record being read
    std::size_t bound_ = 0; // the longest record read whole
    std::string name_;
    std::optional<NameParts> nameParts_; // parts of name_
    // How the text reads: decided at the end of the file, UTF-8 when every
    // record was.
    TextEncoding encoding_ = TextEncoding::Windows1252;
    bool utf8Possible_ = true;
    Utf8Stream overlongUtf8_; // the overlong record going by

    // Reading: the records, and where the file stands.
    std::optional<RecordReader> reader_;
    std::size_t lineOffset_ = 0;  // 1 when the header does not come through the reader
    bool endsWithBreak_ = false;  // nothing came after the last line break
    std::size_t records_ = 0;

    // Problems of the file, its name and its header (line 0 and 1), all of
    // them; those of the last record read, until it is known whether more
    // follows; those of the details before it, as many as are listed.
    std::vector<CheckProblem> head_;
    std::vector<Marked> pending_;
    std::size_t pendingUnder_[2] = {0, 0}; // pending problems under each reading
    bool pendingBreakProblem_ = false; // pending_ starts with the record's line break
    std::vector<Marked> details_;
    std::size_t total_[2] = {0, 0}; // detail problems under each reading
    std::size_t kept_[2] = {0, 0};

    HeaderRecord header_;
    std::optional<std::pair<int, int>> period_; // first and last month of the header's period
    DetailSums sums_;
};

ReportFileCheck::ReportFileCheck(std::string_view fileName, std::size_t listed)
    : checker_(std::make_unique<Checker>(fileName, listed))
{
}

ReportFileCheck::~ReportFileCheck() = default;
ReportFileCheck::ReportFileCheck(ReportFileCheck&& other) noexcept = default;
ReportFileCheck& ReportFileCheck::operator=(ReportFileCheck&& other) noexcept = default;

// The details are checked against the period of `header`, the header
// against `finalHeader`; the two have the same months when they differ only
// in the counts and the total. They could still differ in whether they fit
// recordBound(), which decides whether the period is known at all: the
// header the writer writes fits with the widest counts and total, so only a
// header whose other fields are many times longer than their columns allow
// could fit with the first counts and not with the final ones, and have its
// details checked against a period that the whole file's reading would not
// know (or the other way round).
ReportFileCheck ReportFileCheck::detailsFirst(std::string_view fileName, std::string_view header,
                                              std::size_t listed)
{
    ReportFileCheck check(fileName, listed);
    check.checker_->startWithoutHeader(header);
    return check;
}

ReportFileCheck ReportFileCheck::headOnly(std::string_view fileName)
{
    ReportFileCheck check(fileName, 0);
    check.checker_->keepHeadOnly();
    return check;
}

ReportFileCheck ReportFileCheck::streaming(std::string_view fileName, bool utf8,
                                           ProblemSink detail)
{
    ReportFileCheck check(fileName, kAll);
    check.checker_->streamDetails(utf8, std::move(detail));
    return check;
}

void ReportFileCheck::feed(std::string_view bytes)
{
    checker_->feed(bytes);
}

CheckFindings ReportFileCheck::finish()
{
    if (checker_->detailsFirst())
        throw std::logic_error("ReportFileCheck::finish(): a check made by detailsFirst() ends with "
                               "finish(finalHeader)");
    return checker_->finish(nullptr);
}

CheckFindings ReportFileCheck::finish(std::string_view finalHeader)
{
    if (!checker_->detailsFirst())
        throw std::logic_error("ReportFileCheck::finish(finalHeader): only a check made by "
                               "detailsFirst() has its header at the end");
    return checker_->finish(&finalHeader);
}

std::vector<CheckProblem> checkReportFile(std::string_view fileName, std::string_view bytes)
{
    ReportFileCheck check(fileName);
    check.feed(bytes);
    return check.finish().problems;
}

} // namespace sismed
