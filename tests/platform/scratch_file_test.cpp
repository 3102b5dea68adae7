// Scratch files against the real file system: what a finished file takes
// over from the one it replaces (and what it must never take over), that
// nothing of a scratch file stays visible, and which leftovers a clean-up
// removes. Every case runs with files without a name and with named files,
// the way file systems without nameless files are served.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>

#include "files.h"
#include "platform/scratch_file.h"
#include "test_support.h"

namespace sismed::platform {
namespace {

namespace fs = std::filesystem;
using test::entries;
using test::readBytes;
using test::snapshot;
using test::TempDir;
using test::writeBytes;

// The tag given to create(). A named scratch file carries it between the leading dot and the dash,
// as in .MED113MVEN-0123456789abcdef.tmp, which is the form isScratchName accepts.
constexpr std::string_view kTag = "MED113MVEN";
const std::string kTarget = "MED113MVEN20240331NI000800123456.txt";

// Asks for the effective user id, since that is the one the kernel goes by when chown hands a file
// to another user.
bool root()
{
    return ::geteuid() == 0;
}

// regex_match needs the whole name to fit, so 15 or 17 digits, uppercase digits or anything after
// .tmp make it false. The pattern is compiled once, at the first call.
bool isScratchName(const std::string& name)
{
    static const std::regex pattern(R"(\.MED11(3MVEN|4MCOM)-[0-9a-f]{16}\.tmp)");
    return std::regex_match(name, pattern);
}

// How scratch files come to be.
enum class Naming { Nameless, Named };

// Becomes part of the test names, so the result has to stay within letters, digits and
// underscores.
std::string namingName(Naming naming)
{
    return naming == Naming::Nameless ? "Nameless" : "Named";
}

// Scratch files named from their creation for the object's life.
class NamingScope {
public:
    // The switch is set through a free function, not per ScratchFile, so the scope has to be open
    // before create() is called.
    explicit NamingScope(Naming naming) { allowNamelessScratchFiles(naming == Naming::Nameless); }
    // Goes back to nameless files, not to the setting found at the start. Scopes are therefore not
    // to be nested: the end of an inner one would also end the effect of an outer Named one.
    ~NamingScope() { allowNamelessScratchFiles(true); }
    NamingScope(const NamingScope&) = delete;
    NamingScope& operator=(const NamingScope&) = delete;
};

// The umask belongs to the whole process, so a change left behind would alter the modes of files
// that later tests create. umask() returns the mask it replaces, and that is what the destructor
// puts back.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t previous_;
};

// Looks at the name itself without following a link, so a link still standing at a target shows up
// as a link and not as the file behind it. Throws instead of returning an empty result.
struct stat lstatOf(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        throw std::runtime_error("lstat " + path.string() + ": " + std::strerror(errno));
    return st;
}

// Sets the access and modification time of `path` itself (not of what a
// link points to).
void setTime(const fs::path& path, std::chrono::system_clock::time_point when)
{
    const auto since = when.time_since_epoch();
    // utimensat wants whole seconds and the nanoseconds left over: 1.5 s after the epoch becomes
    // tv_sec 1 and tv_nsec 500000000.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(seconds.count());
    times[0].tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    // Entry 0 is the access time and entry 1 the modification time; both get the same instant.
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::runtime_error("utimensat " + path.string() + ": " + std::strerror(errno));
}

// Returns the first error met, or an empty error_code when all three steps succeed. An empty one
// converts to false, which is why callers check success with ASSERT_FALSE.
std::error_code writeAndPublish(const fs::path& folder, const fs::path& target,
                                const std::string& bytes)
{
    // Local on purpose: its destructor has run by the time the caller lists the folder, so
    // whatever a failed attempt leaves behind would be seen there.
    ScratchFile file;
    if (const std::error_code error = file.create(folder.string(), kTag, ScratchUse::Publish))
        return error;
    if (const std::error_code error = file.write(bytes.data(), bytes.size()))
        return error;
    return file.publish(target.string());
}

// --- A scratch file's life ----------------------------------------------------

class ScratchLife : public ::testing::TestWithParam<Naming> {
protected:
    TempDir dir;
    // Set while the fixture is built, before the test body creates its first scratch file, and
    // undone when the fixture goes.
    NamingScope naming{GetParam()};
};

// Only a published file ever shows, under its target's name; a private file
// never has a name, a discarded one leaves none, nor does a publication that
// fails.
TEST_P(ScratchLife, OnlyThePublishedFileStays)
{
    const std::string folder = dir.path().string();
    // With the 4096-byte buffer below this takes 73 full rounds and a last one of 992 bytes, so
    // both full and partial rounds are covered.
    const std::string bytes(300000, 'x'); // more than one copy through a buffer

    // Stays open to the end of the test, because the last check reads from it again.
    ScratchFile details;
    ASSERT_FALSE(details.create(folder, kTag, ScratchUse::Private));
    ASSERT_FALSE(details.write(bytes.data(), bytes.size()));
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{});

