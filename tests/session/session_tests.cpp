// The window's rules without a window: the session over a data module and
// real company databases (embedded engine), driven as the window drives it,
// with a view that records every panel, box and list it is asked to show.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "data/data_module.h"
#include "install/install_dir.h"
#include "install_setting.h"
#include "file_rights.h"
#include "platform/process.h"
#include "report/error.h"
#include "session/branches.h"
#include "session/error_advice.h"
#include "session/run_inputs.h"
#include "session/window_session.h"
#include "streaming_company.h"
#include "test_support.h"

namespace sismed::session {

// Messages as a failure shows them.
void PrintTo(const Message& message, std::ostream* out)
{
    *out << "{kind " << int(message.kind) << ", \"" << message.text << "\", \"" << message.written
         << "\", \"" << message.folder << "\", correct " << int(message.correct) << "}";
}

// An error's box, and the field it sends the operator to.
Message errorBox(std::string text, Field correct = Field::None)
{
    // Braces fill just the kind and the text; the remaining members keep their defaults, so a
    // comparison with this box also demands an empty written summary and no folder.
    Message box{Message::Kind::PlatformError, std::move(text)};
    box.correct = correct;
    return box;
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The data module's one dialog.
class RecordingSink : public data::MessageSink {
public:
    // Appends without a lock, so the dialogs have to come from one thread at a time.
    void errorDialog(const std::string& text) override { dialogs.push_back(text); }
    std::vector<std::string> dialogs;
};

// A view that runs the work on a thread of its own, as the window does, and
// meanwhile polls the progress text and does what the test asks of an
// operator (duringWork, on the view's thread).
class RecordingView : public SessionView {
public:
    // A joinable std::thread that is destroyed ends the process, so each thread is joined here.
    // The fixture declares the view after the data module, so these joins finish while the data
    // module still exists.
    ~RecordingView() override
    {
        // An abandoned work goes on alone; the test waits for it at the end.
        for (std::thread& thread : threads_)
            thread.join();
    }

    // Keeps two records: panel is what is on screen now and is emptied by hideProgress, while
    // captions is the history in order, which the tests compare to see which steps ran.
    void showProgress(const std::string& caption) override
    {
        panel = caption;
        captions.push_back(caption);
    }
    void hideProgress() override { panel.reset(); }
    // Starts the work on a new thread and holds the caller until it ends or the wait is abandoned.
    // True means the work has finished; false means it may still be running, so the caller must
    // not take its results as complete.
    bool runBusy(std::function<void()> work) override
    {
        // Reset before duringWork runs, because the test may abandon the wait from inside it; a
        // reset placed after it would lose that request, and no reset at all would carry an
        // earlier one over.
        abandoned_ = false;
        // Shared between this call and the thread: after an abandoned wait this function returns
        // first, and the thread still needs a live promise to set. The future comes from a promise
        // and not from std::async, so its destructor does not block the return.
        auto finished = std::make_shared<std::promise<void>>();
        std::future<void> done = finished->get_future();
        threads_.emplace_back([work = std::move(work), finished] {
            // An exception that leaves the work here would end the whole process, as it does for
            // any std::thread; the work has to keep its errors and hand them over by other means.
            work();
            finished->set_value();
        });
        // Counts the works started, abandoned ones included; a test reads it to prove that a step
        // started none.
        ++busyRuns;
        // Runs on the caller's thread while the work is already under way, so the test can cancel
        // or close as an operator would. The work may even have ended by the time it starts.
        if (duringWork)
            duringWork();
        // The flag is checked first, so a wait abandoned in duringWork ends without polling.
        // Otherwise the progress is read about every 5 ms, from this thread, while the work
        // changes it on the other.
        while (!abandoned_ && done.wait_for(5ms) != std::future_status::ready)
            progressSeen.push_back(session->progressText());
        // No last progress reading here: the work may still be going on, and its text would not be
        // a final one.
        if (abandoned_)
            return false;
        // One more reading after the work has ended, so the last element is the final text however
        // fast the work was. The successful export compares progressSeen.back() with its final row
        // counts.
        progressSeen.push_back(session->progressText());
        return true;
    }
    // A plain bool, not an atomic, so it has to be set on the thread that runs runBusy, as happens
    // when duringWork cancels the session.
    void abandonWait() override { abandoned_ = true; }
    void showMessage(const Message& message) override { messages.push_back(message); }
    // Takes the list as it stands at the moment of the call, so a test can see both how often the
    // list was announced and that it was already complete when it was.
    void branchesChanged() override { branchLists.push_back(session->branchEntries()); }

    // Waits (polling the progress as the window does) until `ready`.
    void waitUntil(const std::function<bool()>& ready)
    {
        // A monotonic clock, so a change of the system time can neither cut the wait short nor
        // stretch it.
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (!ready() && std::chrono::steady_clock::now() < limit) {
            // runBusy is not polling while duringWork runs, so the readings of that time are
            // collected here.
            progressSeen.push_back(session->progressText());
            std::this_thread::sleep_for(5ms);
        }
        // Asks once more, so a condition that comes true right at the limit still counts. A failed
        // ASSERT leaves just this function; the code after the call in duringWork goes on, and so
        // still cancels or closes the run.
        ASSERT_TRUE(ready()) << "still waiting after 60 s";
    }

    // Not owned, and to be set before the session first calls the view, because runBusy and
    // branchesChanged use it without a check.
    WindowSession* session = nullptr;
    // Stays set from one run to the next; SessionTest::connect clears it so that a leftover action
    // does not cancel the connect.
    std::function<void()> duringWork;
    std::optional<std::string> panel; // the panel's caption while shown
    std::vector<std::string> captions;
    std::vector<std::string> progressSeen;
    // Boxes in the order shown. They pile up over several runs, so a test that loops over cases
    // clears them between cases, directly or through connect.
    std::vector<Message> messages;
    std::vector<std::vector<BranchEntry>> branchLists;
    int busyRuns = 0;

private:
    bool abandoned_ = false;
    std::vector<std::thread> threads_;
};

// Gives both members of an entry the same text, which fits names whose shown form and stored form
// are equal, as with the plain ASCII names of kBranchesSql.
std::vector<BranchEntry> entries(const std::vector<std::string>& names)
{
    std::vector<BranchEntry> list;
    for (const std::string& name : names)
        list.push_back({name, name});
    return list;
}

using test::nitSql;

// Branch rows, in this order.
const std::string kBranchesSql = "INSERT INTO SUCURSALES VALUES (1, 'PRINCIPAL', NULL, NULL);\n"
                                 "INSERT INTO SUCURSALES VALUES (2, 'NORTE', NULL, NULL);\n"
                                 "INSERT INTO SUCURSALES VALUES (3, 'NORTE', NULL, NULL);\n"
                                 "INSERT INTO SUCURSALES VALUES (4, 'Todas', NULL, NULL);\n"
                                 "INSERT INTO SUCURSALES VALUES (-3, 'D''ARCY', NULL, NULL);\n"
                                 "COMMIT;\n";

// Each test gets its own temporary installation directory, whose server list names one server, and
// a session already started on it. Tests build the companies they need with makeCompany and then
// connect; the helpers leave the view's records empty enough for the next step to be compared
// whole.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The directory, the setting that names it and the server file have to exist before
        // start(), which reads the list through them.
        fs::create_directories(installDir());
        setting.set(installDir().string());
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the session reads it. Binary mode keeps the CR LF as written.
        std::ofstream(installDir() / "SERVIDORES.cfg", std::ios::binary)
            << server() << "\r\n";
        // Set before start(), so that the view can already answer calls that reach it from there.
        view.session = &session;
        session.start();
    }

