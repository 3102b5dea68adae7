// The lock a run holds on the names of its files: its name, the wait while
// another run holds it, what keeps a run from having it, and the check
// before each file goes in place. The lock itself, between processes and
// threads, is tested in tests/platform (name_lock_test); the runs that
// meet at it in tests/faults (pair_lock_test).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/name_lock.h"
#include "report/pair_lock.h"
#include "report_test_support.h"

namespace sismed {
namespace {

using test::errorText;

// Both files of a pair give one lock name; pairs of other names, others.
// It is none of the scratch names (".MED113MVEN-….tmp") that a start of
// run sweeps away.
TEST(PairLockName, OneForBothFilesOfAPair)
{
    struct Case {
        const char* file;
        const char* lock;
    };
    const Case cases[] = {
        {"MED113MVEN20240331NI000800123456.txt", ".MED11x20240331NI000800123456.lock"},
        {"MED114MCOM20240331NI000800123456.txt", ".MED11x20240331NI000800123456.lock"},
        {"MED113MVEN20240630NI000800123456.txt", ".MED11x20240630NI000800123456.lock"},
        {"MED114MCOM20240331NI000900555111SUBOGOTÁ.txt",
         ".MED11x20240331NI000900555111SUBOGOTÁ.lock"},
        // A branch whose name ends as a file does: only the last ".txt"
        // goes.
        {"MED113MVEN20240331NI000800123456SUX.txt.txt",
         ".MED11x20240331NI000800123456SUX.txt.lock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(pairLockName(c.file), c.lock);
    }
}

// A run's two files in `dir`, as export runs name them.
PairLock runLock(const test::ScratchDir& dir)
{
    return PairLock(dir.path(), {{FileKind::Sales, dir.file(test::salesName())},
                                 {FileKind::Purchases, dir.file(test::purchaseName())}});
}

// What a run hears while it takes the lock.
struct Heard {
    int waitBegins = 0;
    int waitEnded = 0;
    int stoppedAsked = 0;
    PairLockEvents events(std::function<bool(int asked)> stop)
    {
        PairLockEvents e;
        e.notLocked = [](const std::string& path, const std::string& reason) {
            ADD_FAILURE() << "not locked: " << path << ": " << reason;
        };
        e.waitBegins = [this] { ++waitBegins; };
        e.waitEnded = [this] { ++waitEnded; };
        e.stopped = [this, stop] { return stop(++stoppedAsked); };
        return e;
    }
};

TEST(PairLock, TakesTheNameOfTheFirstFile)
{
    const test::ScratchDir dir;
    PairLock lock(dir.path(), {{FileKind::Purchases, dir.file(test::purchaseName())},
                               {FileKind::Sales, dir.file(test::salesName())}});
    EXPECT_EQ(lock.path(), dir.file(pairLockName(test::purchaseName())));
    Heard heard;
    EXPECT_EQ(lock.take(heard.events([](int) { return true; })), PairLock::Taking::Held);
    EXPECT_EQ(heard.waitBegins, 0);
    EXPECT_EQ(heard.stoppedAsked, 0);
    EXPECT_TRUE(lock.notLockedText().empty());
    EXPECT_EQ(dir.entries(), (std::set<std::string>{pairLockName(test::salesName())}));
    lock.checkBeforePlacing(0); // intact: nothing to say
    lock.checkBeforePlacing(1);
}

// A run waits while another holds the names, tells when the wait begins
// and when it ends with the lock, and leaves it when told to stop; a run
// for other names does not wait.
TEST(PairLock, WaitsWhileAnotherRunHoldsTheNames)
{
    const test::ScratchDir dir;
    platform::NameLock other;
    ASSERT_EQ(other.tryLock(dir.path(), pairLockName(test::salesName())),
              platform::NameLock::Attempt::Taken);

    {
        PairLock stopped = runLock(dir);
        Heard heard;
        EXPECT_EQ(stopped.take(heard.events([](int asked) { return asked == 2; })),
                  PairLock::Taking::Stopped);
        EXPECT_EQ(heard.waitBegins, 1);
        EXPECT_EQ(heard.waitEnded, 0);
        EXPECT_EQ(heard.stoppedAsked, 2); // before and after the pause
    }
    {
        PairLock otherNames(dir.path(), {{FileKind::Sales,
                                          dir.file("MED113MVEN20180630NI000800123456.txt")}});
        Heard heard;
        EXPECT_EQ(otherNames.take(heard.events([](int) { return true; })),
                  PairLock::Taking::Held);
        EXPECT_EQ(heard.waitBegins, 0);
    }
    PairLock waiting = runLock(dir);
    Heard heard;
    // The other run ends while this one waits: the next attempt has it.
    EXPECT_EQ(waiting.take(heard.events([&](int asked) {
                  if (asked == 1)
                      other.unlock();
                  return false;
              })),
              PairLock::Taking::Held);
    EXPECT_EQ(heard.waitBegins, 1);
    EXPECT_EQ(heard.waitEnded, 1);
    EXPECT_EQ(heard.stoppedAsked, 2);
}

TEST(PairLock, SomethingElseAtTheLocksNameIsSaidAndLeftAlone)
{
    const test::ScratchDir dir;
    const std::string name = pairLockName(test::salesName());
    std::filesystem::create_directory(std::filesystem::u8path(dir.file(name)));
    PairLock lock = runLock(dir);
    Heard heard;
    EXPECT_EQ(errorText([&] { lock.take(heard.events([](int) { return true; })); }),
              "El nombre " + dir.file(name) +
                  ", que esta exportación usa para que otra no escriba los mismos archivos al "
                  "mismo tiempo, lo ocupa una carpeta. Retírelo y exporte de nuevo; no se generó "
                  "ningún archivo.");
    EXPECT_EQ(heard.waitBegins, 0);
    EXPECT_EQ(dir.entries(), (std::set<std::string>{name}));
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(dir.file(name))));
}

// Where no lock file can be made, the run fails as its first file would.
TEST(PairLock, AFolderThatTakesNoLockFileFailsAsTheFirstFileWould)
{
    const test::ScratchDir dir;
    const std::string missing = dir.file("no-existe");
    const std::string first = missing + platform::kPathSeparator + test::salesName();
    PairLock lock(missing, {{FileKind::Sales, first}});
    Heard heard;
    try {
        lock.take(heard.events([](int) { return true; }));
        ADD_FAILURE() << "taken";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::File);
        EXPECT_EQ(e.cause(), ErrorCause::None);
        EXPECT_TRUE(std::string(e.what()).starts_with("No se pudo escribir el archivo " + first +
                                                      ": "))
            << e.what();
    }
    EXPECT_EQ(dir.entries(), std::set<std::string>{});
}

