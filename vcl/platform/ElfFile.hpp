// What the file of a module says about itself, read without loading it.
#pragma once

#include <string>
#include <vector>

namespace Vcl::Platform {

struct TModuleFile {
    enum TKind {
        SharedLibrary,  // a 64-bit x86-64 shared library, sound as far as its headers go
        Unreadable,     // the file cannot be opened or read
        NotElf,
        WrongClass,     // a 32-bit ELF file
        WrongByteOrder,
        WrongMachine,
        ObjectFile,
        Program,
        OtherType,      // a core dump or an ELF file of an unknown type
        Damaged,        // headers, segments or sections that lie outside the file
    };
    TKind Kind = Unreadable;
    std::string Problem;               // what is wrong, for every kind but SharedLibrary
    std::vector<std::string> Needed;   // the modules it requires (DT_NEEDED)
    bool HasResources = false;
    std::vector<unsigned char> Resources;  // its resource section
};

TModuleFile InspectModuleFile(const std::string& Path);

}  // namespace Vcl::Platform