    // The accented name puts non-ASCII bytes into the paths the tests compare, so the folder and
    // file names in the boxes are checked with them too.
    fs::path installDir() const { return dir / "instalación"; }
    std::string server() const { return (dir / "servidor").string(); }

    // Uses the same path function as the data module's logins, so a database made for a code is
    // the one that login(code) opens.
    void makeCompany(const std::string& code, const std::string& sql)
    {
        test::buildDatabase(data::companyDatabasePath(server(), code), sql);
    }
    // Builds a login for a code whether or not its database exists; code 09 is used for a company
    // that was never made.
    data::CompanyLogin login(const std::string& code) const
    {
        return {server(), code, "SYSDBA", "masterkey"};
    }
    // A connect step that must succeed.
    void connect(const std::string& code)
    {
        // An action left by the previous case would run inside this connect and cancel it or wait
        // for a file that never comes.
        view.duringWork = nullptr;
        session.connectStep(login(code));
        // On failure the boxes shown so far are printed with it, since they hold the reason.
        // ASSERT ends this helper alone, not the test that called it.
        ASSERT_EQ(fdm.compania_conectada(), (data::CompanySource{server(), code}))
            << ::testing::PrintToString(view.messages);
        // The records of this step are dropped so the test sees just what follows. branchLists and
        // busyRuns are left: a test that counts lists clears them itself, and one that counts runs
        // includes this one.
        view.messages.clear();
        view.captions.clear();
        view.progressSeen.clear();
    }
    // January to March 2019. The report names carry the last day of the end month, hence the
    // 20190331 in the names expected below.
    Period period() const { return {"2019", 1, 3}; }

    // The report files in the installation directory, by name.
    std::vector<std::string> reportFiles() const
    {
        // Takes whatever else is in the directory, not just finished reports, so a half-written or
        // lock file left behind makes the comparisons fail.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(installDir())) {
            const std::string name = entry.path().filename().string();
            if (name != "SERVIDORES.cfg")
                names.push_back(name);
        }
        // A directory is listed in no promised order; sorting lets the tests compare with a fixed
        // list, sales (MED113) before purchases (MED114).
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declared first: removed after the data module has let go of its files.
    test::TempDir dir;
    // Lives inside the temporary directory, so the setting of the machine that runs the tests is
    // left alone and it goes away with dir.
    test::InstallSetting setting{dir / "ajustes"};
    RecordingSink sink;
    // Holds on to sink, so sink is declared before it and destroyed after it.
    data::Tfdm fdm{sink};
    RecordingView view;
    // Last declared, first destroyed: it is built from fdm and view, which must both outlive it.
    WindowSession session{fdm, view, install::makePlatformInstallDirSource()};
};

// ---- start-up ---------------------------------------------------------------

