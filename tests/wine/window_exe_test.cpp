// reportes-sismed.exe under wine, driven as an operator drives it: keys
// typed with xdotool on the X server of the wine session, company databases
// served by the private Firebird server on the loopback, the Firebird client
// for Windows beside the program. What the window writes is compared with
// what the Linux sismed-export writes from the same database; what its boxes
// say is read as the operator copies a box's text on Windows (Ctrl+C puts it
// on the clipboard, which wine shares with the X server).
//
// The cases take turns (CTest's resource lock wine_window_session): the
// installation directory is one registry value of the wine prefix, and the
// keys go to whichever window has the X server's focus.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/data_module.h"
#include "doubtful_company.h"
#include "export_fixture.h"
#include "files.h"
#include "report/error.h"
#include "session/error_advice.h"
#include "streaming_company.h"
#include "test_support.h"
#include "wine_support.h"
#include "xdotool.h"

// Last: its macros (None, Status, Bool...) are for the code below only.
#include <X11/Xlib.h>

namespace sismed::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool pressKeys(const std::vector<std::string>& keys)
{
    std::vector<std::string> args{"key", "--delay", "40"};
    args.insert(args.end(), keys.begin(), keys.end());
    return xdotool(args).has_value();
}

bool typeText(const std::string& text)
{
    return xdotool({"type", "--delay", "40", text}).has_value();
}

// Polls `done` every 50 ms until it holds or `limit` has passed.
bool waitUntil(const std::function<bool()>& done, Clock::duration limit)
{
    const auto until = Clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(50ms);
    }
}

// The X server as a client of its own sees it: whether a window is a
// popup (override-redirect: a drop-down list, never a box), and the text on
// the clipboard. Xlib is loaded at run time; the test links no X library.
class XClient {
public:
    XClient()
    {
        lib_ = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib_)
            return;
        if (!(load(openDisplay_, "XOpenDisplay") && load(closeDisplay_, "XCloseDisplay") &&
              load(internAtom_, "XInternAtom") && load(createWindow_, "XCreateSimpleWindow") &&
              load(convertSelection_, "XConvertSelection") &&
              load(checkEvent_, "XCheckTypedWindowEvent") &&
              load(getProperty_, "XGetWindowProperty") && load(free_, "XFree") &&
              load(setOwner_, "XSetSelectionOwner") && load(sync_, "XSync") &&
              load(getAttributes_, "XGetWindowAttributes") &&
              load(setErrorHandler_, "XSetErrorHandler")))
            return;
        display_ = openDisplay_(nullptr);
        if (!display_)
            return;
        // A window asked about is gone by the time it is asked about, now
        // and then: that is an answer, not a reason to end the test.
        setErrorHandler_([](Display*, XErrorEvent*) { return 0; });
        window_ = createWindow_(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = internAtom_(display_, "CLIPBOARD", False);
        utf8_ = internAtom_(display_, "UTF8_STRING", False);
        property_ = internAtom_(display_, "SISMED_TEST_CLIPBOARD", False);
        sync_(display_, False);
    }
    ~XClient()
    {
        if (display_)
            closeDisplay_(display_);
        if (lib_)
            ::dlclose(lib_);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool ok() const { return display_ != nullptr; }

    bool isPopup(unsigned long window)
    {
        XWindowAttributes attributes{};
        return getAttributes_(display_, window, &attributes) != 0 && attributes.override_redirect;
    }

    // Nobody owns the clipboard any more: whatever is read from it next was
    // put there after this.
    void dropClipboard()
    {
        setOwner_(display_, clipboard_, None, CurrentTime);
        sync_(display_, False);
    }

    // The clipboard's text; nothing when nobody offers one within `limit`.
    std::optional<std::string> clipboardText(Clock::duration limit)
    {
        convertSelection_(display_, clipboard_, utf8_, property_, window_, CurrentTime);
        sync_(display_, False);
        std::optional<std::string> text;
        waitUntil(
            [&] {
                XEvent event{};
                if (!checkEvent_(display_, window_, SelectionNotify, &event))
                    return false;
                if (event.xselection.property != None)
                    text = readProperty();
                return true;
            },
            limit);
        return text;
    }

private:
    template <class F>
    bool load(F& function, const char* name)
    {
        function = reinterpret_cast<F>(::dlsym(lib_, name));
        return function != nullptr;
    }

    std::optional<std::string> readProperty()
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (getProperty_(display_, window_, property_, 0, 1L << 22, True, AnyPropertyType, &type,
                         &format, &count, &after, &data) != Success)
            return std::nullopt;
        std::optional<std::string> text;
        if (data && format == 8)
            text = std::string(reinterpret_cast<const char*>(data), count);
        if (data)
            free_(data);
        return text;
    }