// A lock file removed while held keeps no one out: no further file of the
// run goes in place, and the message says which ones already are.
TEST(PairLock, ALockFileRemovedWhileHeldStopsTheNextFile)
{
    const test::ScratchDir dir;
    PairLock lock = runLock(dir);
    Heard heard;
    ASSERT_EQ(lock.take(heard.events([](int) { return true; })), PairLock::Taking::Held);
    std::error_code error;
    if (!std::filesystem::remove(std::filesystem::u8path(lock.path()), error))
        GTEST_SKIP() << "the system keeps a held lock file: " << error.message();
    const std::string head =
        "El archivo " + lock.path() +
        ", que reservaba los nombres de estos archivos para esta exportación, fue borrado o "
        "reemplazado mientras se exportaba, y otra exportación de los mismos archivos pudo "
        "empezar a escribirlos. No se reemplazó el archivo de ";
    const std::string tail = " No borre los archivos .MED11x….lock mientras haya una exportación "
                             "en curso; exporte de nuevo cuando haya terminado la otra.";
    EXPECT_EQ(errorText([&] { lock.checkBeforePlacing(0); }),
              head + "precios de venta " + dir.file(test::salesName()) +
                  "; no se generó ningún archivo." + tail);
    EXPECT_EQ(errorText([&] { lock.checkBeforePlacing(1); }),
              head + "precios de compra " + dir.file(test::purchaseName()) +
                  "; ya se había generado el archivo de precios de venta: " +
                  dir.file(test::salesName()) + "." + tail);
}

} // namespace
} // namespace sismed
