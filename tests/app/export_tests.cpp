// The export run from the main window, end to end on real company
// databases: F2 after a connect writes both SISMED files into the
// installation folder, compared here byte for byte with files worked out by
// hand from the invoices of a small company.
#include <iterator>

#include <QDate>
#include <QSignalSpy>

#include "app/speed_button.h"
#include "install/install_dir.h"

#include "doubtful_company.h"
#include "process.h"
#include "window_fixture.h"

using namespace sismed::wintest;
using sismed::app::MessageBoxes;
using sismed::app::programTitle;

namespace {

using Files = std::map<std::string, std::string>;

// Lists are compared as QStringList because QCOMPARE then reports the first index that differs and
// both values there.
QStringList toStringList(const std::vector<std::string>& lines)
{
    QStringList list;
    for (const std::string& line : lines)
        list << QString::fromStdString(line);
    return list;
}

// The plain success text; the folder and the file names are kept apart from it, in the written
// part of the box.
const QString kDone = QStringLiteral("Archivos de precios y compras generados exitosamente.");
// The opening of the warning box comes from the shared test header, so this test and others that
// use it cannot drift apart in the wording.
const QString kDoubtful = QString::fromStdString(sismed::test::kWarningBoxFirst);
// The caption of the whole run, although it speaks only of the sales file. Progress lines are
// added below it, so it is compared as the beginning of a caption.
const QString kExporting = QStringLiteral("Generando archivo de precios de venta...");
const QString kKeyMissing = QStringLiteral(
    "No se encontró la Clave HKEY_LOCAL_MACHINE\\Software\\QMX\\Varquel2018\\Directorio");
// What the window shows when the key is missing: the suite's message and,
// where the value is not in the registry, where this system keeps it (the
// wording is the installation layer's, tested there).
QString keyMissingShown()
{
    // Asks the same platform source that the installation layer provides, so the expected text
    // fits the system the test runs on.
    return QString::fromStdString(
        sismed::install::makePlatformInstallDirSource()->missingKeyMessage());
}

// The branch list of the accented company (accented_company.h).
const QStringList kAccentedList{QStringLiteral("Todas"),        QStringLiteral("BOGOTÁ"),
                                QStringLiteral("MEDELLÍN"),     QStringLiteral("Ñuñoa Cañas"),
                                QStringLiteral("CÚCUTA"),       QStringLiteral("IBAGUÉ"),
                                QStringLiteral("MEDELLÍN, ANT"), QStringLiteral("CÚCUTA/NORTE")};

// A company of two branches, PRINCIPAL (1) and NORTE (2), with invoices of
// `year`:
//
// Sales (client 1 buys through channel COM, client 2 through "IN", stored
// as "IN "; product 1 is CUM 19903475-1 COMERC SI, product 2 is
// 20001763-4 COMERC NO, product 3 has no CUM):
//   FV-001 01-10 PRINCIPAL client 1: 10 x p1 at 85.50, 2 x p2 at 145.25,
//                                    1 x p3 at 23500.00
//   FV-002 01-20 NORTE     client 1:  4 x p1 at 90.00
//   FV-003 02-05 PRINCIPAL client 2:  1 x p1 at 100.00
//   FV-004 03-15 NORTE     client 1:  3 x p1 at 50.00   (voided)
//   FV-005 05-03 PRINCIPAL client 1:  5 x p2 at 150.00
// Purchases:
//   FC-001 01-05 PRINCIPAL: 100 x p1 at 60.00
//   FC-002 02-11 NORTE:      50 x p1 at 62.10, 10 x p2 at 120.00
//   FC-003 02-12 PRINCIPAL:  20 x p1 at 58.05
//   FC-004 06-01 NORTE:       7 x p2 at 125.00
std::string companySql(int year, const std::string& nitValue = "'800123456'")
{
    // The year is only part of the dates, so the same company can be made for the current year or
    // for 2020 and give the same amounts. nitValue is a piece of SQL, quotes included:
    // "'800123456'" is a text, while "NULL" without quotes leaves the entry there with no value.
    const std::string y = std::to_string(year);
    return "INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'RAZON SOCIAL', "
           "'DROGUERIA DE PRUEBA');\n"
           "INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', " +
           nitValue + ");\n" + R"sql(
INSERT INTO SUCURSALES VALUES (1, 'PRINCIPAL', 'Calle 1', NULL);
INSERT INTO SUCURSALES VALUES (2, 'NORTE', 'Calle 2', NULL);
INSERT INTO CANALES VALUES ('COM', 'COMERCIAL');
INSERT INTO CANALES VALUES ('IN', 'INSTITUCIONAL');
INSERT INTO PRODUCTOS VALUES (1, 'MED001', 'ACETAMINOFEN 500 MG', '19903475-1', 'SI', 'TABLETA', 85.00, 'S');
INSERT INTO PRODUCTOS VALUES (2, 'MED002', 'LOSARTAN 50 MG', '20001763-4', 'NO', 'TABLETA', 145.00, 'S');
INSERT INTO PRODUCTOS VALUES (3, 'INS001', 'GUANTES CAJA X 100', NULL, 'NO', 'CAJA', 23500.00, 'S');
INSERT INTO CLIENTES VALUES (1, '222222222222', 'CONSUMIDOR FINAL', 'COM');
INSERT INTO CLIENTES VALUES (2, '900345678', 'IPS SALUD', 'IN');
INSERT INTO PROVEEDORES VALUES (1, '890300123', 'LABORATORIOS DEL VALLE');
)sql" + "INSERT INTO FACTURAS_VENTA VALUES (1, 'FV-001', '" + y + "-01-10', 1, 1, 'N');\n"
           "INSERT INTO FACTURAS_VENTA VALUES (2, 'FV-002', '" + y + "-01-20', 2, 1, 'N');\n"
           "INSERT INTO FACTURAS_VENTA VALUES (3, 'FV-003', '" + y + "-02-05', 1, 2, 'N');\n"
           "INSERT INTO FACTURAS_VENTA VALUES (4, 'FV-004', '" + y + "-03-15', 2, 1, 'S');\n"
           "INSERT INTO FACTURAS_VENTA VALUES (5, 'FV-005', '" + y + "-05-03', 1, 1, 'N');\n"
           R"sql(
INSERT INTO FACTURAS_VENTA_DET VALUES (1, 1, 1, 10, 85.50);
INSERT INTO FACTURAS_VENTA_DET VALUES (2, 2, 1, 4, 90.00);
INSERT INTO FACTURAS_VENTA_DET VALUES (3, 1, 2, 2, 145.25);
INSERT INTO FACTURAS_VENTA_DET VALUES (4, 3, 1, 1, 100.00);
INSERT INTO FACTURAS_VENTA_DET VALUES (5, 4, 1, 3, 50.00);
INSERT INTO FACTURAS_VENTA_DET VALUES (6, 1, 3, 1, 23500.00);
INSERT INTO FACTURAS_VENTA_DET VALUES (7, 5, 2, 5, 150.00);
)sql" + "INSERT INTO FACTURAS_COMPRA VALUES (1, 'FC-001', '" + y + "-01-05', 1, 1, 'N');\n"
           "INSERT INTO FACTURAS_COMPRA VALUES (2, 'FC-002', '" + y + "-02-11', 2, 1, 'N');\n"
           "INSERT INTO FACTURAS_COMPRA VALUES (3, 'FC-003', '" + y + "-02-12', 1, 1, 'N');\n"
           "INSERT INTO FACTURAS_COMPRA VALUES (4, 'FC-004', '" + y + "-06-01', 2, 1, 'N');\n"
           R"sql(
INSERT INTO FACTURAS_COMPRA_DET VALUES (1, 1, 1, 100, 60.00);
INSERT INTO FACTURAS_COMPRA_DET VALUES (2, 2, 1, 50, 62.10);
INSERT INTO FACTURAS_COMPRA_DET VALUES (3, 3, 1, 20, 58.05);
INSERT INTO FACTURAS_COMPRA_DET VALUES (4, 2, 2, 10, 120.00);
INSERT INTO FACTURAS_COMPRA_DET VALUES (5, 4, 2, 7, 125.00);
)sql";
}