    void* lib_ = nullptr;
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom clipboard_ = None;
    Atom utf8_ = None;
    Atom property_ = None;
    decltype(&::XOpenDisplay) openDisplay_ = nullptr;
    decltype(&::XCloseDisplay) closeDisplay_ = nullptr;
    decltype(&::XInternAtom) internAtom_ = nullptr;
    decltype(&::XCreateSimpleWindow) createWindow_ = nullptr;
    decltype(&::XConvertSelection) convertSelection_ = nullptr;
    decltype(&::XCheckTypedWindowEvent) checkEvent_ = nullptr;
    decltype(&::XGetWindowProperty) getProperty_ = nullptr;
    decltype(&::XFree) free_ = nullptr;
    decltype(&::XSetSelectionOwner) setOwner_ = nullptr;
    decltype(&::XSync) sync_ = nullptr;
    decltype(&::XGetWindowAttributes) getAttributes_ = nullptr;
    decltype(&::XSetErrorHandler) setErrorHandler_ = nullptr;
};

// A box as Ctrl+C copies it on Windows: its title, its text, the lines of
// its informative text (the summary of a completed export) and its buttons.
struct BoxText {
    unsigned long window = 0; // its X window
    std::string title;
    std::string text;
    std::vector<std::string> summary;
    std::string buttons;
};

std::ostream& operator<<(std::ostream& os, const BoxText& box)
{
    os << "[" << box.title << "] " << box.text;
    for (const std::string& line : box.summary)
        os << "\n  " << line;
    return os << "\n  (" << box.buttons << ")";
}

// The copy reads: separator, title, separator, text, separator, [the
// informative text, separator,] the buttons, separator; each part ends in a
// line feed, the separator too.
std::optional<BoxText> parseBoxCopy(std::string copy)
{
    copy = replaceAll(copy, "\r", "");
    const std::string separator = "---------------------------\n";
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < copy.size();) {
        const std::size_t next = copy.find(separator, at);
        if (next == std::string::npos) {
            parts.push_back(copy.substr(at));
            break;
        }
        parts.push_back(copy.substr(at, next - at));
        at = next + separator.size();
    }
    if (parts.size() < 4 || !parts[0].empty())
        return std::nullopt;
    for (std::string& part : parts)
        if (!part.empty() && part.back() == '\n')
            part.pop_back();
    BoxText box;
    box.title = parts[1];
    box.text = parts[2];
    box.buttons = parts.back();
    while (!box.buttons.empty() && box.buttons.back() == ' ')
        box.buttons.pop_back();
    if (parts.size() >= 5) {
        // One <div> a line, HTML-escaped.
        std::string html = replaceAll(parts[3], "<div style=\"white-space:pre\">", "");
        std::istringstream lines(replaceAll(html, "</div>", "\n"));
        for (std::string line; std::getline(lines, line);) {
            line = replaceAll(line, "&lt;", "<");
            line = replaceAll(line, "&gt;", ">");
            line = replaceAll(line, "&quot;", "\"");
            box.summary.push_back(replaceAll(line, "&amp;", "&"));
        }
    }
    return box;
}

const std::string kMainTitle = "Reportes SISMED";
// The boxes carry the program's title: its file name without extension.
const std::string kBoxTitle = "reportes-sismed";
const std::string kSuccessText = "Archivos de precios y compras generados exitosamente.";

