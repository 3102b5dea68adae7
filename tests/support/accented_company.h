#pragma once
// A company whose text is full of accents, in each of the character sets
// that ERP databases use. The fixture text is written here in UTF-8 and
// stored by each database in its own bytes: Windows-1252/Latin-1 bytes for
// NONE, WIN1252 and ISO8859_1 (a database without a character set holds the
// suite's Windows-1252 bytes), UTF-8 for UTF8.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace sismed::test {

struct CompanyCharset {
    const char* label;   // for test names
    const char* charset; // DEFAULT CHARACTER SET of the database
};

inline const CompanyCharset kCompanyCharsets[] = {
    {"None", "NONE"}, {"Win1252", "WIN1252"}, {"Latin1", "ISO8859_1"}, {"Utf8", "UTF8"}};

// `utf8` as a database in `charset` stores it: unchanged for UTF8, one byte
// a character (Latin-1, which Windows-1252 shares for U+00A0..U+00FF)
// otherwise. Characters past U+00FF are not used by these fixtures.
inline std::string storedText(std::string_view utf8, std::string_view charset)
{
    if (charset == "UTF8")
        return std::string(utf8);
    std::string bytes;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        if (lead < 0x80) {
            bytes += static_cast<char>(lead);
            ++at;
        } else {
            const auto next = static_cast<unsigned char>(utf8[at + 1]);
            bytes += static_cast<char>(((lead & 0x1F) << 6) | (next & 0x3F));
            at += 2;
        }
    }
    return bytes;
}

// The branches, in row order. Only BOGOTÁ has sales and purchases; IBAGUÉ
// has a negative id; the last two cannot be part of a file name or of the
// purchase header.
struct AccentedBranch {
    int id;
    const char* name; // UTF-8
};
inline const AccentedBranch kAccentedBranches[] = {
    {1, "BOGOTÁ"},        {2, "MEDELLÍN"}, {3, "Ñuñoa Cañas"},  {4, "CÚCUTA"},
    {-3, "IBAGUÉ"},       {5, "MEDELLÍN, ANT"}, {6, "CÚCUTA/NORTE"},
};

// NIT 800123456 (check digit 5). Ñ and É in CUM and the invoice numbers,
// and in the fixed-length CANAL ('ÑA' in a CHAR(3)) and COMERC ('SÍ').
inline const char* const kAccentedCompanySql = R"sql(
INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'NIT COMPANIA', '800123456');
INSERT INTO SUCURSALES VALUES (1, 'BOGOTÁ', 'CALLE 26 # 13-19', NULL);
INSERT INTO SUCURSALES VALUES (2, 'MEDELLÍN', NULL, NULL);
INSERT INTO SUCURSALES VALUES (3, 'Ñuñoa Cañas', NULL, NULL);
INSERT INTO SUCURSALES VALUES (4, 'CÚCUTA', NULL, NULL);
INSERT INTO SUCURSALES VALUES (-3, 'IBAGUÉ', NULL, NULL);
INSERT INTO SUCURSALES VALUES (5, 'MEDELLÍN, ANT', NULL, NULL);
INSERT INTO SUCURSALES VALUES (6, 'CÚCUTA/NORTE', NULL, NULL);
INSERT INTO CANALES VALUES ('ÑA', 'CANAL DE PEÑA');
INSERT INTO PRODUCTOS VALUES (1, 'MED001', 'ACETAMINOFÉN', 'É-Ñ 19903475', 'SÍ', 'TABLETA', 85.00, 'S');
INSERT INTO CLIENTES VALUES (1, '900', 'DROGUERÍA', 'ÑA');
INSERT INTO PROVEEDORES VALUES (1, '800', 'LABORATORIO ÉXITO');
INSERT INTO FACTURAS_VENTA VALUES (1, 'FÉ-Ñ1', '2024-01-10', 1, 1, 'N');
INSERT INTO FACTURAS_VENTA_DET VALUES (1, 1, 1, 10, 85.50);
INSERT INTO FACTURAS_COMPRA VALUES (1, 'FC-Ñ1', '2024-02-05', 1, 1, 'N');
INSERT INTO FACTURAS_COMPRA_DET VALUES (1, 1, 1, 100, 40);
)sql";

// Both files of BOGOTÁ for January to March 2024, as text (UTF-8): their
// bytes are storedText() of these in the database's character set. The
// fixed-length values keep the blanks of their declared length and no more.
inline const char* const kAccentedSalesQ1 = "1,1,NI,800123456,5,1,,,,2024,1,3,1,855\r\n"
                                            "2,1,01,ÑA ,É-Ñ 19903475,SÍ,85.5,85.5,855,10,FÉ-Ñ1,FÉ-Ñ1";
inline const char* const kAccentedPurchasesQ1 = "1,2,NI,800123456,5,BOGOTÁ,2024,01,03,1,4000\r\n"
                                                "2,1,02,É-Ñ 19903475,40,40,4000,100,FC-Ñ1,FC-Ñ1";

// The files of a branch without rows in that period.
inline std::string emptySalesQ1()
{
    return "1,1,NI,800123456,5,0,,,,2024,1,3,0,\r\n";
}
inline std::string emptyPurchasesQ1(std::string_view branch)
{
    return "1,2,NI,800123456,5," + std::string(branch) + ",2024,01,03,0,\r\n";
}

// The file names of a branch for that period, as characters (UTF-8).
inline std::string accentedSalesName(std::string_view branch)
{
    return "MED113MVEN20240331NI000800123456SU" + std::string(branch) + ".txt";
}
inline std::string accentedPurchasesName(std::string_view branch)
{
    return "MED114MCOM20240331NI000800123456SU" + std::string(branch) + ".txt";
}

// Builds the company at `path` in `charset`.
inline void buildAccentedCompany(const std::filesystem::path& path, const std::string& charset)
{
    BuildOptions options;
    options.charset = charset;
    buildDatabase(path, storedText(kAccentedCompanySql, charset), options);
}

} // namespace sismed::test
