// Stopping a query from another thread, and the second attachment that the
// purchase report streams on, against real databases.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "company_fixture.h"
#include "data/cursor.h"
#include "data/report_cursor.h"

namespace sismed::data::testing {
namespace {

using namespace std::chrono_literals;

// A procedure that never returns a row, and one that returns one at once.
const std::string kProcedures = R"(
SET TERM ^ ;
CREATE PROCEDURE FOREVER RETURNS (N INTEGER) AS
BEGIN
  N = 0;
  WHILE (1 = 1) DO N = 0;
  SUSPEND;
END^
SET TERM ; ^
COMMIT;
)";

// Fetches the first row of `sql` on `connection`; the error's text, or ""
// when a row came.
std::string firstRow(Connection& connection, const std::string& sql)
{
    return errorText([&] {
        Query query(connection, sql);
        std::unique_ptr<Cursor> cursor = query.open();
        cursor->fetch();
    });
}

class InterruptTest : public CompanyTest {
protected:
    void SetUp() override
    {
        makeCompany("01", kProcedures);
        connectTo("01");
    }

    // Runs the endless procedure and interrupts it from another thread.
    std::string interruptedFetch(Connection::Interrupt how)
    {
        std::thread interrupter([&] {
            std::this_thread::sleep_for(300ms);
            fdm.Varquel.interrupt(how);
        });
        const std::string error = firstRow(fdm.Varquel, "SELECT N FROM FOREVER");
        interrupter.join();
        return error;
    }
};

TEST_F(InterruptTest, CancelEndsAFetchAndTheConnectionGoesOn)
{
    const std::string error = interruptedFetch(Connection::Interrupt::Cancel);
    EXPECT_NE(error.find("cancelled"), std::string::npos) << error;
    EXPECT_FALSE(fdm.Varquel.dropped());
    fdm.Varquel.clearInterrupt();
    EXPECT_EQ(firstRow(fdm.Varquel, "SELECT 1 FROM RDB$DATABASE"), "");
}

TEST_F(InterruptTest, DropEndsAFetchAndTheNextReportAttachesAgain)
{
    EXPECT_NE(interruptedFetch(Connection::Interrupt::Drop), "");
    EXPECT_TRUE(fdm.Varquel.dropped());
    fdm.cerrar_reportes();
    EXPECT_FALSE(fdm.Varquel.connected());
    ASSERT_TRUE(fdm.compania_conectada());
    // The company is still the one connected: its report attaches again.
    std::unique_ptr<RowSource> rows =
        fdm.abrir_reporte(FileKind::Sales, "SELECT * FROM REP_PRECIOS_SISMED('2018',1,3,0)");
    EXPECT_TRUE(fdm.Varquel.connected());
}

// The run after a cancel that cut the link: the next run's two reports
// start at once, the sales report attaching the company again while the
// purchase report opens its own attachment. Neither waits for the other,
// in whichever order they come, and both get their rows.
TEST_F(InterruptTest, AfterADropBothReportsOfTheNextRunOpenInAnyOrder)
{
    const std::string sales = "SELECT * FROM REP_PRECIOS_SISMED('2018',1,3,0)";
    const std::string purchases = "SELECT * FROM REP_COMPRAS_SISMED('2018',1,3,0)";
    enum class First { Purchases, Sales, Together };
    for (const First first : {First::Purchases, First::Sales, First::Together, First::Together}) {
        SCOPED_TRACE(static_cast<int>(first));
        EXPECT_NE(interruptedFetch(Connection::Interrupt::Drop), "");
        fdm.cerrar_reportes();
        ASSERT_FALSE(fdm.Varquel.connected());
        std::string salesError;
        std::string purchaseError;
        const auto open = [&](FileKind kind, const std::string& sql, std::string& error) {
            error = errorText([&] {
                std::unique_ptr<RowSource> rows = fdm.abrir_reporte(kind, sql);
            });
        };
        if (first == First::Purchases)
            open(FileKind::Purchases, purchases, purchaseError);
        std::thread other([&] {
            if (first != First::Purchases)
                open(FileKind::Purchases, purchases, purchaseError);
        });
        open(FileKind::Sales, sales, salesError);
        other.join();
        EXPECT_EQ(salesError, "");
        EXPECT_EQ(purchaseError, "");
        EXPECT_TRUE(fdm.Varquel.connected());
        EXPECT_TRUE(fdm.VarquelCompras.connected());
        fdm.cerrar_reportes();
    }
}

TEST_F(InterruptTest, ACancelThatFoundNothingRunningDoesNotReachTheNextQuery)
{
    for (int i = 0; i < 3; ++i)
        fdm.Varquel.interrupt(Connection::Interrupt::Cancel);
    fdm.cerrar_reportes();
    EXPECT_EQ(firstRow(fdm.Varquel, "SELECT 1 FROM RDB$DATABASE"), "");
}

TEST_F(InterruptTest, InterruptWithoutAConnectionDoesNothing)
{
    fdm.cerrar_compania();
    fdm.Varquel.interrupt(Connection::Interrupt::Cancel);
    fdm.Varquel.interrupt(Connection::Interrupt::Drop);
    fdm.Varquel.clearInterrupt();
    EXPECT_FALSE(fdm.Varquel.dropped());
}

TEST_F(InterruptTest, PurchasesStreamOnASecondAttachmentForTheRun)
{
    const std::string sales = "SELECT * FROM REP_PRECIOS_SISMED('2018',1,3,0)";
    const std::string purchases = "SELECT * FROM REP_COMPRAS_SISMED('2018',1,3,0)";
    std::unique_ptr<RowSource> salesRows;
    std::unique_ptr<RowSource> purchaseRows;
    // Opened and read on two threads at once, as the export does.
    std::thread other([&] { purchaseRows = fdm.abrir_reporte(FileKind::Purchases, purchases); });
    salesRows = fdm.abrir_reporte(FileKind::Sales, sales);
    other.join();
    EXPECT_TRUE(fdm.VarquelCompras.connected());
    EXPECT_EQ(fdm.VarquelCompras.params().value("Database"),
              fdm.Varquel.params().value("Database"));
    salesRows.reset();
    purchaseRows.reset();
    fdm.cerrar_reportes();
    EXPECT_FALSE(fdm.VarquelCompras.connected());
    EXPECT_TRUE(fdm.Varquel.connected());
}

TEST_F(InterruptTest, ClosingTheCompanyClosesBothAttachments)
{
    fdm.abrir_reporte(FileKind::Purchases, "SELECT * FROM REP_COMPRAS_SISMED('2018',1,3,0)");
    EXPECT_TRUE(fdm.VarquelCompras.connected());
    fdm.cerrar_compania();
    EXPECT_FALSE(fdm.VarquelCompras.connected());
    EXPECT_FALSE(fdm.Varquel.connected());
}

TEST_F(InterruptTest, PurchasesWithoutACompanyFailLikeSales)
{
    fdm.cerrar_compania();
    for (const FileKind kind : {FileKind::Sales, FileKind::Purchases}) {
        const std::string error =
            errorText([&] { fdm.abrir_reporte(kind, "SELECT 1 FROM RDB$DATABASE"); });
        EXPECT_EQ(error, std::string(reportDataSetName(kind)) + ": " + std::string(notConnectedText));
    }
    EXPECT_FALSE(fdm.VarquelCompras.connected());
}

} // namespace
} // namespace sismed::data::testing