// What the operator types before connecting: the year and how many times
// the start month is stepped up from 1 (the end month follows it).
struct PeriodKeys {
    std::string year;
    int startSteps = 0;
};

class WindowExeTest : public ExportTest {
protected:
    void SetUp() override
    {
        std::string whyNot;
        const std::optional<WineSetting> setting = wineSetting(whyNot);
        if (!setting)
            GTEST_SKIP() << whyNot;
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs the X server of the wine session";
        wine = setting->wine;
        server = setting->server;
        ASSERT_TRUE(fs::exists(wine.window())) << wine.window();
        x = std::make_unique<XClient>();
        ASSERT_TRUE(x->ok()) << "no connection to the X server " << std::getenv("DISPLAY");
        writeBytes(install() / "SERVIDORES.cfg", entry() + "\r\n");
        setInstallDirectory(wine, install());
    }

    void TearDown() override
    {
        if (!HasFailure() || !program)
            return;
        // What the screen showed when the case failed.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        const fs::path shot = fs::current_path() / ("window_exe_" + name + ".png");
        std::string output;
        if (runProgram({"/usr/bin/timeout", "20", "import", "-window", "root", shot.string()},
                       output) == 0)
            std::cout << "screen at the failure: " << shot.string() << "\n";
        std::cout << "windows: " << describeWindows() << "\n";
    }

    std::string entry() const { return server.database(servers()); }
    std::string windowsInstall() const { return windowsPath(install()); }

    void makeDemoCompany(const std::string& code)
    {
        BuildOptions options;
        options.demoData = true;
        buildDatabase(data::companyDatabasePath(servers().string(), code), {}, options);
    }

    // The Linux sismed-export's run for `company` into `out`, with `more`.
    RunResult linuxExport(const std::string& company, const fs::path& out,
                          const std::vector<std::string>& more)
    {
        fs::create_directories(out);
        std::vector<std::string> args{"--server", entry(),        "--company", company,
                                      "--user",   server.user,    "--out",     out.string()};
        args.insert(args.end(), more.begin(), more.end());
        return run(args, {{"SISMED_PASSWORD", server.password}});
    }

    // --- the program and its windows ---

    struct Shown {
        unsigned long id = 0;
        std::string name;
        bool popup = false;
    };

    std::vector<Shown> shownWindows()
    {
        std::vector<Shown> shown;
        if (!program)
            return shown;
        const std::optional<std::string> ids =
            xdotool({"search", "--onlyvisible", "--pid", std::to_string(program->pid())});
        if (!ids)
            return shown;
        std::istringstream lines(*ids);
        const auto isId = [](const std::string& line) {
            return !line.empty() && std::all_of(line.begin(), line.end(),
                                                [](char c) { return c >= '0' && c <= '9'; });
        };
        for (std::string line; std::getline(lines, line);) {
            if (!isId(line))
                continue;
            Shown window{std::stoul(line), {}, false};
            std::string name = xdotool({"getwindowname", line}).value_or("");
            if (!name.empty() && name.back() == '\n')
                name.pop_back();
            window.name = name;
            window.popup = x->isPopup(window.id);
            shown.push_back(window);
        }
        return shown;
    }

    std::string describeWindows()
    {
        std::string text;
        for (const Shown& w : shownWindows())
            text += "\"" + w.name + "\"" + (w.popup ? " (popup)" : "") + "; ";
        if (text.empty())
            text = "none; ";
        if (program)
            text += program->running() ? "the program runs" : "the program has ended";
        return text;
    }

    std::optional<Shown> mainWindow()
    {
        for (const Shown& w : shownWindows())
            if (!w.popup && w.name == kMainTitle)
                return w;
        return std::nullopt;
    }
    std::vector<Shown> boxes()
    {
        std::vector<Shown> found;
        for (const Shown& w : shownWindows())
            if (!w.popup && w.name != kMainTitle)
                found.push_back(w);
        return found;
    }
    bool popupShown()
    {
        const std::vector<Shown> shown = shownWindows();
        return std::any_of(shown.begin(), shown.end(), [](const Shown& w) { return w.popup; });
    }

