// Microbenchmarks of the writer of the SISMED files: exact decimal
// rendering, one record of each kind, and whole files from rows held in
// memory (bytes/s and rows/s).
//
// Files go to a fresh folder under $SISMED_BENCH_DIR (default: the system's
// temporary folder), removed at the end. The writer syncs every file it
// finishes, so the file benchmarks count wall time (UseRealTime): it
// includes the disk's flush of what was written.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "report/report_file.h"
#include "report/rows.h"

namespace {

namespace fs = std::filesystem;
using sismed::Field;
using sismed::FileKind;

// A folder of this process for the files written, removed at exit.
class BenchDir {
public:
    BenchDir()
    {
        const char* base = std::getenv("SISMED_BENCH_DIR");
        std::string pattern =
            ((base && *base) ? fs::path(base) : fs::temp_directory_path()) / "sismed-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        path_ = pattern;
    }
    ~BenchDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const BenchDir& benchDir()
{
    static const BenchDir dir;
    return dir;
}

sismed::ReportParams params()
{
    sismed::ReportParams p;
    p.outputDir = benchDir().path().string();
    p.period.yearText = "2018";
    p.period.year = 2018;
    p.period.startMonth = 1;
    p.period.endMonth = 3;
    p.nit = "800123456";
    p.checkDigit = 5;
    return p;
}

// Deterministic values of the shapes a report holds: amounts with no,
// one and two decimals, now and then a negative one or a NULL.
class Values {
public:
    explicit Values(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return state_ >> 33;
    }
    std::int64_t amount(std::int64_t magnitude)
    {
        std::int64_t hundredths = static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(magnitude));
        switch (next() % 4) {
        case 0: hundredths -= hundredths % 100; break; // 1234
        case 1: hundredths -= hundredths % 10; break;  // 1234.5
        default: break;                                 // 1234.56
        }
        return next() % 97 == 0 ? -hundredths : hundredths;
    }

private:
    std::uint64_t state_;
};

// The text of one row, kept so that the fields can point into it.
struct StoredRow {
    std::int64_t item = 0;
    std::string mes, canal, cum, comerc, facmin, facmax;
    std::int64_t prmin = 0, prmax = 0, amount = 0, cantidad = 0;
    bool amountNull = false;
};

std::vector<StoredRow> makeRows(std::size_t count)
{
    Values v(42);
    std::vector<StoredRow> rows(count);
    for (std::size_t i = 0; i < count; ++i) {
        StoredRow& r = rows[i];
        r.item = static_cast<std::int64_t>(i + 1);
        const unsigned month = 1 + static_cast<unsigned>(v.next() % 3);
        r.mes = {'0', static_cast<char>('0' + month)};
        r.canal = v.next() % 2 ? "COM" : "IN ";
        r.cum = std::to_string(19900000 + v.next() % 100000);
        r.cum += '-';
        r.cum += std::to_string(v.next() % 20);
        r.comerc = v.next() % 5 ? "SI" : "NO";
        r.prmin = v.amount(5000000);
        r.prmax = r.prmin + v.amount(2000000);
        r.amount = v.amount(50000000000);
        r.amountNull = v.next() % 1000 == 0;
        r.cantidad = v.amount(10000000);
        r.facmin = "FV-";
        r.facmin += std::to_string(1000 + v.next() % 999000);
        r.facmax = "FV-";
        r.facmax += std::to_string(1000 + v.next() % 999000);
    }
    return rows;
}

Field integer(std::int64_t value)
{
    return Field{false, value, {}};
}
Field text(const std::string& value)
{
    return Field{false, 0, value};
}

// The rows of a report from memory, in the column order of its kind.
class MemorySource final : public sismed::RowSource {
public:
    MemorySource(FileKind kind, const std::vector<StoredRow>& rows) : kind_(kind), rows_(rows) {}

    bool next(std::span<Field> row) override
    {
        if (at_ == rows_.size())
            return false;
        const StoredRow& r = rows_[at_++];
        const Field amount = r.amountNull ? Field{} : integer(r.amount);
        if (kind_ == FileKind::Sales) {
            row[0] = integer(r.item);
            row[1] = text(r.mes);
            row[2] = text(r.canal);
            row[3] = text(r.cum);
            row[4] = text(r.comerc);
            row[5] = integer(r.prmin);
            row[6] = integer(r.prmax);
            row[7] = amount;
            row[8] = integer(r.cantidad);
            row[9] = text(r.facmin);
            row[10] = text(r.facmax);
        } else {
            row[0] = integer(r.item);
            row[1] = text(r.mes);
            row[2] = text(r.cum);
            row[3] = integer(r.prmin);
            row[4] = integer(r.prmax);
            row[5] = amount;
            row[6] = integer(r.cantidad);
            row[7] = text(r.facmin);
            row[8] = text(r.facmax);
        }
        return true;
    }

private:
    FileKind kind_;
    const std::vector<StoredRow>& rows_;
    std::size_t at_ = 0;
};

void BM_RenderDecimal(benchmark::State& state)
{
    Values v(7);
    std::array<std::int64_t, 1024> values{};
    for (auto& value : values)
        value = v.amount(100000000000);
    values[0] = 0;
    values[1] = -1;
    values[2] = INT64_MAX;
    values[3] = INT64_MIN;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const std::int64_t value : values) {
            const std::string text = sismed::renderDecimal(value);
            bytes += text.size();
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_RenderDecimal);

// One whole file from rows in memory: `rows` detail records per iteration.
void writeFiles(benchmark::State& state, FileKind kind)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<StoredRow> rows = makeRows(count);
    const sismed::ReportParams p = params();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        MemorySource source(kind, rows);
        const sismed::WrittenFile file = sismed::commitReportFile(sismed::streamReportFile(kind, p, source));
        state.PauseTiming();
        bytes += static_cast<std::int64_t>(fs::file_size(file.path));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
    state.SetBytesProcessed(bytes);
    state.counters["bytes/row"] = static_cast<double>(bytes) /
        static_cast<double>(state.iterations() * std::max<std::size_t>(count, 1));
}

// One detail record of each kind, through the writer (it owns the record
// layout): the whole cost of a file with a single row, fixed costs included.
void BM_SalesRecord(benchmark::State& state) { writeFiles(state, FileKind::Sales); }
void BM_PurchaseRecord(benchmark::State& state) { writeFiles(state, FileKind::Purchases); }
BENCHMARK(BM_SalesRecord)->Arg(1)->UseRealTime();
BENCHMARK(BM_PurchaseRecord)->Arg(1)->UseRealTime();

// Whole files: the per-row cost once the fixed costs are spread thin.
void BM_SalesFile(benchmark::State& state) { writeFiles(state, FileKind::Sales); }
void BM_PurchaseFile(benchmark::State& state) { writeFiles(state, FileKind::Purchases); }
BENCHMARK(BM_SalesFile)
    ->Arg(1 << 10)
    ->Arg(1 << 17)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PurchaseFile)
    ->Arg(1 << 10)
    ->Arg(1 << 17)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
