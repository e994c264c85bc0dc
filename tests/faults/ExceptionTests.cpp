// Failures out of a package's procedure, raised inside a button's handler
// that calls the invoker, a thousand times each: the exception display gets
// the right message every time, and the package is gone after each press
// (the test unloads it itself for the kinds that pass through the invoker).
// Under the sanitizers this also shows that nothing of the package is used
// after its unload.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Measures.hpp"
#include "Leupfun.h"
#include "TestSupport.hpp"
#include "UiScript.hpp"

namespace {

using Vcl::Testing::LoadedModule;
using Vcl::Testing::MappedRegions;
using Vcl::Testing::ModuleCount;
using Vcl::Testing::Press;

// A form whose one button calls the invoker with the procedure named in Function.
class TCallForm : public TForm {
public:
    TButton* Bt_Call = nullptr;
    AnsiString Function;
    void Bt_CallClick(TObject*) { LEUP_void(Function, "GoodPkg"); }
    explicit TCallForm(TComponent* Owner) : TForm(Owner) {
        ReadForm({PublishedField("Bt_Call", Bt_Call), PublishedMethod("Bt_CallClick", this, &TCallForm::Bt_CallClick)});
    }
};

// Lets the event loop run what the presses left for it (repaints, timers).
void Settle() {
    for (int I = 0; I < 3; ++I) Application->ProcessMessages();
}

struct TShown {
    std::string ClassName;
    std::string Message;
};

struct TFailureCase {
    const char* Function;
    std::string Shown;   // the message that the exception display gets
    bool PassesThrough;  // the invoker lets it through and leaves the package loaded
};

const std::vector<TFailureCase> Failures = {
    {"RaiseException", "raised by the fixture", false},
    {"RaiseDerived", "raised by the fixture as EFixtureError", false},
    {"RaiseEmpty", "", false},
    {"RaiseStandard",
     "An exception of the C++ class std::runtime_error was raised: a standard exception of the fixture", true},
    {"RaiseInt", "An exception of the C++ type int was raised, which carries no message", true},
};

class PackageFailures : public testing::Test {
protected:
    void SetUp() override {
        Application->OnException = [this](TObject*, Exception* E) {
            Shown.push_back({E->ClassName().c_str(), E->Message.c_str()});
        };
        Application->CreateForm(&Form);
        Form->Show();
    }
    void TearDown() override {
        Application->OnException = nullptr;
        delete Form;
    }
    // Presses the button once; returns what the display got.
    TShown PressOnce(const TFailureCase& Case) {
        Shown.clear();
        Form->Function = Case.Function;
        Press(Form, "Bt_Call");
        EXPECT_EQ(Shown.size(), 1u);
        if (Case.PassesThrough) {
            const HMODULE Left = LoadedModule("GoodPkg.bpl");
            EXPECT_NE(Left, 0) << "the package of a failure that passed through was not left loaded";
            if (Left) UnloadPackage(Left);
        }
        return Shown.empty() ? TShown{"(nothing shown)", ""} : Shown.front();
    }
    TCallForm* Form = nullptr;
    std::vector<TShown> Shown;
};

TEST_F(PackageFailures, ReachTheExceptionDisplayAThousandTimesEachAndLeaveNothingLoaded) {
    const int Presses = 1000;
    // Within each round the counts are taken after press 200, once the form
    // has been painted (its fonts are mapped then), and compared at the end.
    const int Settled = 200;
    for (const TFailureCase& Case : Failures) {
        SCOPED_TRACE(Case.Function);
        int Regions = 0, FileRegions = 0, Modules = 0;
        std::size_t Heap = 0;
        int Wrong = 0;
        bool Stop = false;
        for (int I = 1; I <= Presses && !Stop; ++I) {
            const TShown Got = PressOnce(Case);
            if (Got.ClassName != "Exception" || Got.Message != Case.Shown) {
                ++Wrong;
                Stop = Wrong >= 10;
                ADD_FAILURE() << "press " << I << ": " << Got.ClassName << ": \"" << Got.Message << "\"";
            }
            if (MappedRegions("GoodPkg.bpl") != 0) {
                ADD_FAILURE() << "press " << I << ": GoodPkg.bpl is still mapped";
                break;
            }
            if (I == Settled) {
                Settle();
                Regions = Vcl::Testing::AllMappedRegions();
                FileRegions = Faults::FileRegions();
                Modules = ModuleCount();
                Heap = Faults::HeapInUse();
            }
        }
        EXPECT_EQ(Wrong, 0);
        EXPECT_EQ(LoadedModule("GoodPkg.bpl"), 0);
        Settle();
        EXPECT_EQ(Faults::FileRegions(), FileRegions);
        if (Faults::AnonymousRegionsAreSteady) {
            EXPECT_EQ(Vcl::Testing::AllMappedRegions(), Regions);
        }
        EXPECT_EQ(ModuleCount(), Modules);
        // Between two quiet moments of the event loop Qt may hold a painting
        // buffer or two (up to about 13 KiB) that it had not held at the
        // first: 32 KiB are allowed. An exception object or a text left
        // behind by every press, 48 bytes or more, would exceed it.
        const std::size_t After = Faults::HeapInUse();
        EXPECT_LE(After, Heap + 32768) << "grew by " << After - Heap << " bytes";
    }
}

// The display as the user meets it, without OnException: a message box with the text.
TEST_F(PackageFailures, AreShownInAMessageBoxWithoutAHandler) {
    Application->OnException = nullptr;
    for (const TFailureCase& Case : Failures) {
        SCOPED_TRACE(Case.Function);
        Form->Function = Case.Function;
        Vcl::Testing::TUiScript Script;
        AnsiString Text = "(no message box)";
        Script.WhenMessageBox([&](const AnsiString& Shown) { Text = Shown; });
        Script.Run([&] { Press(Form, "Bt_Call"); });
        EXPECT_FALSE(Script.Failed());
        EXPECT_EQ(std::string(Text.c_str()), Case.Shown);
        if (Case.PassesThrough) {
            const HMODULE Left = LoadedModule("GoodPkg.bpl");
            ASSERT_NE(Left, 0);
            UnloadPackage(Left);
        }
        EXPECT_EQ(MappedRegions("GoodPkg.bpl"), 0);
    }
}

}  // namespace
