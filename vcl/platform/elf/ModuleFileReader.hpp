// The whole reading of a module's file, for the package inspector, the tests
// and the fuzz targets: what the reading for loading tells, and its export
// table, symbols, imports, initializers and every unload finding. Not part of
// the run-time package, which only ever reads for loading.
#pragma once

#include <string>

#include "platform/ElfFile.hpp"

namespace Vcl::Platform {

// Programs are read too: their kind is TModuleFile::Program.
TModuleFile ReadModuleFile(const std::string& Path);

}  // namespace Vcl::Platform