// File name of one report: year, end month and its last day, the NIT padded
// to 12 digits, the branch.
std::string fileName(const char* prefix, const std::string& year, const char* monthDay,
                     const std::string& branch = {})
{
    // For year 2024, "0331" and branch NORTE this gives
    // MED113MVEN20240331NI000800123456SUNORTE.txt. Without a branch the "SU" part is left out as
    // well. The NIT is fixed in the function, so it serves only companies with 800123456.
    return prefix + year + monthDay + "NI000800123456" + (branch.empty() ? "" : "SU" + branch) +
           ".txt";
}

// The text with every "Y" replaced by the year.
std::string withYear(const char* text, const std::string& year)
{
    // Each capital Y is replaced wherever it stands, so the expected texts must not use that
    // letter for anything else. With 2024, "5,,Y,01" becomes "5,,2024,01".
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == 'Y')
            out += year;
        else
            out += *p;
    }
    return out;
}

// January COM, product 1: 10 x 85.50 and 4 x 90.00 give 855 + 360 = 1215 for 14 units, the lowest
// price from FV-001 and the highest from FV-002. With 2 x 145.25 = 290.5 and 1 x 100, the header
// total is 1605.5 over 3 rows. The product without CUM and the voided FV-004 do not appear, "IN "
// keeps its blank, and no line break follows the last record.
const char* const kSalesQ1 = "1,1,NI,800123456,5,3,,,,Y,1,3,3,1605.5\r\n"
                             "2,1,01,COM,19903475-1,SI,85.5,90,1215,14,FV-001,FV-002\r\n"
                             "2,2,01,COM,20001763-4,NO,145.25,145.25,290.5,2,FV-001,FV-001\r\n"
                             "2,3,02,IN ,19903475-1,SI,100,100,100,1,FV-003,FV-003";
// February, product 1: 50 x 62.10 and 20 x 58.05 give 3105 + 1161 = 4266 for 70 units. The lowest
// price is from FC-003 and the highest from FC-002, so the first invoice named can be the later
// one. The total is 6000 + 4266 + 1200 = 11466.
const char* const kPurchasesQ1 = "1,2,NI,800123456,5,,Y,01,03,3,11466\r\n"
                                 "2,1,01,19903475-1,60,60,6000,100,FC-001,FC-001\r\n"
                                 "2,2,02,19903475-1,58.05,62.1,4266,70,FC-003,FC-002\r\n"
                                 "2,3,02,20001763-4,120,120,1200,10,FC-002,FC-002";

// The first quarter once FV-002 is voided and the FC-003 line deleted.
const char* const kSalesQ1Changed = "1,1,NI,800123456,5,3,,,,Y,1,3,3,1245.5\r\n"
                                    "2,1,01,COM,19903475-1,SI,85.5,85.5,855,10,FV-001,FV-001\r\n"
                                    "2,2,01,COM,20001763-4,NO,145.25,145.25,290.5,2,FV-001,"
                                    "FV-001\r\n"
                                    "2,3,02,IN ,19903475-1,SI,100,100,100,1,FV-003,FV-003";
// Without the line of FC-003 the February row is 50 x 62.10 = 3105, and both prices are 62.1. The
// total becomes 6000 + 3105 + 1200 = 10305.
const char* const kPurchasesQ1Changed = "1,2,NI,800123456,5,,Y,01,03,3,10305\r\n"
                                        "2,1,01,19903475-1,60,60,6000,100,FC-001,FC-001\r\n"
                                        "2,2,02,19903475-1,62.1,62.1,3105,50,FC-002,FC-002\r\n"
                                        "2,3,02,20001763-4,120,120,1200,10,FC-002,FC-002";

// Fields of a record.
std::vector<std::string> fieldsOf(const std::string& record)
{
    // Empty fields are kept, since the position of a field is what identifies it: "a,,b" gives
    // three fields, a comma at the end gives a last empty one, and an empty record gives one empty
    // field. There is no quoting to undo.
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = record.find(',', start);
        // When no comma is left, comma is npos and the length becomes a huge number; substr cuts
        // it at the end of the record, so the last field needs no case of its own.
        out.push_back(record.substr(start, comma - start));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

// Records of a file split at CR LF; `endsWithBreak` tells whether the last
// bytes were CR LF.
std::vector<std::string> recordsOf(const std::string& bytes, bool& endsWithBreak)
{
    // "a\r\nb" gives the records a and b and sets endsWithBreak to false; "a\r\n" gives only a and
    // sets it to true. A CR or LF on its own does not end a record and stays inside it.
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t br = bytes.find("\r\n", start);
        if (br == std::string::npos) {
            // Nothing left after the last break means that the text ended with one. Empty input
            // also comes here: no records, and endsWithBreak is true.
            endsWithBreak = start == bytes.size();
            if (!endsWithBreak)
                out.push_back(bytes.substr(start));
            return out;
        }
        out.push_back(bytes.substr(start, br - start));
        start = br + 2;
    }
}

// Hundredths of a rendered amount ("-12.5" gives -1250); nothing when the
// text is not one.
std::optional<long long> hundredths(const std::string& text)
{
    // Whole numbers are used so that sums can be compared exactly, which binary fractions would
    // not allow. "85.5" has whole 85 and one decimal 5, which counts as 50, and gives 8550.
    if (text.empty())
        return std::nullopt;
    std::size_t i = 0;
    const bool negative = text[0] == '-';
    if (negative)
        i = 1;
    long long whole = 0;
    int fraction = 0;
    int fractionDigits = 0;
    bool point = false;
    bool digits = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        // A second point does not enter this branch and falls through to the last one, which
        // refuses the text.
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (point) {
                // A third decimal is refused and not rounded, because a rounded amount could make
                // a wrong total look right.
                if (++fractionDigits > 2)
                    return std::nullopt;
                fraction = fraction * 10 + (c - '0');
            } else {
                whole = whole * 10 + (c - '0');
            }
        } else {
            return std::nullopt;
        }
    }
    // Refuses a text without digits, such as "-" or ".", and one that ends in a point, such as
    // "5.". A text that starts with a point, such as ".5", is accepted and gives 50.
    if (!digits || (point && fractionDigits == 0))
        return std::nullopt;
    // One decimal means tenths: the 5 of "12.5" has to count as 50 hundredths, while "12.05"
    // already has its two digits.
    if (fractionDigits == 1)
        fraction *= 10;
    const long long value = whole * 100 + fraction;
    return negative ? -value : value;
}

} // namespace

class ExportTest : public WindowOnDatabase {
    Q_OBJECT

    std::string year_;

    // Joins the boxes shown so far into one text, so that a failed check tells what the user would
    // have seen.
    QString boxes() const { return boxes_->summary().join(QLatin1Char('\n')); }

    // The window after start-up and a connect to company 01.
    Tfcalvorin& connected()
    {
        // Leaves the box list empty when it succeeds, so a test may count the boxes of the export
        // from zero.
        Tfcalvorin& w = open();
        connectTo(QStringLiteral("01"));
        // QVERIFY2 contains a return without a value, which does not compile in a function that
        // returns a reference, so it stands in a lambda of its own. A failure is recorded, but the
        // function still goes on and returns the window.
        [&] { QVERIFY2(boxes_->shown.empty(), qPrintable(boxes())); }();
        return w;
    }

    void expectDone()
    {
        // Exactly one box: a warning or an error next to the success box would fail here. Like the
        // other helpers, this one returns at the first failed check, which marks the test as
        // failed but does not stop the caller.
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        const ShownBox& box = boxes_->shown.front();
        QCOMPARE(box.kind, MessageBoxes::Kind::Plain);
        QCOMPARE(box.title, programTitle());
        QCOMPARE(box.text, kDone);
        QVERIFY(!box.panelVisible);
        QVERIFY(window_->Panel5->isHidden());
        expectWrittenFiles(box);
    }

