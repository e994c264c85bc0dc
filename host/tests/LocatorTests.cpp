// The package function locator and invoker against the test tree's fixture
// packages (built from vcl/tests/fixtures/FixturePackage.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>

#include "Leupfun.h"
#include "TestSupport.hpp"

namespace {

using testing::HasSubstr;
using Vcl::Testing::LoadedModule;
using Vcl::Testing::MappedRegions;
using Vcl::Testing::ModuleCount;
using Vcl::Testing::ProgramDirectory;

// Kept in the test program, not in a package, so the count can still be read once the package that
// raised it is unloaded.
int Touches = 0;
void FixtureTouched() { ++Touches; }

// The message of the plain Exception that the call raises; fails the test if
// it raises nothing or something else.
template <class Call>
std::string MessageOf(Call&& Run) {
    try {
        Run();
    } catch (const Exception& E) {
        // The handler also takes derived classes, so the exact type is compared here: an exception
        // still of a package's own class fails the test even if its text is right.
        EXPECT_EQ(typeid(E), typeid(Exception)) << "raised as " << E.ClassName().c_str();
        return E.Message.c_str();
    }
    // Records the failure and goes on, so a caller that expects an empty message still fails when
    // nothing was raised.
    ADD_FAILURE() << "nothing was raised";
    return {};
}

// Each test on this fixture must leave the module list as long as it found it, so a test that
// receives a handle or loads a package has to unload it itself.
class Locator : public testing::Test {
protected:
    void SetUp() override {
        Touches = 0;
        ModulesBefore = ModuleCount();
    }
    void TearDown() override {
        EXPECT_EQ(ModuleCount(), ModulesBefore) << "a package was left loaded";
        // The module list alone could look right while the file is still mapped into the process,
        // so the mapping is checked as well.
        EXPECT_EQ(MappedRegions("GoodPkg.bpl"), 0);
    }
    int ModulesBefore = 0;
};

TEST_F(Locator, InvokerLoadsCallsAndUnloadsThePackage) {
    // "Touch" is looked up as "@Touch$qqrv" and "GoodPkg" becomes GOODPKG.BPL. The unload is
    // checked in TearDown.
    LEUP_void("Touch", "GoodPkg");
    EXPECT_EQ(Touches, 1);
}

TEST_F(Locator, PackageNamesBecomeUpperCaseFileNamesWithTheExtension) {
    // All five end as GOODPKG.BPL: " goodpkg " is trimmed, upper-cased and given the extension,
    // "goodpkg.BPL" only upper-cased. Each round loads afresh, since the one before unloaded the
    // package.
    for (const char* Name : {"GoodPkg", " goodpkg ", "\tGOODPKG\r\n", "GoodPkg.bpl", "goodpkg.BPL"})
        LEUP_void("Touch", Name);
    EXPECT_EQ(Touches, 5);
    // A name with an extension of its own keeps it, and a "." anywhere counts.
    EXPECT_EQ(MessageOf([] { LEUP_void("Touch", "GoodPkg.dll"); }),
              "LoadPackage (GOODPKG.DLL)\r\nPackage file GOODPKG.DLL not found in " + ProgramDirectory());
    // The "." that counts here is in the directory part, so no .BPL is added and the whole path
    // goes to LoadPackage in capitals.
    EXPECT_EQ(MessageOf([] { LEUP_void("Touch", "./no.such/GoodPkg"); }),
              "LoadPackage (./NO.SUCH/GOODPKG)\r\nPackage file ./NO.SUCH/GOODPKG not found");
}

TEST_F(Locator, APackageNameWithADirectoryGoesToLoadPackageWithIt) {
    // The extension is added only if the program's directory has no "." anywhere in its path.
    LEUP_void("Touch", (ProgramDirectory() + "GoodPkg").c_str());
    EXPECT_EQ(Touches, 1);
}

TEST_F(Locator, FunctionNamesAreDecoratedUnlessTheyBeginWithAnUnderscore) {
    // Trimming comes before decoration, so the blanks do not end up inside the decorated name.
    // "_Touch" is looked up as it stands, which needs a second export in the package.
    LEUP_void("  Touch  ", "GoodPkg");
    LEUP_void("_Touch", "GoodPkg");
    EXPECT_EQ(Touches, 2);
    // An already decorated name is decorated a second time.
    EXPECT_EQ(MessageOf([] { LEUP_void("@Touch$qqrv", "GoodPkg"); }),
              "Function @Touch not found in module GOODPKG.BPL");
    // Unlike package names, function names keep their case and must match it.
    EXPECT_EQ(MessageOf([] { LEUP_void("touch", "GoodPkg"); }), "Function touch not found in module GOODPKG.BPL");
}

TEST_F(Locator, InvokerWithAnEmptyNameDoesNothingAtAll) {
    LEUP_void("", "GoodPkg");
    // The missing package raises nothing, because the invoker returns before any search.
    LEUP_void("", "NoSuchPackage");
    LEUP_void("", "");
    EXPECT_EQ(Touches, 0);
}

TEST_F(Locator, InvokerWithABlankNameLooksUpTheDecorationAlone) {
    // Blanks are not an empty string, so they pass the invoker's first check and are trimmed
    // afterwards, leaving "@$qqrv". ShortName drops the "@" and does not cut at a "$" that comes
    // first, hence "$qqrv".
    EXPECT_EQ(MessageOf([] { LEUP_void("   ", "GoodPkg"); }), "Function $qqrv not found in module GOODPKG.BPL");
    EXPECT_EQ(MessageOf([] { LEUP_void(" ", ""); }), "Function $qqrv not found in active modules list");
}

struct TFailureCase {
    const char* Function;  // decorated, for LEUP_GetFunAdr
    const char* Package;
    std::string Message;
};

TEST_F(Locator, FailuresGiveTheirFixedMessagesAndLeaveTheHandleZero) {
    const std::string Bin = ProgramDirectory();
    // The short name loses its first character whatever it is: "Test_Get" is reported as
    // "est_Get", and "x" leaves nothing, hence the two blanks in "Function  not found". A package
    // name of blanks trims to empty and counts as none given.
    const std::vector<TFailureCase> Cases = {
        {"@Nowhere$qqrv", "", "Function Nowhere not found in active modules list"},
        {"@Nowhere$qqrv", "   ", "Function Nowhere not found in active modules list"},
        {"@Nowhere$qqrv", "GoodPkg", "Function Nowhere not found in module GOODPKG.BPL"},
        {"x", "", "Function  not found in active modules list"},
        {"@", "GoodPkg", "Function  not found in module GOODPKG.BPL"},
        {"$x", "", "Function x not found in active modules list"},
        {"@$qqrv", "", "Function $qqrv not found in active modules list"},
        {"Test_Get", "", "Function est_Get not found in active modules list"},
        {"@Nowhere$qqrv", "Missing", "LoadPackage (MISSING.BPL)\r\nPackage file MISSING.BPL not found in " + Bin},
        {"@Nowhere$qqrv", "NoFinalize",
         "LoadPackage (NOFINALIZE.BPL)\r\n" + Bin + "NoFinalize.bpl: not a package: it does not export \"Finalize\""},
        {"@Nowhere$qqrv", "InitRaises",
         "LoadPackage (INITRAISES.BPL)\r\nInitialization of " + Bin +
             "InitRaises.bpl failed: the fixture refuses to start"},
    };
    for (const auto& C : Cases) {
        // Starts away from zero, so the check below proves that the locator cleared it.
        int Handle = 12345;
        EXPECT_EQ(MessageOf([&] { LEUP_GetFunAdr(C.Function, C.Package, &Handle); }), C.Message) << C.Function;
        EXPECT_EQ(Handle, 0) << C.Function;
    }
}

TEST_F(Locator, AShortNameIsCutAtTenThousandCharacters) {
    // The name looked up has 20001 characters. ShortName takes at most 10000 from the second one
    // on, and without a "$" nothing more is cut.
    const std::string Long(20000, 'a');
    int Handle = 0;
    const std::string Message = MessageOf([&] { LEUP_GetFunAdr(("@" + Long).c_str(), "", &Handle); });
    EXPECT_EQ(Message, "Function " + std::string(10000, 'a') + " not found in active modules list");
}

TEST_F(Locator, GetFunAdrHandsALoadedPackageToItsCaller) {
    int Handle = 0;
    auto* Answer = reinterpret_cast<int (*)()>(LEUP_GetFunAdr(" @Answer$qqrv ", " goodpkg ", &Handle));
    ASSERT_NE(Answer, nullptr);
    EXPECT_GT(Handle, 32);
    // Called before the unload, as the function's code lies in the package.
    EXPECT_EQ(Answer(), 42);
    EXPECT_GT(MappedRegions("GoodPkg.bpl"), 0);
    // A non-zero handle makes the caller the owner; without this line TearDown would find the
    // package still loaded.
    UnloadPackage(Handle);
}

TEST_F(Locator, GetFunAdrWithAnEmptyOrBlankNameReturnsNullAndRaisesNothing) {
    for (const char* Name : {"", " ", "\t\r\n"}) {
        int Handle = 99;
        // The name is trimmed first here, so blanks count as empty, unlike in the invoker. The
        // search then returns before it looks at the package name, which is why a missing package
        // raises nothing either.
        EXPECT_EQ(LEUP_GetFunAdr(Name, "GoodPkg", &Handle), nullptr);
        EXPECT_EQ(Handle, 0);
        EXPECT_EQ(LEUP_GetFunAdr(Name, "NoSuchPackage", &Handle), nullptr);
    }
    // Without a place for the handle the caller could never unload what was loaded, so the call is
    // refused before the search.
    EXPECT_THROW(LEUP_GetFunAdr("@Answer$qqrv", "GoodPkg", nullptr), Exception);
}

TEST_F(Locator, ANameInALoadedModuleWinsAndNothingIsLoaded) {
    // Exports the same "@Answer$qqrv" as GoodPkg, so the search ends among the loaded modules and
    // never gets to the package asked for.
    const HMODULE Twin = LoadPackage("TwinPkg.bpl");
    int Handle = 77;
    void* Address = LEUP_GetFunAdr("@Answer$qqrv", "GoodPkg", &Handle);
    // Zero tells the caller that there is nothing to unload.
    EXPECT_EQ(Handle, 0);
    EXPECT_EQ(FindModuleOf(Address), Twin);
    EXPECT_EQ(MappedRegions("GoodPkg.bpl"), 0);
    // The invoker unloads nothing that it did not load.
    LEUP_void("Touch", "GoodPkg");
    EXPECT_EQ(Touches, 1);
    EXPECT_EQ(LoadedModule("TwinPkg.bpl"), Twin);
    UnloadPackage(Twin);
}

// Both fixtures export "@Answer$qqrv": the newer module of the list answers,
// whichever it is and whichever package is named, and once it is unloaded the
// older one does.
TEST_F(Locator, OfTwoLoadedModulesThatExportTheNameTheNewerAnswers) {
    struct TStep {
        const char* Load;    // or null
        const char* Unload;  // or null
        const char* Answers;
    };
    const TStep Steps[] = {
        {"GoodPkg.bpl", nullptr, "GoodPkg.bpl"}, {"TwinPkg.bpl", nullptr, "TwinPkg.bpl"},
        {nullptr, "TwinPkg.bpl", "GoodPkg.bpl"}, {"TwinPkg.bpl", nullptr, "TwinPkg.bpl"},
        {nullptr, "GoodPkg.bpl", "TwinPkg.bpl"}, {"GoodPkg.bpl", nullptr, "GoodPkg.bpl"},
        {nullptr, "TwinPkg.bpl", "GoodPkg.bpl"},
    };
    for (const TStep& Step : Steps) {
        if (Step.Load) LoadPackage(Step.Load);
        if (Step.Unload) UnloadPackage(LoadedModule(Step.Unload));
        for (const char* Package : {"GoodPkg", "TwinPkg"}) {
            int Handle = 77;
            void* Address = LEUP_GetFunAdr("@Answer$qqrv", Package, &Handle);
            EXPECT_EQ(FindModuleOf(Address), LoadedModule(Step.Answers)) << Step.Answers << ", " << Package;
            EXPECT_EQ(Handle, 0);
        }
    }
    UnloadPackage(LoadedModule("GoodPkg.bpl"));
}

TEST_F(Locator, ALoadedPackageThatLacksTheNameIsNotLoadedAgain) {
    const HMODULE Twin = LoadPackage("TwinPkg.bpl");
    int Handle = 0;
    // "twinpkg" becomes TWINPKG.BPL, equal to the upper-cased file name of a module in the list,
    // so the message speaks of the active modules and no load is tried.
    EXPECT_EQ(MessageOf([&] { LEUP_GetFunAdr("@Nowhere$qqrv", "twinpkg", &Handle); }),
              "Function Nowhere not found in active modules list");
    // With a directory the package never counts as loaded: it goes to
    // LoadPackage, which finds the one already there.
    const AnsiString WithDirectory = AnsiUpperCase((ProgramDirectory() + "TwinPkg.bpl").c_str());
    EXPECT_EQ(
        MessageOf([&] { LEUP_GetFunAdr("@Nowhere$qqrv", (ProgramDirectory() + "TwinPkg.bpl").c_str(), &Handle); }),
        std::string("Function Nowhere not found in module ") + WithDirectory.c_str());
    EXPECT_EQ(Handle, 0);
    // The locator unloaded its own load of the package after the failed lookup; that must not take
    // away the one made at the top of this test.
    EXPECT_EQ(LoadedModule("TwinPkg.bpl"), Twin);
    UnloadPackage(Twin);
}

TEST_F(Locator, AFailureOfTheProcedureIsRaisedAgainAsAPlainExceptionAfterTheUnload) {
    // The invoker unloads first and then raises a new Exception built from the saved text;
    // MessageOf checks that its type is exactly that.
    EXPECT_EQ(MessageOf([] { LEUP_void("RaiseException", "GoodPkg"); }), "raised by the fixture");
    // Its class lives in the package: only its text may outlive the unload.
    EXPECT_EQ(MessageOf([] { LEUP_void("RaiseDerived", "GoodPkg"); }), "raised by the fixture as EFixtureError");
}

TEST_F(Locator, AFailureWithAnEmptyMessageIsStillAFailure) {
    // An empty text alone would not prove a failure, but MessageOf also fails the test when
    // nothing was raised.
    EXPECT_EQ(MessageOf([] { LEUP_void("RaiseEmpty", "GoodPkg"); }), "");
}

TEST_F(Locator, AFailureOfAnotherKindPassesThroughAndLeavesThePackageLoaded) {
    // The invoker catches only Exception, so this one leaves it before the unload is reached.
    EXPECT_THROW(LEUP_void("RaiseStandard", "GoodPkg"), std::runtime_error);
    // The handle was a local of the invoker and is lost, so the package has to be found again by
    // its file name before it can be unloaded.
    HMODULE Left = LoadedModule("GoodPkg.bpl");
    ASSERT_NE(Left, 0);
    UnloadPackage(Left);
    EXPECT_THROW(LEUP_void("RaiseInt", "GoodPkg"), int);
    Left = LoadedModule("GoodPkg.bpl");
    ASSERT_NE(Left, 0);
    UnloadPackage(Left);
}

TEST_F(Locator, AFailedUnloadAfterASuccessfulCallIsIgnored) {
    // The call itself succeeded, so an exception from the package's finalization is swallowed, and
    // the file must still be unmapped.
    LEUP_void("Touch", "FiniRaises");
    EXPECT_EQ(Touches, 1);
    EXPECT_EQ(MappedRegions("FiniRaises.bpl"), 0);
}

// A package whose initialization runs LEUP_void again: the inner call loads,
// calls and unloads GoodPkg before the outer load has returned, and finds the
// package being loaded among the modules, where it already is.
TEST_F(Locator, APackageMayRunTheInvokerFromItsInitialization) {
    LEUP_void("Answer", "InitInvokes");
    EXPECT_EQ(Touches, 1);
    EXPECT_EQ(MappedRegions("InitInvokes.bpl"), 0);
    int Handle = 0;
    auto* Answer = reinterpret_cast<int (*)()>(LEUP_GetFunAdr("@Answer$qqrv", "InitInvokes", &Handle));
    // The package was unloaded in between, so loading it again runs its initialization, and with
    // it the inner call, a second time.
    EXPECT_EQ(Touches, 2);
    ASSERT_NE(Answer, nullptr);
    EXPECT_EQ(Answer(), 42);
    // The inner call unloaded what it had loaded, even though the outer package is still there.
    EXPECT_EQ(LoadedModule("GoodPkg.bpl"), 0);
    UnloadPackage(Handle);
}

// The invoker and the locator belong to the main thread, as the packages do:
// from another, they refuse before they look at anything.
TEST_F(Locator, RefusesOtherThreads) {
    struct TRun {
        std::string Message;
        // The refusal names the calling thread, so its number is kept for building the expected
        // text.
        unsigned long Thread = 0;
    };
    // Runs the body on a new thread and joins it before returning, so the result is complete when
    // it is read. The exception is caught inside the thread, because one that left the thread's
    // function would end the program.
    const auto OnAnotherThread = [](auto&& Body) {
        TRun Run;
        std::thread([&] {
            Run.Thread = GetCurrentThreadId();
            try {
                Body();
                Run.Message = "nothing was raised";
            } catch (const Exception& E) {
                Run.Message = E.Message.c_str();
            }
        }).join();
        return Run;
    };
    const auto Refusal = [](const std::string& Call, unsigned long Thread) {
        return Call + " called from thread " + std::to_string(Thread) + ", not from the main thread " +
               std::to_string(MainThreadID) + ": packages are loaded and called on the main thread only";
    };
    const TRun Void = OnAnotherThread([] { LEUP_void("Touch", "GoodPkg"); });
    EXPECT_EQ(Void.Message, Refusal("LEUP_void (Touch, GoodPkg)", Void.Thread));
    // Even what would do nothing at all on the main thread.
    const TRun Empty = OnAnotherThread([] { LEUP_void("", ""); });
    EXPECT_EQ(Empty.Message, Refusal("LEUP_void (, )", Empty.Thread));
    int Handle = 5;
    const TRun Address = OnAnotherThread([&] { LEUP_GetFunAdr("@Answer$qqrv", "GoodPkg", &Handle); });
    EXPECT_EQ(Address.Message, Refusal("LEUP_GetFunAdr (@Answer$qqrv, GoodPkg)", Address.Thread));
    // Still 5, as the thread is checked before the handle is cleared.
    EXPECT_EQ(Handle, 5);
    EXPECT_EQ(Touches, 0);
}

// Leupfun's entries and their exports come with the unit table of a program
// that runs the unit (the window tests' program, as the host); this one's runs
// the class library's units alone.
TEST(HostExports, AnswerLookupsByTheirExactNames) {
    for (const char* Name : {"@LEUP_GetFunAdr$qqrrx17System@AnsiStringt1pi", "@LEUP_void$qqrrx17System@AnsiStringt1"})
        EXPECT_NE(GetProcAddress(HInstance, Name), nullptr) << Name;
    EXPECT_EQ(GetProcAddress(HInstance, "@LEUP_void$qqrv"), nullptr);
    auto* Invoke = reinterpret_cast<void (*)(const AnsiString&, const AnsiString&)>(
        GetProcAddress(HInstance, "@LEUP_void$qqrrx17System@AnsiStringt1"));
    Touches = 0;
    Invoke("Touch", "GoodPkg");
    EXPECT_EQ(Touches, 1);
}

}  // namespace

// Exported so that code in a package can reach the counter by name; renaming it here alone would
// cut the fixture packages off from it.
PACKAGE_EXPORT("@Fixture_Touched$qqrv", FixtureTouched);