TEST_F(SessionTest, StartReadsTheServerListFromTheInstallationDirectory)
{
    // The line of the file without its CR LF, as one server.
    EXPECT_EQ(session.listaservidores, std::vector<std::string>{server()});
    EXPECT_EQ(session.serverEntries(), (std::vector<ServerEntry>{{server(), server()}}));
    // Id "0" stands for all branches, and is what the session holds until a branch is chosen.
    EXPECT_EQ(session.idsucursal, "0");
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(SessionTest, AMissingInstallationKeyIsSaidOnceForEachLookup)
{
    // Removed after start() has succeeded, so the one message counted below comes from the single
    // lookup that follows.
    setting.remove();
    // The lookup does not throw for a missing value: it shows a box and returns an empty path.
    EXPECT_EQ(session.diraplicacion(), "");
    ASSERT_EQ(view.messages.size(), 1u);
    // The suite's message, and where this system keeps the value.
    const std::string missing = install::makePlatformInstallDirSource()->missingKeyMessage();
    // rfind with position 0 can match just at the start, so this tests for a prefix; what follows
    // it depends on the system.
    EXPECT_EQ(missing.rfind(install::kInstallKeyMissingMessage, 0), 0u);
    EXPECT_EQ(view.messages[0], (Message{Message::Kind::Plain, missing, {}}));
}

TEST_F(SessionTest, AFailedStartKeepsTheInitialServerEntry)
{
    // A second session that has not been started is needed, because the fixture's own has already
    // replaced its initial list.
    data::Tfdm otherFdm{sink};
    RecordingView otherView;
    WindowSession fresh{otherFdm, otherView, install::makePlatformInstallDirSource()};
    otherView.session = &fresh;
    // Checked before start() as well, so the last check shows that the failure left the list as it
    // was and did not put it back from something else.
    EXPECT_EQ(fresh.serverEntries(), initialServerEntries());
    EXPECT_EQ(initialServerEntries(), (std::vector<ServerEntry>{{"c:\\varquel", "c:\\varquel"}}));

    // A value that exists but is not text is an error that start() throws, unlike a missing value,
    // which is told in a box.
    setting.setNotText();
    EXPECT_THROW(fresh.start(), Error);
    EXPECT_EQ(fresh.serverEntries(), initialServerEntries()) << "what a failed start leaves";
}

TEST(RunInputs, ServerEntriesAsTheListShowsThem)
{
    // An empty file gives an empty list; the initial entry is not put in its place.
    EXPECT_EQ(serverEntries({}), std::vector<ServerEntry>{});
    // Bytes as in the file; the text read as UTF-8 when the whole file is,
    // else as Windows-1252.
    EXPECT_EQ(serverEntries({"c:\\varquel", "", "srv:/datos/BOGOT\xC1"}),
              (std::vector<ServerEntry>{{"c:\\varquel", "c:\\varquel"},
                                        {"", ""},
                                        {"srv:/datos/BOGOTÁ", "srv:/datos/BOGOT\xC1"}}));
    // Here the whole input is valid UTF-8, so the shown text equals the stored bytes. Above, the
    // lone byte C1 makes the input invalid as UTF-8, so it is read as Windows-1252, where it is Á,
    // and the stored bytes stay as they were. A blank line keeps its place as an entry.
    EXPECT_EQ(serverEntries({"srv:/datos/BOGOTÁ"}),
              (std::vector<ServerEntry>{{"srv:/datos/BOGOTÁ", "srv:/datos/BOGOTÁ"}}));
}

// ---- the connect step ---------------------------------------------------------

// The lead that the box of an error of `cause` begins with, and the blank
// line after it.
std::string lead(ErrorCause cause, const std::string& detail = {},
                 const std::optional<data::CompanyLogin>& shown = {})
{
    // value() throws when a cause has no advice, so a test that expects a lead cannot go on with
    // an empty one.
    return errorAdvice(cause, detail, shown).value() + "\n\n";
}

// One way a connect step can end. The box is compared whole, so its text has to carry the lead,
// the blank line and the engine's own message.
struct ConnectCase {
    const char* name;
    const char* company; // typed in the company code field
    // The box shown, "" for none; "%DB%" stands for the database's path.
    std::string box;
    // When false, the test also demands that no company stays connected and that the branch list
    // shrinks to its first entry.
    bool connects;
    Field correct = Field::None; // where the box sends the operator
};

// The two failures stop at different points: 09 has a valid code but no database, while ../01 is
// refused for its form, although company 01 exists. Both send the operator to the company field.
const ConnectCase kConnectCases[] = {
    {"good", "01", "", true},
    {"missing database", "09",
     lead(ErrorCause::DatabaseNotFound) +
         "I/O error during \"open\" operation for file \"%DB%\"\nError while trying to open "
         "file\nNo such file or directory.",
     false, Field::Company},
    {"company code that is a path", "../01",
     lead(ErrorCause::CompanyCodeRefused) +
         "El código de compañía no es válido: '../01'. No puede contener \"/\", \"\\\", \":\" ni "
         "ser \".\" ni empezar por \"..\".",
     false, Field::Company},
};

// Each case replaces a connected company, so the failures show that the old company is let go of
// and not just that the new one is missing.
TEST_F(SessionTest, ConnectOutcomes)
{
    makeCompany("01", nitSql("800123456") + kBranchesSql);
    makeCompany("02", nitSql("900111222"));
    for (const ConnectCase& c : kConnectCases) {
        SCOPED_TRACE(c.name);
        // Each case starts from company 02, connected, a branch chosen.
        connect("02");
        // connect has announced a list of its own; clearing it lets the count at the end speak for
        // the tested step alone.
        view.branchLists.clear();
        session.chooseBranch(0);

        // this-> is needed: inside its own initializer the bare name login already means the new
        // variable.
        const data::CompanyLogin login = this->login(c.company);
        session.connectStep(login);

        // The caption names the code as typed, ../01 included, and is shown even for a code that
        // is then refused.
        EXPECT_EQ(view.captions, std::vector<std::string>{"Conectando a la base de datos " +
                                                          login.company + " ..."});
        EXPECT_FALSE(view.panel) << "the panel stays";
        EXPECT_EQ(session.busy(), Busy::Idle);
        EXPECT_EQ(session.idsucursal, "0");
        if (c.connects) {
            EXPECT_TRUE(view.messages.empty());
            EXPECT_EQ(fdm.compania_conectada(), (data::CompanySource{server(), "01"}));
            // The first Todas is the entry for all branches, the second is the branch with id 4.
            // Rows keep the order of the table, both NORTE included, and D''ARCY in SQL is one
            // quote in the name.
            EXPECT_EQ(session.branchEntries(),
                      entries({"Todas", "PRINCIPAL", "NORTE", "NORTE", "Todas", "D'ARCY"}));
        } else {
            std::string box = c.box;
            // Worked out for the refused code too, but used just where the box holds the %DB%
            // mark.
            const std::string db = data::companyDatabasePath(server(), login.company);
            // The 4 is the length of the mark %DB%.
            if (const auto at = box.find("%DB%"); at != std::string::npos)
                box.replace(at, 4, db);
            EXPECT_EQ(view.messages, (std::vector<Message>{errorBox(box, c.correct)}));
            // Nothing of company 02 stays for F2 to mix with another's rows.
            EXPECT_EQ(fdm.compania_conectada(), std::nullopt);
            // The branch rows are closed along with the company, so nothing can still be read from
            // them after a failure.
            EXPECT_FALSE(session.CSubemp.active());
            EXPECT_EQ(session.branchEntries(), entries({"Todas"}));
        }
        // Announced once per step, on success and on failure alike, and with the list the session
        // ends up with.
        ASSERT_EQ(view.branchLists.size(), 1u);
        EXPECT_EQ(view.branchLists[0], session.branchEntries());
    }
}

TEST_F(SessionTest, AConnectStepWithoutUserPasswordOrCompanyDoesNothing)
{
    makeCompany("01", nitSql("800123456") + kBranchesSql);
    connect("01");
    session.chooseBranch(1);
    // Pointers to members let one loop blank each of the three fields in turn while the other two
    // stay filled.
    for (const auto& blank : {&data::CompanyLogin::company, &data::CompanyLogin::user,
                              &data::CompanyLogin::password}) {
        data::CompanyLogin login = this->login("01");
        login.*blank = "";
        session.connectStep(login);
    }
    EXPECT_TRUE(view.captions.empty());
    EXPECT_TRUE(view.messages.empty());
    // The one run is that of connect("01") above; the three incomplete logins never reached the
    // worker thread.
    EXPECT_EQ(view.busyRuns, 1);
    // The chosen branch survives as well: an ignored step must not reset it.
    EXPECT_EQ(session.idsucursal, "1");
}

TEST_F(SessionTest, AGivenUpConnectKeepsThePreviousCompanyAndItsBranch)
{
    makeCompany("01", nitSql("800123456") + kBranchesSql);
    makeCompany("02", nitSql("900111222"));
    connect("01");
    session.chooseBranch(2);
    view.branchLists.clear();
    // Set after connect, which clears duringWork; set earlier, it would be lost and the second
    // connect would run to its end.
    view.duringWork = [this] {
        EXPECT_EQ(session.busy(), Busy::Connecting);
        // The progress text already names company 02, though company 01 is still the connected
        // one.
        EXPECT_EQ(session.progressText(), "Conectando a la base de datos 02 ...");
        session.cancel(); // Esc while the attach waits
    };
    // Returns while the attach may still be running on its thread; what that attach brings later
    // must not replace company 01.
    session.connectStep(login("02"));

    EXPECT_TRUE(view.messages.empty());
    EXPECT_FALSE(view.panel);
    EXPECT_EQ(fdm.compania_conectada(), (data::CompanySource{server(), "01"}));
    // Nothing changed for the operator, so the list is not announced again and the chosen entry
    // stays selected.
    EXPECT_TRUE(view.branchLists.empty());
    EXPECT_EQ(session.idsucursal, "2");
}

// Connecting again, as leaving the year or the company code does: the
// chosen branch stays for the same company, and goes for another one.
TEST_F(SessionTest, ConnectingAgainKeepsTheChosenBranchOfTheSameCompany)
{
    // Both companies get the same branches, so that a branch with id 1 also exists in company 02
    // and its loss there comes from the change of company, not from a missing row.
    makeCompany("01", nitSql("800123456") + kBranchesSql);
    makeCompany("02", nitSql("900111222") + kBranchesSql);
    // Entry and id are checked apart, because two entries can lead to one id: entry 3 is the
    // second NORTE, whose id is that of the first row of the name, \"2\", yet entry 3 must stay
    // selected.
    const struct {
        const char* name;
        std::size_t chosen;   // the entry chosen before
        data::CompanyLogin again;
        std::size_t shown;    // the entry selected afterwards
        const char* id;
    } cases[] = {
        {"the same company", 1, login("01"), 1, "1"},
        {"the second of two names", 3, login("01"), 3, "2"},
        {"a branch named Todas", 4, login("01"), 4, "4"},
        {"all branches", 0, login("01"), 0, "0"},
        {"another company", 1, login("02"), 0, "0"},
        {"another user", 1, {server(), "01", "OTRO", "x"}, 0, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from company 01 again, since the fifth case leaves company 02
        // connected.
        connect("01");
        session.chooseBranch(c.chosen);
        view.branchLists.clear();
        session.connectStep(c.again);
        // The other user has to connect as well; without this check, a refused login would also
        // show entry 0 and look like a pass.
        ASSERT_EQ(fdm.compania_conectada(), (data::CompanySource{server(), c.again.company}))
            << ::testing::PrintToString(view.messages);
        EXPECT_TRUE(view.messages.empty()) << ::testing::PrintToString(view.messages);
        EXPECT_EQ(session.chosenEntry(), c.shown);
        EXPECT_EQ(session.idsucursal, c.id);
        // The id is kept in two places, idsucursal and the chosen branch, and they must agree
        // after the reload.
        EXPECT_EQ(session.chosenBranch().id, c.id);
        EXPECT_EQ(view.branchLists.size(), 1u);
    }
}

TEST_F(SessionTest, ABranchGoneAfterTheReloadIsSaid)
{
    makeCompany("01", nitSql("800123456") + kBranchesSql);
    connect("01");
    // Entry 5 is the last row of kBranchesSql, id -3: entry 0 is Todas, so the row in position n
    // of the table is entry n.
    session.chooseBranch(5); // D'ARCY
    // The branch is removed meanwhile (the database let go of for isql).
    fdm.cerrar_compania();
    test::runIsql(data::companyDatabasePath(server(), "01"),
                  "DELETE FROM SUCURSALES WHERE SUCU_ID = -3;\nCOMMIT;\n");
    // The same login as before, so the session looks for the old branch in the new rows and does
    // not find it.
    session.connectStep(login("01"));

    // Falls back to all branches, which would export more than the operator chose; that is why the
    // box below has to say so.
    EXPECT_EQ(session.idsucursal, "0");
    EXPECT_EQ(session.chosenEntry(), 0u);
    EXPECT_EQ(session.branchEntries(), entries({"Todas", "PRINCIPAL", "NORTE", "NORTE", "Todas"}));
    EXPECT_EQ(view.messages,
              (std::vector<Message>{{Message::Kind::Plain,
                                     "La agencia D'ARCY ya no está en la lista de la compañía 01; "
                                     "se eligió Todas. Elija de nuevo la agencia antes de exportar.",
                                     {}}}));
}

// The branch chosen, the year left (a connect step), F2: the files are the
// branch's, as the operator chose.
TEST_F(SessionTest, TheBranchChosenBeforeTheYearIsExported)
{
    // Three sales rows and two purchase rows, with the branches added after the company's own
    // script.
    makeCompany("01", test::streamingCompanySql(3, 2) + kBranchesSql);
    connect("01");
    session.chooseBranch(2);
    // This reload is what could lose the choice: were it reset here, the files below would carry
    // no SUNORTE.
    session.connectStep(login("01")); // the year typed and left
    view.messages.clear();
    session.exportRun(login("01"), period());
    ASSERT_EQ(view.messages.size(), 1u) << view.messages[0].text;
    // The line breaks on both sides make the match a whole line, so a longer name that starts with
    // NORTE would not pass.
    EXPECT_NE(view.messages[0].written.find("\nAgencia: NORTE\n"), std::string::npos)
        << view.messages[0].written;
    // The NIT is padded with zeros to twelve digits, and SU with the branch name follows it; an
    // export of all branches has no such ending.
    EXPECT_EQ(reportFiles(), (std::vector<std::string>{
                                 "MED113MVEN20190331NI000800123456SUNORTE.txt",
                                 "MED114MCOM20190331NI000800123456SUNORTE.txt"}));
}

// ---- the branch rule ------------------------------------------------------------

TEST_F(SessionTest, BranchChoices)
{
    makeCompany("01", nitSql("800123456") + kBranchesSql);
    connect("01");
    const struct {
        std::size_t index;
        const char* id;
    } cases[] = {
        {1, "1"},
        {2, "2"},
        {3, "2"},  // the same name as entry 2: the first row of that name
        {4, "4"},  // a branch named "Todas" is chosen by its own entry
        {0, "0"},  // while the first entry is all branches
        {5, "-3"},
        {99, "0"}, // no such entry
    };
    // The choices follow one another on one connection, so each must replace the last. Index 99
    // comes after the branch -3 and must go back to \"0\", not keep it.
    for (const auto& c : cases) {
        session.chooseBranch(c.index);
        EXPECT_EQ(session.idsucursal, c.id) << "entry " << c.index;
        // All branches has no row of its own, so there is no current row to compare.
        if (std::string(c.id) != "0") {
            EXPECT_EQ(std::to_string(session.CSubemp.fieldAsInteger("SUCU_ID")), c.id)
                << "the chosen row is the current one";
        }
    }
}

// findBranch takes one text that can be an id or a name. Names match by case, so norte finds
// nothing, and a name held by two rows gives the first, id 2.
TEST_F(SessionTest, TheCommandLineFindsBranchesByTheSameRule)
{
    makeCompany("01", nitSql("800123456") + kBranchesSql);
    connect("01");
    const struct {
        const char* wanted;
        std::optional<std::string> id;
    } cases[] = {
        {"2", "2"},
        {"NORTE", "2"},
        {"D'ARCY", "-3"},
        {"-3", "-3"},
        {"Todas", "4"},
        {"norte", {}},
        {"SUR", {}},
        {"7", {}},
        {"PRINCIPAL", "1"},
    };
    // PRINCIPAL, the first row, comes after three lookups that found nothing, so a search that
    // went on from where the last one stopped would miss it.
    for (const auto& c : cases) {
        const std::optional<Branch> found = findBranch(session.CSubemp, c.wanted);
        EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.id) << c.wanted;
    }

    // Company 02 has no branch rows, so Todas can no longer be the branch with id 4 and takes its
    // other meaning, all branches.
    makeCompany("02", nitSql("900111222"));
    connect("02");
    const std::optional<Branch> all = findBranch(session.CSubemp, "Todas");
    ASSERT_TRUE(all);
    // A default Branch is the form in which all branches is given, apart from nullopt, which means
    // that nothing was found.
    EXPECT_EQ(*all, Branch{});
}

// ---- the export run ---------------------------------------------------------------

TEST_F(SessionTest, ASuccessfulExportNamesItsFiles)
{
    makeCompany("01", test::streamingCompanySql(3, 2) + kBranchesSql);
    connect("01");
    // Entry 1 is PRINCIPAL, which then shows in the summary and at the end of both file names.
    session.chooseBranch(1);
    session.exportRun(login("01"), period());

    const std::string sales = (installDir() / "MED113MVEN20190331NI000800123456SUPRINCIPAL.txt").string();
    const std::string purchases =
        (installDir() / "MED114MCOM20190331NI000800123456SUPRINCIPAL.txt").string();
    ASSERT_EQ(view.messages.size(), 1u) << view.messages[0].text;
    // What was written, and the folder to open.
    EXPECT_EQ(view.messages[0],
              (Message{Message::Kind::Plain, WindowSession::kSuccessText,
                       "Carpeta: " + installDir().string() +
                           "\nPeríodo: enero a marzo de 2019"
                           "\nCompañía: 01, NIT 800123456-5"
                           "\nAgencia: PRINCIPAL"
                           "\nPrecios de venta, 3 filas: MED113MVEN20190331NI000800123456SUPRINCIPAL.txt"
                           "\nPrecios de compra, 2 filas: MED114MCOM20190331NI000800123456SUPRINCIPAL.txt",
                       installDir().string()}));
    // The summary is text; these two look at the disk for the files it names.
    EXPECT_TRUE(fs::exists(sales));
    EXPECT_TRUE(fs::exists(purchases));
    // The company shown is the one already connected, so there is no connect caption before the
    // export's.
    EXPECT_EQ(view.captions, std::vector<std::string>{WindowSession::kExportCaption});
    EXPECT_FALSE(view.panel);
    EXPECT_EQ(session.busy(), Busy::Idle);
    ASSERT_FALSE(view.progressSeen.empty());
    // Relies on the reading runBusy takes after the work has ended; the readings before it may
    // hold any smaller count.
    EXPECT_EQ(view.progressSeen.back(), WindowSession::kExportCaption +
                                            "\nprecios de venta: 3 filas\nprecios de compra: 2 filas");
    // Both files stream at once: the panel names both from the start.
    const std::regex both(WindowSession::kExportCaption +
                          "\nprecios de venta: [0-9]+ filas?\nprecios de compra: [0-9]+ filas?");
    // regex_match has to cover the whole text, so a reading with one line missing fails. The
    // optional s allows for 1 fila.
    for (const std::string& seen : view.progressSeen)
        EXPECT_TRUE(std::regex_match(seen, both)) << seen;
}

// The summary of the success box, by its parts.
struct SummaryCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    int startMonth;
    int endMonth;
    std::string branchId;
    std::string branchName;
    // Says how the bytes of branchName are to be read; the summary itself is UTF-8.
    int branchCharset;
    std::string folder;
    // Sales first and purchases second, the order in which the summary names the kinds.
    std::vector<std::pair<std::string, std::int64_t>> files; // path, rows
    std::string expected;
};

class WrittenSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(WrittenSummary, ListsWhatWasWritten)
{
    // The plan and the outcome are filled by hand, without a run, so cases can be tried that a run
    // would refuse, such as a period whose end is before its start.
    const SummaryCase& c = GetParam();
    ExportPlan plan;
    plan.sales.outputDir = c.folder;
    plan.sales.period.yearText = "2025";
    plan.sales.period.startMonth = c.startMonth;
    plan.sales.period.endMonth = c.endMonth;
    plan.sales.nit = "900111222";
    plan.sales.checkDigit = 7;
    plan.sales.branch.id = c.branchId;
    plan.sales.branch.name = c.branchName;
    plan.sales.branch.charset = c.branchCharset;
    // A copy, so it has to come after the assignments to sales; a field set later would differ
    // between the two halves.
    plan.purchases = plan.sales;
    ExportOutcome outcome;
    outcome.completed = true;
    for (const auto& [path, rows] : c.files)
        outcome.files.push_back({path, rows, std::nullopt, {}, 0});
    // The company code is passed apart, as the operator typed it, and keeps its leading zero in
    // the text.
    EXPECT_EQ(WindowSession::writtenSummary(plan, outcome, "07"), c.expected);
}

// The first two cases differ in which files are empty: with 1234567 sales rows and 0 purchase rows
// the warning names the purchase file alone, and with 0 and 0 it speaks of both. The other two
// have rows in both files and get no warning.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrittenSummary,
    ::testing::Values(
        SummaryCase{"AQuarterOfAllBranches", 1, 3, "0", "", charset::None, "/srv/varquel",
                    {{"/srv/varquel/MED113MVEN.txt", 1234567}, {"/srv/varquel/MED114MCOM.txt", 0}},
                    "Carpeta: /srv/varquel\nPeríodo: enero a marzo de 2025\n"
                    "Compañía: 07, NIT 900111222-7\nAgencia: Todas\n"
                    "Precios de venta, 1.234.567 filas: MED113MVEN.txt\n"
                    "Precios de compra, 0 filas: MED114MCOM.txt\n"
                    "Sin movimientos en el período: el archivo de precios de compra no tiene "
                    "filas.\nRevise el año, los meses y la agencia antes de enviarlos."},
        SummaryCase{"APeriodWithoutMovement", 1, 3, "0", "", charset::None, "/srv/varquel",
                    {{"/srv/varquel/MED113MVEN.txt", 0}, {"/srv/varquel/MED114MCOM.txt", 0}},
                    "Carpeta: /srv/varquel\nPeríodo: enero a marzo de 2025\n"
                    "Compañía: 07, NIT 900111222-7\nAgencia: Todas\n"
                    "Precios de venta, 0 filas: MED113MVEN.txt\n"
                    "Precios de compra, 0 filas: MED114MCOM.txt\n"
                    "Sin movimientos en el período: ninguno de los dos archivos tiene filas.\n"
                    "Revise el año, los meses y la agencia antes de enviarlos."},
        // One month, one row; the branch name read in its character set
        // (Windows-1252 bytes) and kept whole, blanks included.
        SummaryCase{"OneMonthOfABranch", 12, 12, "4", "SUCURSAL USAQU\xC9N", charset::Win1252,
                    "/srv/varquel",
                    {{"/srv/varquel/MED113MVEN SU.txt", 1}, {"/srv/varquel/MED114MCOM SU.txt", 1}},
                    "Carpeta: /srv/varquel\nPeríodo: diciembre de 2025\n"
                    "Compañía: 07, NIT 900111222-7\nAgencia: SUCURSAL USAQUÉN\n"
                    "Precios de venta, 1 fila: MED113MVEN SU.txt\n"
                    "Precios de compra, 1 fila: MED114MCOM SU.txt"},
        // A period as the operator left it, end before start; a purchase
        // file outside the folder (the directory changed between the two
        // files) by its whole path; control characters of a folder escaped.
        SummaryCase{"WhateverTheOperatorLeft", 5, 2, "0", "", charset::None, "/srv/a\tb",
                    {{"/srv/a\tb/MED113MVEN.txt", 10}, {"/otra/MED114MCOM.txt", 20}},
                    "Carpeta: /srv/a\\tb\nPeríodo: mayo a febrero de 2025\n"
                    "Compañía: 07, NIT 900111222-7\nAgencia: Todas\n"
                    "Precios de venta, 10 filas: MED113MVEN.txt\n"
                    "Precios de compra, 20 filas: /otra/MED114MCOM.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, WhatTheCheckerFindsFollowsTheSuccessBox)
{
    // Replaces the sales procedure by one that gives a single row whose minimum price, 95, is
    // above its maximum, 90.5.
    makeCompany("01", nitSql("800123456") +
                          test::reportProcedureSql(test::ReportProcedure::Sales, R"sql(
  ITEM = 1; MES = '01'; CANAL = 'COM'; CUM = 'X-1'; COMERC = 'SI';
  PRMIN = 95; PRMAX = 90.5; VENTAS = 10; CANTIDAD = 1; FACMIN = 'F1'; FACMAX = 'F2';
  SUSPEND;)sql"));
    connect("01");
    session.exportRun(login("01"), period());

    // Two boxes in a fixed order: success first, since the files are written and kept, then the
    // findings.
    ASSERT_EQ(view.messages.size(), 2u);
    EXPECT_EQ(view.messages[0].text, WindowSession::kSuccessText);
    // The success box's last line says that the findings follow.
    EXPECT_TRUE(view.messages[0].written.ends_with(
        "\nRevisión: se encontraron datos que SISMED puede rechazar; se muestran en el aviso que "
        "sigue."))
        << view.messages[0].written;
    EXPECT_EQ(view.messages[1],
              (Message{Message::Kind::Warning,
                       "Los archivos se generaron, pero la revisión encontró datos que SISMED "
                       "puede rechazar. Se escribieron tal como los entregó la base de datos; no "
                       "se cambió nada. Revise y corrija estos datos en el ERP, y genere los "
                       "archivos de nuevo antes de enviarlos.\n\n"
                       "MED113MVEN20190331NI000800123456.txt (precios de venta):\n"
                       "  línea 2: el precio mínimo (95) es mayor que el precio máximo (90.5)",
                       {}}));
}

TEST_F(SessionTest, TheShownCompanyIsConnectedBeforeItsExport)
{
    makeCompany("01", nitSql("800123456"));
    makeCompany("02", nitSql("900111222"));
    connect("01");
    // Company code 02 typed, F2 pressed before the focus left the field.
    session.exportRun(login("02"), period());

    // The export leaves company 02 connected, just as a connect step of its own would.
    EXPECT_EQ(fdm.compania_conectada(), (data::CompanySource{server(), "02"}));
    // The order matters: the connect comes first, and the export starts once it has succeeded.
    EXPECT_EQ(view.captions, (std::vector<std::string>{"Conectando a la base de datos 02 ...",
                                                       WindowSession::kExportCaption}));
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, WindowSession::kSuccessText);
    // The NIT in the names is that of company 02. A file with 800123456 would mean that the rows
    // still connected were exported under the wrong screen.
    EXPECT_EQ(reportFiles(), (std::vector<std::string>{"MED113MVEN20190331NI000900111222.txt",
                                                       "MED114MCOM20190331NI000900111222.txt"}));
}

TEST_F(SessionTest, AnExportThatCannotReachTheShownCompanyWritesNothing)
{
    makeCompany("01", nitSql("800123456"));
    // The two cases differ in what stays connected: an incomplete login leaves company 01 alone,
    // while a failed connect lets go of it, as in ConnectOutcomes.
    const struct {
        const char* name;
        data::CompanyLogin shown;
        Message box;
        std::optional<std::string> connected; // the company connected afterwards
    } cases[] = {
        // No connect step runs: company 01 stays, and is not exported.
        {"no password typed", {server(), "02", "SYSDBA", ""},
         errorBox("Escriba el usuario, la clave y la compañía antes de exportar."), "01"},
        // One box: the connect step's, not a second one after it.
        {"a company that does not open", login("09"),
         errorBox(lead(ErrorCause::DatabaseNotFound) + "I/O error during \"open\" operation for "
                      "file \"" + data::companyDatabasePath(server(), "09") +
                      "\"\nError while trying to open file\nNo such file or directory.",
                  Field::Company),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in each case, and it also clears the boxes of the one before.
        connect("01");
        session.exportRun(c.shown, period());
        // Compared as a whole list, so a second box after the connect step's own would fail.
        EXPECT_EQ(view.messages, std::vector<Message>{c.box});
        // Turns \"nothing connected\" into nullopt and otherwise takes just the company code, so
        // both cases fit one comparison.
        EXPECT_EQ(fdm.compania_conectada() ? std::optional(fdm.compania_conectada()->company)
                                           : std::nullopt,
                  c.connected);
        EXPECT_TRUE(reportFiles().empty());
        EXPECT_FALSE(view.panel);
    }
}

// An end month before the start month: refused at once, before the shown
// company is connected or anything is read.
TEST_F(SessionTest, AnInvertedPeriodIsRefusedBeforeAnythingIsRead)
{
    makeCompany("01", nitSql("800123456"));
    makeCompany("02", nitSql("900111222"));
    connect("01");
    // May to February, with company 02 shown while 01 is connected: without the early check, the
    // export would first switch companies.
    session.exportRun(login("02"), {"2025", 5, 2});
    EXPECT_EQ(view.messages,
              (std::vector<Message>{{Message::Kind::PlatformError,
                                     "El mes final (2) es anterior al mes inicial (5). Elija un "
                                     "mes final igual o posterior al inicial; no se generó "
                                     "ningún archivo.",
                                     {}}}));
    // Neither the connect caption nor the export's was shown, so the check comes before both
    // steps.
    EXPECT_TRUE(view.captions.empty()) << "nothing connected, nothing exported";
    EXPECT_EQ(fdm.compania_conectada(), (data::CompanySource{server(), "01"}));
    EXPECT_TRUE(reportFiles().empty());
}

// A year without invoices: both files are written, and the box says they
// carry no rows.
TEST_F(SessionTest, AnExportWithoutRowsSaysSo)
{
    // No rows of either kind, but the company itself is complete, so the run succeeds instead of
    // failing.
    makeCompany("01", test::streamingCompanySql(0, 0));
    connect("01");
    session.exportRun(login("01"), period());
    ASSERT_EQ(view.messages.size(), 1u) << view.messages[0].text;
    EXPECT_EQ(view.messages[0].text, WindowSession::kSuccessText);
    // ends_with, because the lines before hold the temporary folder's path; the warning has to be
    // the last thing said.
    EXPECT_TRUE(view.messages[0].written.ends_with(
        "\nSin movimientos en el período: ninguno de los dos archivos tiene filas.\nRevise el "
        "año, los meses y la agencia antes de enviarlos."))
        << view.messages[0].written;
    // An empty result still gives both files, so the count here is 2 and not 0.
    EXPECT_EQ(reportFiles().size(), 2u);
}

// F2 with nothing connected, at first start or once a connect step has
// failed: the data module's refusal, led by what to do with what the
// window shows (all typed: Enter in Compañía connects it), and the focus
// sent to the field to fill, else to Compañía.
TEST_F(SessionTest, AnExportWithNothingConnectedSaysWhatToDo)
{
    makeCompany("01", nitSql("800123456"));
    // The data module's own words, the same for each case; what changes is the lead before it and
    // the field.
    const std::string refusal = "CConfiguracion: Cannot perform this operation on a closed dataset.";
    const struct {
        const char* name;
        data::CompanyLogin shown;
        std::string lead;
        Field correct;
    } cases[] = {
        {"all typed", login("01"),
         "No hay ninguna compañía conectada: F2 exporta la compañía que se conectó al salir de "
         "Compañía. Pulse Enter en Compañía para conectarla y, cuando esté conectada, pulse F2 de "
         "nuevo.",
         Field::Company},
        {"the company missing", {server(), "", "SYSDBA", "masterkey"},
         "No hay ninguna compañía conectada: F2 exporta la compañía que se conectó al salir de "
         "Compañía. Escriba Compañía, pulse Enter en Compañía para conectarla y, cuando esté "
         "conectada, pulse F2 de nuevo.",
         Field::Company},
        {"password and company missing", {server(), "", "SYSDBA", ""},
         "No hay ninguna compañía conectada: F2 exporta la compañía que se conectó al salir de "
         "Compañía. Escriba Clave y Compañía, pulse Enter en Compañía para conectarla y, cuando "
         "esté conectada, pulse F2 de nuevo.",
         Field::Password},
        {"nothing typed", {server(), "", "", ""},
         "No hay ninguna compañía conectada: F2 exporta la compañía que se conectó al salir de "
         "Compañía. Escriba Usuario, Clave y Compañía, pulse Enter en Compañía para conectarla y, "
         "cuando esté conectada, pulse F2 de nuevo.",
         Field::User},
    };
    // The order of the two passes matters: the first needs a session that has never connected, and
    // the second connects 01 and then fails on 09, which leaves nothing connected.
    for (const bool afterAFailedConnect : {false, true}) {
        if (afterAFailedConnect) {
            connect("01");
            session.connectStep(login("09"));
            // Drops the box of the failed connect, so the list below holds that of the export
            // alone.
            view.messages.clear();
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (afterAFailedConnect ? ", after a failed connect"
                                                                    : ", at first start"));
            session.exportRun(c.shown, period());
            // The field is the first one that is blank in the order user, password, company; with
            // all of them typed it is the company, where Enter connects.
            EXPECT_EQ(view.messages,
                      (std::vector<Message>{errorBox(c.lead + "\n\n" + refusal, c.correct)}));
            view.messages.clear();
            EXPECT_FALSE(view.panel);
            // With nothing connected the export does not connect the shown company, even when the
            // login is complete. That differs from the case where another company is connected.
            EXPECT_EQ(fdm.compania_conectada(), std::nullopt) << "F2 itself connects nothing";
        }
    }
    EXPECT_TRUE(reportFiles().empty());
}

// A year the run cannot take stops it before any file, the box leading
// with what to correct.
TEST_F(SessionTest, AYearThatIsNoYearIsSaidFirst)
{
    makeCompany("01", nitSql("800123456"));
    connect("01");
    const struct {
        const char* year;
        std::string box;
    } cases[] = {
        {"20x5", lead(ErrorCause::YearNotANumber) + "'20x5' is not a valid integer value."},
        {"", lead(ErrorCause::YearNotANumber) + "'' is not a valid integer value."},
        {"0", lead(ErrorCause::YearOutOfCalendar) + "Invalid argument to date encode."},
        {"10000", lead(ErrorCause::YearOutOfCalendar) + "Invalid argument to date encode."},
        {"-1", lead(ErrorCause::YearOutOfCalendar) + "Invalid argument to date encode."},
        {"00002025", lead(ErrorCause::YearNotPlain) +
                         "El año '00002025' lleva signo o ceros a la izquierda."},
    };
    // Three kinds of refusal: 20x5 and the empty text are no numbers; 0, 10000 and -1 are numbers
    // outside the calendar; 00002025 has the value 2025 but is refused for its leading zeros.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        session.exportRun(login("01"), {c.year, 1, 3});
        EXPECT_EQ(view.messages, std::vector<Message>{errorBox(c.box, Field::Year)});
        // The company stays connected between the cases, so the boxes are cleared here instead of
        // by connect.
        view.messages.clear();
        EXPECT_FALSE(view.panel);
    }
    EXPECT_TRUE(reportFiles().empty());
}

// An installation directory the operator may not write: the system's
// refusal, with the folder named first and who can mend it.
TEST_F(SessionTest, AFolderThatMayNotBeWrittenIsNamed)
{
    makeCompany("01", nitSql("800123456"));
    connect("01");
    // Kept so the directory can be opened up again; otherwise its files could not be removed at
    // the end.
    const fs::perms open = fs::status(installDir()).permissions();
    // Read and search stay allowed, so the folder can still be found and listed, and it is the
    // creation of a file that fails.
    fs::permissions(installDir(), fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec);
    {
        // Root too is held to the bits, on the export's threads as well.
        const test::PermissionBitsBind bits;
        session.exportRun(login("01"), period());
    }
    // Restored before the checks, so a failing check cannot leave the directory closed.
    fs::permissions(installDir(), open);
    const std::string sales = (installDir() / "MED113MVEN20190331NI000800123456.txt").string();
    // The box names the folder in its lead and the sales file in the system's message, and sends
    // the operator to no field, since nothing typed is at fault.
    EXPECT_EQ(view.messages,
              (std::vector<Message>{
                  {Message::Kind::PlatformError,
                   lead(ErrorCause::FolderNotWritable, installDir().string()) +
                       "No se pudo escribir el archivo " + sales + ": Permission denied.",
                   {}}}));
    EXPECT_TRUE(reportFiles().empty());
    EXPECT_FALSE(view.panel);
}

// An installation directory on a read-only disk: its own lead, the folder
// named, and nothing written.
TEST_F(SessionTest, AFolderOnAReadOnlyDiskIsNamed)
{
    makeCompany("01", nitSql("800123456"));
    connect("01");
    {
        // The mount lasts to the end of this block, so the directory is writable again before the
        // checks below and before its removal.
        const test::ReadOnlyMount readOnly(installDir().string());
        // Mounting needs rights that the machine may not give; the test is then skipped, which
        // also leaves the function, and does not count as failed.
        if (!readOnly.held())
            GTEST_SKIP() << "mounting is not allowed here";
        session.exportRun(login("01"), period());
    }
    const std::string sales = (installDir() / "MED113MVEN20190331NI000800123456.txt").string();
    ASSERT_EQ(view.messages.size(), 1u) << view.messages[0].text;
    EXPECT_EQ(view.messages[0],
              errorBox(lead(ErrorCause::ReadOnlyFileSystem, installDir().string()) +
                       "No se pudo escribir el archivo " + sales + ": Read-only file system."));
    // The lead above comes from errorAdvice itself, so a change of its wording would pass there;
    // this compares its beginning with the text written out.
    EXPECT_TRUE(view.messages[0].text.starts_with("La carpeta " + installDir().string() +
                                                  " está en un disco o una unidad de solo "
                                                  "lectura"));
    EXPECT_TRUE(reportFiles().empty());
    EXPECT_FALSE(view.panel);
}

// A lock file of another user that this one may not open (made by an
// earlier version under umask 077): the box names it and who can remove
// it, and nothing is written; the entry stays as it is.
TEST_F(SessionTest, ALockFileOfAnotherUserThatCannotBeOpenedIsNamed)
{
    makeCompany("01", nitSql("800123456"));
    connect("01");
    // One lock serves both reports of a run: its name has an x where theirs have 3 or 4, and
    // shares their date and NIT. The leading dot is part of the name.
    const fs::path lockFile = installDir() / ".MED11x20190331NI000800123456.lock";
    { std::ofstream{lockFile}; }
    // Read and write for the owner alone, so that once the owner changes below, no one else is let
    // in by the bits.
    fs::permissions(lockFile, fs::perms::owner_read | fs::perms::owner_write);
    // Giving a file away takes root's rights, so this test has to run as root; without them it
    // stops here.
    ASSERT_EQ(::chown(lockFile.c_str(), 65534, 65534), 0);
    {
        // Root would otherwise open the file in spite of its bits, and the export would succeed.
        const test::PermissionBitsBind bits;
        session.exportRun(login("01"), period());
    }
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].kind, Message::Kind::PlatformError);
    // The system's reason stands inside the sentence here, not after a lead and a blank line as in
    // the other boxes.
    EXPECT_EQ(view.messages[0].text,
              "No se puede abrir el archivo " + lockFile.string() +
                  ", que esta exportación usa para que otra no escriba los mismos archivos al "
                  "mismo tiempo (Permission denied): lo creó otro usuario con permisos que no "
                  "dejan abrirlo a los demás. Pida a ese usuario o al administrador del equipo "
                  "que lo borre cuando no haya ninguna exportación en curso, y exporte de nuevo; "
                  "no se generó ningún archivo.");
    // The list holds the lock file and nothing else: the export neither removed it nor left a
    // report.
    EXPECT_EQ(reportFiles(), std::vector<std::string>{lockFile.filename().string()});
    EXPECT_FALSE(view.panel);
}

