// Name locks (platform/name_lock.h) against the real file system, the same
// cases for both twins: taken, busy and let go; names that do not meet;
// accented folders and names; no lock file left after a normal end; a
// holder killed while it holds the lock; a folder where no lock can be
// made; a process that ends at once (leaveNow); and threads of one process
// excluding each other.
//
// The holders are child copies of this program: started with "--hold
// FOLDER NAME" one takes the lock, says "held" on stderr and sleeps until
// the test kills it (SIGKILL on POSIX systems, TerminateProcess on
// Windows); with "--leave FOLDER NAME" it says "held" and leaves at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "platform/name_lock.h"
#include "platform/process.h"
#include "process.h"
#include "test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace sismed::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::listFolder;
using test::pathFromUtf8;
using test::TempDir;
using test::utf8;
using Attempt = NameLock::Attempt;

fs::path selfProgram;

const std::string kName = ".MED11x20240331NI000800123456.lock";

struct Place {
    const char* label;
    const char* folder; // below the test's folder, UTF-8
    const char* name;
};

const Place kPlaces[] = {
    {"Plain", "salida", ".MED11x20240331NI000800123456.lock"},
    {"Accented", "Año BOGOTÁ Ñandú", ".MED11x20240331NI000800123456SUBOGOTÁ MEDELLÍN.lock"},
};

class NameLockPlaces : public ::testing::TestWithParam<Place> {
protected:
    void SetUp() override { fs::create_directories(folderPath()); }
    fs::path folderPath() const { return dir.path() / pathFromUtf8(GetParam().folder); }
    std::string folder() const { return utf8(folderPath()); }

    TempDir dir;
};

TEST_P(NameLockPlaces, TakenBusyAndLetGo)
{
    const std::string name = GetParam().name;
    NameLock first;
    NameLock second;
    EXPECT_FALSE(first.held());
    ASSERT_EQ(first.tryLock(folder(), name), Attempt::Taken);
    EXPECT_TRUE(first.held());
    EXPECT_EQ(second.tryLock(folder(), name), Attempt::Busy);
    EXPECT_FALSE(second.held());
    // Busy as often as it is asked while the holder holds.
    EXPECT_EQ(second.tryLock(folder(), name), Attempt::Busy);

    first.unlock();
    EXPECT_FALSE(first.held());
    ASSERT_EQ(second.tryLock(folder(), name), Attempt::Taken);
    EXPECT_EQ(first.tryLock(folder(), name), Attempt::Busy);

    // A moved lock stays held; the one it went to lets go when it goes.
    {
        NameLock moved(std::move(second));
        EXPECT_TRUE(moved.held());
        EXPECT_EQ(first.tryLock(folder(), name), Attempt::Busy);
    }
    EXPECT_EQ(first.tryLock(folder(), name), Attempt::Taken);
}

TEST_P(NameLockPlaces, NoFileLeftAfterANormalEnd)
{
    const std::string name = GetParam().name;
    {
        NameLock lock;
        ASSERT_EQ(lock.tryLock(folder(), name), Attempt::Taken);
        // While held, the lock is the one hidden file of that name.
        EXPECT_EQ(listFolder(folderPath()), std::vector<std::string>{name});
    }
    EXPECT_EQ(listFolder(folderPath()), std::vector<std::string>{});

    // Taken again and again, by turns: nothing piles up.
    NameLock a;
    NameLock b;
    for (int round = 0; round < 20; ++round) {
        NameLock& taker = round % 2 ? a : b;
        ASSERT_EQ(taker.tryLock(folder(), name), Attempt::Taken) << "round " << round;
        taker.unlock();
    }
    EXPECT_EQ(listFolder(folderPath()), std::vector<std::string>{});
}

TEST_P(NameLockPlaces, DifferentNamesDoNotMeet)
{
    const std::string name = GetParam().name;
    const std::string other = ".MED11x20240630NI000800123456.lock";
    NameLock held;
    ASSERT_EQ(held.tryLock(folder(), name), Attempt::Taken);
    NameLock second;
    EXPECT_EQ(second.tryLock(folder(), other), Attempt::Taken);
    // The same name in another folder is another lock.
    const fs::path elsewhere = dir.path() / "otra";
    fs::create_directories(elsewhere);
    NameLock third;
    EXPECT_EQ(third.tryLock(utf8(elsewhere), name), Attempt::Taken);
    // Folder given with its separator: the same lock as without.
    NameLock fourth;
    EXPECT_EQ(fourth.tryLock(folder() + "/", name), Attempt::Busy);
}

INSTANTIATE_TEST_SUITE_P(Folders, NameLockPlaces, ::testing::ValuesIn(kPlaces),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(NameLock, AKilledHolderLetsGo)
{
    TempDir dir;
    const fs::path folder = dir.path() / "salida";
    fs::create_directories(folder);
    NameLock lock;
    {
        test::ChildProcess holder(selfProgram, {"--hold", utf8(folder), kName});
        ASSERT_TRUE(holder.waitForError("held", 20s)) << "the holder never took the lock";
        EXPECT_EQ(lock.tryLock(utf8(folder), kName), Attempt::Busy);
        EXPECT_TRUE(holder.running());
    } // killed here, holding the lock
    ASSERT_EQ(lock.tryLock(utf8(folder), kName), Attempt::Taken);
    lock.unlock();
    // Whatever the killed holder left is gone with the next holder.
    EXPECT_EQ(listFolder(folder), std::vector<std::string>{});
}

// A process that ends at once (leaveNow, no destructor runs) leaves no lock
// file, and the lock is free.
TEST(NameLock, LeavingAtOnceLeavesNoLockFile)
{
    TempDir dir;
    const fs::path folder = dir.path() / "salida";
    fs::create_directories(folder);
    test::ChildProcess holder(selfProgram, {"--leave", utf8(folder), kName});
    const test::RunResult r = holder.finish();
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_TRUE(r.err.starts_with("held")) << r.err; // "\r\n" after it on Windows
    EXPECT_EQ(listFolder(folder), std::vector<std::string>{});
    NameLock lock;
    EXPECT_EQ(lock.tryLock(utf8(folder), kName), Attempt::Taken);
}

TEST(NameLock, UnavailableWhereNoLockCanBeMade)
{
    TempDir dir;
    NameLock lock;
    EXPECT_EQ(lock.tryLock(utf8(dir.path() / "no-existe"), kName), Attempt::Unavailable);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.failure(), ""); // nothing can be written there at all
}

