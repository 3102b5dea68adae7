#pragma once
// A data module on company databases of the test's own, built from
// db/schema.sql and a little fixture SQL, opened with the embedded engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/data_module.h"
#include "error_capture.h"
#include "report/error.h"
#include "test_support.h"

namespace sismed::data::testing {

// The window's dialog seam: records what would have been shown.
class RecordingSink : public MessageSink {
public:
    void errorDialog(const std::string& text) override { dialogs.push_back(text); }
    std::vector<std::string> dialogs;
};

class CompanyTest : public ::testing::Test {
protected:
    // Builds company `code` of the installation in the test folder:
    // <dir>/datos/<code>/varquel.fdb.
    std::filesystem::path makeCompany(const std::string& code, const std::string& extraSql = {})
    {
        auto path = std::filesystem::path(companyDatabasePath(dir.path().string(), code));
        sismed::test::buildDatabase(path, extraSql);
        return path;
    }

    // The connect step for company `code` of the test folder.
    void connectTo(const std::string& code)
    {
        connectCompany(fdm, {dir.path().string(), code, "SYSDBA", "masterkey"});
    }

    // Attaches to `path` without loading anything.
    void attach(const std::filesystem::path& path)
    {
        fdm.Varquel.disconnect();
        fdm.Varquel.params().setValue("Database", path.string());
        fdm.Varquel.params().setValue("User_Name", "SYSDBA");
        fdm.Varquel.params().setValue("Password", "masterkey");
        fdm.Varquel.connect();
    }

    // Declared first: removed after the data module has let go of its files.
    sismed::test::TempDir dir;
    RecordingSink sink;
    Tfdm fdm{sink};
};

// The exact text of a sismed::Error thrown by `action`, or "" when none is.
template <class F>
std::string errorText(F&& action)
{
    try {
        action();
    } catch (const sismed::Error& e) {
        return e.what();
    }
    return {};
}

// The sismed::Error thrown by `action` (its text, kind and cause), or
// nothing when none is.
template <class F>
std::optional<sismed::Error> errorOf(F&& action)
{
    try {
        action();
    } catch (const sismed::Error& e) {
        return e;
    }
    return std::nullopt;
}

// The cause of the sismed::Error thrown by `action`; ErrorCause::None also
// when none is thrown (the text assertions beside tell the two apart).
template <class F>
sismed::ErrorCause errorCause(F&& action)
{
    const std::optional<sismed::Error> error = errorOf(std::forward<F>(action));
    return error ? error->cause() : sismed::ErrorCause::None;
}

} // namespace sismed::data::testing