    ScratchFile finished;
    ASSERT_FALSE(finished.create(folder, kTag, ScratchUse::Publish));
    // Listed before publish(), the only moment at which the two ways of naming can be told apart
    // from outside.
    const std::set<std::string> whileWritten = entries(dir.path());
    if (GetParam() == Naming::Nameless) {
        EXPECT_EQ(whileWritten, std::set<std::string>{});
    } else {
        // Has to be an ASSERT: with an empty set the next line would dereference end().
        ASSERT_EQ(whileWritten.size(), 1u);
        EXPECT_TRUE(isScratchName(*whileWritten.begin())) << *whileWritten.begin();
    }
    ASSERT_FALSE(finished.write("H\r\n", 3));
    std::vector<char> buffer(4096);
    // The source was just written to its end, yet the copy has to start at its first byte; the
    // comparison with the header plus all of `bytes` checks that.
    ASSERT_FALSE(finished.appendFrom(details, bytes.size(), buffer.data(), buffer.size()));
    ASSERT_FALSE(finished.publish((dir / kTarget).string()));
    EXPECT_FALSE(finished.isOpen());
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{kTarget});
    EXPECT_EQ(readBytes(dir / kTarget), "H\r\n" + bytes);

    {
        // Neither published nor discarded explicitly: leaving the block is all that ends this
        // file.
        ScratchFile dropped;
        ASSERT_FALSE(dropped.create(folder, kTag, ScratchUse::Publish));
        ASSERT_FALSE(dropped.write("nada", 4));
    }
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{kTarget});

    fs::create_directory(dir / "carpeta.txt");
    // Equality of error codes compares the category as well as the number, so EISDIR in another
    // category would fail here.
    EXPECT_EQ(writeAndPublish(dir.path(), dir / "carpeta.txt", "x"),
              std::error_code(EISDIR, std::generic_category()));
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{kTarget, "carpeta.txt"}));

    // A source shorter than it should be is an error, not a short file.
    ScratchFile shortOne;
    ASSERT_FALSE(shortOne.create(folder, kTag, ScratchUse::Publish));
    // Asks for 300001 bytes from a source that holds 300000.
    EXPECT_EQ(shortOne.appendFrom(details, bytes.size() + 1, buffer.data(), buffer.size()),
              std::error_code(EIO, std::generic_category()));
}

// A named scratch file of a live run is held: a clean-up that runs meanwhile
// leaves it, however old it looks.
TEST(ScratchLifeNamed, LiveFileIsNeverSwept)
{
    TempDir dir;
    NamingScope naming(Naming::Named);
    ScratchFile file;
    ASSERT_FALSE(file.create(dir.path().string(), kTag, ScratchUse::Publish));
    ASSERT_FALSE(file.write("vivo", 4));
    const std::set<std::string> names = entries(dir.path());
    ASSERT_EQ(names.size(), 1u);
    // An hour old, so its age cannot be what spares the file; only the hold on it can.
    setTime(dir / *names.begin(), std::chrono::system_clock::now() - std::chrono::hours(1));

    sweepScratchFiles(dir.path().string(), {"MED113MVEN", "MED114MCOM"}, fileSystemNow());
    EXPECT_EQ(entries(dir.path()), names);
    // The sweep must not have disturbed the open file either: it can still be published with its
    // contents.
    ASSERT_FALSE(file.publish((dir / kTarget).string()));
    EXPECT_EQ(readBytes(dir / kTarget), "vivo");
}

// Runs each TEST_P of the fixture once per naming. The last argument makes the names end in
// Nameless or Named instead of an index.
INSTANTIATE_TEST_SUITE_P(Platform, ScratchLife,
                         ::testing::Values(Naming::Nameless, Naming::Named),
                         [](const ::testing::TestParamInfo<Naming>& info) {
                             return namingName(info.param);
                         });

// --- Replacing a target ---------------------------------------------------------

enum class Before { Nothing, File, LinkToFile };

