// Packages whose clean-up code the loader never runs, because the dynamic
// section names their finalizer array wrongly (FiniPatcher made them from
// GoodPkg.bpl and InitRaises.bpl): their start-up code never takes them out of
// the module list, and one runs its start-up code again on the way out. The
// unload takes them out all the same, before any walk of the list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sysinit.hpp"
#include "Sysutils.hpp"
#include "TestSupport.hpp"
#include "Windows.hpp"

namespace {

using testing::IsEmpty;
using Vcl::Testing::CallExport;
using Vcl::Testing::EntriesOfUnmappedModules;
using Vcl::Testing::LoadedModule;
using Vcl::Testing::MappedRegions;
using Vcl::Testing::ModuleCount;
using Vcl::Testing::ProgramDirectory;

struct TDamage {
    const char* File;
    const char* What;
};

const std::vector<TDamage> Damages = {
    {"FiniTagLow.bpl", "the array's entry tagged 0x1700001a"},
    {"FiniTagHigh.bpl", "the array's entry tagged 0xff0000001a"},
    {"FiniSizeShort.bpl", "a size of one entry: the run time's finalizer runs, the package's own does not"},
    {"FiniSizeZero.bpl", "a size of 0"},
    {"FiniAtInit.bpl", "the address of the initializer array: the start-up code enters the package once more"},
};

// Under the address sanitizer, whose own clean-up of a module lies in the same
// finalizer array, the damaged packages leave its account of their globals
// behind, and it reports the next module mapped at their address: these run
// in the other builds.
class SkippedCleanup : public testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the address sanitizer's clean-up of the damaged packages never runs";
#endif
    }
};

// Every entry asked for a name and for its file, as lookups and module viewers
// do; the number of entries that answer the name.
int WalkAsking(const char* Name) {
    int Answering = 0;
    for (const TLibModule* M = LibModuleList; M; M = M->Next) {
        char File[4096];
        GetModuleFileNameA(M->Instance, File, sizeof File);
        if (GetProcAddress(M->Instance, Name)) ++Answering;
    }
    return Answering;
}

TEST_F(SkippedCleanup, TheUnloadTakesThePackageOutOfTheModuleList) {
    const int ModulesBefore = ModuleCount();
    const int AnsweringBefore = WalkAsking("@Answer$qqrv");  // LinkedPkg.bpl
    for (int Round = 1; Round <= 2; ++Round)
        for (const TDamage& D : Damages) {
            SCOPED_TRACE(std::string(D.File) + ", " + D.What + ", round " + std::to_string(Round));
            const HMODULE Package = LoadPackage(D.File);
            EXPECT_EQ(LoadedModule(D.File), Package);
            EXPECT_EQ(CallExport(Package, "@Answer$qqrv"), 42);
            EXPECT_EQ(WalkAsking("@Answer$qqrv"), AnsweringBefore + 1);
            UnloadPackage(Package);
            EXPECT_EQ(MappedRegions(D.File), 0);
            EXPECT_THAT(EntriesOfUnmappedModules(), IsEmpty());
            EXPECT_EQ(ModuleCount(), ModulesBefore);
            EXPECT_EQ(LoadedModule(D.File), 0);
            EXPECT_EQ(GetProcAddress(Package, "@Answer$qqrv"), nullptr);
            EXPECT_EQ(WalkAsking("@Answer$qqrv"), AnsweringBefore);
            EXPECT_THROW(UnloadPackage(Package), EPackageError);
            // The list goes on working for the next package.
            const HMODULE Good = LoadPackage("GoodPkg.bpl");
            EXPECT_EQ(LibModuleList->Instance, Good);
            EXPECT_EQ(CallExport(Good, "@Answer$qqrv"), 42);
            UnloadPackage(Good);
            EXPECT_EQ(ModuleCount(), ModulesBefore);
        }
}

// Two of them at once, unloaded in the order they were loaded: the entry of
// the older one lies behind the newer one's in the list.
TEST_F(SkippedCleanup, AnOlderPackageLeavesFromBehindANewerOne) {
    const int ModulesBefore = ModuleCount();
    const HMODULE Older = LoadPackage("FiniTagLow.bpl");
    const HMODULE Newer = LoadPackage("FiniAtInit.bpl");
    ASSERT_EQ(LibModuleList->Instance, Newer);
    ASSERT_EQ(LibModuleList->Next->Instance, Older);
    UnloadPackage(Older);
    EXPECT_THAT(EntriesOfUnmappedModules(), IsEmpty());
    EXPECT_EQ(LibModuleList->Instance, Newer);
    EXPECT_EQ(ModuleCount(), ModulesBefore + 1);
    EXPECT_EQ(CallExport(Newer, "@Answer$qqrv"), 42);
    UnloadPackage(Newer);
    EXPECT_THAT(EntriesOfUnmappedModules(), IsEmpty());
    EXPECT_EQ(ModuleCount(), ModulesBefore);
}

// Loaded a second time, the loader keeps the image for the other load, and the
// package's entry stays until the last unload.
TEST_F(SkippedCleanup, APackageStillMappedKeepsItsEntry) {
    const HMODULE First = LoadPackage("FiniTagLow.bpl");
    const HMODULE Second = LoadPackage("FiniTagLow.bpl");
    EXPECT_EQ(First, Second);
    UnloadPackage(First);
    EXPECT_GT(MappedRegions("FiniTagLow.bpl"), 0);
    EXPECT_EQ(LoadedModule("FiniTagLow.bpl"), First);
    EXPECT_EQ(CallExport(First, "@Answer$qqrv"), 42);
    UnloadPackage(Second);
    EXPECT_EQ(MappedRegions("FiniTagLow.bpl"), 0);
    EXPECT_EQ(LoadedModule("FiniTagLow.bpl"), 0);
}

// A load that fails after the package entered the list undoes that too.
TEST_F(SkippedCleanup, AFailedLoadTakesThePackageOutOfTheModuleList) {
    const int ModulesBefore = ModuleCount();
    for (int Round = 1; Round <= 2; ++Round) {
        try {
            LoadPackage("InitRaisesFiniTag.bpl");
            ADD_FAILURE() << "InitRaisesFiniTag.bpl loaded";
        } catch (const EPackageError& E) {
            EXPECT_EQ(E.Message, AnsiString(("Initialization of " + ProgramDirectory() +
                                             "InitRaisesFiniTag.bpl failed: the fixture refuses to start")
                                                .c_str()));
        }
        EXPECT_EQ(MappedRegions("InitRaisesFiniTag.bpl"), 0);
        EXPECT_THAT(EntriesOfUnmappedModules(), IsEmpty());
        EXPECT_EQ(ModuleCount(), ModulesBefore);
        EXPECT_EQ(LoadedModule("InitRaisesFiniTag.bpl"), 0);
    }
}

// The same in a process of its own, which walks the list again when it ends.
TEST_F(SkippedCleanup, AProgramThatUnloadedThemEndsCleanly) {
    std::vector<std::string> Files;
    std::string Expected;
    for (const TDamage& D : Damages) {
        Files.push_back(D.File);
        Expected +=
            std::string(D.File) + ": answered 42; then 2 modules, 0 answering, 0 of it; GoodPkg.bpl answered 42\n";
    }
    const auto Run = Vcl::Testing::RunProgramFile(ProgramDirectory() + "ModuleWalk", Files);
    EXPECT_EQ(Run.ExitCode, 0);
    EXPECT_EQ(Run.Output, Expected) << Run.Errors;
}

}  // namespace
