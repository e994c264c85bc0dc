// The shipped modules as the dynamic loader sees them. glibc never unmaps a
// library that has an STB_GNU_UNIQUE symbol or is marked NODELETE; thread
// storage with destructors pins it too. And what a module exports to the
// loader is what other modules may bind to: exactly the intended names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/ElfFile.hpp"
#include "platform/elf/ModuleFileReader.hpp"

namespace {

using Vcl::Platform::TModuleFile;
using Vcl::Platform::TUnloadFinding;

TModuleFile Read(const std::string& Module) {
    TModuleFile File = Vcl::Platform::ReadModuleFile(std::string(MODULE_DIRECTORY) + Module);
    EXPECT_TRUE(File.Kind == TModuleFile::SharedLibrary || File.Kind == TModuleFile::Program)
        << Module << ": " << File.Problem;
    return File;
}

// What every module defines for the loader's own use, or what the linker (or,
// in the sanitizer build, AddressSanitizer's one-definition check) adds.
bool IsLinkerSymbol(const std::string& Name) {
    return Name == "_init" || Name.rfind("__odr_asan", 0) == 0 || Name == "_fini" || Name.rfind("__start_", 0) == 0 ||
           Name.rfind("__stop_", 0) == 0 || Name == "_edata" || Name == "_end" || Name == "__bss_start" ||
           Name == "_IO_stdin_used";
}

std::set<std::string> Exported(const std::string& Module) {
    std::set<std::string> Names;
    for (const std::string& Name : Read(Module).DynamicExports)
        if (!IsLinkerSymbol(Name)) Names.insert(Name);
    return Names;
}

TEST(ShippedModules, NothingKeepsThemMappedAfterAnUnload) {
    for (const char* Module : {"Vcl50.bpl", "Dorvbpl1.bpl", "Dorvbpl2.bpl", "Dorvexe"}) {
        for (const TUnloadFinding& Finding : Read(Module).UnloadFindings) {
            EXPECT_NE(Finding.What, TUnloadFinding::UniqueSymbols)
                << Module << " has STB_GNU_UNIQUE symbols, the first: " << Finding.Names.front();
            EXPECT_NE(Finding.What, TUnloadFinding::NoDelete) << Module << " is marked NODELETE";
            EXPECT_NE(Finding.What, TUnloadFinding::ThreadLocalStorage) << Module << " has thread-local storage";
            EXPECT_NE(Finding.What, TUnloadFinding::ThreadExitDestructors)
                << Module << " registers destructors of thread-local objects";
        }
    }
}

TEST(ShippedModules, ExportToTheLoaderExactlyWhatOthersImport) {
    // The first package: what the host and the second package bind at load time.
    EXPECT_EQ(Exported("Dorvbpl1.bpl"), (std::set<std::string>{"PublicString_Dorv", "_Z9FBpl1Showv",
                                                               "_ZN5Fbpl110InitializeEv", "_ZN5Fbpl18FinalizeEv"}));
    // The second package and the host are found by their names in the module
    // list only: their counter-only units (Sysinit, Windows...) stay their own.
    EXPECT_EQ(Exported("Dorvbpl2.bpl"), std::set<std::string>{});
    EXPECT_EQ(Exported("Dorvexe"), std::set<std::string>{});
}

}  // namespace