    // The success box names the installation folder, to open, and both
    // files, sales first, each a file now in that folder.
    void expectWrittenFiles(const ShownBox& box)
    {
        // The folder is compared as characters and the summary must open with a line that names
        // it; each listed file is then looked up in the folder, so a name that is merely printed
        // does not pass.
        QCOMPARE(box.written.folder, utf8(installDir_.string()));
        QVERIFY2(box.written.summary.startsWith(QStringLiteral("Carpeta: ") + box.written.folder +
                                                QLatin1Char('\n')),
                 qPrintable(box.written.summary));
        const QStringList names = writtenFiles(box);
        QCOMPARE(names.size(), 2);
        const char* const prefixes[] = {"MED113MVEN", "MED114MCOM"};
        // The order matters: the sales file, with prefix MED113MVEN, has to be listed before the
        // purchases file.
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(names[i].startsWith(QLatin1String(prefixes[i])), qPrintable(names[i]));
            QVERIFY2(installFiles().count(names[i].toStdString()), qPrintable(names[i]));
        }
    }

    // The file names the success box lists (as characters), sales first.
    static QStringList writtenFiles(const ShownBox& box)
    {
        // The summary has a line for the folder and one for each file; the latter start with
        // "Precios de " and carry the name after the first ": ". Lines of another kind are passed
        // over.
        QStringList names;
        for (const QString& line : box.written.summary.split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("Precios de ")))
                names << line.mid(line.indexOf(QStringLiteral(": ")) + 2);
        }
        return names;
    }

    // The one box of a failed run: the error box under the program's title,
    // the panel already gone.
    void expectError(const QString& text)
    {
        QVERIFY2(!boxes_->shown.empty(), "no box");
        // Looks at the last box, because a missing installation key puts its own message before
        // the error. Tests that expect a single box check the count themselves.
        const ShownBox& box = boxes_->shown.back();
        QCOMPARE(box.kind, MessageBoxes::Kind::PlatformError);
        QCOMPARE(box.title, programTitle());
        QCOMPARE(box.text, text);
        // A failed run must not offer a folder to open, even when one of the two files was
        // completed.
        QCOMPARE(box.written.folder, QString());
        QVERIFY(!box.panelVisible);
        QVERIFY(window_->Panel5->isHidden());
        // Goes through all the boxes and not just the last one, since a success message before the
        // error would be just as wrong.
        for (const ShownBox& shown : boxes_->shown)
            QVERIFY2(shown.text != kDone, qPrintable(boxes()));
    }

    // The run painted its caption before its work (a progress line under
    // it may follow).
    static void expectExportCaption(const PanelWatch& watch)
    {
        // The first caption has to be the bare text, before any count of rows. The later ones may
        // add a line but have to keep the same beginning.
        const QStringList captions = watch.captions();
        QVERIFY(!captions.isEmpty());
        QCOMPARE(captions.front(), kExporting);
        for (const QString& caption : captions)
            QVERIFY2(caption.startsWith(kExporting), qPrintable(caption));
    }

    // One row per character set of the accented company.
    static void addCharsetRows()
    {
        // The rows come from the shared table of character sets, so a set added there is tried by
        // each test that uses this function.
        QTest::addColumn<QString>("charset");
        for (const sismed::test::CompanyCharset& c : sismed::test::kCompanyCharsets)
            QTest::newRow(c.label) << QString::fromLatin1(c.charset);
    }

    // The window after a connect to the accented company 01 in `charset`,
    // with the year of its invoices typed first.
    Tfcalvorin& connectedToAccented(const std::string& charset,
                                    const QString& user = QStringLiteral("SYSDBA"),
                                    const QString& password = QStringLiteral("masterkey"))
    {
        // The year goes in before the connect because leaving Ano with a complete login connects
        // again; in this order the window ends up connected with nothing more to leave.
        makeAccentedCompany("01", charset);
        Tfcalvorin& w = open();
        typeInto(w.Ano, QStringLiteral("2024"));
        connectTo(QStringLiteral("01"), user, password);
        [&] { QVERIFY2(boxes_->shown.empty(), qPrintable(boxes())); }();
        return w;
    }

    // Both files of BOGOTÁ for January to March 2024 in the bytes of a
    // database in `charset`.
    static Files accentedFiles(const std::string& charset)
    {
        using namespace sismed::test;
        // The name does not depend on the character set, but the contents do: storedText turns the
        // expected text into the bytes that a database in `charset` holds.
        return {{accentedSalesName("BOGOTÁ"), storedText(kAccentedSalesQ1, charset)},
                {accentedPurchasesName("BOGOTÁ"), storedText(kAccentedPurchasesQ1, charset)}};
    }

    // The window starts with the months January to March, so a test that does not touch the period
    // gets files ending in 0331.
    std::string salesQ1() const { return fileName("MED113MVEN", year_, "0331"); }
    std::string purchasesQ1() const { return fileName("MED114MCOM", year_, "0331"); }
    Files firstQuarter() const
    {
        // The expected folder after an export with the window's own year and months and with all
        // the branches.
        return {{salesQ1(), withYear(kSalesQ1, year_)},
                {purchasesQ1(), withYear(kPurchasesQ1, year_)}};
    }

