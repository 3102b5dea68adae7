#pragma once
// The export run's view of the data module, the same for the window and the
// command line: the NIT from the loaded configuration, both reports on the
// company's connections, and their interruption. What differs between the
// two (where the files go, what the operator sees meanwhile) is the
// front end's, in a class of its own over this one.
#include <memory>
#include <optional>
#include <string>

#include "data/data_module.h"
#include "report/export_run.h"

namespace sismed::data {

class DataModuleExport : public ExportEnvironment {
public:
    explicit DataModuleExport(Tfdm& fdm) : fdm_(fdm) {}

    // nit_compania: the entry's dialog, and nothing, when it is missing.
    std::optional<std::string> companyNit() override { return fdm_.nit_compania(); }
    std::unique_ptr<RowSource> openReport(FileKind kind, const std::string& sql) override
    {
        return fdm_.abrir_reporte(kind, sql);
    }
    void interruptReport(FileKind kind, bool drop) noexcept override
    {
        fdm_.interrumpir_reporte(kind, drop ? Connection::Interrupt::Drop
                                            : Connection::Interrupt::Cancel);
    }

protected:
    Tfdm& fdm_;
};

} // namespace sismed::data