struct ReplaceCase {
    // Used in the test name, so letters and digits only.
    const char* name;
    Before before;
    mode_t mode;       // of the file there, or of the file the link points to
    bool otherOwner;   // that file belongs to another user
    bool otherGroup;   // ... and/or to another group
    mode_t folderMode;
    mode_t umask;      // of the run
    mode_t expected;   // 0: what a plain new file gets, at most 0664
};

// chown takes plain numbers, so no such account has to exist. They must differ from the ids the
// tests run under, or the ownership checks would prove nothing.
constexpr uid_t kOtherUser = 4242;
constexpr gid_t kOtherGroup = 4343;

// A regular file passes on its mode cut to 0664: 0640 and 0600 stay as they are, although umask
// 022 alone would give 0644, while 07777 loses its special, execute and other-write bits. Behind a
// link nothing is taken over, so those rows expect 0666 & ~022 = 0644.
const ReplaceCase kReplaceCases[] = {
    // The link is replaced; the setuid file it points to is neither read
    // for its mode nor changed.
    {"LinkToSetuidFile", Before::LinkToFile, 06755, false, false, 0755, 022, 0},
    // Nor for its group and its narrower mode.
    {"LinkToOtherGroupsPrivateFile", Before::LinkToFile, 0600, false, true, 0755, 022, 0},
    {"OtherUsersFileInStickyFolder", Before::File, 0666, true, true, 01777, 022, 0664},
    {"GroupSharedFile", Before::File, 0640, false, true, 0755, 022, 0640},
    {"PrivateFile", Before::File, 0600, false, false, 0755, 022, 0600},
    {"EveryModeBit", Before::File, 07777, false, false, 0755, 022, 0664},
    {"NoFileWithUmaskZero", Before::Nothing, 0, false, false, 0755, 0, 0664},
};

// Found by googletest through argument-dependent lookup, so it has to stay in the namespace of
// ReplaceCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const ReplaceCase& c, std::ostream* os)
{
    *os << c.name;
}

void PrintTo(Naming naming, std::ostream* os)
{
    *os << namingName(naming);
}

using ReplaceParam = std::tuple<ReplaceCase, Naming>;

// Has no NamingScope member, unlike ScratchLife: here the naming is half of a tuple, and the test
// opens the scope itself once it knows that it will not be skipped.
class Replacement : public ::testing::TestWithParam<ReplaceParam> {
protected:
    TempDir dir;
};

TEST_P(Replacement, TakesOverOnlyWhatIsSafe)
{
    const auto& [c, namingMode] = GetParam();
    if ((c.otherOwner || c.otherGroup) && !root())
        GTEST_SKIP() << "needs root to give the previous file another owner or group";
    NamingScope naming(namingMode);
    // A folder of its own, so that the file a link points to can lie outside it and the final
    // listing must hold the target alone.
    const fs::path folder = dir / "salida";
    fs::create_directory(folder);
    // Set explicitly because the umask narrows the mode of a new folder, and to bring in the
    // sticky bit of 01777.
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const fs::path target = folder / kTarget;
    const fs::path elsewhere = dir / "programa";

    if (c.before == Before::File) {
        writeBytes(target, "archivo anterior\r\n");
        if (c.otherOwner || c.otherGroup) {
            // An id of -1 tells chown to leave that one unchanged, so owner and group can be
            // varied separately.
            ASSERT_EQ(::chown(target.c_str(), c.otherOwner ? kOtherUser : static_cast<uid_t>(-1),
                              c.otherGroup ? kOtherGroup : static_cast<gid_t>(-1)),
                      0);
        }
        // After chown, never before: a change of owner or group may clear the setuid and setgid
        // bits.
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    } else if (c.before == Before::LinkToFile) {
        writeBytes(elsewhere, "no tocar\n");
        if (c.otherGroup) {
            ASSERT_EQ(::chown(elsewhere.c_str(), static_cast<uid_t>(-1), kOtherGroup), 0);
        }
        ASSERT_EQ(::chmod(elsewhere.c_str(), c.mode), 0);
        fs::create_symlink(elsewhere, target);
    }

    mode_t plain = 0;
    {
        // Covers the publication alone. The mode a plain new file would get is worked out from the
        // case: umask 022 gives 0644, umask 0 gives 0666, which the cap of 0664 then narrows.
        UmaskScope mask(c.umask);
        plain = 0666 & ~c.umask;
        ASSERT_FALSE(writeAndPublish(folder, target, "nuevo\r\n"));
    }

    // Taken with lstat, so a link that was written through instead of replaced fails the next
    // check.
    const struct stat result = lstatOf(target);
    ASSERT_TRUE(S_ISREG(result.st_mode)) << "not a regular file at the target's name";
    EXPECT_EQ(readBytes(target), "nuevo\r\n");
    const mode_t expected = c.expected != 0 ? c.expected : (plain & 0664);
    EXPECT_EQ(result.st_mode & 07777, expected) << std::oct << (result.st_mode & 07777);
    // Only a regular file at the target's own name passes on owner and group; a link does not,
    // even when the file behind it has another group.
    const bool takesOver = c.before == Before::File;
    EXPECT_EQ(result.st_uid, takesOver && c.otherOwner ? kOtherUser : ::geteuid());
    // With nothing to take over, the group is compared with that of the folder, which this same
    // process has just made.
    EXPECT_EQ(result.st_gid, takesOver && c.otherGroup ? kOtherGroup : lstatOf(folder).st_gid);
    EXPECT_EQ(entries(folder), std::set<std::string>{kTarget});
    if (c.before == Before::LinkToFile) {
        EXPECT_EQ(readBytes(elsewhere), "no tocar\n");
        // The mode is compared in full, setuid and setgid bits included, so even a chmod through
        // the link would be noticed.
        EXPECT_EQ(lstatOf(elsewhere).st_mode & 07777, c.mode);
    }
}