private slots:
    void init()
    {
        setUp();
        // The window proposes the current year, so the invoices are made for that year and the
        // expected texts are filled in with it. It is read again for each test.
        year_ = std::to_string(QDate::currentDate().year());
    }
    void cleanup() { tearDown(); }

    // ------------------------------------------------------------ success

    void f2AfterAConnectWritesBothFiles()
    {
        makeCompany("01", companySql(std::stoi(year_)));
        Tfcalvorin& w = connected();
        // The year comes from the window itself; nothing in the test typed it.
        QCOMPARE(w.Ano->text(), QString::fromStdString(year_));
        PanelWatch watch(w.Panel5);
        f2();

        expectDone();
        QCOMPARE(writtenFiles(boxes_->shown.front()),
                 (QStringList{QString::fromStdString(salesQ1()),
                              QString::fromStdString(purchasesQ1())}));
        expectExportCaption(watch);
        QCOMPARE(describe(installFiles()), describe(firstQuarter()));
        // The arguments are the year as text, the first and last month, and the branch, where 0
        // stands for all. Both procedures have to get the same four values, or the two files would
        // describe different periods.
        QCOMPARE(fdm_->QRepcliente.sql(),
                 "SELECT * FROM REP_PRECIOS_SISMED('" + year_ + "',1,3,0)");
        QCOMPARE(fdm_->QRepprove.sql(),
                 "SELECT * FROM REP_COMPRAS_SISMED('" + year_ + "',1,3,0)");
    }

    void exportButtonDoesTheSame()
    {
        makeCompany("01", companySql(std::stoi(year_)));
        Tfcalvorin& w = connected();
        // The button has to lead to the same files as the key, with no difference in the folder.
        QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
        expectDone();
        QCOMPARE(describe(installFiles()), describe(firstQuarter()));
    }

    void periodDecidesTheRows_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end"); // 0: as the month rule left it
        QTest::addColumn<QString>("monthDay");
        QTest::addColumn<QString>("sales");
        QTest::addColumn<QString>("purchases");
        QTest::addColumn<QString>("arguments");
        // Only the start is set, and the month rule moves the end two months on, to July. 5 x
        // 150.00 = 750 in May and 7 x 125.00 = 875 in June are the only rows, so both files hold
        // one detail record.
        QTest::newRow("May, the end month following")
            << 5 << 0 << "0731"
            << "1,1,NI,800123456,5,1,,,,Y,5,7,1,750\r\n"
               "2,1,05,COM,20001763-4,NO,150,150,750,5,FV-005,FV-005"
            << "1,2,NI,800123456,5,,Y,05,07,1,875\r\n"
               "2,1,06,20001763-4,125,125,875,7,FC-004,FC-004"
            << "5,7,0";
        // One month gives the same month twice. The last day is left as DD because the current
        // year may be a leap year. The purchases come to 4266 + 1200 = 5466.
        QTest::newRow("February alone")
            << 2 << 2 << "02DD"
            << "1,1,NI,800123456,5,1,,,,Y,2,2,1,100\r\n"
               "2,1,02,IN ,19903475-1,SI,100,100,100,1,FV-003,FV-003"
            << "1,2,NI,800123456,5,,Y,02,02,2,5466\r\n"
               "2,1,02,19903475-1,58.05,62.1,4266,70,FC-003,FC-002\r\n"
               "2,2,02,20001763-4,120,120,1200,10,FC-002,FC-002"
            << "2,2,0";
        // The end month cannot pass December, so it stays at 12. A period without invoices still
        // gives both files: the header has a count of 0 and an empty total, and here a line break
        // follows it.
        QTest::newRow("December, no invoices")
            << 12 << 0 << "1231"
            << "1,1,NI,800123456,5,0,,,,Y,12,12,0,\r\n"
            << "1,2,NI,800123456,5,,Y,12,12,0,\r\n"
            << "12,12,0";
    }
    void periodDecidesTheRows()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, monthDay);
        QFETCH(QString, sales);
        QFETCH(QString, purchases);
        QFETCH(QString, arguments);
        makeCompany("01", companySql(std::stoi(year_)));
        Tfcalvorin& w = connected();
        // The start has to be set first, because changing it moves the end month; in the opposite
        // order the end chosen by the test would be lost.
        w.MesIni->setValue(start);
        if (end)
            w.MesFin->setValue(end);
        // Puts the focus in a field that does not start the connect step, so F2 acts on the
        // connection already made.
        focusOn(w.MesFin);
        f2();

        expectDone();
        const int year = std::stoi(year_);
        // Takes the length of February from the calendar: 28 or, in a leap year, 29.
        const std::string day = QString::number(QDate(year, 2, 1).daysInMonth()).toStdString();
        std::string md = monthDay.toStdString();
        if (md == "02DD")
            md = "02" + day;
        const Files expected{
            {fileName("MED113MVEN", year_, md.c_str()), withYear(qPrintable(sales), year_)},
            {fileName("MED114MCOM", year_, md.c_str()), withYear(qPrintable(purchases), year_)},
        };
        QCOMPARE(describe(installFiles()), describe(expected));
        // Both queries are compared in full, so the month numbers must appear as plain numbers
        // there, although the purchase header writes them with two digits.
        const std::string args = "('" + year_ + "'," + arguments.toStdString() + ")";
        QCOMPARE(fdm_->QRepcliente.sql(), "SELECT * FROM REP_PRECIOS_SISMED" + args);
        QCOMPARE(fdm_->QRepprove.sql(), "SELECT * FROM REP_COMPRAS_SISMED" + args);
    }

    // The end month set below the start month (the month rule lets it):
    // F2 refuses the period in a box and nothing is read or written.
    void anInvertedPeriodIsRefused()
    {
        makeCompany("01", companySql(std::stoi(year_)));
        Tfcalvorin& w = connected();
        // Setting the start to 5 first moves the end to 7; the 2 set afterwards stays, which gives
        // the inverted period.
        w.MesIni->setValue(5);
        w.MesFin->setValue(2);
        focusOn(w.MesFin);
        f2();

        QCOMPARE(boxes_->summary(),
                 QStringList{QStringLiteral("2|%1|El mes final (2) es anterior al mes inicial (5). "
                                            "Elija un mes final igual o posterior al inicial; no "
                                            "se gener\u00f3 ning\u00fan archivo.")
                                 .arg(programTitle())});
        QVERIFY(w.Panel5->isHidden());
        QCOMPARE(describe(installFiles()), QString());
        // The sales query was never given its text, so the period is refused before the database
        // is asked for anything.
        QCOMPARE(fdm_->QRepcliente.sql(), std::string());
    }

    void aYearOfItsOwn()
    {
        // Invoices of 2020, a leap year: February ends on the 29th.
        makeCompany("01", companySql(2020));
        Tfcalvorin& w = connected();
        // Typed after the connect, so the window goes from the current year to 2020 without
        // loading the company anew: the year affects only the queries and the files.
        typeInto(w.Ano, QStringLiteral("2020"));
        w.MesIni->setValue(2);
        w.MesFin->setValue(2);
        f2(); // the focus is still in Ano: no connect step runs
        expectDone();
        // The name ends in 0229, and the year typed appears in both headers; the detail rows are
        // those of February in the sample company.
        const Files expected{
            {fileName("MED113MVEN", "2020", "0229"),
             "1,1,NI,800123456,5,1,,,,2020,2,2,1,100\r\n"
             "2,1,02,IN ,19903475-1,SI,100,100,100,1,FV-003,FV-003"},
            {fileName("MED114MCOM", "2020", "0229"),
             "1,2,NI,800123456,5,,2020,02,02,2,5466\r\n"
             "2,1,02,19903475-1,58.05,62.1,4266,70,FC-003,FC-002\r\n"
             "2,2,02,20001763-4,120,120,1200,10,FC-002,FC-002"},
        };
        QCOMPARE(describe(installFiles()), describe(expected));
    }

    void aBranchOfItsOwn()
    {
        makeCompany("01", companySql(std::stoi(year_)));
        Tfcalvorin& w = connected();
        // Entry 2 of the list is NORTE, and its id is 2 as well.
        choose(2); // NORTE
        QCOMPARE(w.idsucursal, std::string("2"));
        f2();

        expectDone();
        QCOMPARE(writtenFiles(boxes_->shown.front()),
                 (QStringList{QString::fromStdString(fileName("MED113MVEN", year_, "0331", "NORTE")),
                              QString::fromStdString(fileName("MED114MCOM", year_, "0331", "NORTE"))}));
        // Only the invoices of branch 2 count: 4 x 90.00 = 360 for sales, and 3105 + 1200 = 4305
        // for purchases. The branch name is part of both file names, but only the purchase header
        // repeats it.
        const Files expected{
            {fileName("MED113MVEN", year_, "0331", "NORTE"),
             withYear("1,1,NI,800123456,5,1,,,,Y,1,3,1,360\r\n"
                      "2,1,01,COM,19903475-1,SI,90,90,360,4,FV-002,FV-002",
                      year_)},
            {fileName("MED114MCOM", year_, "0331", "NORTE"),
             withYear("1,2,NI,800123456,5,NORTE,Y,01,03,2,4305\r\n"
                      "2,1,02,19903475-1,62.1,62.1,3105,50,FC-002,FC-002\r\n"
                      "2,2,02,20001763-4,120,120,1200,10,FC-002,FC-002",
                      year_)},
        };
        QCOMPARE(describe(installFiles()), describe(expected));
        QCOMPARE(fdm_->QRepprove.sql(),
                 "SELECT * FROM REP_COMPRAS_SISMED('" + year_ + "',1,3,2)");

        // Back to "Todas": all branches again, no branch in the names.
        choose(0);
        QCOMPARE(w.idsucursal, std::string("0"));
        f2();
        Files both = expected;
        // The files of the branch have "SUNORTE" in their names, so the second export does not
        // replace them: the folder then holds four files. merge keeps the existing entries and
        // adds the two new ones.
        both.merge(firstQuarter());
        QCOMPARE(describe(installFiles()), describe(both));
    }

    void aSecondExportReplacesTheFiles()
    {
        const fs::path db = makeCompany("01", companySql(std::stoi(year_)));
        Tfcalvorin& w = connected();
        f2();
        QCOMPARE(describe(installFiles()), describe(firstQuarter()));

        // Other invoices: the files get shorter, not merely overwritten.
        fdm_->Varquel.disconnect();
        sismed::test::runIsql(db, "UPDATE FACTURAS_VENTA SET FACV_ANULADA = 'S' WHERE FACV_ID = 2;"
                                  "DELETE FROM FACTURAS_COMPRA_DET WHERE FCDE_ID = 3; COMMIT;");
        // Leaving Cia connects again to the same company, which the export needs after the
        // disconnect above.
        leaveCia();
        // Still the box of the first export: the reconnect showed none.
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        f2();
        QCOMPARE(boxes_->shown.size(), std::size_t(2));
        QCOMPARE(boxes_->shown.back().text, kDone);
        expectWrittenFiles(boxes_->shown.back());
        // The new texts are shorter than the first ones, so bytes left over from the old files
        // would show at the end.
        const Files expected{{salesQ1(), withYear(kSalesQ1Changed, year_)},
                             {purchasesQ1(), withYear(kPurchasesQ1Changed, year_)}};
        QCOMPARE(describe(installFiles()), describe(expected));
        QVERIFY(w.Panel5->isHidden());
    }

    void escAfterAnExportCloses()
    {
        makeCompany("01", companySql(std::stoi(year_)));
        Tfcalvorin& w = connected();
        // The spy is in place before the key is pressed, so it counts the closing signal itself
        // and not just the hidden window.
        QSignalSpy closed(&w, &Tfcalvorin::closed);
        f2();
        expectDone();
        press(Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!w.isVisible());
        // Esc closes without asking: the only box is still the one from the export.
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
    }

    // ----------------------------------------------------------- failures

    void f2BeforeAnyConnect()
    {
        makeCompany("01", companySql(std::stoi(year_)));
        Tfcalvorin& w = open();
        PanelWatch watch(w.Panel5);
        focusOn(w.MesFin);
        f2();
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        // Nothing typed yet: the box says which fields, and the focus goes
        // to the first of them.
        expectError(QStringLiteral(
            "No hay ninguna compa\u00f1\u00eda conectada: F2 exporta la compa\u00f1\u00eda que se "
            "conect\u00f3 al salir de Compa\u00f1\u00eda. Escriba Usuario, Clave y Compa\u00f1\u00eda, "
            "pulse Enter en Compa\u00f1\u00eda para conectarla y, cuando est\u00e9 conectada, pulse "
            "F2 de nuevo.\n\nCConfiguracion: Cannot perform this operation on a closed dataset."));
        QCOMPARE(focusName(), QStringLiteral("Tusua"));
        expectExportCaption(watch);
        QCOMPARE(describe(installFiles()), QString());

        // The window stays usable: connect and export.
        connectTo(QStringLiteral("01"));
        f2();
        QCOMPARE(boxes_->shown.back().text, kDone);
        QCOMPARE(describe(installFiles()), describe(firstQuarter()));
    }

    void runRefusedBeforeAnyFile_data()
    {
        // An empty yearText leaves the window's own year in place, and an empty error means the
        // other dialog, so both need a marker or a rule of their own for a value that is really
        // empty.
        QTest::addColumn<QString>("nit");     // SQL value of the NIT entry; "" = no entry
        QTest::addColumn<QString>("yearText");
        QTest::addColumn<QString>("error");   // "" = the not-found dialog, no error box
        QTest::newRow("NIT entry missing") << "" << "" << "";
        // A null value and a missing entry are told apart: the entry is found here, and its value
        // counts as an empty text that fails the rule of 1 to 15 digits.
        QTest::newRow("NIT null") << "NULL" << ""
                                  << "El NIT de la compañía no es válido: ''. Debe tener de 1 "
                                     "a 15 dígitos.";
        QTest::newRow("NIT with a letter")
            << "'80012345A'" << ""
            << "El NIT de la compañía no es válido: '80012345A'. Debe tener de 1 a 15 dígitos.";
        // One digit more than the limit, so the upper bound itself is tested.
        QTest::newRow("NIT of 16 digits")
            << "'1234567890123456'" << ""
            << "El NIT de la compañía no es válido: '1234567890123456'. Debe tener de 1 a 15 "
               "dígitos.";
        // The blank at the end is not trimmed away: the value is judged as the database holds it.
        QTest::newRow("NIT with a blank")
            << "'800123456 '" << ""
            << "El NIT de la compañía no es válido: '800123456 '. Debe tener de 1 a 15 dígitos.";
        // These texts already contain the lead, so expectError can compare them with the box as
        // they are.
        const auto notANumber = [](const char* text) {
            return withLead(sismed::ErrorCause::YearNotANumber, QString::fromUtf8(text));
        };
        // The year stands between apostrophes in the query text, where one more would end the
        // literal early. It is refused as a number before a query is made.
        QTest::newRow("year with an apostrophe")
            << "'800123456'" << "20'18" << notANumber("'20'18' is not a valid integer value.");
        QTest::newRow("year with a comma")
            << "'800123456'" << "2,018" << notANumber("'2,018' is not a valid integer value.");
        // "<empty>" stands for a field that is cleared, because "" already means that the field is
        // not touched.
        QTest::newRow("empty year")
            << "'800123456'" << "<empty>" << notANumber("'' is not a valid integer value.");
    }
    void runRefusedBeforeAnyFile()
    {
        QFETCH(QString, nit);
        QFETCH(QString, yearText);
        QFETCH(QString, error);
        // The marker for no entry first inserts a null NIT, and the statement below then deletes
        // it by its property name, so the rest of the configuration stays as in the other rows.
        std::string sql = companySql(std::stoi(year_), nit.isEmpty() ? "NULL" : nit.toStdString());
        if (nit.isEmpty())
            sql += "\nDELETE FROM CONFIGURACION WHERE CONF_PROPIEDAD = 'NIT COMPANIA';\n";
        makeCompany("01", sql);
        Tfcalvorin& w = connected();
        if (!yearText.isEmpty())
            typeInto(w.Ano, yearText == QLatin1String("<empty>") ? QString() : yearText);
        f2();

        // A missing entry has its own dialog, titled "Error" and of another kind than the error
        // box, so expectError cannot be used for it.
        if (error.isEmpty()) {
            QCOMPARE(boxes_->shown.size(), std::size_t(1));
            const ShownBox& box = boxes_->shown.front();
            QCOMPARE(box.kind, MessageBoxes::Kind::Error);
            QCOMPARE(box.title, QStringLiteral("Error"));
            QCOMPARE(box.text, QStringLiteral("No se encontró la configuración NIT COMPANIA"));
        } else {
            QCOMPARE(boxes_->shown.size(), std::size_t(1));
            expectError(error);
        }
        QVERIFY(w.Panel5->isHidden());
        QCOMPARE(describe(installFiles()), QString());
    }

    void installationKeyMissing()
    {
        makeCompany("01", companySql(std::stoi(year_)));
        Tfcalvorin& w = connected();
        // Removed after the window is open and connected, so the test shows that the key is read
        // when the export runs and not just at the start.
        removeInstallKey();
        f2();

        // Two boxes in this order: a plain one that names the missing key, and then the error box
        // that says the sales file was not made.
        QCOMPARE(boxes_->shown.size(), std::size_t(2));
        const ShownBox& key = boxes_->shown.front();
        QCOMPARE(key.kind, MessageBoxes::Kind::Plain);
        QCOMPARE(key.title, programTitle());
        QCOMPARE(key.text, keyMissingShown());
        QVERIFY(key.text.startsWith(kKeyMissing));
        // No folder is known, so the box must not offer one to open.
        QCOMPARE(key.written.folder, QString());
        expectError(QStringLiteral("No se conoce el directorio de instalación; no se generó el "
                                   "archivo de precios de venta."));
        QCOMPARE(describe(installFiles()), QString());
        // Nothing was written from an empty directory either.
        QVERIFY(!fs::exists("/" + salesQ1()));
        QVERIFY(!fs::exists("/" + purchasesQ1()));
        QVERIFY(w.isVisible());
    }

    void installationDirectoryThatDoesNotExist()
    {
        makeCompany("01", companySql(std::stoi(year_)));
        connected();
        const fs::path missing = tmp_->path() / "no-existe";
        // The key is there but names a folder that was never made, which is a different failure
        // from the missing key: only one box appears, with the reason given by the system.
        installAt(missing.string());
        f2();

        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        // The path in the message is that of the sales file, so the run stopped at the first file
        // it had to open.
        expectError(QString::fromStdString("No se pudo escribir el archivo " +
                                           (missing / salesQ1()).string() +
                                           ": No such file or directory."));
        // The export does not make the folder itself; it reports the failure instead.
        QVERIFY(!fs::exists(missing));
        QCOMPARE(describe(installFiles()), QString());
    }

    // Failures once the run has started on the files: what was there before
    // under the same names is either replaced by a complete file or left
    // exactly as it was.
    void failureKeepsOrCompletesTheFiles_data()
    {
        QTest::addColumn<QString>("change");     // SQL run on the company
        QTest::addColumn<QString>("error");      // "{sales}" stands for the sales path
        QTest::addColumn<bool>("salesWritten");  // the sales file is complete
        QTest::addColumn<bool>("previousFiles"); // files of the same names exist before
        const struct {
            const char* name;
            std::string change;
            const char* error;
            bool salesWritten;
        } cases[] = {
            {"purchase procedure missing", "DROP PROCEDURE REP_COMPRAS_SISMED;",
             "CRepProv: Dynamic SQL Error\nSQL error code = -204\nProcedure unknown\n"
             "REP_COMPRAS_SISMED\nAt line 1, column 15.",
             true},
            {"sales amount of another type",
             sismed::test::reportProcedureSql(sismed::test::ReportProcedure::Sales,
                                              "ITEM = 1; MES = '01'; VENTAS = '12.50'; SUSPEND;",
                                              {{"VENTAS", "VARCHAR(20)"}}),
             "CRepprecios: Type mismatch for field 'VENTAS', expecting: BCD actual: String.",
             false},
            {"invoice number holding a comma",
             "UPDATE FACTURAS_VENTA SET FACV_NUMERO = 'FV,001' WHERE FACV_ID = 1;",
             "El valor de la columna FACMIN en la fila 1 contiene una coma o un salto de línea "
             "y dañaría el archivo {sales}: FV,001.",
             false},
        };
        for (const auto& c : cases) {
            for (bool previous : {false, true}) {
                QTest::addRow("%s%s", c.name, previous ? ", previous files" : "")
                    << QString::fromStdString(c.change) << c.error << c.salesWritten
                    << previous;
            }
        }
    }
    void failureKeepsOrCompletesTheFiles()
    {
        QFETCH(QString, change);
        QFETCH(QString, error);
        QFETCH(bool, salesWritten);
        QFETCH(bool, previousFiles);
        makeCompany("01", companySql(std::stoi(year_)) + "\nCOMMIT;\n" + change.toStdString());
        Files expected;
        if (previousFiles) {
            expected = {{salesQ1(), "anterior de ventas\r\n"},
                        {purchasesQ1(), "anterior de compras"}};
            for (const auto& [name, bytes] : expected)
                writeBytes(installDir_ / name, bytes);
        }
        connected();
        PanelWatch watch(window_->Panel5);
        f2();

        if (salesWritten)
            expected[salesQ1()] = withYear(kSalesQ1, year_);
        QCOMPARE(describe(installFiles()), describe(expected));
        expectExportCaption(watch);
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        expectError(error.replace(QStringLiteral("{sales}"),
                                  QString::fromStdString((installDir_ / salesQ1()).string())));
    }

    // Purchase prices the procedure delivers with PRMIN above PRMAX: the
    // files are written as delivered, and a warning box after the success
    // box names the file and the record's line, in plain words.
    void reversedPricesWarnAfterTheSuccessBox()
    {
        makeCompany("01", companySql(std::stoi(year_)) + "\nCOMMIT;\n" +
                              sismed::test::reportProcedureSql(
                                  sismed::test::ReportProcedure::Purchases,
                                  "ITEM = 1; MES = '01'; CUM = '19901234-01'; PRMIN = 90;\n"
                                  "  PRMAX = 95; COMPRAS = 185; CANTIDAD = 2; SUSPEND;\n"
                                  "  ITEM = 2; PRMIN = 95; PRMAX = 90.5; SUSPEND;"));
        connected();
        f2();

        QCOMPARE(boxes_->summary(),
                 (QStringList{QStringLiteral("0|%1|%2").arg(programTitle(), kDone),
                              QStringLiteral("3|%1|%2\n\n%3 (precios de compra):\n"
                                             "  l\u00ednea 3: el precio m\u00ednimo (95) es mayor "
                                             "que el precio m\u00e1ximo (90.5)")
                                  .arg(programTitle(), kDoubtful,
                                       QString::fromStdString(purchasesQ1()))}));
        QCOMPARE(writtenFiles(boxes_->shown.front()),
                 (QStringList{QString::fromStdString(salesQ1()),
                              QString::fromStdString(purchasesQ1())}));
        QCOMPARE(boxes_->shown.back().written.folder, QString()); // the warning keeps its text alone
        const Files files = installFiles();
        QCOMPARE(QString::fromStdString(files.at(purchasesQ1())),
                 QString::fromStdString("1,2,NI,800123456,5,," + year_ + ",01,03,2,370\r\n"
                                        "2,1,01,19901234-01,90,95,185,2,,\r\n"
                                        "2,2,01,19901234-01,95,90.5,185,2,,"));
    }

    // Values the procedures deliver that the file checker doubts
    // (doubtful_company.h): after the success box, one warning box lists
    // what sismed-export --check says of the files as the window left them,
    // in plain words under each file's name, the first ten of a file and
    // how many more; a clean export shows the success box alone.
    void doubtfulValuesWarnWithWhatCheckFinds_data()
    {
        // Only the position of the case goes into the data table; the test builds the list again
        // and picks the case from it, so no metatype is needed for the structure.
        QTest::addColumn<int>("index");
        const std::vector<sismed::test::DoubtfulCase> cases = sismed::test::doubtfulCases();
        for (std::size_t i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].name) << int(i);
    }
    void doubtfulValuesWarnWithWhatCheckFinds()
    {
        using namespace sismed::test;
        QFETCH(int, index);
        const DoubtfulCase c = doubtfulCases()[std::size_t(index)];
        makeCompany("01", doubtfulCompanySql(c));
        connected();
        f2();

        QString warnings;
        // Both files go through the same loop, sales first, which is also the order of the groups
        // in the warning box.
        const struct {
            std::string name;
            std::string what;
            std::vector<std::string> findings;
            std::vector<std::string> said;
        } files[] = {{salesQ1(), "precios de venta", c.salesFindings, c.salesSaid},
                     {purchasesQ1(), "precios de compra", c.purchaseFindings, c.purchaseSaid}};
        for (const auto& [name, what, findings, said] : files) {
            const std::string path = (installDir_ / name).string();
            // The checker runs as a separate program on the file that the window left on disk, so
            // the two are compared by what they report on the same bytes.
            ChildProcess check(SISMED_EXPORT_BIN, {"--check", path});
            const RunResult checked = check.finish();
            std::vector<std::string> expectedCheck;
            // A finding is stored without the path and starts with the colon that follows it, so
            // joining the two gives a line of the program's output.
            for (const std::string& finding : findings)
                expectedCheck.push_back(path + finding);
            // A file without findings prints a single line that says it is correct, and it adds no
            // group to the expected box.
            if (findings.empty()) {
                QCOMPARE(QString::fromStdString(checked.out), QString::fromStdString(path + ": correcto\n"));
                continue;
            }
            // The program ends with code 7 when it has found something in a readable file.
            QCOMPARE(checked.code, 7);
            QCOMPARE(toStringList(outputLines(checked.out)), toStringList(expectedCheck));
            // The box says each finding --check prints, on its line.
            QCOMPARE(said.size(), findings.size());
            for (std::size_t i = 0; i < said.size(); ++i) {
                // The line number stands between the first two colons: for a finding that begins
                // ":12:" the second colon is at 3, so two characters are taken from position 1,
                // which gives "12".
                const std::string line = findings[i].substr(1, findings[i].find(':', 1) - 1);
                QVERIFY2(said[i].starts_with("línea " + line + ": "), said[i].c_str());
            }
            warnings += QString::fromStdString(expectedBoxGroup(name, what, said));
        }
        QStringList expected{QStringLiteral("0|%1|%2").arg(programTitle(), kDone)};
        // The warning box is expected only if at least one file had findings, and then a single
        // box holds the groups of both.
        if (!warnings.isEmpty())
            expected << QStringLiteral("3|%1|%2").arg(programTitle(), kDoubtful) + warnings;
        QCOMPARE(boxes_->summary(), expected);
    }

    // The NIT entry twice: with one value it is that value; with two
    // different ones the run cannot tell which company the files are for.
    void nitEntryTwice_data()
    {
        // An empty error means that the export has to succeed.
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("error");
        QTest::newRow("same value") << "800123456" << QString();
        QTest::newRow("another value")
            << "900111222"
            << QStringLiteral("La configuraci\u00f3n NIT COMPANIA est\u00e1 m\u00e1s de una vez con "
                              "valores distintos: '800123456' y '900111222'. Deje una sola antes "
                              "de exportar.");
    }
    void nitEntryTwice()
    {
        QFETCH(QString, second);
        QFETCH(QString, error);
        // companySql already inserts the entry with 800123456; this statement adds another with
        // the same three keys.
        makeCompany("01", companySql(std::stoi(year_))
                              + "\nINSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', "
                                "'NIT COMPANIA', '" + second.toStdString() + "');\n");
        connected();
        f2();
        if (error.isEmpty()) {
            expectDone();
            // Two equal entries change nothing: the files are those of the company with a single
            // entry.
            QCOMPARE(describe(installFiles()), describe(firstQuarter()));
        } else {
            QCOMPARE(boxes_->shown.size(), std::size_t(1));
            expectError(error);
            QCOMPARE(describe(installFiles()), QString());
        }
    }

    // The caption stays while the rows are written; below it the rows of
    // each file so far, both files streaming at once, their final counts
    // last.
    void progressLineCountsTheRowsOfEachFile()
    {
        // No SQL is given and the last argument is true: this is how the tests here ask for the
        // demo company, whose data for 2025 is large enough for the counts to be of use.
        makeCompany("01", {}, true);
        Tfcalvorin& w = connected();
        typeInto(w.Ano, QStringLiteral("2025"));
        PanelWatch watch(w.Panel5);
        f2();
        expectDone();
        expectExportCaption(watch);

        const Files files = installFiles();
        // The first record of a file is its header, so the number of rows is one less than the
        // number of records.
        auto rowsOf = [&](const std::string& name) {
            bool endsWithBreak = false;
            return QString::number(recordsOf(files.at(name), endsWithBreak).size() - 1);
        };
        const QString sales = rowsOf(fileName("MED113MVEN", "2025", "0331"));
        const QString purchases = rowsOf(fileName("MED114MCOM", "2025", "0331"));
        const QStringList captions = watch.captions();
        // The expected counts are taken from the files themselves. One caption must have both
        // final counts together, which proves that the line was painted after the last row of each
        // file.
        QVERIFY2(captions.contains(kExporting + QStringLiteral("\nprecios de venta: ") + sales
                                   + QStringLiteral(" filas\nprecios de compra: ") + purchases
                                   + QStringLiteral(" filas")),
                 qPrintable(captions.join(QLatin1Char('|'))));
        QVERIFY(w.Panel5->isHidden());
    }

    // ---------------------------------------------------------------- demo

    void demoCompanyExportsAWholeYear()
    {
        makeCompany("01", {}, true);
        Tfcalvorin& w = connected();
        QCOMPARE(texts(w.CboAgencia), QStringList({"Todas", "PRINCIPAL", "SUCURSAL NORTE",
                                                   "SUCURSAL USAQUÉN"}));
        typeInto(w.Ano, QStringLiteral("2025"));
        // The start is set before the end, since a change of the start would move the end month.
        w.MesIni->setValue(1);
        w.MesFin->setValue(12);
        f2();
        expectDone();

        const Files files = installFiles();
        QCOMPARE(files.size(), std::size_t(2));
        // The positions count from 0. In the sales header the number of rows appears twice, in
        // fields 5 and 12, with the total in 13; the purchase header has it once, in field 9, so
        // that position is given twice and one loop serves both files.
        const struct {
            std::string name;
            std::size_t headerFields;
            std::size_t detailFields;
            std::size_t countField; // header fields holding the row count
            std::size_t countField2;
            std::size_t totalField;
            std::size_t amountField; // detail field summed into the total
            std::string headerStart;
        } kinds[] = {
            {fileName("MED113MVEN", "2025", "1231"), 14, 12, 5, 12, 13, 8,
             "1,1,NI,800123456,5,"},
            {fileName("MED114MCOM", "2025", "1231"), 11, 10, 9, 9, 10, 6,
             "1,2,NI,800123456,5,,2025,01,12,"},
        };
        // The demo data is not worked out by hand, so its files are checked for agreement within
        // themselves: the counts, the numbering and the sum against the header.
        for (const auto& kind : kinds) {
            const auto found = files.find(kind.name);
            QVERIFY2(found != files.end(), kind.name.c_str());
            bool endsWithBreak = false;
            const std::vector<std::string> lines = recordsOf(found->second, endsWithBreak);
            QVERIFY2(lines.size() > 12, kind.name.c_str()); // a year of a pharmacy chain
            // A file with rows ends with its last record and no line break.
            QVERIFY(!endsWithBreak);
            QCOMPARE(lines.front().substr(0, kind.headerStart.size()), kind.headerStart);
            const std::vector<std::string> header = fieldsOf(lines.front());
            QCOMPARE(header.size(), kind.headerFields);
            // The header is a record too, so it is not counted among the rows it announces.
            const std::string count = std::to_string(lines.size() - 1);
            QCOMPARE(header[kind.countField], count);
            QCOMPARE(header[kind.countField2], count);
            long long sum = 0;
            for (std::size_t i = 1; i < lines.size(); ++i) {
                const std::vector<std::string> detail = fieldsOf(lines[i]);
                QCOMPARE(detail.size(), kind.detailFields);
                QCOMPARE(detail[0], std::string("2"));
                QCOMPARE(detail[1], std::to_string(i)); // ITEM numbers the rows
                // Months are written with two digits, so "1" would fail on its length although its
                // value is in range.
                const int month = std::stoi(detail[2]);
                QVERIFY2(detail[2].size() == 2 && month >= 1 && month <= 12, lines[i].c_str());
                const auto amount = hundredths(detail[kind.amountField]);
                QVERIFY2(amount, lines[i].c_str());
                // Added up in hundredths, so the comparison with the header total is exact,
                // however many rows there are.
                sum += *amount;
            }
            const auto total = hundredths(header[kind.totalField]);
            QVERIFY2(total, lines.front().c_str());
            QCOMPARE(*total, sum);
        }
    }

    // ------------------------------------------------------------- accents
    //
    // The company full of accents (accented_company.h), its database in each
    // character set of ERP databases: the list shows the branch names as
    // characters, the files are named by those characters (UTF-8) and hold
    // the database's own bytes, and the boxes name a branch by its
    // characters.

    void accentedBranchesAreListedByTheirCharacters_data() { addCharsetRows(); }
    void accentedBranchesAreListedByTheirCharacters()
    {
        QFETCH(QString, charset);
        // The connect is made once for each character set; the expected list is the same for all
        // of them, because the names are shown as characters.
        Tfcalvorin& w = connectedToAccented(charset.toStdString());
        QCOMPARE(texts(w.CboAgencia), kAccentedList);

        // Every entry carries the name's bytes as the database stores them.
        const auto& branches = sismed::test::kAccentedBranches;
        for (int i = 0; i < int(std::size(branches)); ++i) {
            const std::string bytes =
                sismed::test::storedText(branches[i].name, charset.toStdString());
            // Entry i + 1 belongs to branch i, since Todas stands at 0 and has no row. The bytes
            // are kept next to the shown text because two character sets give different bytes for
            // the same name.
            QCOMPARE(w.CboAgencia->itemData(i + 1, Qt::UserRole).toByteArray(),
                     QByteArray(bytes.data(), qsizetype(bytes.size())));
        }

        // Each entry, down the list, chooses its own row.
        for (int i = 0; i < int(std::size(branches)); ++i) {
            // Going through the whole list shows that each name, converted for display, still
            // leads back to its own row.
            choose(i + 1);
            QCOMPARE(QString::fromStdString(w.idsucursal), QString::number(branches[i].id));
            // Only the part before the first bar is compared, which is the id; the address is left
            // aside here.
            QCOMPARE(currentBranchRow().section(QLatin1Char('|'), 0, 0),
                     QString::number(branches[i].id));
        }
        // Back up: the negative id, and a name that begins another one.
        choose(QStringLiteral("IBAGUÉ"));
        // An id below zero is an ordinary branch; only 0 is kept for all branches.
        QCOMPARE(w.idsucursal, std::string("-3"));
        QCOMPARE(currentBranchRow(), QStringLiteral("-3|"));
        // "MEDELLÍN" is also the beginning of "MEDELLÍN, ANT", so the lookup has to match the
        // whole name to give id 2.
        choose(QStringLiteral("MEDELLÍN"));
        QCOMPARE(w.idsucursal, std::string("2"));
        choose(QStringLiteral("BOGOTÁ"));
        QCOMPARE(currentBranchRow(), QStringLiteral("1|CALLE 26 # 13-19"));
        QVERIFY2(boxes_->shown.empty(), qPrintable(boxes()));
        // Connecting and choosing branches leave the installation folder empty; only an export
        // writes there.
        QCOMPARE(describe(installFiles()), QString());
    }

    void accentedBranchWritesTheDatabaseBytes_data() { addCharsetRows(); }
    void accentedBranchWritesTheDatabaseBytes()
    {
        QFETCH(QString, charset);
        Tfcalvorin& w = connectedToAccented(charset.toStdString());
        choose(QStringLiteral("BOGOTÁ"));
        QCOMPARE(w.idsucursal, std::string("1"));
        PanelWatch watch(w.Panel5);
        f2();

        expectDone();
        // The names as characters, whatever the database's character set.
        QCOMPARE(writtenFiles(boxes_->shown.front()),
                 (QStringList{QStringLiteral("MED113MVEN20240331NI000800123456SUBOGOT\u00c1.txt"),
                              QStringLiteral("MED114MCOM20240331NI000800123456SUBOGOT\u00c1.txt")}));
        expectExportCaption(watch);
        // The names are the same for each character set, but the contents are compared with the
        // bytes of this one, so text converted on its way to the file would fail.
        QCOMPARE(describe(installFiles()), describe(accentedFiles(charset.toStdString())));
        // The branch goes to the procedure by its id, so the accents of its name never enter the
        // query.
        QCOMPARE(fdm_->QRepprove.sql(), std::string("SELECT * FROM REP_COMPRAS_SISMED('2024',1,3,1)"));
    }

    // Names that cannot stand in a file name or in the purchase header: the
    // error box names them by their characters, and nothing is written.
    void accentedBranchThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("error");
        // The two names fail for different reasons: a slash would divide the path of the file, and
        // a comma would add a field to the purchase header.
        const struct {
            const char* label;
            const char* branch;
            const char* error;
        } cases[] = {
            {"slash", "CÚCUTA/NORTE",
             "El nombre de la sucursal no puede formar parte del nombre de un archivo: "
             "CÚCUTA/NORTE."},
            {"comma", "MEDELLÍN, ANT",
             "El nombre de la sucursal contiene una coma y dañaría el encabezado del archivo de "
             "precios de compra: MEDELLÍN, ANT."},
        };
        // Each name is tried in each character set, because the message has to show the same
        // characters whatever bytes the database holds.
        for (const sismed::test::CompanyCharset& c : sismed::test::kCompanyCharsets) {
            for (const auto& k : cases) {
                QTest::addRow("%s, %s", c.label, k.label)
                    << QString::fromLatin1(c.charset) << QString::fromUtf8(k.branch)
                    << QString::fromUtf8(k.error);
            }
        }
    }
    void accentedBranchThatCannotBeWritten()
    {
        QFETCH(QString, charset);
        QFETCH(QString, branch);
        QFETCH(QString, error);
        Tfcalvorin& w = connectedToAccented(charset.toStdString());
        choose(branch);
        // Makes sure that a real branch was chosen; with 0 the export would cover all branches and
        // the name would never be used.
        QVERIFY(w.idsucursal != "0");
        f2();

        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        expectError(error);
        QCOMPARE(describe(installFiles()), QString());

        // The window stays usable: another branch exports.
        choose(QStringLiteral("BOGOTÁ"));
        // The earlier box is not cleared, so the successful export has to bring the count to two.
        f2();
        QCOMPARE(boxes_->shown.size(), std::size_t(2));
        QCOMPARE(boxes_->shown.back().text, kDone);
        QCOMPARE(describe(installFiles()), describe(accentedFiles(charset.toStdString())));
    }

    // The same company through the private server, which sends the text in
    // the databases' own character sets (and runs the procedures there).
    void remoteAccentedCompany_data() { addCharsetRows(); }
    void remoteAccentedCompany()
    {
        // The server is looked for before anything is made, so a skipped row does no work.
        const auto server = sismed::test::remoteServer();
        if (!server)
            QSKIP("needs the CTest fixture fbserver (SISMED_FB_HOST, SISMED_FB_PORT)");
        QFETCH(QString, charset);
        // The server list has to be written before the window opens and reads it, and
        // connectedToAccented opens the window.
        writeServers(server->database(serverDir_) + "\r\n");
        Tfcalvorin& w = connectedToAccented(charset.toStdString(),
                                            QString::fromStdString(server->user),
                                            QString::fromStdString(server->password));
        // Confirms that the connection goes through the server and not straight to the file, which
        // would make the rest a repeat of the local test.
        QCOMPARE(QString::fromStdString(fdm_->Varquel.params().value("Database")),
                 QString::fromStdString(server->database(companyPath("01"))));
        QCOMPARE(texts(w.CboAgencia), kAccentedList);
        choose(QStringLiteral("IBAGUÉ"));
        QCOMPARE(w.idsucursal, std::string("-3"));

        choose(QStringLiteral("BOGOTÁ"));
        QCOMPARE(w.idsucursal, std::string("1"));
        f2();
        expectDone();
        QCOMPARE(describe(installFiles()), describe(accentedFiles(charset.toStdString())));

        // Cleared so that the error box of the second export can be counted alone.
        boxes_->shown.clear();
        choose(QStringLiteral("CÚCUTA/NORTE"));
        f2();
        QCOMPARE(boxes_->shown.size(), std::size_t(1));
        expectError(QStringLiteral("El nombre de la sucursal no puede formar parte del nombre "
                                   "de un archivo: CÚCUTA/NORTE."));
        // The refused export left the files of BOGOTÁ as they were and added none.
        QCOMPARE(describe(installFiles()), describe(accentedFiles(charset.toStdString())));
    }
};

// Supplies main with a QApplication, which the window needs, and runs the private slots. The moc
// output is included at the end because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(ExportTest)
#include "export_tests.moc"
