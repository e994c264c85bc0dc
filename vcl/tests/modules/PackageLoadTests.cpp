// LoadPackage and UnloadPackage with the fixture packages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Sysinit.hpp"
#include "Sysutils.hpp"
#include "TestSupport.hpp"
#include "Windows.hpp"
#include "PackageLoadRows.hpp"

PACKAGE int FixtureAnswer();  // from LinkedPkg.bpl, bound at load time

namespace {

using testing::HasSubstr;
using Vcl::Testing::CallExport;
using Vcl::Testing::MappedRegions;
using Vcl::Testing::ModuleCount;
using Vcl::Testing::ProgramDirectory;

void RunProcedure(HMODULE Module, const char* Name) {
    // A missing export throws, which fails the calling test with the name instead of calling
    // through a null pointer.
    auto* Procedure = reinterpret_cast<void (*)()>(GetProcAddress(Module, Name));
    if (!Procedure) throw std::runtime_error(std::string("no export ") + Name);
    Procedure();
}

// Asserts that a load failed with a message holding each of the pieces, and
// that it left nothing behind.
void ExpectRefused(const AnsiString& Name, const std::vector<std::string>& Pieces, const std::string& File) {
    // Counts are compared with the state before the load, since the program and the packages bound
    // to it are in the list from the start.
    const int ModulesBefore = ModuleCount();
    try {
        const HMODULE Loaded = LoadPackage(Name);
        // A package that loads against expectation is unloaded at once, so that the cases after it
        // still start from a clean list.
        UnloadPackage(Loaded);
        ADD_FAILURE() << Name.c_str() << " loaded";
    } catch (const EPackageError& E) {
        // Every piece must occur, in whatever order; an exception of another type is not caught
        // here and fails the test by itself.
        for (const auto& Piece : Pieces) EXPECT_THAT(E.Message.c_str(), HasSubstr(Piece)) << Name.c_str();
    }
    EXPECT_EQ(ModuleCount(), ModulesBefore) << Name.c_str();
    // An empty File skips this check. The row for the test program needs that: its own image is
    // mapped for as long as the tests run.
    if (!File.empty()) {
        EXPECT_EQ(MappedRegions(File), 0) << File;
    }
}

TEST(LoadPackage, LoadsAndUnloadsAPackageFoundBesideTheProgram) {
    // Guards the checks below: an image left mapped by an earlier test would make the count after
    // the unload meaningless.
    ASSERT_EQ(MappedRegions("GoodPkg.bpl"), 0);
    const int ModulesBefore = ModuleCount();
    const HMODULE Package = LoadPackage("GoodPkg.bpl");
    EXPECT_GT(Package, 32);
    EXPECT_EQ(LibModuleList->Instance, Package);  // the newest module comes first
    EXPECT_EQ(ModuleCount(), ModulesBefore + 1);
    EXPECT_GT(MappedRegions("GoodPkg.bpl"), 0);
    EXPECT_EQ(CallExport(Package, "@Answer$qqrv"), 42);
    EXPECT_EQ(*static_cast<int*>(GetProcAddress(Package, "_AttachCount")), 1);
    // Its "Initialize" ran its unit table: every unit initialized once.
    EXPECT_EQ(CallExport(Package, "@FixtureCount$qqrv"), -1);
    // The counters run downwards: one Initialize gives -1, a second would give -2, and Finalize
    // takes one step back up (UnitCounters, below, walks through this).
    EXPECT_EQ(CallExport(Package, "@SysinitCount$qqrv"), -1);
    UnloadPackage(Package);
    EXPECT_EQ(ModuleCount(), ModulesBefore);
    EXPECT_EQ(MappedRegions("GoodPkg.bpl"), 0);
    // The old handle must stop answering once the package is gone, rather than lead to an address
    // in unmapped memory.
    EXPECT_EQ(GetProcAddress(Package, "@Answer$qqrv"), nullptr);
}

TEST(LoadPackage, FindsABareNameWhateverTheCaseOfItsLetters) {
    for (const char* Name : {"GOODPKG.BPL", "goodpkg.bpl", "GoodPkg.BPL", "  GoodPkg.bpl"}) {
        if (Name[0] == ' ') {  // names are not trimmed here: that is the caller's business
            ExpectRefused(Name, {"not found"}, "GoodPkg.bpl");
            continue;
        }
        const HMODULE Package = LoadPackage(Name);
        char File[256];
        GetModuleFileNameA(Package, File, sizeof File);
        // The module reports the spelling of the directory's entry, not the one asked for:
        // "GOODPKG.BPL" comes back as "GoodPkg.bpl".
        EXPECT_EQ(std::string(File), ProgramDirectory() + "GoodPkg.bpl") << Name;
        UnloadPackage(Package);
    }
    EXPECT_EQ(MappedRegions("GoodPkg.bpl"), 0);
}

TEST(LoadPackage, TakesANameWithADirectoryAsGiven) {
    Vcl::Testing::TTempDirectory Dir;
    // The copy gets a name of its own, so that the count of mapped regions below speaks of this
    // file and not of GoodPkg.bpl.
    Vcl::Testing::CopyFile(ProgramDirectory() + "GoodPkg.bpl", Dir.Path() + "Elsewhere.bpl");
    const HMODULE Package = LoadPackage((Dir.Path() + "Elsewhere.bpl").c_str());
    EXPECT_EQ(CallExport(Package, "@Answer$qqrv"), 42);
    UnloadPackage(Package);
    EXPECT_EQ(MappedRegions("Elsewhere.bpl"), 0);
    // The directory's entries match whatever the case, and so do its ancestors'.
    std::filesystem::create_directory(Dir.Path() + "Sub");
    Vcl::Testing::CopyFile(ProgramDirectory() + "GoodPkg.bpl", Dir.Path() + "Sub/Deeper.bpl");
    // Three spellings: the file's name alone in other letters, the directory's and the file's
    // together, and a path with a "." step between them.
    for (const std::string& Spelling :
         {Dir.Path() + "ELSEWHERE.BPL", Dir.Path() + "SUB/DEEPER.BPL", Dir.Path() + "sub/./deeper.bpl"}) {
        const HMODULE Again = LoadPackage(Spelling.c_str());
        EXPECT_EQ(CallExport(Again, "@Answer$qqrv"), 42) << Spelling;
        UnloadPackage(Again);
    }
    ExpectRefused((Dir.Path() + "NoSub/Deeper.bpl").c_str(),
                  {"Package file " + Dir.Path() + "NoSub/Deeper.bpl not found"}, "");
}

TEST(LoadPackage, NeverSearchesTheCurrentDirectory) {
    Vcl::Testing::TTempDirectory Dir;
    Vcl::Testing::CopyFile(ProgramDirectory() + "GoodPkg.bpl", Dir.Path() + "OnlyHere.bpl");
    const std::filesystem::path Previous = std::filesystem::current_path();
    // From here a plain relative open of "OnlyHere.bpl" would succeed, so the refusals below show
    // that a bare name is looked up beside the program instead.
    std::filesystem::current_path(Dir.Path());
    ExpectRefused("OnlyHere.bpl", {"Package file OnlyHere.bpl not found in " + ProgramDirectory()}, "OnlyHere.bpl");
    // The search without regard to case is a second way to find a file, and it must not look in
    // the current directory either.
    ExpectRefused("ONLYHERE.BPL", {"not found"}, "OnlyHere.bpl");
    // Restored before Dir goes out of scope, so that its destructor does not run while the process
    // still stands in that directory, and later tests start where they expect to.
    std::filesystem::current_path(Previous);
}

TEST(LoadPackage, RefusesWhatIsNoPackageAndLeavesNothingLoaded) {
    Vcl::Testing::TTempDirectory Dir;
    const std::string Bin = ProgramDirectory();
    Vcl::Testing::WriteFile(Dir.Path() + "Text.bpl", "This is a text, not a package.\n");
    Vcl::Testing::WriteFile(Dir.Path() + "Empty.bpl", "");
    std::filesystem::create_directory(Dir.Path() + "Folder.bpl");
    // File is empty where no image is to be looked for. The InitRaises and InitThrowsOwn rows fail
    // while the package's own code is running, so for them the check for mapped regions shows that
    // an image already mapped was taken out again.
    std::vector<PackageLoadRows::TRefusal> Cases = {
        {"Missing.bpl", {"Package file Missing.bpl not found in " + Bin}, ""},
        {"", {"No package name given"}, ""},
        {Dir.Path() + "Missing.bpl", {"Package file " + Dir.Path() + "Missing.bpl not found"}, ""},
        {Dir.Path() + "Folder.bpl", {"Folder.bpl: a directory, not a package file"}, ""},
        {Dir.Path() + "Text.bpl", {std::string("Text.bpl: not a package: ") + PackageLoadRows::NotAModule}, ""},
        {Dir.Path() + "Empty.bpl", {std::string("Empty.bpl: not a package: ") + PackageLoadRows::NotAModule}, ""},
        {"NoResources.bpl", {"NoResources.bpl: not a package: it has no resources"}, "NoResources.bpl"},
        {"NoPackageInfo.bpl",
         {"NoPackageInfo.bpl: not a package: it has no PACKAGEINFO resource"},
         "NoPackageInfo.bpl"},
        {"NoFinalize.bpl", {"NoFinalize.bpl: not a package: it does not export \"Finalize\""}, "NoFinalize.bpl"},
        {"InitRaises.bpl",
         {"Initialization of " + Bin + "InitRaises.bpl failed: the fixture refuses to start"},
         "InitRaises.bpl"},
        {"InitThrowsOwn.bpl",
         {"Initialization of ", "InitThrowsOwn.bpl failed: a failure of the fixture's own class"},
         "InitThrowsOwn.bpl"},
        {"ThreadExit.bpl",
         {Bin +
          "ThreadExit.bpl: not a package: it could not be unloaded before the program ends (it has destructors of "
          "thread-local objects, registered through __cxa_thread_atexit)"},
         "ThreadExit.bpl"},
    };
    // The loop keeps the returned vector alive until it ends, so its rows can be moved out.
    // FormatRefusals may write files into Dir, which therefore has to outlive the rounds below.
    for (auto& Row : PackageLoadRows::FormatRefusals(Dir.Path(), Bin)) Cases.push_back(std::move(Row));
    // A second load of the same file is refused in the same way.
    for (int Round = 1; Round <= 2; ++Round)
        for (const auto& C : Cases) ExpectRefused(C.Name.c_str(), C.Pieces, C.File);
}

// A thread-local object without a destructor leaves nothing behind.
TEST(LoadPackage, LoadsAPackageWithThreadLocalStorage) {
    // The second round loads the file after a complete unload, so it shows that the first one left
    // nothing that hinders a new start. ThreadExit.bpl, refused above, is the counterpart with
    // destructors.
    for (int Round = 1; Round <= 2; ++Round) {
        const HMODULE Package = LoadPackage("ThreadLocal.bpl");
        EXPECT_EQ(CallExport(Package, "@Answer$qqrv"), 42);
        UnloadPackage(Package);
        EXPECT_EQ(MappedRegions("ThreadLocal.bpl"), 0) << "round " << Round;
    }
}

TEST(LoadPackage, LetsAFailureOfAnotherKindThroughAndStillUnloads) {
    const int ModulesBefore = ModuleCount();
    // EXPECT_THROW checks the type alone, so the inner handler looks at the value, 42, and throws
    // it on for the macro to see. ExpectRefused would not do here, as it catches EPackageError and
    // this failure must arrive as the int it was thrown as.
    EXPECT_THROW(
        try { LoadPackage("InitThrows.bpl"); } catch (int Code) {
            EXPECT_EQ(Code, 42);
            throw;
        },
        int);
    EXPECT_EQ(ModuleCount(), ModulesBefore);
    EXPECT_EQ(MappedRegions("InitThrows.bpl"), 0);
}

TEST(LoadPackage, LoadingAPackageBoundAtLoadTimeRunsItsUnitsOnceMore) {
    const int ModulesBefore = ModuleCount();
    ASSERT_EQ(FixtureAnswer(), 42);
    // The handle is that of the module already in the list: LoadPackage adds a run of the units,
    // not a second image.
    const HMODULE Linked = LoadPackage("LinkedPkg.bpl");
    EXPECT_EQ(ModuleCount(), ModulesBefore);  // no second copy
    EXPECT_EQ(Vcl::Testing::LoadedModule("LinkedPkg.bpl"), Linked);
    EXPECT_EQ(CallExport(Linked, "@FixtureCount$qqrv"), -1);
    UnloadPackage(Linked);
    // UnloadPackage undoes just what LoadPackage did: the counter goes from -1 back to 0, while
    // the image and its exports stay for the program.
    EXPECT_EQ(CallExport(Linked, "@FixtureCount$qqrv"), 0);
    // Still there for the program that links it.
    EXPECT_GT(MappedRegions("LinkedPkg.bpl"), 0);
    EXPECT_EQ(CallExport(Linked, "@Answer$qqrv"), 42);
    EXPECT_THROW(UnloadPackage(Linked), EPackageError);  // nothing left to undo
}

TEST(UnloadPackage, SaysWhyAModuleCannotBeUnloaded) {
    // Loading and unloading first yields a handle that was valid once. Its message, "is unloaded
    // already", differs from the one for numbers that no module has, such as 1 or 999999, so a
    // handle must stay known after its module is gone.
    const HMODULE Package = LoadPackage("GoodPkg.bpl");
    UnloadPackage(Package);
    // This module is in the process, yet an unload without a load to match it must be refused;
    // otherwise the program would lose code that it is linked to.
    const HMODULE Linked = Vcl::Testing::LoadedModule("LinkedPkg.bpl");
    const std::string Bin = ProgramDirectory();
    const std::vector<std::pair<HMODULE, std::string>> Cases = {
        {0, "UnloadPackage (0): 0 is no module: it stands for no package"},
        {Package, "UnloadPackage (" + std::to_string(Package) + "): the module " + std::to_string(Package) +
                      " is unloaded already"},
        {HInstance, "UnloadPackage (" + std::to_string(HInstance) + "): " + Bin +
                        Vcl::Testing::ProgramFile("vcl_modules_tests") + " was not loaded by LoadPackage"},
        {Linked,
         "UnloadPackage (" + std::to_string(Linked) + "): " + Bin + "LinkedPkg.bpl was not loaded by LoadPackage"},
        {1, "UnloadPackage (1): no module has the handle 1"},
        {999999, "UnloadPackage (999999): no module has the handle 999999"},
        {-5, "UnloadPackage (-5): no module has the handle -5"},
    };
    const int ModulesBefore = ModuleCount();
    for (const auto& [Module, Message] : Cases) {
        try {
            UnloadPackage(Module);
            ADD_FAILURE() << Module << " unloaded";
        } catch (const EPackageError& E) {
            // The whole text is compared here, not pieces of it, so a change of wording in
            // UnloadPackage has to be made in these rows too.
            EXPECT_EQ(E.Message.c_str(), Message);
        }
    }
    EXPECT_EQ(ModuleCount(), ModulesBefore);
    // The refused unload must not have touched the linked package: its code still answers.
    EXPECT_EQ(CallExport(Linked, "@Answer$qqrv"), 42);
}

TEST(UnloadPackage, UnloadsEvenWhenTheFinalizationFails) {
    const HMODULE Package = LoadPackage("FiniRaises.bpl");
    try {
        // The exception tells of the failed finalization, not of a failed unload: when it arrives
        // the package is gone, as the two checks at the end show. A caller must not take it as a
        // sign that the handle still works.
        UnloadPackage(Package);
        ADD_FAILURE() << "the failure of the finalization was lost";
    } catch (const EPackageError& E) {
        EXPECT_EQ(E.Message, "Finalization of " + AnsiString((ProgramDirectory() + "FiniRaises.bpl").c_str()) +
                                 " failed: the fixture refuses to stop");
    }
    EXPECT_EQ(MappedRegions("FiniRaises.bpl"), 0);
    EXPECT_EQ(GetProcAddress(Package, "@Answer$qqrv"), nullptr);
}

TEST(Handles, AreNeverGivenTwiceAndLeaveNothingMapped) {
    std::set<HMODULE> Seen;
    // Counts the mapped files of the whole process, so it also notices something left behind under
    // another name than GoodPkg.bpl, which the check by name in the loop would miss.
    const int Regions = Vcl::Testing::FileMappedRegions();
    for (int Round = 0; Round < 100; ++Round) {
        const HMODULE Package = LoadPackage("GoodPkg.bpl");
        // insert gives false in second when the handle is in the set already. Were numbers used
        // again, a stale handle could reach a later package, and UnloadPackage could not tell that
        // its module is unloaded already.
        EXPECT_TRUE(Seen.insert(Package).second) << "handle " << Package << " given twice";
        UnloadPackage(Package);
        ASSERT_EQ(MappedRegions("GoodPkg.bpl"), 0) << "round " << Round;
    }
    EXPECT_EQ(Vcl::Testing::FileMappedRegions(), Regions);
}

TEST(UnitCounters, OfTwoPackagesStaySeparate) {
    // Both packages have units called Sysinit, Windows and Fixture.
    const HMODULE Good = LoadPackage("GoodPkg.bpl");
    // Both are loaded together on purpose: with equal unit names, a counter bound across the
    // packages would show the other one's steps.
    const HMODULE Twin = LoadPackage("TwinPkg.bpl");
    EXPECT_EQ(CallExport(Good, "@SysinitCount$qqrv"), -1);
    EXPECT_EQ(CallExport(Twin, "@SysinitCount$qqrv"), -1);
    // One more run for Good alone: its counter goes from -1 to -2 while Twin's stays at -1. A
    // shared counter would have moved for both.
    RunProcedure(Good, "@@Sysinit@Initialize");
    EXPECT_EQ(CallExport(Good, "@SysinitCount$qqrv"), -2);
    EXPECT_EQ(CallExport(Twin, "@SysinitCount$qqrv"), -1);
    // Takes back the extra run, from -2 to -1, so that UnloadPackage finds the units as
    // LoadPackage left them.
    RunProcedure(Good, "@@Sysinit@Finalize");
    // Twin goes first, and its finalization must not move Good's counters, which are still at -1
    // afterwards.
    UnloadPackage(Twin);
    EXPECT_EQ(CallExport(Good, "@SysinitCount$qqrv"), -1);
    EXPECT_EQ(CallExport(Good, "@WindowsCount$qqrv"), -1);
    UnloadPackage(Good);
}

}  // namespace