// Seven cases times two namings give 14 tests, named like PrivateFile_Named.
INSTANTIATE_TEST_SUITE_P(
    Platform, Replacement,
    ::testing::Combine(::testing::ValuesIn(kReplaceCases),
                       ::testing::Values(Naming::Nameless, Naming::Named)),
    [](const ::testing::TestParamInfo<ReplaceParam>& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               namingName(std::get<1>(info.param));
    });

// --- Clean-up of leftovers ------------------------------------------------------

// Another process that holds a file as a live run holds its scratch file.
class Holder {
public:
    // Returns only once the child has the lock, so a sweep started afterwards cannot get in first.
    // One pipe carries the child's single byte of answer; the other carries nothing, and its
    // closing tells the child to end.
    explicit Holder(const fs::path& path)
    {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork");
        // The child closes its copy of the write end of `release`: while it kept one open, its own
        // read below would never see the end of the pipe. It leaves through _exit, so the test
        // program's exit handlers and buffered output do not run a second time.
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // Opened by the child itself, so the lock belongs to the child's own open file and
            // lasts until that process ends.
            const int fd = ::open(path.c_str(), O_RDONLY);
            // flock is reached only with a valid descriptor. A shared lock is enough to keep
            // anyone else from getting an exclusive one.
            const char held = fd >= 0 && ::flock(fd, LOCK_SH) == 0 ? 'y' : 'n';
            if (::write(ready[1], &held, 1) != 1)
                ::_exit(1);
            char end;
            // Blocks until the parent closes its end, whereupon read returns 0.
            while (::read(release[0], &end, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char held = 'n';
        // The parent has closed its own write end by now, so a child that dies without answering
        // gives 0 bytes here instead of a wait without end.
        const bool told = ::read(ready[0], &held, 1) == 1;
        ::close(ready[0]);
        if (!told || held != 'y')
            throw std::runtime_error("the holder could not lock " + path.string());
    }
    ~Holder() { release(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // Closing the pipe ends the child, and waitpid returns only when it is gone, and its lock with
    // it. A sweep right after this call therefore finds the file free.
    void release()
    {
        // Lets the destructor follow an explicit release() without closing or waiting twice.
        if (release_ < 0)
            return;
        ::close(release_);
        release_ = -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

enum class Entry { File, Link, Folder, SecondName, Held };
// One hour before or after the start of the test, far enough from the cut-off for clock
// granularity not to matter.
enum class Age { Old, Newer };

struct SweepCase {
    // Serves as the failure message and also as the contents of the files written for the case, so
    // mixed-up files would show in the snapshot.
    const char* why;
    const char* name;
    Entry entry;
    Age age;
    bool removed;
};

// The name rows each break the pattern in one way or are unrelated names. The link, folder,
// second-name, newer and held rows have perfectly valid names, so only what the entry is, its age
// or its lock can save them.
const SweepCase kSweepCases[] = {
    {"stale sales scratch file", ".MED113MVEN-0123456789abcdef.tmp", Entry::File, Age::Old, true},
    {"stale purchase scratch file", ".MED114MCOM-fedcba9876543210.tmp", Entry::File, Age::Old, true},
    {"uppercase digits", ".MED113MVEN-0123456789ABCDEF.tmp", Entry::File, Age::Old, false},
    {"15 digits", ".MED113MVEN-0123456789abcde.tmp", Entry::File, Age::Old, false},
    {"17 digits", ".MED113MVEN-0123456789abcdef0.tmp", Entry::File, Age::Old, false},
    {"not a hex digit", ".MED113MVEN-0123456789abcdeg.tmp", Entry::File, Age::Old, false},
    {"other prefix", ".MED115MVEN-0123456789abcdef.tmp", Entry::File, Age::Old, false},
    {"no leading dot", "MED113MVEN-0123456789abcdef.tmp", Entry::File, Age::Old, false},
    {"no dash", ".MED113MVEN_0123456789abcdef.tmp", Entry::File, Age::Old, false},
    {"longer suffix", ".MED113MVEN-0123456789abcdef.tmp2", Entry::File, Age::Old, false},
    {"another program's name", ".MED113MVEN-notours.tmp", Entry::File, Age::Old, false},
    {"plain temporary file", "notes.tmp", Entry::File, Age::Old, false},
    {"symbolic link", ".MED113MVEN-1111111111111111.tmp", Entry::Link, Age::Old, false},
    {"folder", ".MED114MCOM-2222222222222222.tmp", Entry::Folder, Age::Old, false},
    {"second name of another file", ".MED113MVEN-5555555555555555.tmp", Entry::SecondName,
     Age::Old, false},
    {"newer than the run", ".MED113MVEN-3333333333333333.tmp", Entry::File, Age::Newer, false},
    {"held by a live process", ".MED114MCOM-4444444444444444.tmp", Entry::Held, Age::Old, false},
};

TEST(Sweep, RemovesOnlyOurStaleUnheldFiles)
{
    TempDir dir;
    const fs::path folder = dir / "salida";
    fs::create_directory(folder);
    const auto now = std::chrono::system_clock::now();
    const fs::path linked = folder / "enlazado.txt";
    writeBytes(linked, "destino del enlace");
    const fs::path firstName = folder / "primer-nombre.txt";
    writeBytes(firstName, "archivo con dos nombres");

    // Filled inside the loop, once the file to hold exists; Holder can be neither copied nor
    // assigned.
    std::optional<Holder> holder;
    for (const SweepCase& c : kSweepCases) {
        const fs::path path = folder / c.name;
        switch (c.entry) {
        case Entry::File:
        case Entry::Held:
            writeBytes(path, c.why);
            break;
        case Entry::Link:
            fs::create_symlink(linked, path);
            break;
        case Entry::Folder:
            fs::create_directory(path);
            writeBytes(path / "dentro.txt", c.why);
            break;
        case Entry::SecondName:
            // Both names lead to the same file, so the time set below makes primer-nombre.txt old
            // as well.
            fs::create_hard_link(firstName, path);
            break;
        }
        // Comes after the contents, because writing a file, or adding one to a folder, would renew
        // the time.
        setTime(path, c.age == Age::Old ? now - std::chrono::hours(1) : now + std::chrono::hours(1));
        if (c.entry == Entry::Held)
            holder.emplace(path);
    }
    // Makes the link's destination old too: a sweep that judged the link by the file behind it
    // would then take it for stale, and the test would notice.
    setTime(linked, now - std::chrono::hours(1));
    const auto before = snapshot(folder);
    // The expected state is worked out from the table before the sweep runs: everything present
    // now minus the rows marked as removed.
    std::set<std::string> kept = entries(folder);
    std::map<std::string, std::string> keptFiles = before;
    for (const SweepCase& c : kSweepCases) {
        if (c.removed) {
            kept.erase(c.name);
            keptFiles.erase(c.name);
        }
    }

    sweepScratchFiles(folder.string(), {"MED113MVEN", "MED114MCOM"}, fileSystemNow());
    // symlink_status examines the entry itself, so the link row is judged by the link and not by
    // its destination.
    for (const SweepCase& c : kSweepCases)
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / c.name)), !c.removed) << c.why;
    EXPECT_EQ(entries(folder), kept);
    // Names alone would not reveal a file that was emptied or rewritten, so the snapshots are
    // compared as well.
    EXPECT_EQ(snapshot(folder), keptFiles);

    // Once nobody holds it, the held file is a leftover like the others.
    holder->release();
    sweepScratchFiles(folder.string(), {"MED113MVEN", "MED114MCOM"}, fileSystemNow());
    kept.erase(".MED114MCOM-4444444444444444.tmp");
    EXPECT_EQ(entries(folder), kept);
}

} // namespace
} // namespace sismed::platform