    // Starts the program and gives its window the keyboard; the focus is in
    // the first field, the server list.
    ::testing::AssertionResult startProgram()
    {
        program = startUnderWine(wine, wine.window(), {});
        std::optional<Shown> main;
        waitUntil([&] { return (main = mainWindow()).has_value() || !program->running(); }, 60s);
        if (!main)
            return ::testing::AssertionFailure()
                   << "the window did not show: " << describeWindows()
                   << (program->running() ? "" : "; stderr: " + program->finish().err);
        if (!xdotool({"windowfocus", "--sync", std::to_string(main->id)}))
            return ::testing::AssertionFailure() << "the window cannot take the focus";
        return ::testing::AssertionSuccess();
    }

    // From the first field: the period first (with the company still empty,
    // leaving the year connects nothing), then on round the tab order (the
    // month fields, the server list) to the user, the password and the
    // company code; Enter in the company code connects.
    ::testing::AssertionResult typeLogin(const PeriodKeys& period, const std::string& password,
                                         const std::string& company = "01")
    {
        std::vector<std::string> toStart{"Tab", "Tab", "Tab", "Tab", "Tab", "ctrl+a"};
        bool ok = pressKeys(toStart) && typeText(period.year) && pressKeys({"Tab"});
        for (int i = 0; ok && i < period.startSteps; ++i)
            ok = pressKeys({"Up"});
        ok = ok && pressKeys({"Tab", "Tab", "Tab"}) && typeText(server.user) &&
             pressKeys({"Tab"}) && typeText(password) && pressKeys({"Tab"}) &&
             typeText(company) && pressKeys({"Return"});
        if (!ok)
            return ::testing::AssertionFailure() << "xdotool failed";
        return ::testing::AssertionSuccess();
    }

    // The branch list (where Enter in the company code leaves the focus),
    // opened the way an operator opens it: typing its first letter, "T" of
    // "Todas". While the connect step works the window takes no keys, so the
    // letter is typed again until the list opens; once open, another "T"
    // stays on "Todas".
    ::testing::AssertionResult openBranchList()
    {
        const auto until = Clock::now() + 60s;
        while (Clock::now() < until) {
            if (!boxes().empty()) {
                const std::optional<BoxText> box = copyBox();
                return ::testing::AssertionFailure()
                       << "a box instead of the branch list: "
                       << (box ? ::testing::PrintToString(*box) : describeWindows());
            }
            if (!program->running())
                return ::testing::AssertionFailure() << "the program ended";
            if (!typeText("T"))
                return ::testing::AssertionFailure() << "xdotool failed";
            if (waitUntil([&] { return popupShown(); }, 2s))
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the branch list did not open: " << describeWindows();
    }

    // Keys in the open branch list, ending with the one that closes it.
    ::testing::AssertionResult chooseInBranchList(const std::vector<std::string>& keys)
    {
        if (!pressKeys(keys))
            return ::testing::AssertionFailure() << "xdotool failed";
        if (!waitUntil([&] { return !popupShown(); }, 30s))
            return ::testing::AssertionFailure() << "the branch list stays open";
        return ::testing::AssertionSuccess();
    }

    // Waits for one box and reads it (Ctrl+C).
    ::testing::AssertionResult waitForBox(BoxText& box, Clock::duration limit = 120s)
    {
        std::vector<Shown> shown;
        waitUntil([&] { return !(shown = boxes()).empty() || !program->running(); }, limit);
        if (shown.size() != 1)
            return ::testing::AssertionFailure() << "expected one box: " << describeWindows();
        const std::optional<BoxText> copied = copyBox();
        if (!copied)
            return ::testing::AssertionFailure() << "the box's text could not be copied";
        box = *copied;
        box.window = shown.front().id;
        return ::testing::AssertionSuccess();
    }

    // The text of the box that has the focus, as Ctrl+C copies it (a box
    // just shown may not have the keyboard yet: Ctrl+C again).
    std::optional<BoxText> copyBox()
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            x->dropClipboard();
            if (!pressKeys({"ctrl+c"}))
                return std::nullopt;
            if (const std::optional<std::string> copy = x->clipboardText(3s))
                if (std::optional<BoxText> box = parseBoxCopy(*copy))
                    return box;
        }
        return std::nullopt;
    }

    // Closes `box` with `key` (another box may follow it at once); the
    // window stays.
    ::testing::AssertionResult closeBox(const BoxText& box, const std::string& key)
    {
        if (!pressKeys({key}))
            return ::testing::AssertionFailure() << "xdotool failed";
        const auto gone = [&] {
            const std::vector<Shown> shown = boxes();
            return std::none_of(shown.begin(), shown.end(),
                                [&](const Shown& w) { return w.id == box.window; });
        };
        if (!waitUntil(gone, 30s))
            return ::testing::AssertionFailure() << key << " left the box open";
        if (!program->running() || !mainWindow())
            return ::testing::AssertionFailure() << key << " closed the window too";
        return ::testing::AssertionSuccess();
    }

    // Esc closes the window; the program ends, with exit code 0.
    void closeWithEsc()
    {
        ASSERT_TRUE(pressKeys({"Escape"}));
        const std::optional<RunResult> r = finishWithin(*program, 60s);
        ASSERT_TRUE(r) << "the program still runs a minute after Esc: " << describeWindows();
        EXPECT_EQ(r->code, 0) << r->err;
    }

    // The files in the installation directory beside SERVIDORES.cfg.
    std::vector<std::string> written() const
    {
        std::vector<std::string> names = listFolder(install());
        std::erase(names, "SERVIDORES.cfg");
        return names;
    }

    WineBuild wine;
    RemoteServer server;
    std::unique_ptr<XClient> x;
    std::unique_ptr<ChildProcess> program;
};

