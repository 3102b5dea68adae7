// Scratch files against the real Windows file system: the bytes of a
// published file, that no scratch name stays behind, the targets a file
// must not replace, names beyond ASCII and beyond the classic length limit,
// and which leftovers a clean-up removes. Every path is built from wide
// strings: a std::filesystem::path made from a narrow string would go
// through the ANSI code page.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/scratch_file.h"

namespace sismed::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kTag = "MED113MVEN";
const std::wstring kTarget = L"MED113MVEN20240331NI000800123456.txt";

// --- Helpers ----------------------------------------------------------------------

// The program's UTF-8 form of a path.
std::string utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string utf8(const std::wstring& text)
{
    return utf8(fs::path(text));
}

// `path` for the wide calls of these tests, whatever its length.
std::wstring longPath(const fs::path& path)
{
    constexpr std::wstring_view prefix = L"\\\\?\\";
    std::wstring text = path.wstring();
    if (text.starts_with(prefix))
        return text;
    text = fs::absolute(path).wstring();
    text.insert(0, prefix);
    return text;
}

std::string errorText(const std::string& what, const fs::path& path)
{
    return what + " " + utf8(path) + ": Windows error " + std::to_string(::GetLastError());
}

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    void close()
    {
        if (valid())
            ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

std::string readBytes(const fs::path& path)
{
    const Handle file(::CreateFileW(longPath(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (!file.valid())
        throw std::runtime_error(errorText("open", path));
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    return bytes;
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    const Handle file(::CreateFileW(longPath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (!file.valid() ||
        !::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) ||
        written != bytes.size())
        throw std::runtime_error(errorText("write", path));
}

void makeFolder(const fs::path& path)
{
    if (!::CreateDirectoryW(longPath(path).c_str(), nullptr))
        throw std::runtime_error(errorText("mkdir", path));
}

DWORD attributesOf(const fs::path& path)
{
    return ::GetFileAttributesW(longPath(path).c_str());
}

bool present(const fs::path& path)
{
    return attributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

// The names in `folder`, exactly as the system holds them.
std::set<std::wstring> entries(const fs::path& folder)
{
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((longPath(folder) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        throw std::runtime_error(errorText("list", folder));
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.insert(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

// Removes `path` and all below it, read-only files included.
void removeTree(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        for (const std::wstring& name : entries(fs::path(path)))
            removeTree(path + L"\\" + name);
        ::RemoveDirectoryW(path.c_str());
        return;
    }
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        ::RemoveDirectoryW(path.c_str());
    else
        ::DeleteFileW(path.c_str());
}

// A new folder of its own under the system's temporary folder.
class TempFolder {
public:
    TempFolder()
    {
        static int made = 0;
        std::vector<wchar_t> base(MAX_PATH + 1);
        const DWORD length = ::GetTempPathW(static_cast<DWORD>(base.size()), base.data());
        if (length == 0 || length > base.size())
            throw std::runtime_error("no temporary folder");
        // Process ids come back; a name that is taken is passed over.
        for (;;) {
            path_ = fs::path(std::wstring(base.data(), length)) /
                    (L"sismed-scratch-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                     std::to_wstring(++made));
            if (::CreateDirectoryW(longPath(path_).c_str(), nullptr))
                break;
            if (::GetLastError() != ERROR_ALREADY_EXISTS)
                throw std::runtime_error(errorText("mkdir", path_));
        }
    }
    ~TempFolder() { removeTree(longPath(path_)); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::wstring& name) const { return path_ / name; }

private:
    fs::path path_;
};

// A FILETIME counts 100 ns since 1601-01-01 UTC.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
constexpr std::int64_t kTicksTo1970 = 116'444'736'000'000'000;

FILETIME fileTimeOf(FileTime when)
{
    const std::uint64_t ticks = static_cast<std::uint64_t>(
        std::chrono::floor<Ticks>(when.time_since_epoch()).count() + kTicksTo1970);
    FILETIME time{};
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

FileTime timeOf(const FILETIME& time)
{
    const auto ticks =
        static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
    return FileTime(std::chrono::duration_cast<FileTime::duration>(Ticks(ticks - kTicksTo1970)));
}

// Sets when `path` itself (not what a link points to) was last written.
void setWriteTime(const fs::path& path, FileTime when)
{
    const Handle file(::CreateFileW(longPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr));
    const FILETIME time = fileTimeOf(when);
    if (!file.valid() || !::SetFileTime(file.get(), nullptr, nullptr, &time))
        throw std::runtime_error(errorText("set the time of", path));
}

FileTime writeTimeOf(const fs::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(longPath(path).c_str(), GetFileExInfoStandard, &data))
        throw std::runtime_error(errorText("stat", path));
    return timeOf(data.ftLastWriteTime);
}

// Another program that has `path` open for reading and shares only reading,
// as an editor or a spreadsheet holding a report does.
class Holder {
public:
    explicit Holder(const fs::path& path)
        : file_(::CreateFileW(longPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr))
    {
        if (!file_.valid())
            throw std::runtime_error(errorText("hold", path));
    }
    void release() { file_.close(); }

private:
    Handle file_;
};

bool isScratchName(const std::wstring& name)
{
    static const std::regex pattern(R"(\.MED11(3MVEN|4MCOM)-[0-9a-f]{16}\.tmp)");
    return std::regex_match(utf8(name), pattern);
}

// The one name in `folder` besides `known`.
std::wstring newName(const fs::path& folder, const std::set<std::wstring>& known)
{
    std::set<std::wstring> names = entries(folder);
    for (const std::wstring& name : known)
        names.erase(name);
    if (names.size() != 1)
        throw std::runtime_error("expected one new name in " + utf8(folder));
    return *names.begin();
}

// Bytes that a text mode would change: CR LF, lone LF and CR, NUL, Ctrl-Z
// and every other byte value.
std::string awkwardBytes(std::size_t size)
{
    std::string bytes;
    bytes.reserve(size);
    for (std::size_t i = 0; bytes.size() < size; ++i) {
        if (i % 40 == 39)
            bytes += "\r\n";
        else
            bytes += static_cast<char>((i * 7) % 256);
    }
    bytes.resize(size);
    return bytes;
}

const std::string kHeader = "1,1,NI,800123456,7,2,,,,2024,1,3,2,\r\n";

// --- A scratch file's life ----------------------------------------------------------

struct PublishCase {
    const char* name;
    std::optional<std::string> before; // what the target holds before
};

void PrintTo(const PublishCase& c, std::ostream* out)
{
    *out << c.name;
}

class PublishOnto : public ::testing::TestWithParam<PublishCase> {};

// The finished file arrives byte for byte under its target's name, whatever
// was there; the file pointer that reads move never displaces a write; no
// scratch name stays behind.
TEST_P(PublishOnto, BytesArriveExactly)
{
    TempFolder dir;
    const std::string folder = utf8(dir.path()) + "/"; // as the report names it
    const fs::path target = dir / kTarget;
    if (GetParam().before)
        writeBytes(target, *GetParam().before);
    const std::set<std::wstring> start = entries(dir.path());
    const std::string details = awkwardBytes(300000); // more than one trip through the buffer

    ScratchFile scratch;
    ASSERT_FALSE(scratch.create(folder, kTag, ScratchUse::Private));
    EXPECT_TRUE(isScratchName(newName(dir.path(), start)));
    ASSERT_FALSE(scratch.write(details.data(), 1000));
    std::string piece(64, '\0');
    std::size_t read = 0;
    ASSERT_FALSE(scratch.readAt(10, piece.data(), piece.size(), read));
    ASSERT_EQ(read, piece.size());
    EXPECT_EQ(piece, details.substr(10, 64));
    // The read left the file pointer at 74: the next write still appends.
    ASSERT_FALSE(scratch.write(details.data() + 1000, details.size() - 1000));
    ASSERT_FALSE(scratch.readAt(details.size() - 5, piece.data(), piece.size(), read));
    EXPECT_EQ(std::string(piece.data(), read), details.substr(details.size() - 5));
    for (const std::uint64_t past : {std::uint64_t{details.size()}, std::uint64_t{1} << 33}) {
        ASSERT_FALSE(scratch.readAt(past, piece.data(), piece.size(), read));
        EXPECT_EQ(read, 0u) << "at " << past;
    }
    ASSERT_FALSE(scratch.flush());

    const std::set<std::wstring> withDetails = entries(dir.path());
    ScratchFile finished;
    ASSERT_FALSE(finished.create(folder, kTag, ScratchUse::Publish));
    const std::wstring finishedName = newName(dir.path(), withDetails);
    EXPECT_TRUE(isScratchName(finishedName)) << utf8(finishedName);
    ASSERT_FALSE(finished.write(kHeader.data(), kHeader.size()));
    std::vector<char> buffer(4096);
    ASSERT_FALSE(finished.appendFrom(scratch, details.size(), buffer.data(), buffer.size()));
    ASSERT_FALSE(finished.publish(utf8(target)));
    EXPECT_FALSE(finished.isOpen());

    EXPECT_EQ(readBytes(target), kHeader + details);
    const DWORD attributes = attributesOf(target);
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY |
                            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_DIRECTORY),
              0u)
        << std::hex << attributes;
    scratch.discard();
    EXPECT_EQ(entries(dir.path()), std::set<std::wstring>{kTarget});
}

INSTANTIATE_TEST_SUITE_P(Windows, PublishOnto,
                         ::testing::Values(PublishCase{"NewTarget", std::nullopt},
                                           PublishCase{"LongerOldFile", std::string(400000, 'v')},
                                           PublishCase{"ShorterOldFile", std::string("viejo\r\n")},
                                           PublishCase{"EmptyOldFile", std::string()}),
                         [](const ::testing::TestParamInfo<PublishCase>& info) {
                             return std::string(info.param.name);
                         });

// However a file ends without being published, its name goes with it. A
// Private file is held while open: nobody else can open it and a clean-up,
// however late its cut-off, leaves it.
TEST(ScratchLife, UnpublishedFilesLeaveNothing)
{
    struct Ending {
        const char* how;
        void (*end)(ScratchFile&);
    };
    const Ending endings[] = {
        {"discard", [](ScratchFile& file) { file.discard(); }},
        {"destructor", [](ScratchFile& file) { ScratchFile gone(std::move(file)); }},
        {"assigned over", [](ScratchFile& file) { file = ScratchFile(); }},
    };
    for (const ScratchUse use : {ScratchUse::Private, ScratchUse::Publish}) {
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(ending.how) +
                         (use == ScratchUse::Private ? " private" : " publish"));
            TempFolder dir;
            ScratchFile file;
            ASSERT_FALSE(file.create(utf8(dir.path()), kTag, use));
            ASSERT_FALSE(file.write("a medias\r\n", 10));
            const std::wstring name = newName(dir.path(), {});

            // A later run's clean-up, with every file older than its start.
            sweepScratchFiles(utf8(dir.path()), {"MED113MVEN", "MED114MCOM"},
                              std::chrono::system_clock::now() + 24h);
            EXPECT_EQ(entries(dir.path()), std::set<std::wstring>{name});
            std::string back(10, '\0');
            std::size_t read = 0;
            ASSERT_FALSE(file.readAt(0, back.data(), back.size(), read));
            EXPECT_EQ(back.substr(0, read), "a medias\r\n");
            // Nobody removes it while it is held, however it goes about it.
            EXPECT_FALSE(::DeleteFileW(longPath(dir / name).c_str()));
            EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            EXPECT_EQ(entries(dir.path()), std::set<std::wstring>{name});
            if (use == ScratchUse::Private) {
                const Handle other(::CreateFileW(
                    longPath(dir / name).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, 0, nullptr));
                EXPECT_FALSE(other.valid());
            }

            ending.end(file);
            EXPECT_FALSE(file.isOpen());
            EXPECT_EQ(entries(dir.path()), std::set<std::wstring>{});
        }
    }

    // A second create() on the same object ends the first file.
    TempFolder dir;
    ScratchFile file;
    ASSERT_FALSE(file.create(utf8(dir.path()), kTag, ScratchUse::Publish));
    const std::wstring first = newName(dir.path(), {});
    ASSERT_FALSE(file.create(utf8(dir.path()), "MED114MCOM", ScratchUse::Publish));
    const std::set<std::wstring> names = entries(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(*names.begin(), first);
    EXPECT_EQ(utf8(*names.begin()).substr(0, 12), ".MED114MCOM-");
}

TEST(ScratchLife, MisuseAndShortSourcesAreErrors)
{
    TempFolder dir;
    const std::string folder = utf8(dir.path());
    std::vector<char> buffer(16);
    std::size_t read = 7;

    ScratchFile closed;
    EXPECT_EQ(closed.write("x", 1), std::errc::bad_file_descriptor);
    EXPECT_EQ(closed.readAt(0, buffer.data(), buffer.size(), read), std::errc::bad_file_descriptor);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(closed.flush(), std::errc::bad_file_descriptor);
    EXPECT_EQ(closed.publish(utf8(dir / kTarget)), std::errc::invalid_argument);

    ScratchFile source;
    ASSERT_FALSE(source.create(folder, kTag, ScratchUse::Private));
    ASSERT_FALSE(source.write("0123456789", 10));
    EXPECT_EQ(source.publish(utf8(dir / kTarget)), std::errc::invalid_argument);
    EXPECT_TRUE(source.isOpen()); // a refused publication of a private file keeps it

    ScratchFile shortCopy;
    ASSERT_FALSE(shortCopy.create(folder, kTag, ScratchUse::Publish));
    EXPECT_EQ(shortCopy.appendFrom(source, 11, buffer.data(), 4), std::errc::io_error);
    EXPECT_EQ(shortCopy.appendFrom(closed, 1, buffer.data(), 4), std::errc::bad_file_descriptor);

    ScratchFile exact;
    ASSERT_FALSE(exact.create(folder, kTag, ScratchUse::Publish));
    ASSERT_FALSE(exact.appendFrom(source, 10, buffer.data(), 3)); // a buffer smaller than the file
    ASSERT_FALSE(exact.appendFrom(source, 4, buffer.data(), 3));
    ASSERT_FALSE(exact.publish(utf8(dir / kTarget)));
    EXPECT_EQ(readBytes(dir / kTarget), "01234567890123");

    // Into a folder that does not exist.
    ScratchFile nowhere;
    EXPECT_EQ(nowhere.create(utf8(dir / L"falta"), kTag, ScratchUse::Publish),
              std::errc::no_such_file_or_directory);
    EXPECT_FALSE(nowhere.isOpen());
}

// A run that is killed: its Private file goes with the process, its Publish
// file stays as a leftover that is held while the run lives and swept once
// it is gone. The run is this test program again, started with
// SISMED_SCRATCH_RUN naming the folder to work in.
TEST(ScratchLife, KilledRunLeavesOnlyWhatTheSweepRemoves)
{
    std::vector<wchar_t> given(32768);
    const DWORD givenLength = ::GetEnvironmentVariableW(L"SISMED_SCRATCH_RUN", given.data(),
                                                        static_cast<DWORD>(given.size()));
    if (givenLength > 0 && givenLength < given.size()) {
        // The run: both files open, then "listo" beside the folder, then wait to be killed.
        const fs::path folder(std::wstring(given.data(), givenLength));
        static ScratchFile details;
        static ScratchFile finished;
        ASSERT_FALSE(details.create(utf8(folder), kTag, ScratchUse::Private));
        ASSERT_FALSE(details.write("detalle", 7));
        ASSERT_FALSE(finished.create(utf8(folder), kTag, ScratchUse::Publish));
        ASSERT_FALSE(finished.write("cabecera", 8));
        writeBytes(folder.parent_path() / L"listo", "");
        ::Sleep(5 * 60 * 1000); // bounded, should the test that kills it fail first
        return;
    }

    TempFolder dir;
    const fs::path folder = dir / L"salida";
    makeFolder(folder);
    std::vector<wchar_t> self(32768);
    const DWORD selfLength =
        ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    ASSERT_GT(selfLength, 0u);
    std::wstring command = L"\"" + std::wstring(self.data(), selfLength) +
                           L"\" --gtest_filter=ScratchLife.KilledRunLeavesOnlyWhatTheSweepRemoves";
    ASSERT_TRUE(::SetEnvironmentVariableW(L"SISMED_SCRATCH_RUN", folder.wstring().c_str()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION run{};
    const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                          CREATE_NO_WINDOW, nullptr, nullptr, &startup, &run);
    ::SetEnvironmentVariableW(L"SISMED_SCRATCH_RUN", nullptr);
    ASSERT_TRUE(started) << ::GetLastError();
    const Handle thread(run.hThread);
    // Killed on every way out of this test.
    struct Killed {
        HANDLE process;
        ~Killed()
        {
            ::TerminateProcess(process, 9);
            ::WaitForSingleObject(process, INFINITE);
            ::CloseHandle(process);
        }
    } const killed{run.hProcess};
    const HANDLE process = run.hProcess;
    // Until the run is ready, or has ended without getting there.
    while (!present(dir / L"listo") && ::WaitForSingleObject(process, 10) == WAIT_TIMEOUT) {
    }
    ASSERT_TRUE(present(dir / L"listo")) << "the run ended before it was ready";
    const std::set<std::wstring> live = entries(folder);
    ASSERT_EQ(live.size(), 2u);
    for (const std::wstring& name : live)
        EXPECT_TRUE(isScratchName(name)) << utf8(name);

    sweepScratchFiles(utf8(folder), {"MED113MVEN", "MED114MCOM"},
                      std::chrono::system_clock::now() + 24h);
    EXPECT_EQ(entries(folder), live);

    ASSERT_TRUE(::TerminateProcess(process, 9));
    ASSERT_EQ(::WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    const std::set<std::wstring> left = entries(folder);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(readBytes(folder / *left.begin()), "cabecera");
    setWriteTime(folder / *left.begin(), std::chrono::system_clock::now() - 1h);
    sweepScratchFiles(utf8(folder), {"MED113MVEN", "MED114MCOM"}, fileSystemNow());
    EXPECT_EQ(entries(folder), std::set<std::wstring>{});
}

// --- Targets that are not replaced -----------------------------------------------------

enum class Blocker { ReadOnly, HeldOpen, Folder };

struct RefusedCase {
    const char* name;
    Blocker blocker;
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

class PublishRefused : public ::testing::TestWithParam<RefusedCase> {};

// A publication that cannot replace its target fails with the reason, the
// target stays exactly as it was, and the scratch file is gone.
TEST_P(PublishRefused, TargetStaysWhole)
{
    TempFolder dir;
    const fs::path target = dir / kTarget;
    const std::string old = "1,1,NI,viejo\r\n2,1,2024-03\r\n";
    std::unique_ptr<Holder> holder;
    switch (GetParam().blocker) {
    case Blocker::ReadOnly:
        writeBytes(target, old);
        ASSERT_TRUE(::SetFileAttributesW(longPath(target).c_str(), FILE_ATTRIBUTE_READONLY));
        break;
    case Blocker::HeldOpen:
        writeBytes(target, old);
        holder = std::make_unique<Holder>(target);
        break;
    case Blocker::Folder:
        makeFolder(target);
        writeBytes(target / L"dentro.txt", old);
        break;
    }

    ScratchFile file;
    ASSERT_FALSE(file.create(utf8(dir.path()), kTag, ScratchUse::Publish));
    ASSERT_FALSE(file.write("nuevo\r\n", 7));
    const std::error_code error = file.publish(utf8(target));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(entries(dir.path()), std::set<std::wstring>{kTarget});
    switch (GetParam().blocker) {
    case Blocker::ReadOnly:
        EXPECT_EQ(error, std::errc::permission_denied) << error.message();
        EXPECT_EQ(readBytes(target), old);
        EXPECT_NE(attributesOf(target) & FILE_ATTRIBUTE_READONLY, 0u);
        ASSERT_TRUE(::SetFileAttributesW(longPath(target).c_str(), FILE_ATTRIBUTE_NORMAL));
        break;
    case Blocker::HeldOpen:
        EXPECT_TRUE(error == std::errc::device_or_resource_busy ||
                    error == std::errc::permission_denied)
            << error.message();
        EXPECT_EQ(readBytes(target), old);
        holder->release();
        break;
    case Blocker::Folder:
        EXPECT_EQ(error, std::errc::is_a_directory) << error.message();
        EXPECT_NE(attributesOf(target) & FILE_ATTRIBUTE_DIRECTORY, 0u);
        EXPECT_EQ(entries(target), std::set<std::wstring>{L"dentro.txt"});
        EXPECT_EQ(readBytes(target / L"dentro.txt"), old);
        return;
    }

    // Once the obstacle is gone the same publication goes through: it was
    // the obstacle that refused it.
    ScratchFile again;
    ASSERT_FALSE(again.create(utf8(dir.path()), kTag, ScratchUse::Publish));
    ASSERT_FALSE(again.write("nuevo\r\n", 7));
    ASSERT_FALSE(again.publish(utf8(target)));
    EXPECT_EQ(readBytes(target), "nuevo\r\n");
    EXPECT_EQ(entries(dir.path()), std::set<std::wstring>{kTarget});
}

INSTANTIATE_TEST_SUITE_P(Windows, PublishRefused,
                         ::testing::Values(RefusedCase{"ReadOnlyTarget", Blocker::ReadOnly},
                                           RefusedCase{"TargetHeldOpen", Blocker::HeldOpen},
                                           RefusedCase{"FolderInItsPlace", Blocker::Folder}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

// --- Names --------------------------------------------------------------------------

// Writes, publishes and sweeps in `folder` (given in the program's UTF-8,
// with "/" as the report writes it) and checks the names on disk.
void publishAndSweepIn(const fs::path& folder, const std::wstring& targetName)
{
    const std::string folderText = utf8(folder) + "/";
    const std::string targetText = folderText + utf8(targetName);
    const std::string details = awkwardBytes(5000);

    ScratchFile scratch;
    ASSERT_FALSE(scratch.create(folderText, kTag, ScratchUse::Private));
    ASSERT_FALSE(scratch.write(details.data(), details.size()));
    ScratchFile finished;
    ASSERT_FALSE(finished.create(folderText, kTag, ScratchUse::Publish));
    ASSERT_FALSE(finished.write(kHeader.data(), kHeader.size()));
    std::vector<char> buffer(1024);
    ASSERT_FALSE(finished.appendFrom(scratch, details.size(), buffer.data(), buffer.size()));
    ASSERT_FALSE(finished.publish(targetText));
    scratch.discard();

    // The name on disk is the Unicode name itself, found by its wide form.
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW(longPath(folder / targetName).c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    ::FindClose(search);
    EXPECT_EQ(std::wstring(found.cFileName), targetName);
    EXPECT_EQ(entries(folder), std::set<std::wstring>{targetName});
    EXPECT_EQ(readBytes(folder / targetName), kHeader + details);

    const std::wstring leftover = L".MED114MCOM-0123456789abcdef.tmp";
    writeBytes(folder / leftover, "restos");
    setWriteTime(folder / leftover, std::chrono::system_clock::now() - 1h);
    sweepScratchFiles(folderText, {"MED113MVEN", "MED114MCOM"}, fileSystemNow());
    EXPECT_EQ(entries(folder), std::set<std::wstring>{targetName});
}

TEST(Names, FolderAndTargetBeyondAscii)
{
    TempFolder dir;
    const fs::path folder = dir / L"A\u00F1o";
    makeFolder(folder);
    publishAndSweepIn(folder, L"MED113MVEN\u00F1.txt");
    EXPECT_EQ(entries(dir.path()), std::set<std::wstring>{L"A\u00F1o"});

    // Beyond the ANSI code page and beyond the 16-bit plane as well.
    const fs::path further = folder / L"\u20AC \u0416 \U0001F4C4";
    makeFolder(further);
    publishAndSweepIn(further, L"MED114MCOM\u00C9\u4E2D\U0001F4C4.txt");
}

TEST(Names, PathsPastTheClassicLimit)
{
    TempFolder dir;
    fs::path folder = dir.path();
    for (int depth = 0; depth < 5; ++depth) {
        folder /= L"carpeta-" + std::to_wstring(depth) + L"-" + std::wstring(50, L'p');
        makeFolder(folder);
    }
    const std::wstring target = L"MED113MVEN20240331NI000800123456SUSucursal \u00D1.txt";
    ASSERT_GT(utf8(folder / target).size(), 300u);
    publishAndSweepIn(folder, target);
}

// --- Clean-up of leftovers ---------------------------------------------------------------

enum class Entry { File, Folder, SecondName, HeldOpen };
enum class Age { Old, Newer };

struct SweepCase {
    const char* why;
    const wchar_t* name;
    Entry entry;
    Age age;
    bool removed;
};

const SweepCase kSweepCases[] = {
    {"stale sales scratch file", L".MED113MVEN-0123456789abcdef.tmp", Entry::File, Age::Old, true},
    {"stale purchase scratch file", L".MED114MCOM-fedcba9876543210.tmp", Entry::File, Age::Old,
     true},
    // Names differ from the others beyond case: the file system ignores case.
    {"uppercase digits", L".MED113MVEN-ABCDEF0123456789.tmp", Entry::File, Age::Old, false},
    {"15 digits", L".MED113MVEN-0123456789abcde.tmp", Entry::File, Age::Old, false},
    {"17 digits", L".MED113MVEN-0123456789abcdef0.tmp", Entry::File, Age::Old, false},
    {"not a hex digit", L".MED113MVEN-0123456789abcdeg.tmp", Entry::File, Age::Old, false},
    {"another tag", L".MED115MVEN-0123456789abcdef.tmp", Entry::File, Age::Old, false},
    {"no leading dot", L"MED113MVEN-0123456789abcdef.tmp", Entry::File, Age::Old, false},
    {"no dash", L".MED113MVEN_0123456789abcdef.tmp", Entry::File, Age::Old, false},
    {"longer suffix", L".MED113MVEN-0123456789abcdef.tmp2", Entry::File, Age::Old, false},
    {"plain temporary file", L"notes.tmp", Entry::File, Age::Old, false},
    {"folder", L".MED114MCOM-2222222222222222.tmp", Entry::Folder, Age::Old, false},
    {"second name of another file", L".MED113MVEN-5555555555555555.tmp", Entry::SecondName,
     Age::Old, false},
    {"newer than the run", L".MED113MVEN-3333333333333333.tmp", Entry::File, Age::Newer, false},
    {"held open by another program", L".MED114MCOM-4444444444444444.tmp", Entry::HeldOpen,
     Age::Old, false},
};

TEST(Sweep, RemovesOnlyStaleUnheldLeftoversOfTheTags)
{
    TempFolder dir;
    const fs::path folder = dir / L"salida";
    makeFolder(folder);
    const auto now = std::chrono::system_clock::now();
    const fs::path firstName = folder / L"primer-nombre.txt";
    writeBytes(firstName, "archivo con dos nombres");

    std::unique_ptr<Holder> holder;
    for (const SweepCase& c : kSweepCases) {
        const fs::path path = folder / c.name;
        switch (c.entry) {
        case Entry::File:
        case Entry::HeldOpen:
            writeBytes(path, c.why);
            break;
        case Entry::Folder:
            makeFolder(path);
            writeBytes(path / L"dentro.txt", c.why);
            break;
        case Entry::SecondName:
            ASSERT_TRUE(::CreateHardLinkW(longPath(path).c_str(), longPath(firstName).c_str(),
                                          nullptr))
                << ::GetLastError();
            break;
        }
        setWriteTime(path, c.age == Age::Old ? now - 1h : now + 1h);
        if (c.entry == Entry::HeldOpen)
            holder = std::make_unique<Holder>(path);
    }

    // Live runs' scratch files, made to look as old as the leftovers.
    std::set<std::wstring> names = entries(folder);
    ScratchFile livePublish;
    ASSERT_FALSE(livePublish.create(utf8(folder), kTag, ScratchUse::Publish));
    ASSERT_FALSE(livePublish.write("vivo", 4));
    const std::wstring livePublishName = newName(folder, names);
    setWriteTime(folder / livePublishName, now - 1h);
    names.insert(livePublishName);
    ScratchFile livePrivate;
    ASSERT_FALSE(livePrivate.create(utf8(folder), "MED114MCOM", ScratchUse::Private));
    ASSERT_FALSE(livePrivate.write("privado", 7));
    const std::wstring livePrivateName = newName(folder, names);
    setWriteTime(folder / livePrivateName, now - 1h);
    names.insert(livePrivateName);
    ASSERT_LT(writeTimeOf(folder / livePublishName), now);

    std::set<std::wstring> kept = names;
    for (const SweepCase& c : kSweepCases) {
        if (c.removed)
            kept.erase(c.name);
    }

    sweepScratchFiles(utf8(folder), {"MED113MVEN", "MED114MCOM"}, fileSystemNow());
    for (const SweepCase& c : kSweepCases)
        EXPECT_EQ(present(folder / c.name), !c.removed) << c.why;
    EXPECT_EQ(entries(folder), kept);
    for (const SweepCase& c : kSweepCases) {
        if (!c.removed && c.entry != Entry::Folder) {
            EXPECT_EQ(readBytes(folder / c.name),
                      c.entry == Entry::SecondName ? "archivo con dos nombres" : c.why)
                << c.why;
        }
    }
    EXPECT_EQ(readBytes(folder / L".MED114MCOM-2222222222222222.tmp" / L"dentro.txt"), "folder");

    // The live runs go on as if nothing had happened.
    std::string back(7, '\0');
    std::size_t read = 0;
    ASSERT_FALSE(livePrivate.readAt(0, back.data(), back.size(), read));
    EXPECT_EQ(back.substr(0, read), "privado");
    ASSERT_FALSE(livePublish.publish(utf8(folder / kTarget)));
    EXPECT_EQ(readBytes(folder / kTarget), "vivo");
    livePrivate.discard();

    // Once nobody holds it, the held file is a leftover like the others.
    holder->release();
    sweepScratchFiles(utf8(folder), {"MED113MVEN", "MED114MCOM"}, fileSystemNow());
    EXPECT_FALSE(present(folder / L".MED114MCOM-4444444444444444.tmp"));

    // Only the tags asked for.
    const std::wstring purchases = L".MED114MCOM-abcdefabcdefabcd.tmp";
    writeBytes(folder / purchases, "compras");
    setWriteTime(folder / purchases, now - 1h);
    sweepScratchFiles(utf8(folder), {"MED113MVEN"}, fileSystemNow());
    EXPECT_TRUE(present(folder / purchases));
}

// The cut-off is strict and exact to the file system's 100 ns: a leftover
// written at the very instant `before` stays, one written a tick earlier goes
// (a wrong epoch or unit would move the file hours or days off).
TEST(Sweep, CutOffIsExactAndStrict)
{
    TempFolder dir;
    const std::string folder = utf8(dir.path());
    using namespace std::chrono;
    const FileTime written = sys_days{2024y / March / 31} + 12h + Ticks(1234567);
    const std::wstring leftover = L".MED113MVEN-0123456789abcdef.tmp";
    writeBytes(dir / leftover, "restos");
    setWriteTime(dir / leftover, written);
    ASSERT_EQ(writeTimeOf(dir / leftover), written);

    sweepScratchFiles(folder, {"MED113MVEN"}, written);
    EXPECT_TRUE(present(dir / leftover));
    sweepScratchFiles(folder, {"MED113MVEN"}, written + Ticks(1));
    EXPECT_FALSE(present(dir / leftover));

    // Nothing to examine is no failure.
    sweepScratchFiles(utf8(dir / L"falta"), {"MED113MVEN"}, FileTime::max());
    EXPECT_EQ(entries(dir.path()), std::set<std::wstring>{});
}

// What the clean-up compares with: never later than the time of a file
// written after it was read, and on the same clock as the file times.
TEST(Sweep, NowIsNeverLaterThanALaterWrite)
{
    TempFolder dir;
    const fs::path file = dir / L"despues.txt";
    for (int i = 0; i < 200; ++i) {
        const FileTime now = fileSystemNow();
        writeBytes(file, std::to_string(i));
        const FileTime stamped = writeTimeOf(file);
        ASSERT_LE(now, stamped) << "round " << i;
        ASSERT_LT(stamped - now, std::chrono::minutes(1)) << "round " << i;
    }
}

// A symbolic link, made only where this process may make one: true when the
// link is there afterwards (wine's CreateSymbolicLinkW says it made one and
// makes nothing).
bool makeLink(const fs::path& link, const fs::path& pointed, bool folder)
{
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (folder)
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (!::CreateSymbolicLinkW(longPath(link).c_str(), longPath(pointed).c_str(), flags))
        return false;
    const DWORD attributes = attributesOf(link);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Links of a scratch name are not leftovers: the clean-up leaves them and what
// they point to. A link at the target is replaced, what it points to untouched.
TEST(Links, LeftAloneBySweepAndReplacedByPublish)
{
    TempFolder dir;
    const fs::path pointed = dir / L"apuntado.txt";
    writeBytes(pointed, "destino");
    const fs::path pointedFolder = dir / L"carpeta";
    makeFolder(pointedFolder);
    const std::wstring fileLink = L".MED113MVEN-1111111111111111.tmp";
    const std::wstring folderLink = L".MED114MCOM-2222222222222222.tmp";
    if (!makeLink(dir / fileLink, pointed, false) ||
        !makeLink(dir / folderLink, pointedFolder, true))
        GTEST_SKIP() << "symbolic links cannot be made here (no privilege or developer mode, "
                        "or wine, whose CreateSymbolicLinkW makes none)";
    const auto old = std::chrono::system_clock::now() - 1h;
    for (const fs::path& path : {dir / fileLink, dir / folderLink, pointed})
        setWriteTime(path, old);

    sweepScratchFiles(utf8(dir.path()), {"MED113MVEN", "MED114MCOM"}, fileSystemNow());
    EXPECT_TRUE(present(dir / fileLink));
    EXPECT_TRUE(present(dir / folderLink));
    EXPECT_EQ(readBytes(pointed), "destino");

    const fs::path target = dir / kTarget;
    ASSERT_TRUE(makeLink(target, pointed, false));
    ScratchFile file;
    ASSERT_FALSE(file.create(utf8(dir.path()), kTag, ScratchUse::Publish));
    ASSERT_FALSE(file.write("nuevo", 5));
    ASSERT_FALSE(file.publish(utf8(target)));
    EXPECT_EQ(attributesOf(target) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(readBytes(target), "nuevo");
    EXPECT_EQ(readBytes(pointed), "destino");
}

} // namespace
} // namespace sismed::platform
