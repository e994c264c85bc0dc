// What a Windows module file (PE) says about itself, read from its bytes
// without loading it: what kind of module it is, the modules and names it
// imports and the names it exports. Standard C++ only, so that it is read the
// same on every platform and can be tried against crafted files anywhere; the
// Windows loader remains the judge of whether a file loads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Vcl::Pe {

struct TImportedModule {
    std::string Module;              // as the file names it ("Vcl50.bpl")
    std::vector<std::string> Names;  // the names imported from it; ordinals are left out
};

struct TPeFile {
    enum TKind {
        Library,       // a 64-bit x86-64 DLL
        Program,       // a 64-bit x86-64 executable
        NotPe,         // no MZ header, or no PE signature where it points
        WrongMachine,  // a PE file for another processor, or a 32-bit one
        Damaged,       // headers or tables that lie outside the file
    };
    TKind Kind = NotPe;
    std::string Problem;  // what is wrong, for every kind but Library and Program
    std::vector<TImportedModule> Imports;
    std::vector<std::string> Exports;  // the exported names, in the order of the table
};

// Reads the file's headers, its import directory and its export directory.
TPeFile ReadPeFile(const unsigned char* Bytes, std::size_t Size);

}  // namespace Vcl::Pe
