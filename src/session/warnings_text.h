#pragma once
// The warning box that follows a completed export when the file checker
// doubts what the files hold: the checker's findings in plain words,
// grouped under each file.
#include <string>
#include <vector>

#include "report/report_file.h"

namespace sismed::session {

// A written file as the boxes name it: by its name when it lies in
// `folder`, by its whole path otherwise (not printable yet).
std::string fileInFolder(const std::string& path, const std::string& folder);

// The box's text about `files`, written into `folder`; empty when no file
// has findings. First one paragraph for all of them: the files were written
// as the database delivered them, nothing was changed, and the data is to
// be checked in the ERP before the files are sent. Then, for each file
// with findings, after a blank line:
//   its name (the whole path when it is not in `folder`) and what it holds,
//   "MED113MVEN20250331NI000800123456.txt (precios de venta):";
//   one line per listed finding, indented: "  línea 2: el precio mínimo
//   (95) es mayor que el precio máximo (90.5)", a finding about the whole
//   file without "línea N: ";
//   when more were found than listed, "  y 25 problemas más (35 en total)".
// Names and reasons are shown printable (control characters escaped).
std::string warningsBoxText(const std::vector<WrittenFile>& files, const std::string& folder);

} // namespace sismed::session