TEST_F(SessionTest, AMissingInstallationDirectoryStopsTheExportBeforeAnyFile)
{
    makeCompany("01", nitSql("800123456"));
    connect("01");
    // Removed after the connect, which therefore succeeds; the export is the step that meets the
    // missing value.
    setting.remove();
    session.exportRun(login("01"), period());
    // Two boxes in this order: the lookup says which value is missing, then the export says what
    // that meant for it.
    EXPECT_EQ(view.messages,
        (std::vector<Message> {
            {Message::Kind::Plain,
                install::makePlatformInstallDirSource()->missingKeyMessage(), {}},
            {Message::Kind::PlatformError,
                "No se conoce el directorio de instalación; no se generó el archivo de "
                "precios de venta.",
                {}}}));
}

TEST_F(SessionTest, CancelledExports)
{
    // Sales: many rows, read slowly enough to cancel while they come;
    // purchases: a few, then the same.
    makeCompany("01", test::streamingCompanySql(5'000'000, 5'000'000));
    // The sales side of this company has no rows and its file is done at once, while the purchase
    // procedure counts to five million. That leaves a long time in which just one file is in
    // place.
    makeCompany("02", nitSql("900111222") +
                          test::reportProcedureSql(test::ReportProcedure::Purchases, R"sql(
  ITEM = 0;
  WHILE (ITEM < 5000000) DO
  BEGIN
    ITEM = ITEM + 1; MES = '01'; CUM = 'C-' || ITEM; PRMIN = 1; PRMAX = 2; COMPRAS = 3;
    CANTIDAD = 1; FACMIN = 'F1'; FACMAX = 'F2';
    SUSPEND;
  END)sql"));
    // ready decides when to cancel, from the progress text or from the disk; box builds the
    // expected text at run time, because the folder is a new temporary one each time.
    const struct {
        const char* name;
        const char* company;
        // True once the moment to cancel has come.
        bool (*ready)(const std::string& progress, const fs::path& folder);
        std::function<std::string(const fs::path&)> box;
    } cases[] = {
        {"before the sales file", "01",
         [](const std::string& progress, const fs::path&) {
             return progress.find("precios de venta: ") != std::string::npos;
         },
         [](const fs::path&) {
             return std::string("Exportación cancelada. No se generó ningún archivo.");
         }},
        {"after the sales file", "02",
         [](const std::string&, const fs::path& folder) {
             // The file appears under its final name once it is complete, so its presence marks
             // the moment after the sales file.
             return fs::exists(folder / "MED113MVEN20190331NI000900111222.txt");
         },
         [](const fs::path& folder) {
             return "Exportación cancelada.\nYa se había generado el archivo de precios de venta: " +
                    (folder / "MED113MVEN20190331NI000900111222.txt").string();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connect(c.company);
        view.progressSeen.clear();
        // Set after connect, which clears it. The references it captures stay valid, since
        // exportRun below returns before the case ends.
        view.duringWork = [&] {
            // Runs inside duringWork, on the view's thread, while the export streams; it cancels
            // at a known point and not after a fixed time.
            view.waitUntil([&] { return c.ready(session.progressText(), installDir()); });
            session.cancel();
            // Cancelling is a request: the session says so at once, while the work is still coming
            // to its end.
            EXPECT_TRUE(session.cancelling());
            // Compares the beginning alone, since more text may follow the caption.
            EXPECT_EQ(session.progressText().substr(0, WindowSession::kCancellingCaption.size()),
                      WindowSession::kCancellingCaption);
        };
        // Returns once the work has really stopped, so the checks below see the final state of the
        // folder.
        session.exportRun(login(c.company), period());

        EXPECT_EQ(view.messages, (std::vector<Message>{{Message::Kind::Plain, c.box(installDir()), {}}}));
        EXPECT_FALSE(view.panel);
        EXPECT_EQ(session.busy(), Busy::Idle);
        // Has to be cleared at the end, or the next export would begin as a cancelled one.
        EXPECT_FALSE(session.cancelling());
        // Nothing half-written: the sales file of the second case alone.
        const std::vector<std::string> files = reportFiles();
        // A cancelled run keeps a file that was already complete: one for company 02, none for 01,
        // and no partial file for either.
        EXPECT_EQ(files.size(), std::string(c.company) == "02" ? 1u : 0u);
        // Leaves the folder empty for the next case, which looks for files by their presence.
        for (const std::string& file : files)
            fs::remove(installDir() / file);
    }
}

TEST_F(SessionTest, AWindowClosedDuringTheExportShowsNoBox)
{
    // Enough rows on both sides that neither file can be complete when the close comes.
    makeCompany("01", test::streamingCompanySql(5'000'000, 5'000'000));
    connect("01");
    view.duringWork = [&] {
        view.waitUntil([&] {
            return session.progressText().find("precios de venta: ") != std::string::npos;
        });
        // False tells the window to stay open for now; the same call asks the running export to
        // stop.
        EXPECT_FALSE(session.requestClose()); // not yet: the export ends first
    };
    session.exportRun(login("01"), period());
    // The wish to close is remembered past the end of the run, so the window can then close by
    // itself.
    EXPECT_TRUE(session.closing());
    EXPECT_TRUE(view.messages.empty());
    EXPECT_TRUE(reportFiles().empty());
    // Nothing is running any more, so the same question now gets a yes.
    EXPECT_TRUE(session.requestClose());
}

// A close that comes once a file is in place still gets the box that says
// which: the window never ends having replaced a file it did not report.
TEST_F(SessionTest, AWindowClosedAfterAFileIsInPlaceSaysWhichFiles)
{
    // The close comes after one file in the first case and after both in the second. In the first
    // the run is cancelled and the box names the sales file; in the second it ends as a success.
    const struct {
        const char* company;
        int salesRows;
        int purchaseRows;
        std::size_t closeAfterFiles; // the close comes once these are in place
        bool completed;              // the run can no longer be cancelled then
    } cases[] = {
        {"01", 3, 5'000'000, 1, false}, // the purchase rows still stream
        {"02", 3, 2, 2, true},          // both files in place
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.company);
        // Both companies are built by the same script and so share one NIT: their files have the
        // same names, which is why the folder is emptied after each case.
        makeCompany(c.company, test::streamingCompanySql(c.salesRows, c.purchaseRows));
        connect(c.company);
        view.messages.clear();
        view.duringWork = [&] {
            // The sales file is put in place first and the purchase file second, so the presence
            // of the latter means both are there.
            const fs::path last = installDir() / (c.closeAfterFiles == 1
                                                      ? "MED113MVEN20190331NI000800123456.txt"
                                                      : "MED114MCOM20190331NI000800123456.txt");
            view.waitUntil([&] { return fs::exists(last); });
            // The answer is not checked, since the run may be just ending; what counts is the box
            // that follows.
            session.requestClose();
        };
        session.exportRun(login(c.company), period());
        EXPECT_TRUE(session.closing());
        // Unlike the close before any file, a box has to appear here although the window is
        // closing.
        ASSERT_FALSE(view.messages.empty());
        const std::string sales = (installDir() / "MED113MVEN20190331NI000800123456.txt").string();
        if (c.completed) {
            EXPECT_EQ(view.messages[0].text, WindowSession::kSuccessText);
            // Both files stay, and the run is reported as done in spite of the close.
            EXPECT_EQ(reportFiles().size(), 2u);
        } else {
            EXPECT_EQ(view.messages[0].text,
                      "Exportación cancelada.\nYa se había generado el archivo de precios de "
                      "venta: " + sales);
            // The purchase rows read so far leave nothing behind.
            EXPECT_EQ(reportFiles(), std::vector<std::string>{"MED113MVEN20190331NI000800123456.txt"});
        }
        for (const std::string& file : reportFiles())
            fs::remove(installDir() / file);
        // The session is idle after the box, so the close now goes through.
        EXPECT_TRUE(session.requestClose());
    }
}

// Points group the digits by three from the right, as Spanish writes them: 49152 gives 49.152. The
// sign is not counted as a digit, so -999 gets no point and -1234 becomes -1.234. Of these counts,
// 1 alone takes the singular fila; 0 takes filas.
TEST(SessionTexts, GroupedCounts)
{
    const struct {
        std::int64_t count;
        const char* shown;
        const char* rows;
    } cases[] = {{0, "0", "0 filas"},
                 {1, "1", "1 fila"},
                 {999, "999", "999 filas"},
                 {1000, "1.000", "1.000 filas"},
                 {49152, "49.152", "49.152 filas"},
                 {1234567, "1.234.567", "1.234.567 filas"},
                 {-1234, "-1.234", "-1.234 filas"},
                 {-999, "-999", "-999 filas"}};
    for (const auto& c : cases) {
        EXPECT_EQ(groupedCount(c.count), c.shown) << c.count;
        EXPECT_EQ(rowsText(c.count), c.rows) << c.count;
    }
}

} // namespace
} // namespace sismed::session
