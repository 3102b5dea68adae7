// Reads the rows of both report procedures through the data layer and
// throws them away: the client-side floor of an export, with no formatting
// and no file.
//
//   sismed_fetch_bench [--bind] [--parallel] DATABASE USER PASSWORD [YEAR FROM TO BRANCH]
//
//   (default)   Cursor::fetch on every row, the amount column summed
//   --bind      the report cursor the writer reads (values bound to fields)
//   --parallel  both procedures at the same time, each on its own attachment
//
// Prints, per procedure: its query, the rows read and the sum of the amount
// in hundredths.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "data/connection.h"
#include "data/cursor.h"
#include "data/report_cursor.h"
#include "report/export_run.h"
#include "report/rows.h"

namespace {

using namespace sismed;

struct Tally {
    std::string sql;
    std::int64_t rows = 0;
    std::int64_t sum = 0;
    std::string error;
};

void fetchRaw(data::Connection& connection, FileKind kind, Tally& tally)
{
    data::Query query(connection, tally.sql);
    const std::unique_ptr<data::Cursor> cursor = query.open();
    const int amount = cursor->indexOf(columns(kind)[amountColumn(kind)].name);
    if (amount < 0)
        throw Error(ErrorKind::Internal, "no amount column in " + tally.sql);
    const auto column = static_cast<std::size_t>(amount);
    while (cursor->fetch()) {
        ++tally.rows;
        if (!cursor->isNull(column))
            tally.sum += cursor->integer(column);
    }
}

void fetchBound(data::Connection& connection, FileKind kind, Tally& tally)
{
    data::Query query(connection, tally.sql);
    const std::unique_ptr<RowSource> rows = data::openReportCursor(query, kind);
    Field storage[16];
    const std::span<Field> row(storage, columns(kind).size());
    const std::size_t amount = amountColumn(kind);
    while (rows->next(row)) {
        ++tally.rows;
        if (!row[amount].null)
            tally.sum += row[amount].integer;
    }
}

int usage()
{
    std::fputs("usage: sismed_fetch_bench [--bind] [--parallel] DATABASE USER PASSWORD "
               "[YEAR FROM TO BRANCH]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool bind = false;
    bool parallel = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--bind")
            bind = true;
        else if (arg == "--parallel")
            parallel = true;
        else if (arg.starts_with("--"))
            return usage();
        else
            args.push_back(arg);
    }
    if (args.size() != 3 && args.size() != 7)
        return usage();
    const std::string year = args.size() == 7 ? args[3] : "2018";
    const int from = args.size() == 7 ? std::stoi(args[4]) : 1;
    const int to = args.size() == 7 ? std::stoi(args[5]) : 3;
    const std::string branch = args.size() == 7 ? args[6] : "0";

    const FileKind kinds[] = {FileKind::Sales, FileKind::Purchases};
    Tally tallies[2];
    data::Connection connections[2];
    try {
        for (int i = 0; i < 2; ++i) {
            tallies[i].sql = reportQuery(kinds[i], {0, year, from, to}, {branch});
            if (i == 1 && !parallel)
                break;
            connections[i].params().setValue("Database", args[0]);
            connections[i].params().setValue("User_Name", args[1]);
            connections[i].params().setValue("Password", args[2]);
            connections[i].connect();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sismed_fetch_bench: %s\n", e.what());
        return 1;
    }

    auto run = [&](int i) {
        data::Connection& connection = connections[parallel ? i : 0];
        try {
            if (bind)
                fetchBound(connection, kinds[i], tallies[i]);
            else
                fetchRaw(connection, kinds[i], tallies[i]);
        } catch (const std::exception& e) {
            tallies[i].error = e.what();
        }
    };
    if (parallel) {
        std::thread purchases(run, 1);
        run(0);
        purchases.join();
    } else {
        run(0);
        run(1);
    }

    int status = 0;
    for (const Tally& t : tallies) {
        if (!t.error.empty()) {
            std::fprintf(stderr, "sismed_fetch_bench: %s: %s\n", t.sql.c_str(), t.error.c_str());
            status = 1;
            continue;
        }
        std::printf("%s\t%lld\t%lld\n", t.sql.c_str(), static_cast<long long>(t.rows),
                    static_cast<long long>(t.sum));
    }
    return status;
}
