// Name locks (platform/name_lock.h) against the real file system, the same
// cases for both twins: taken, busy and let go; names that do not meet;
// accented folders and names; no lock file left after a normal end; a
// holder killed while it holds the lock; a folder where no lock file can
// be made; a process that ends at once (leaveNow); threads of one process
// excluding each other; and on POSIX systems, other users (a child that
// becomes nobody) and a lock file removed or replaced while held.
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
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_rights.h"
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

// A folder that takes no lock file is said, with the system's reason, for
// the caller to stop on: the lock is never had without a word.
TEST(NameLock, RefusedWhereNoLockFileCanBeMade)
{
    TempDir dir;
    NameLock lock;
    EXPECT_EQ(lock.tryLock(utf8(dir.path() / "no-existe"), kName), Attempt::Refused);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.refusal(), NameLock::Refusal::NotCreated);
    EXPECT_EQ(lock.error(), std::errc::no_such_file_or_directory) << lock.error().message();
    EXPECT_EQ(lock.failure(), lock.error().message());
#ifndef _WIN32
    // A folder this process may not write.
    const fs::path closed = dir.path() / "cerrada";
    fs::create_directories(closed);
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
    {
        const test::PermissionBitsBind bits;
        EXPECT_EQ(lock.tryLock(utf8(closed), kName), Attempt::Refused);
    }
    EXPECT_EQ(lock.refusal(), NameLock::Refusal::NotCreated);
    EXPECT_EQ(lock.error(), std::errc::permission_denied) << lock.error().message();
    EXPECT_EQ(listFolder(closed), std::vector<std::string>{});
#endif
}

#ifndef _WIN32
// What another user's attempt on `name` in `folder` comes to: a child copy
// of this program that becomes `uid` (nobody) and says it ("Taken", "Busy",
// "Refused NotOpened: Permission denied").
std::string attemptAs(uid_t uid, const fs::path& folder, const std::string& name)
{
    test::ChildProcess child(selfProgram, {"--try-as", std::to_string(uid), utf8(folder), name});
    const test::RunResult r = child.finish();
    EXPECT_EQ(r.code, 0) << r.err;
    return r.err.substr(0, r.err.find('\n'));
}

constexpr uid_t kNobody = 65534;

// A folder every user may write to, below a test folder they can reach.
fs::path sharedFolder(const TempDir& dir)
{
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec |
                                    fs::perms::others_exec);
    const fs::path folder = dir.path() / "compartida";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
    return folder;
}

mode_t modeOf(const fs::path& path)
{
    struct stat entry {};
    EXPECT_EQ(::lstat(path.c_str(), &entry), 0) << path;
    return entry.st_mode & 07777;
}

// A lock file made under a umask that shuts other users out is opened up
// to all of them at once: another user's attempt finds the lock busy (not
// a file it cannot open), and takes it once it is let go.
TEST(NameLock, EveryUserCanLockAFileMadeUnderANarrowUmask)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    const fs::path folder = sharedFolder(dir);
    NameLock lock;
    const mode_t saved = ::umask(077);
    const Attempt taken = lock.tryLock(utf8(folder), kName);
    ::umask(saved);
    ASSERT_EQ(taken, Attempt::Taken);
    EXPECT_EQ(modeOf(folder / kName), 0444u);
    EXPECT_EQ(attemptAs(kNobody, folder, kName), "Busy");
    lock.unlock();
    EXPECT_EQ(attemptAs(kNobody, folder, kName), "Taken");
    EXPECT_EQ(listFolder(folder), std::vector<std::string>{});
}

// Lock files of earlier runs that shut others out: one of this user's own
// is opened up when it is taken; one of another user's, which only its
// owner may open up, is refused and left as it is.
TEST(NameLock, ANarrowLockFileIsOpenedUpOrRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    const fs::path folder = sharedFolder(dir);
    const fs::path file = folder / kName;
    test::writeFile(file, "");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(attemptAs(kNobody, folder, kName), "Refused NotOpened: Permission denied");
    // Said within its short wait for a file just made.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(listFolder(folder), std::vector<std::string>{kName});

    NameLock own;
    ASSERT_EQ(own.tryLock(utf8(folder), kName), Attempt::Taken);
    EXPECT_EQ(modeOf(file), 0444u);
    EXPECT_EQ(attemptAs(kNobody, folder, kName), "Busy");
}

// A held lock knows when its file is no longer the one at its name: after
// that, a new attempt makes a file of its own and takes it, so the holder
// excludes no one any more. A file put in its place is left to its owner.
struct Loss {
    const char* label;
    void (*act)(const fs::path& file);
};

const Loss kLosses[] = {
    {"Removed", [](const fs::path& file) { fs::remove(file); }},
    {"ReplacedByAnEmptyFile",
     [](const fs::path& file) {
         test::writeFile(file.string() + ".nuevo", "");
         fs::rename(file.string() + ".nuevo", file);
     }},
    {"MovedAway", [](const fs::path& file) { fs::rename(file, file.string() + ".viejo"); }},
};

class NameLockLost : public ::testing::TestWithParam<Loss> {};

TEST_P(NameLockLost, IsNoLongerIntact)
{
    TempDir dir;
    const std::string folder = utf8(dir.path());
    NameLock held;
    ASSERT_EQ(held.tryLock(folder, kName), Attempt::Taken);
    EXPECT_TRUE(held.intact());
    GetParam().act(dir.path() / kName);
    EXPECT_TRUE(held.held());
    EXPECT_FALSE(held.intact());
    NameLock next;
    EXPECT_EQ(next.tryLock(folder, kName), Attempt::Taken);
    EXPECT_FALSE(held.intact());
    held.unlock();
    EXPECT_TRUE(next.intact()); // its file stays
    next.unlock();
    EXPECT_FALSE(next.intact());
}

INSTANTIATE_TEST_SUITE_P(Ways, NameLockLost, ::testing::ValuesIn(kLosses),
                         [](const auto& info) { return std::string(info.param.label); });
#endif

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

#ifndef _WIN32
namespace sismed::platform {
namespace {

// The child that becomes user `uid` and makes one attempt, saying what it
// came to on stderr.
int tryAs(const char* uid, const std::string& folder, const std::string& name)
{
    const auto id = static_cast<uid_t>(std::stoul(uid));
    if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0)
        return 2;
    NameLock lock;
    switch (lock.tryLock(folder, name)) {
    case Attempt::Taken:
        std::cerr << "Taken\n";
        break;
    case Attempt::Busy:
        std::cerr << "Busy\n";
        break;
    case Attempt::Unavailable:
        std::cerr << "Unavailable: " << lock.failure() << "\n";
        break;
    case Attempt::Occupied:
        std::cerr << "Occupied\n";
        break;
    case Attempt::Refused:
        std::cerr << "Refused "
                  << (lock.refusal() == NameLock::Refusal::NotCreated  ? "NotCreated"
                      : lock.refusal() == NameLock::Refusal::NotOpened ? "NotOpened"
                                                                       : "NotLocked")
                  << ": " << lock.failure() << "\n";
        break;
    }
    return 0;
}

} // namespace
} // namespace sismed::platform
#endif

int main(int argc, char** argv)
{
#ifndef _WIN32
    if (argc == 5 && std::string(argv[1]) == "--try-as")
        return sismed::platform::tryAs(argv[2], argv[3], argv[4]);
#endif
    if (argc == 4 && std::string(argv[1]) == "--hold")
        return sismed::platform::holdUntilKilled(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--leave")
        return sismed::platform::holdAndLeave(argv[2], argv[3]);
    sismed::platform::selfProgram = std::filesystem::absolute(argv[0]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