// The operator's whole path with the demo company: the period typed, Enter
// in the company code connects, the accented branch chosen in the branch
// list by keys, F2. The files are those of the Linux sismed-export, their
// names with the branch's name as characters; the success box says what was
// written and closes with Esc without closing the window, which exports
// again at the next F2; Esc then closes it.
TEST_F(WindowExeTest, AccentedBranchExportIsTheLinuxExport)
{
    makeDemoCompany("01");
    const fs::path linuxOut = dir / "linux";
    const RunResult linuxRun =
        linuxExport("01", linuxOut, {"--year", "2025", "--from", "4", "--to", "6", "--branch", "3"});
    ASSERT_EQ(linuxRun.code, 0) << linuxRun.err;
    const std::string sales = "MED113MVEN20250630NI000800123456SUSUCURSAL USAQUÉN.txt";
    const std::string purchases = "MED114MCOM20250630NI000800123456SUSUCURSAL USAQUÉN.txt";
    ASSERT_EQ(fileNames(linuxOut), (std::vector<std::string>{sales, purchases}));
    // Each printed line: path, rows, total.
    std::vector<std::string> rows;
    for (const std::string& line : outputLines(linuxRun.out)) {
        const std::size_t first = line.find('\t');
        rows.push_back(line.substr(first + 1, line.find('\t', first + 1) - first - 1));
    }
    ASSERT_EQ(rows.size(), 2u) << linuxRun.out;

    ASSERT_TRUE(startProgram());
    // April: the start month stepped up three times; the end month follows
    // to June.
    ASSERT_TRUE(typeLogin({"2025", 3}, server.password));
    ASSERT_TRUE(openBranchList());
    // The demo's last branch: SUCURSAL USAQUÉN.
    ASSERT_TRUE(chooseInBranchList({"End", "Return"}));
    ASSERT_TRUE(pressKeys({"F2"}));

    BoxText box;
    ASSERT_TRUE(waitForBox(box));
    EXPECT_EQ(box.title, kBoxTitle);
    EXPECT_EQ(box.text, kSuccessText);
    EXPECT_EQ(box.summary, (std::vector<std::string>{
                               "Carpeta: " + windowsInstall(),
                               "Período: abril a junio de 2025",
                               "Compañía: 01, NIT 800123456-5",
                               "Agencia: SUCURSAL USAQUÉN",
                               "Precios de venta, " + rows[0] + " filas: " + sales,
                               "Precios de compra, " + rows[1] + " filas: " + purchases,
                           }));
    EXPECT_EQ(box.buttons, "Aceptar   Abrir carpeta");
    ASSERT_EQ(written(), (std::vector<std::string>{sales, purchases}));
    for (const std::string& name : {sales, purchases})
        EXPECT_TRUE(readBytes(install() / name) == readBytes(linuxOut / name))
            << name << " differs from the Linux export";

    ASSERT_TRUE(closeBox(box, "Escape"));
    fs::remove(install() / sales);
    fs::remove(install() / purchases);
    ASSERT_TRUE(pressKeys({"F2"}));
    ASSERT_TRUE(waitForBox(box));
    EXPECT_EQ(box.text, kSuccessText);
    EXPECT_EQ(written(), (std::vector<std::string>{sales, purchases}));
    ASSERT_TRUE(closeBox(box, "Return"));
    closeWithEsc();
}

