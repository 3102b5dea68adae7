// Microbenchmarks of the file checker (ReportFileCheck) on files held in
// memory, fed in pieces of 256 KiB as --check reads them: a file of a
// million consistent sales records, and the same with three findings in
// every record (a MES outside the period, a CANAL of two characters, PRMIN
// above PRMAX); each once of ASCII alone and once with a character of
// UTF-8 in every record (read both ways until the end of the file). The
// export keeps ten findings (kListedFindings) and counts the rest;
// BM_CheckDoubtfulAll words every one, as sismed-export --check does.
// Bytes/s and records/s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "report/report_check.h"

namespace {

constexpr std::size_t kRecords = 1000000;
constexpr std::size_t kPiece = 256 * 1024;
constexpr std::size_t kListed = 10; // as the export keeps them

const std::string kName = "MED113MVEN20180331NI000800123456.txt";

enum class Content { Clean, CleanUtf8, Doubtful, DoubtfulUtf8 };

// A sales file of kRecords details whose header agrees with them.
std::string salesFile(Content content)
{
    std::string details;
    details.reserve(kRecords * 64);
    std::int64_t total = 0; // hundredths
    for (std::size_t i = 1; i <= kRecords; ++i) {
        const std::int64_t ventas = static_cast<std::int64_t>(i % 100000) * 100 + 50;
        total += ventas;
        details += "\r\n2,";
        details += std::to_string(i);
        switch (content) {
        case Content::Clean:
            details += ",01,INS,19934567-01,SI,1500,2100.5,";
            break;
        case Content::CleanUtf8:
            details += ",01,INS,19934567-\xC3\x91,SI,1500,2100.5,";
            break;
        case Content::Doubtful:
            details += ",05,IN,19934567-01,SI,95,90.5,";
            break;
        case Content::DoubtfulUtf8:
            details += ",05,IN,19934567-\xC3\x91,SI,95,90.5,";
            break;
        }
        details += std::to_string(ventas / 100) + ".5,12,FV1,FV2";
    }
    const std::string count = std::to_string(kRecords);
    const std::string sum = std::to_string(total / 100) + (total % 100 != 0 ? ".5" : "");
    return "1,1,NI,800123456,5," + count + ",,,,2018,1,3," + count + "," + sum + details;
}

const std::string& file(Content content)
{
    static const std::string files[] = {salesFile(Content::Clean), salesFile(Content::CleanUtf8),
                                        salesFile(Content::Doubtful),
                                        salesFile(Content::DoubtfulUtf8)};
    return files[static_cast<int>(content)];
}

void check(benchmark::State& state, Content content, std::size_t listed)
{
    const std::string& bytes = file(content);
    std::size_t findings = 0;
    for (auto _ : state) {
        sismed::ReportFileCheck checker(kName, listed);
        for (std::size_t at = 0; at < bytes.size(); at += kPiece)
            checker.feed(std::string_view(bytes).substr(at, kPiece));
        findings = checker.finish().total;
        benchmark::DoNotOptimize(findings);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
    state.counters["findings"] = static_cast<double>(findings);
}

void BM_CheckClean(benchmark::State& state) { check(state, Content::Clean, kListed); }
void BM_CheckCleanUtf8(benchmark::State& state) { check(state, Content::CleanUtf8, kListed); }
void BM_CheckDoubtful(benchmark::State& state) { check(state, Content::Doubtful, kListed); }
void BM_CheckDoubtfulUtf8(benchmark::State& state) { check(state, Content::DoubtfulUtf8, kListed); }
void BM_CheckDoubtfulAll(benchmark::State& state)
{
    check(state, Content::Doubtful, sismed::ReportFileCheck::kAll);
}

BENCHMARK(BM_CheckClean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckCleanUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckDoubtful)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckDoubtfulUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckDoubtfulAll)->Unit(benchmark::kMillisecond);

} // namespace
