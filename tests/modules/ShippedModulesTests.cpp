// The shipped modules as the dynamic loader sees them. glibc never unmaps a
// library that has an STB_GNU_UNIQUE symbol or is marked NODELETE; thread
// storage with destructors pins it too. What a module exports to the loader
// is what other modules may bind to: exactly the intended names. And the unit
// table in each file, which the build writes, is the one that its design
// gives, row by row.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// The unit of an entry's symbol: _ZN5Fbpl110InitializeEv is Fbpl1's.
std::string UnitOf(const std::string& Symbol, const char* Entry) {
    const std::string Tail = std::to_string(std::string(Entry).size()) + Entry + "Ev";
    std::size_t Digits = 3;
    while (Digits < Symbol.size() && std::isdigit(static_cast<unsigned char>(Symbol[Digits]))) ++Digits;
    if (Symbol.rfind("_ZN", 0) != 0 || Digits == 3 || Symbol.size() < Tail.size() ||
        Symbol.compare(Symbol.size() - Tail.size(), Tail.size(), Tail) != 0)
        return "?" + Symbol;
    return Symbol.substr(Digits, Symbol.size() - Tail.size() - Digits);
}

// Each row: the unit, and whether its entries are another module's.
using TRows = std::vector<std::pair<std::string, bool>>;

TRows RowsOf(const std::string& Module) {
    const TModuleFile File = Read(Module);
    EXPECT_TRUE(File.HasUnitTable) << Module;
    TRows Rows;
    for (const Vcl::Platform::TFileUnitRow& Row : File.UnitTable) {
        const std::string Unit = UnitOf(Row.Initialization.Symbol, "Initialize");
        EXPECT_EQ(UnitOf(Row.Finalization.Symbol, "Finalize"), Unit) << Module;
        EXPECT_EQ(Row.Finalization.Imported, Row.Initialization.Imported) << Module << " " << Unit;
        Rows.emplace_back(Unit, Row.Initialization.Imported);
    }
    return Rows;
}

const std::vector<std::string> ClassLibrary = {"System",   "Sysconst", "Sysutils", "Activex", "Math",     "Flatsb",
                                               "Multimon", "Consts",   "Typinfo",  "Classes", "Graphics", "Contnrs",
                                               "Clipbrd",  "Imglist",  "Actnlist", "Menus",   "Controls", "Stdctrls",
                                               "Stdactns", "Forms",    "Printers"};

// Rows 1 to 27 of every package: its own start-up and interface units among the class library's.
TRows PackageRows(const TRows& Rest) {
    TRows Rows;
    for (const std::string& Unit : ClassLibrary) {
        if (Unit == "System")
            Rows.insert(Rows.end(), {{"Sysinit", false}, {"System", true}, {"Windows", false}});
        else if (Unit == "Activex")
            Rows.insert(Rows.end(), {{"messages", false}, {"Activex", true}});
        else if (Unit == "Flatsb")
            Rows.insert(Rows.end(), {{"Commctrl", false}, {"Imm", false}, {"Winspool", false}, {"Flatsb", true}});
        else
            Rows.emplace_back(Unit, true);
    }
    Rows.insert(Rows.end(), Rest.begin(), Rest.end());
    return Rows;
}

TEST(ShippedModules, HoldTheUnitTablesOfTheirDesign) {
    EXPECT_EQ(RowsOf("Dorvbpl1.bpl"), PackageRows({{"Dorvbpl1", false}, {"Fbpl1", false}, {"Etrfbpl1", false}}));
    EXPECT_EQ(RowsOf("Dorvbpl2.bpl"), PackageRows({{"Fbpl1", true}, {"Dorvbpl2", false}, {"Fbpl2", false}}));
    TRows Program;
    for (const std::string& Unit : ClassLibrary) Program.emplace_back(Unit, true);
    Program.insert(Program.end(), {{"Fbpl1", true}, {"Leupfun", false}, {"Fmain", false}});
    EXPECT_EQ(RowsOf("Dorvexe"), Program);
    ASSERT_EQ(PackageRows({}).size(), 27u);
}

// A program whose own code defines its table is found by the table's name;
// a library that is no module of the class library has none.
TEST(ModuleFiles, ShowTheUnitTableOfAHandWrittenProgramAndOfNoLibrary) {
    EXPECT_EQ(RowsOf("StartupTrace"), (TRows{{"System", true}, {"First", false}, {"Second", false}}));
    const TModuleFile Plain = Read("Plain.so");
    EXPECT_FALSE(Plain.HasUnitTable);
    EXPECT_TRUE(Plain.UnitTable.empty());
}

}  // namespace