// A company whose procedures deliver values the file checker doubts: the
// success box, then a warning box with what sismed-export --check finds in
// each file, in plain words under the file's name (copied with the box).
TEST_F(WindowExeTest, DoubtfulValuesBringTheWarningBox)
{
    const std::vector<DoubtfulCase> cases = doubtfulCases();
    const auto doubtful = std::find_if(cases.begin(), cases.end(), [](const DoubtfulCase& c) {
        return !c.salesFindings.empty() && !c.purchaseFindings.empty();
    });
    ASSERT_NE(doubtful, cases.end());
    makeCompany("01", doubtfulCompanySql(*doubtful));

    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(typeLogin({"2024", 0}, server.password));
    ASSERT_TRUE(openBranchList());
    ASSERT_TRUE(chooseInBranchList({"Return"})); // "Todas"
    ASSERT_TRUE(pressKeys({"F2"}));

    BoxText box;
    ASSERT_TRUE(waitForBox(box));
    EXPECT_EQ(box.text, kSuccessText);
    ASSERT_TRUE(closeBox(box, "Return"));

    ASSERT_TRUE(waitForBox(box));
    EXPECT_EQ(box.title, kBoxTitle);
    EXPECT_EQ(box.text, kWarningBoxFirst);
    std::vector<std::string> list;
    for (const auto& [name, said] :
         {std::pair{std::string("MED113MVEN20240331NI000800123456.txt (precios de venta):"),
                    doubtful->salesSaid},
          std::pair{std::string("MED114MCOM20240331NI000800123456.txt (precios de compra):"),
                    doubtful->purchaseSaid}}) {
        if (!list.empty())
            list.push_back("");
        list.push_back(name);
        for (const std::string& finding : said)
            list.push_back("  " + finding);
    }
    EXPECT_EQ(box.summary, list);
    EXPECT_EQ(box.buttons, "Aceptar");
    ASSERT_TRUE(closeBox(box, "Return"));
    EXPECT_EQ(written().size(), 2u);
    closeWithEsc();
}

// A wrong password: the box with the server's refusal; the window goes on,
// and with the right password typed it connects and exports.
TEST_F(WindowExeTest, RefusedPasswordThenTheRightOne)
{
    makeCompany("01", companySql);
    const std::string wrong = "clave-equivocada";
    // The box leads with what to do, then the client's own text.
    const std::string clientText = connectError(entry(), "01", server.user, wrong);
    ASSERT_FALSE(clientText.empty());
    const std::string refusal = session::errorBoxText(
        Error(ErrorKind::Connection, clientText, ErrorCause::LoginRejected));

    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(typeLogin({"2024", 0}, wrong));
    BoxText box;
    ASSERT_TRUE(waitForBox(box, 60s));
    EXPECT_EQ(box.title, kBoxTitle);
    EXPECT_EQ(box.text, refusal);
    EXPECT_EQ(box.text.find(wrong), std::string::npos);
    ASSERT_TRUE(closeBox(box, "Return"));
    EXPECT_TRUE(written().empty());

    // The box sent the focus to Clave, the wrong password selected: the
    // right one typed over it, Tab to the company code and Enter connect,
    // with no second box on the way (nothing crosses the company code with
    // the wrong password).
    ASSERT_TRUE(typeText(server.password));
    ASSERT_TRUE(pressKeys({"Tab", "Return"}));
    ASSERT_TRUE(openBranchList());
    ASSERT_TRUE(chooseInBranchList({"Return"}));
    ASSERT_TRUE(pressKeys({"F2"}));
    ASSERT_TRUE(waitForBox(box));
    EXPECT_EQ(box.text, kSuccessText);
    ASSERT_TRUE(closeBox(box, "Return"));
    EXPECT_EQ(written(), (std::vector<std::string>{"MED113MVEN20240331NI000800123456.txt",
                                                   "MED114MCOM20240331NI000800123456.txt"}));
    closeWithEsc();
}

