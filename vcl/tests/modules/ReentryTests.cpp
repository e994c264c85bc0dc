// Packages whose own initialization or finalization loads or unloads packages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sysinit.hpp"
#include "Sysutils.hpp"
#include "TestSupport.hpp"
#include "Windows.hpp"

namespace {

using Vcl::Testing::CallExport;
using Vcl::Testing::LoadedModule;
using Vcl::Testing::MappedRegions;
using Vcl::Testing::ModuleCount;
using Vcl::Testing::ProgramDirectory;

// Another package loaded by a package's initialization is loaded, and
// initialized, before the outer load returns; it is the newer module of the
// two. The outer package's finalization unloads it again.
TEST(Reentry, APackageThatLoadsAnotherFromItsInitialization) {
    const int ModulesBefore = ModuleCount();
    const HMODULE Outer = LoadPackage("LoadsGood.bpl");
    ASSERT_EQ(ModuleCount(), ModulesBefore + 2);
    const HMODULE Inner = LoadedModule("GoodPkg.bpl");
    ASSERT_NE(Inner, 0);
    EXPECT_EQ(LibModuleList->Instance, Inner);
    EXPECT_EQ(LibModuleList->Next->Instance, Outer);
    EXPECT_EQ(CallExport(Inner, "@FixtureCount$qqrv"), -1);
    EXPECT_EQ(CallExport(Outer, "@FixtureCount$qqrv"), -1);
    UnloadPackage(Outer);
    EXPECT_EQ(ModuleCount(), ModulesBefore);
    EXPECT_EQ(MappedRegions("GoodPkg.bpl"), 0);
    EXPECT_EQ(MappedRegions("LoadsGood.bpl"), 0);
    // Both were loaded by LoadPackage and are unloaded: neither can be again.
    EXPECT_THROW(UnloadPackage(Inner), EPackageError);
    EXPECT_THROW(UnloadPackage(Outer), EPackageError);
}

// A package may not load or unload itself while its units run: they would
// run again in the middle of their own run. The refusal is the failure of
// the unit that asked; the load fails with it and leaves nothing behind, and
// the unload still unloads.
TEST(Reentry, APackageCannotLoadOrUnloadItselfWhileItsUnitsRun) {
    const std::string Bin = ProgramDirectory();
    struct TCase {
        const char* File;
        std::string Begins, Ends;  // the handle, which the package had while loading, stands between
    };
    const std::vector<TCase> Loads = {
        {"LoadsItself.bpl",
         "Initialization of " + Bin + "LoadsItself.bpl failed: " + Bin +
             "LoadsItself.bpl: its initialization is still running: it cannot be loaded again before that has ended",
         ""},
        {"UnloadsItself.bpl", "Initialization of " + Bin + "UnloadsItself.bpl failed: UnloadPackage (",
         "): " + Bin +
             "UnloadsItself.bpl is still being initialized: it cannot be unloaded before its initialization has ended"},
    };
    for (const TCase& C : Loads) {
        const int ModulesBefore = ModuleCount();
        try {
            LoadPackage(C.File);
            ADD_FAILURE() << C.File << " loaded";
        } catch (const EPackageError& E) {
            EXPECT_THAT(E.Message.c_str(), testing::StartsWith(C.Begins));
            EXPECT_THAT(E.Message.c_str(), testing::EndsWith(C.Ends));
            if (C.Ends.empty()) {
                EXPECT_EQ(E.Message.c_str(), C.Begins);
            }
        }
        EXPECT_EQ(ModuleCount(), ModulesBefore) << C.File;
        EXPECT_EQ(MappedRegions(C.File), 0) << C.File;
    }

    const HMODULE Package = LoadPackage("FiniUnloadsItself.bpl");
    try {
        UnloadPackage(Package);
        ADD_FAILURE() << "the refusal was lost";
    } catch (const EPackageError& E) {
        EXPECT_EQ(E.Message.c_str(), "Finalization of " + Bin + "FiniUnloadsItself.bpl failed: UnloadPackage (" +
                                         std::to_string(Package) + "): " + Bin +
                                         "FiniUnloadsItself.bpl is being unloaded already");
    }
    EXPECT_EQ(MappedRegions("FiniUnloadsItself.bpl"), 0);
    EXPECT_EQ(LoadedModule("FiniUnloadsItself.bpl"), 0);
}

}  // namespace
