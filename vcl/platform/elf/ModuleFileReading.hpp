// The inspection of a module's file that both readings share: the file
// opened and read, its ELF header, the checks before loading, its sections.
// A whole reading (the readers' library, for bplinfo, the tests and the fuzz
// targets) adds what it reads of each section; the run-time package reads
// for loading alone.
#pragma once

#include <gelf.h>

#include <string>
#include <vector>

#include "platform/ElfFile.hpp"
#include "platform/elf/ModuleFileChecks.hpp"

namespace Vcl::Platform::ModuleFile {

class TWholeReading {
public:
    virtual ~TWholeReading() = default;
    // Once the checks before loading have passed.
    virtual void Begin(const TLoadImage& Image, const TSegments& Segments) = 0;
    // Each section; a problem refuses the file as damaged.
    virtual TProblem Section(::Elf* File, Elf_Scn* Section, const GElf_Shdr& Header, const char* Name,
                             TModuleFile& Result) = 0;
    // After the last section.
    virtual TProblem Finish(TModuleFile& Result) = 0;
};

// For loading when Whole is null; whole, programs included, otherwise.
TModuleFile InspectFile(const std::string& Path, TWholeReading* Whole);

// Every undefined dynamic symbol of a vetted file that has a name, with the
// version it asks for, into Result.ImportedSymbols.
void ReadImports(const TLoadImage& Image, const TVetting& Vetting, TModuleFile& Result);

}  // namespace Vcl::Platform::ModuleFile
