#include "session/warnings_text.h"

#include <string_view>

#include "platform/file_names.h"
#include "report/text.h"

namespace sismed::session {

namespace {

const std::string kFirstParagraph =
    "Los archivos se generaron, pero la revisión encontró datos que SISMED puede rechazar. "
    "Se escribieron tal como los entregó la base de datos; no se cambió nada. "
    "Revise y corrija estos datos en el ERP, y genere los archivos de nuevo antes de enviarlos.";

// The indent of a file's findings under its name.
constexpr std::string_view kIndent = "  ";

// "MED113MVEN….txt (precios de venta):" for a file in `folder`, its whole
// path for one elsewhere.
std::string heading(const std::string& path, const std::string& folder)
{
    std::string text = printable(fileInFolder(path, folder));
    // The kind is told from the file name alone, so a folder that begins with a prefix cannot
    // match; a name with neither prefix gets no parentheses.
    const std::string_view name = platform::splitPath(path).name;
    for (const FileKind kind : {FileKind::Sales, FileKind::Purchases}) {
        if (name.starts_with(filePrefix(kind)))
            text += " (" + std::string(fileWhat(kind)) + ")";
    }
    return text + ":";
}

} // namespace

std::string fileInFolder(const std::string& path, const std::string& folder)
{
    // The separator is part of the comparison, so a folder "out" does not claim a file that lies
    // in "out2".
    const std::string inFolder = folder + platform::kPathSeparator;
    return !folder.empty() && path.starts_with(inFolder) ? path.substr(inFolder.size()) : path;
}

std::string warningsBoxText(const std::vector<WrittenFile>& files, const std::string& folder)
{
    std::string text;
    for (const WrittenFile& file : files) {
        if (file.findings.empty() && file.findingCount == 0)
            continue;
        text += "\n\n" + heading(file.path, folder);
        for (const CheckProblem& problem : file.findings) {
            text += "\n" + std::string(kIndent);
            if (problem.line != 0)
                text += "línea " + std::to_string(problem.line) + ": ";
            // Every problem of the checker has its plain words; the
            // checker's own are still better than an empty line.
            text += problem.plain.empty() ? problem.text : problem.plain;
        }
        if (file.findingCount > file.findings.size()) {
            const std::size_t more = file.findingCount - file.findings.size();
            text += "\n" + std::string(kIndent) + "y " + std::to_string(more) +
                    (more == 1 ? " problema más (" : " problemas más (") +
                    std::to_string(file.findingCount) + " en total)";
        }
    }
    return text.empty() ? text : kFirstParagraph + text;
}

} // namespace sismed::session