// How the operator stops a long export.
enum class Stop { Esc, CancelarButton };

std::string stopName(Stop stop)
{
    return stop == Stop::Esc ? "Esc" : "CancelarButton";
}

void PrintTo(Stop stop, std::ostream* os)
{
    *os << stopName(stop);
}

class WindowExeCancelTest : public WindowExeTest, public ::testing::WithParamInterface<Stop> {
protected:
    // "Cancelar" stands at the right end of the progress panel, vertically
    // centred in it: the panel starts 16 pixels from the window's left edge
    // and ends at the window's right edge, 92 pixels from its top, at least
    // 41 high (taller, and higher up, with more lines of progress).
    ::testing::AssertionResult clickCancelar()
    {
        const std::optional<Shown> main = mainWindow();
        if (!main)
            return ::testing::AssertionFailure() << "no window: " << describeWindows();
        const std::optional<std::string> geometry =
            xdotool({"getwindowgeometry", std::to_string(main->id)});
        const std::size_t at = geometry ? geometry->find("Geometry: ") : std::string::npos;
        if (at == std::string::npos)
            return ::testing::AssertionFailure() << "no geometry";
        const int width = std::stoi(geometry->substr(at + 10));
        const int right = std::min(width, 16 + 337);
        if (!xdotool({"mousemove", "--window", std::to_string(main->id),
                      std::to_string(right - 4 - 29), "112", "click", "1"}))
            return ::testing::AssertionFailure() << "xdotool failed";
        return ::testing::AssertionSuccess();
    }
};

// Esc, or a click on "Cancelar", while a long export runs: the export ends
// cancelled, nothing of it stays in the folder, and the window stays; Esc
// then closes it.
TEST_P(WindowExeCancelTest, LongExportEndsCancelledWithoutFiles)
{
    makeCompany("01", streamingCompanySql(3'000'000, 3'000'000));
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(typeLogin({"2024", 0}, server.password));
    ASSERT_TRUE(openBranchList());
    ASSERT_TRUE(chooseInBranchList({"Return"}));
    ASSERT_TRUE(pressKeys({"F2"}));
    // The export's lock and scratch files in the installation directory.
    ASSERT_TRUE(waitUntil([&] { return !written().empty(); }, 60s))
        << "F2 began no export: " << describeWindows();

    if (GetParam() == Stop::Esc)
        ASSERT_TRUE(pressKeys({"Escape"}));
    else
        ASSERT_TRUE(clickCancelar());
    BoxText box;
    ASSERT_TRUE(waitForBox(box, 60s));
    EXPECT_EQ(box.title, kBoxTitle);
    EXPECT_EQ(box.text, "Exportación cancelada. No se generó ningún archivo.");
    EXPECT_TRUE(written().empty()) << ::testing::PrintToString(written());
    ASSERT_TRUE(closeBox(box, "Return"));
    EXPECT_TRUE(written().empty()) << ::testing::PrintToString(written());
    closeWithEsc();
}

INSTANTIATE_TEST_SUITE_P(Window, WindowExeCancelTest,
                         ::testing::Values(Stop::Esc, Stop::CancelarButton),
                         [](const ::testing::TestParamInfo<Stop>& info) {
                             return stopName(info.param);
                         });

} // namespace
} // namespace sismed::test
