#pragma once
// The file checker of sismed-export --check, under the names the command
// line has always used. It lives in src/report, where the export runs it on
// every file it writes.
#include "report/report_check.h"

namespace sismed::cli {

using sismed::CheckProblem;
using sismed::checkReportFile;
using sismed::formatProblem;

} // namespace sismed::cli