// Whatever else has the lock's name is said, and left exactly as it was:
// never opened, followed, emptied or removed.
struct Occupation {
    const char* label;
    NameLock::Occupant occupant;
    // Puts the entry at `at`; `outside` is a folder beside the lock's.
    void (*make)(const fs::path& at, const fs::path& outside);
};

const Occupation kOccupations[] = {
    {"Folder", NameLock::Occupant::Folder,
     [](const fs::path& at, const fs::path&) { fs::create_directories(at / "dentro"); }},
    {"FileWithContents", NameLock::Occupant::File,
     [](const fs::path& at, const fs::path&) { test::writeFile(at, "notas del contador\n"); }},
#ifndef _WIN32 // links and FIFOs of Windows are not what its users meet
    {"LinkToAFile", NameLock::Occupant::Link,
     [](const fs::path& at, const fs::path& outside) {
         test::writeFile(outside / "destino", "");
         fs::create_symlink(outside / "destino", at);
     }},
    {"LinkToAFolder", NameLock::Occupant::Link,
     [](const fs::path& at, const fs::path& outside) { fs::create_directory_symlink(outside, at); }},
    {"DanglingLink", NameLock::Occupant::Link,
     [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside / "nada", at); }},
    {"Fifo", NameLock::Occupant::Fifo,
     [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
#endif
};

class NameLockOccupied : public ::testing::TestWithParam<Occupation> {};

TEST_P(NameLockOccupied, IsSaidAndLeftAlone)
{
    TempDir dir;
    const fs::path folder = dir.path() / "salida";
    const fs::path outside = dir.path() / "fuera";
    fs::create_directories(folder);
    fs::create_directories(outside);
    GetParam().make(folder / kName, outside);
    const auto before = fs::symlink_status(folder / kName).type();
    const std::vector<std::string> outsideBefore = listFolder(outside);

    for (int round = 0; round < 2; ++round) { // and again: nothing was changed
        NameLock lock;
        ASSERT_EQ(lock.tryLock(utf8(folder), kName), Attempt::Occupied);
        EXPECT_EQ(lock.occupant(), GetParam().occupant);
        EXPECT_FALSE(lock.held());
    }
    EXPECT_EQ(fs::symlink_status(folder / kName).type(), before);
    EXPECT_EQ(listFolder(folder), std::vector<std::string>{kName});
    EXPECT_EQ(listFolder(outside), outsideBefore);
    if (GetParam().occupant == NameLock::Occupant::File) {
        EXPECT_EQ(test::readFile(folder / kName), "notas del contador\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, NameLockOccupied, ::testing::ValuesIn(kOccupations),
                         [](const auto& info) { return std::string(info.param.label); });

// An empty file of that name is a lock file a killed holder left: taken
// over, and gone with the lock.
TEST(NameLock, AnEmptyFileIsTakenOver)
{
    TempDir dir;
    test::writeFile(dir.path() / kName, "");
    NameLock lock;
    ASSERT_EQ(lock.tryLock(utf8(dir.path()), kName), Attempt::Taken);
    lock.unlock();
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{});
}

// Threads of one process that take and let go of one name as fast as they
// can: never two holders at once, and no file left at the end.
TEST(NameLock, ThreadsExcludeEachOther)
{
    TempDir dir;
    const std::string folder = utf8(dir.path());
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::atomic<int> holders{0};
    std::atomic<int> most{0};
    std::atomic<int> unavailable{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            NameLock lock;
            for (int round = 0; round < kRounds; ++round) {
                const auto giveUp = std::chrono::steady_clock::now() + 10s;
                Attempt attempt = Attempt::Busy;
                while ((attempt = lock.tryLock(folder, kName)) == Attempt::Busy &&
                       std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::yield();
                if (attempt != Attempt::Taken) {
                    ++unavailable;
                    return;
                }
                const int now = ++holders;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                --holders;
                lock.unlock();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(unavailable.load(), 0);
    EXPECT_EQ(most.load(), 1);
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{});
}

// The child: takes the lock and holds it until it is killed (bounded, should
// the test that kills it fail first).
int holdUntilKilled(const std::string& folder, const std::string& name)
{
    NameLock lock;
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (lock.tryLock(folder, name) != Attempt::Taken) {
        if (std::chrono::steady_clock::now() > giveUp)
            return 1;
        std::this_thread::sleep_for(10ms);
    }
    std::cerr << "held" << std::endl;
    std::this_thread::sleep_for(120s);
    return 0;
}

// The child that takes the lock and ends at once, holding it.
int holdAndLeave(const std::string& folder, const std::string& name)
{
    NameLock lock;
    if (lock.tryLock(folder, name) != Attempt::Taken)
        return 1;
    std::cerr << "held" << std::endl;
    leaveNow(3);
}

} // namespace
} // namespace sismed::platform

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--hold")
        return sismed::platform::holdUntilKilled(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--leave")
        return sismed::platform::holdAndLeave(argv[2], argv[3]);
    sismed::platform::selfProgram = std::filesystem::absolute(argv[0]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
